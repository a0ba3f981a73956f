// The English error-text table of the DB client.
#pragma once

// The English text of a client error number DBERR_UNUSED..DBERR_LAST, else
// nullptr.
const char* db__errtext(int dberr);

// Writing an in-memory table as a new table file through the table
// library's host binding.
#pragma once

#include "loadfile/table.h"

// Writes the table under `name` with one character column per table column
// (widths[c] characters; longer cells are cut) and the header keywords as
// text header parameters (in the primary header for a FITS name).  A count
// that differs from the table's columns is fatal error 24; a
// failure of the table library is fatal error 15 with the name and the
// library's message (less its own "Cannot write to file (name): "), after
// removing any file this call created and putting back the bytes of an
// existing file it was appending to.  A close that kept the table but met
// a failure after its commit point is warning 9, "Wrote file (name): the
// table is in place, but <what failed>".
void write_mivutab(table* t, int count, const int* widths, const char* name);

// Login records: making, filling and freeing the 568-byte login record, the
// remote passwords and the security labels.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "comnlib/comn_alloc.h"
#include "db_internal.h"

namespace {

// Writes a text field of 30 bytes and its length byte.
void put_field(unsigned char* rec, int off, const char* text, int len) {
  // All 30 bytes are cleared before the copy, so a shorter value leaves nothing of an earlier one
  // behind. The length byte sits right after the field, at off + 30. Callers keep len at 30 or
  // less.
  std::memset(rec + off, 0, 30);
  if (len > 0) std::memcpy(rec + off, text, static_cast<std::size_t>(len));
  rec[off + 30] = static_cast<unsigned char>(len);
}

// Fills a fresh record with the values every login starts with.
void fill_defaults(unsigned char* rec) {
  // Zeroing the whole record first means every field not set below starts empty, with length 0.
  std::memset(rec, 0, LOGIN_RECLEN);
  rec[L_INT2] = 2;
  rec[L_INT4] = 0;
  rec[L_CHAR] = 6;
  rec[L_FLT] = 4;
  rec[L_DATE] = 8;
  rec[L_USEDB] = 1;
  rec[L_DMPLD] = 1;
  // Version 2 sets one protocol byte; any other version sets two.
  if (Db__GlobalRec.version == 2) {
    rec[L_PROTO] = 5;
  } else {
    rec[L_PROTO] = 4;
    rec[L_PROTO + 1] = 6;
  }
  // These fields bypass put_field, so each length byte is set by hand and must match the bytes
  // copied (10, 5 and 3).
  std::memcpy(rec + L_PROG, "DB-Connect", 10);
  rec[L_PROGLEN] = 10;
  rec[L_PROGVER] = 5;
  rec[L_FLT4] = 12;
  rec[L_DATE4] = 16;
  rec[L_SETLANG] = 1;
  std::memcpy(rec + L_CHARSET, "iso_1", 5);
  rec[L_CHARSET + 30] = 5;
  rec[L_SETCHARSET] = 1;
  std::memcpy(rec + L_PACKET, "512", 3);
  rec[L_PACKETLEN] = 3;
}

// Shared guard: a null login or one without a record raises DBERR_NULLLOGIN, and the caller then
// returns FAIL.
bool check_login(LOGINREC* login) {
  if (login && login->rec) return true;
  db__raise(nullptr, DBERR_NULLLOGIN, DBSEV_PROGRAM);
  return false;
}

}  // namespace

LOGINREC* dblogin() {
  // A version of 0 becomes 1, so the later version checks see at least 1 once a login exists.
  if (Db__GlobalRec.version == 0) Db__GlobalRec.version = 1;
  auto* login = static_cast<LOGINREC*>(comn_calloc(1, sizeof(LOGINREC)));
  auto* rec = static_cast<unsigned char*>(comn_malloc(LOGIN_RECLEN));
  // If either allocation fails, both are released and DBERR_NOMEM is raised with errno, so no
  // half-made login is returned.
  if (!login || !rec) {
    comn_free(login);
    comn_free(rec);
    db__raise(nullptr, DBERR_NOMEM, DBSEV_RESOURCE, errno);
    return nullptr;
  }
  fill_defaults(rec);
  login->rec = rec;
  return login;
}

void dbloginfree(LOGINREC* login) {
  if (!login) return;
  if (login->rec) {
    // The password field and the remote passwords are wiped before the record is freed, so the
    // freed block no longer holds them.
    std::memset(login->rec + L_PWD, 0, 30);
    dbrpwclr(login);
    comn_free(login->rec);
  }
  // Labels are freed even when the record pointer is null.
  db__labelfree(login->labels);
  comn_free(login);
}

RETCODE dbsetlname(LOGINREC* login, const char* value, int item) {
  if (!check_login(login)) return FAIL;
  int off;
  switch (item) {
    case DBSETHOST: off = L_HOST; break;
    case DBSETUSER: off = L_USER; break;
    case DBSETPWD: off = L_PWD; break;
    case DBSETHID: off = L_HID; break;
    case DBSETAPP: off = L_APP; break;
    case DBSETNATLANG: off = L_LANG; break;
    case DBSETCHARSET: off = L_CHARSET; break;
    default:
      db__raise(nullptr, DBERR_LOGINFIELD, DBSEV_PROGRAM);
      return FAIL;
  }
  // A null value counts as length 0 and writes an empty field. Anything over 30 bytes fails with
  // DBERR_LOGINFIELDLEN and leaves the field as it was.
  int len = value ? static_cast<int>(std::strlen(value)) : 0;
  if (len > 30) {
    db__raise(nullptr, DBERR_LOGINFIELDLEN, DBSEV_USER);
    return FAIL;
  }
  put_field(login->rec, off, value, len);
  return SUCCEED;
}

RETCODE dbsetlbool(LOGINREC* login, int value, int item) {
  if (!check_login(login)) return FAIL;
  // Only exactly 1 turns an option on; 0, 2 or -1 all count as off.
  bool on = value == 1;
  unsigned char* rec = login->rec;
  switch (item) {
    case DBSETBCP:
      // DBSETBCP is inverted: on stores 0 at L_DMPLD, and off restores the default 1.
      rec[L_DMPLD] = on ? 0 : 1;
      return SUCCEED;
    case DBSETNOSHORT:
      rec[L_NOSHORT] = on ? 1 : 0;
      return SUCCEED;
    case DBSETENCRYPT: case DBSETLABELED: case 214:
      break;
    default:
      db__raise(nullptr, DBERR_LOGINFIELD, DBSEV_PROGRAM);
      return FAIL;
  }
  // The security items need version 2 or higher. This check runs after the switch, so an unknown
  // item reports DBERR_LOGINFIELD instead.
  if (Db__GlobalRec.version < 2) {
    db__raise(nullptr, DBERR_VERSIONNOTSUP, DBSEV_PROGRAM);
    return FAIL;
  }
  if (item == DBSETENCRYPT) {
    // On or off, bit 1 is always cleared, so enabling encryption also drops the 2 bit.
    rec[L_SECLOGIN] = static_cast<unsigned char>(on ? (rec[L_SECLOGIN] | 1) : (rec[L_SECLOGIN] & ~1));
    rec[L_SECLOGIN] &= static_cast<unsigned char>(~2);
  } else if (item == DBSETLABELED) {
    if (on) {
      rec[L_SECBULK] |= 1;
      rec[L_SECLOGIN] |= 4;
    } else {
      rec[L_SECBULK] &= static_cast<unsigned char>(~1);
      rec[L_SECLOGIN] &= static_cast<unsigned char>(~4);
    }
  } else {
    // Item 214 ORs the whole value into L_SECLOGIN and never clears anything; for example, value 6
    // sets both the 2 and 4 bits.
    rec[L_SECLOGIN] |= static_cast<unsigned char>(value);
  }
  return SUCCEED;
}

RETCODE dbsetllong(LOGINREC* login, long value, int item) {
  if (!check_login(login)) return FAIL;
  if (item != DBSETPACKET) {
    db__raise(nullptr, DBERR_LOGINFIELD, DBSEV_PROGRAM);
    return FAIL;
  }
  // At most six digits fit the 6 cleared bytes and the 8-byte buffer with its NUL. For example,
  // 2048 is stored as "2048" with length 4.
  if (value < 0 || value > 999999) {
    db__raise(nullptr, DBERR_PACKETSIZERANGE, DBSEV_PROGRAM);
    return FAIL;
  }
  char text[8];
  int n = std::snprintf(text, sizeof text, "%ld", value);
  std::memset(login->rec + L_PACKET, 0, 6);
  std::memcpy(login->rec + L_PACKET, text, static_cast<std::size_t>(n));
  login->rec[L_PACKETLEN] = static_cast<unsigned char>(n);
  return SUCCEED;
}

namespace {
RETCODE secure_unsupported() {
  db__raise(nullptr, DBERR_SECURENOTSUP, DBSEV_PROGRAM);
  return FAIL;
}
}  // namespace

RETCODE dbsetlshort(LOGINREC*, int, int) { return secure_unsupported(); }
RETCODE dbgetlhier(LOGINREC*, char*, int) { return secure_unsupported(); }
RETCODE dbsetlrole(LOGINREC*, const char*) { return secure_unsupported(); }
RETCODE dbsetlcomp(LOGINREC*, const char*) { return secure_unsupported(); }
RETCODE dbgetlrole(LOGINREC*, char*, int) { return secure_unsupported(); }
// After raising DBERR_SECURENOTSUP it still returns the first two bytes as the status, or 0 for a
// null label.
int dbgetslstatus(void* label) {
  secure_unsupported();
  int16_t status = 0;
  if (label) std::memcpy(&status, label, sizeof status);  // the label may sit anywhere
  return status;
}
void* dbgetslcomp(void* label) {
  secure_unsupported();
  return label ? static_cast<char*>(label) + 2 : nullptr;
}

RETCODE dbrpwset(LOGINREC* login, const char* srvname, const char* password, int pwlen) {
  if (!check_login(login)) return FAIL;
  // A null server name is stored as an empty name. A negative pwlen means the password is measured
  // with strlen, and a null password always stores length 0.
  if (!srvname) srvname = "";
  int slen = static_cast<int>(std::strlen(srvname));
  if (pwlen < 0) pwlen = password ? static_cast<int>(std::strlen(password)) : 0;
  if (!password) pwlen = 0;
  unsigned char* rec = login->rec;
  // L_RPWLEN counts the bytes used in the 255-byte area, and each entry takes two length bytes
  // plus its texts. For example, from 0 used, name "srv" plus a 5-byte password needs 10 bytes,
  // and L_RPWLEN becomes 10.
  int used = rec[L_RPWLEN];
  int freebytes = 255 - used;
  if (slen > 255 || pwlen > 255 || slen + pwlen + 2 > freebytes) {
    db__raise(nullptr, DBERR_REMPWDLEN, DBSEV_USER);
    return FAIL;
  }
  unsigned char* p = rec + L_RPW + used;
  *p++ = static_cast<unsigned char>(slen);
  std::memcpy(p, srvname, static_cast<std::size_t>(slen));
  p += slen;
  *p++ = static_cast<unsigned char>(pwlen);
  if (pwlen > 0) std::memcpy(p, password, static_cast<std::size_t>(pwlen));
  rec[L_RPWLEN] = static_cast<unsigned char>(used + slen + pwlen + 2);
  return SUCCEED;
}

void dbrpwclr(LOGINREC* login) {
  if (!check_login(login)) return;
  std::memset(login->rec + L_RPW, 0, 255);
  login->rec[L_RPWLEN] = 0;
}

// Walks the whole chain freeing each node with its two strings, and returns null so callers can
// store the result.
dblabel* db__labelfree(dblabel* labels) {
  while (labels) {
    dblabel* next = labels->next;
    comn_free(labels->name);
    comn_free(labels->value);
    comn_free(labels);
    labels = next;
  }
  return nullptr;
}

int db__save_label(LOGINREC* login, const char* name, int namelen, const char* value,
                   int valuelen) {
  // Names or values of 256 bytes or more are refused; the lengths are taken from the caller.
  if (namelen >= 256 || valuelen >= 256) {
    db__raise(nullptr, DBERR_LABELLEN, DBSEV_PROGRAM);
    return 0;
  }
  auto* l = static_cast<dblabel*>(comn_calloc(1, sizeof(dblabel)));
  char* n = db__strdup(name, namelen);
  char* v = db__strdup(value, valuelen);
  // Any of the three allocations failing frees all three, and nothing is linked.
  if (!l || !n || !v) {
    comn_free(l);
    comn_free(n);
    comn_free(v);
    db__raise(nullptr, DBERR_NOMEM, DBSEV_RESOURCE, errno);
    return 0;
  }
  l->name = n;
  l->value = v;
  // The label goes at the tail, so labels keep the order of the calls; a repeated name becomes a
  // separate entry.
  dblabel** tail = &login->labels;
  while (*tail) tail = &(*tail)->next;
  *tail = l;
  return 1;
}

RETCODE dbsetsecurity(LOGINREC* login, const char* name, const char* value) {
  // The version check comes before the null-login check, so on version 1 a null login reports
  // DBERR_VERSIONNOTSUP.
  if (Db__GlobalRec.version < 2) {
    db__raise(nullptr, DBERR_VERSIONNOTSUP, DBSEV_PROGRAM);
    return FAIL;
  }
  if (!login || !login->rec) {
    db__raise(nullptr, DBERR_NULLLOGIN, DBSEV_PROGRAM);
    return FAIL;
  }
  if (!name || !value) {
    db__raise(nullptr, DBERR_LABELPAIR, DBSEV_PROGRAM);
    return FAIL;
  }
  if (!db__save_label(login, name, static_cast<int>(std::strlen(name)), value,
                      static_cast<int>(std::strlen(value))))
    return FAIL;
  // Sets the same 4 bit that DBSETLABELED sets, so storing any label marks the login as labeled.
  login->rec[L_SECLOGIN] |= 4;
  return SUCCEED;
}

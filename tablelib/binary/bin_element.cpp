// Single elements of binary tables, read and written in place: a cell's
// stored value at its position in the file (raw element access), converted
// from and to the caller's type.  Both binary tables' operations point at
// these routines; the two orders differ only in where a cell lies, which
// their cell_position entry tells.
#include <climits>
#include <string>

#include "tablelib/binary/tbbinary.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/core/tbstorage.h"
#include "tablelib/core/tbconv.h"
#include "vos/error.h"

namespace tbl {

namespace {

constexpr int kNumTextMax = 255;  // text read for the numeric gets

bool known_type(int t) {
  return t == kTyBool || t == kTyChar || t == kTyShort || t == kTyInt || t == kTyReal ||
         t == kTyDouble || t < 0;
}

[[noreturn]] void bad_dtype(const Table* tp, const Column* cp, const char* who) {
  tbcerr(tp, cp, kErrDataType, std::string(who) + ":  bad data type; table or memory corrupted?");
}

// The position of the first element of (row, column) in the file.
int position(Table* tp, Column* cp, int row) {
  return tbepos(tp, cp, ops_of(tp)->cell_position(tp, cp, row));
}

// Reads the stored element of (row, column).
Raw read_raw(Table* tp, Column* cp, int row, int textmax, const char* who) {
  if (!known_type(cp->dtype)) bad_dtype(tp, cp, who);
  const int pos = position(tp, cp, row);
  Raw v;
  v.type = cp->dtype;
  switch (cp->dtype) {
    case kTyBool: tbegpb(tp, cp, pos, row, v.b); break;
    case kTyShort: tbegps(tp, cp, pos, row, v.s); break;
    case kTyInt: tbegpi(tp, cp, pos, row, v.i); break;
    case kTyReal: tbegpr(tp, cp, pos, row, v.r); break;
    case kTyDouble: tbegpd(tp, cp, pos, row, v.d); break;
    default:
      v.type = -1;
      tbegpt(tp, cp, pos, row, v.t, textmax);
      break;
  }
  return v;
}

// Writes a stored element (v already converted).
void write_raw(Table* tp, Column* cp, int row, const Raw& v) {
  const int pos = position(tp, cp, row);
  switch (cp->dtype) {
    case kTyBool: tbeppb(tp, cp, pos, row, v.b); break;
    case kTyShort: tbepps(tp, cp, pos, row, v.s); break;
    case kTyInt: tbeppi(tp, cp, pos, row, v.i); break;
    case kTyReal: tbeppr(tp, cp, pos, row, v.r); break;
    case kTyDouble: tbeppd(tp, cp, pos, row, v.d); break;
    default: tbeppt(tp, cp, pos, row, v.t); break;
  }
}

int text_dtype(int t) { return t == kTyChar ? -1 : t; }

// A text column: its cells are read and written as text without conversion.
bool text_column(const Column* cp) { return cp->dtype < 0 || cp->dtype == kTyChar; }

// The column's type as a put converts into it; refuses an unknown one.
int put_type(const Table* tp, const Column* cp, const char* who) {
  if (!known_type(cp->dtype)) bad_dtype(tp, cp, who);
  return text_dtype(cp->dtype);
}

}  // namespace

// ---- gets -----------------------------------------------------------------------

void tbbgtd(Table* tp, Column* cp, int row, double& v) {
  v = raw_to_d(read_raw(tp, cp, row, kNumTextMax, "tbegtd"));
}

void tbbgtr(Table* tp, Column* cp, int row, float& v) {
  v = raw_to_r(read_raw(tp, cp, row, kNumTextMax, "tbegtr"));
}

void tbbgti(Table* tp, Column* cp, int row, int& v) {
  v = raw_to_i(read_raw(tp, cp, row, kNumTextMax, "tbegti"));
}

void tbbgts(Table* tp, Column* cp, int row, short& v) {
  v = raw_to_s(read_raw(tp, cp, row, kNumTextMax, "tbegts"));
}

void tbbgtb(Table* tp, Column* cp, int row, bool& v) {
  v = raw_to_b(read_raw(tp, cp, row, kNumTextMax, "tbegtb"));
}

void tbbgtt(Table* tp, Column* cp, int row, std::string& text, int maxch) {
  if (text_column(cp)) {  // the stored text as it is, already cut to maxch
    tbegpt(tp, cp, position(tp, cp, row), row, text, maxch);
    return;
  }
  text = raw_to_t(read_raw(tp, cp, row, maxch, "tbegtt"), cp->format, maxch);
}

namespace {

// tbbgtt of a number into a caller's buffer: as text, then copied.
[[gnu::noinline]] void number_as_text(Table* tp, Column* cp, int row, char* buf, int maxch) {
  std::string text;
  tbbgtt(tp, cp, row, text, maxch);
  copy_text(buf, text, maxch);
}

}  // namespace

void tbbgtt(Table* tp, Column* cp, int row, char* buf, int maxch) {
  if (text_column(cp)) return tbegpt(tp, cp, position(tp, cp, row), row, buf, maxch);
  number_as_text(tp, cp, row, buf, maxch);
}

// ---- puts ------------------------------------------------------------------------

void tbbptd(Table* tp, Column* cp, int row, double v) {
  write_raw(tp, cp, row, raw_from_d(v, put_type(tp, cp, "tbeptd")));
}

void tbbptr(Table* tp, Column* cp, int row, float v) {
  write_raw(tp, cp, row, raw_from_r(v, put_type(tp, cp, "tbeptr")));
}

void tbbpti(Table* tp, Column* cp, int row, int v) {
  write_raw(tp, cp, row, raw_from_i(v, put_type(tp, cp, "tbepti")));
}

void tbbpts(Table* tp, Column* cp, int row, short v) {
  write_raw(tp, cp, row, raw_from_s(v, put_type(tp, cp, "tbepts")));
}

void tbbptb(Table* tp, Column* cp, int row, bool v) {
  write_raw(tp, cp, row, raw_from_b(v, put_type(tp, cp, "tbeptb")));
}

void tbbptt(Table* tp, Column* cp, int row, std::string_view text) {
  const int type = put_type(tp, cp, "tbeptt");
  if (text_column(cp)) return tbeppt(tp, cp, position(tp, cp, row), row, text);
  write_raw(tp, cp, row, raw_from_t(text, type));
}

}  // namespace tbl

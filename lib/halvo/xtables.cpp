// Entry points for tables, table parameters, columns and header parameters.
#include "xtables_frame.h"

using namespace xtables;

// The codes of c_tables.h are the table library's: the entries pass them on.
static_assert(TBL_READ_ONLY == tbl::kReadOnly && TBL_READ_WRITE == tbl::kReadWrite &&
              TBL_NEW_FILE == tbl::kNewFile && TBL_TEMP_FILE == tbl::kTempFile &&
              TBL_NEW_COPY == tbl::kNewCopy);
// Each assert stops the build if a header code and the library's code differ, since entries such
// as c_tbcdef1 hand datatype on with no mapping.
static_assert(TBL_TY_BOOL == tbl::kTyBool && TBL_TY_CHAR == tbl::kTyChar &&
              TBL_TY_SHORT == tbl::kTyShort && TBL_TY_INT == tbl::kTyInt &&
              TBL_TY_REAL == tbl::kTyReal && TBL_TY_DOUBLE == tbl::kTyDouble);
// These are the param values that c_tbcigi and c_tbcigt forward to the column queries.
static_assert(TBL_COL_NAME == tbl::kInfoName && TBL_COL_UNITS == tbl::kInfoUnits &&
              TBL_COL_FMT == tbl::kInfoFormat && TBL_COL_DATATYPE == tbl::kInfoDataType &&
              TBL_COL_NUMBER == tbl::kInfoNumber && TBL_COL_FMTLEN == tbl::kInfoWidth &&
              TBL_COL_LENDATA == tbl::kInfoNelem);
// These are the param values that c_tbpset and c_tbpsta forward unchanged.
static_assert(TBL_ALLOC_ROWLEN == tbl::kParAllocRowLen &&
              TBL_INCREASE_ROWLEN == tbl::kParIncreaseRowLen &&
              TBL_ALLOC_ROWS == tbl::kParAllocRows && TBL_INCREASE_ROWS == tbl::kParIncreaseRows &&
              TBL_TYPE == tbl::kParType && TBL_MAXPAR == tbl::kParMaxPar &&
              TBL_MAXCOLS == tbl::kParMaxCols &&
              TBL_ALLOC_ROWLEN_CHARS == tbl::kParAllocRowLenChars &&
              TBL_SUBTYPE == tbl::kParSubtype && TBL_NROWS == tbl::kParRows &&
              TBL_NCOLS == tbl::kParCols && TBL_ROWLEN == tbl::kParRowLen &&
              TBL_NPAR == tbl::kParNPar && TBL_ROWLEN_CHARS == tbl::kParRowLenChars &&
              TBL_VERSION == tbl::kParVersion && TBL_IO_ADVICE == tbl::kParIoAdvice &&
              TBL_BUFSIZE == tbl::kParBufSize && TBL_DATA_SIZE == tbl::kParDataSize);
// Like the codes above, these must equal the library's values one for one, because ints crossing
// the entries are never translated.
static_assert(TBL_ROW_ORDERED == tbl::kRowOrdered && TBL_COLUMN_ORDERED == tbl::kColOrdered &&
              TBL_TEXT_TABLE == tbl::kTextTable && TBL_FITS_TABLE == tbl::kFitsTable);
static_assert(TBL_SUBTYPE_NONE == tbl::kSubtypeUnknown &&
              TBL_TEXT_BY_POSITION == tbl::kTextByPosition &&
              TBL_TEXT_WITH_DEFS == tbl::kTextWithDefs && TBL_FITS_ASCII == tbl::kFitsAscii &&
              TBL_FITS_BINARY == tbl::kFitsBinary && TBL_FITS_PRIMARY == tbl::kFitsPrimary);

// ---- tables ---------------------------------------------------------------

TablePtr c_tbtopn(const char* tablename, int iomode, TablePtr templt) {
  // Starts null so that, when tbtopn raises, run captures the error and the entry returns a null
  // handle.
  tbl::Table* tp = nullptr;
  // in_view turns a null name into an empty view, and a null templt stays null through T.
  run([&] { tp = tbl::tbtopn(in_view(tablename), iomode, T(templt)); });
  return P(tp);
}

void c_tbtcre(TablePtr tp) { run([&] { tbl::tbtcre(T(tp)); }); }

void c_tbtclo(TablePtr tp) {
  run([&] {
    tbl::Table* t = T(tp);
    tbl::tbtclo(t);
  });
}

void c_tbtabn(TablePtr tp) {
  run([&] {
    tbl::Table* t = T(tp);
    tbl::tbtabn(t);
  });
}

void c_tbtflu(TablePtr tp) { run([&] { tbl::tbtflu(T(tp)); }); }

void c_tbtnam(TablePtr tp, char* tblname, int maxch) {
  // Slot 1's scratch string is emptied here, and after run deliver copies at most maxch characters
  // of it into tblname, also when an error was captured, so the caller then gets whatever the
  // routine had written, possibly an empty string.
  Out out(1, maxch);
  run([&] { tbl::tbtnam(T(tp), out.value, maxch); });
  out.deliver(tblname);
}

void c_tbtext(const char* inname, char* outname, int maxch) {
  // The slot number is the output's place among the entry's string arguments, here the second.
  Out out(2, maxch);
  run([&] { tbl::tbtext(in(inname), out.value, maxch); });
  out.deliver(outname);
}

void c_tbtchs(TablePtr tp, int maxpar, int maxcols, int rowlen, int allrows) {
  run([&] { tbl::tbtchs(T(tp), maxpar, maxcols, rowlen, allrows); });
}

int c_tbparse(const char* tablename, char* fname, char* brackets, int maxch, int* hdu) {
  // Two slots, so the name and the bracket text fill separate scratch strings at the same time.
  Out f(2, maxch), b(3, maxch);
  // hdu is in and out: a null pointer sends -1 and drops the result, and n stays 0 when the
  // routine raises.
  int n = 0, h = hdu ? *hdu : -1;
  run([&] { n = tbl::tbparse(in(tablename), f.value, b.value, maxch, h); });
  // Written back after run, even after an error, with whatever h then holds.
  if (hdu) *hdu = h;
  f.deliver(fname);
  b.deliver(brackets);
  return n;
}

// ---- table parameters and row selection -------------------------------------

void c_tbpset(TablePtr tp, int param, int value) { run([&] { tbl::tbpset(T(tp), param, value); }); }

int c_tbpsta(TablePtr tp, int param) {
  // v stays 0 when the routine raises, so an error also returns 0, and the error state set by run
  // is what tells the two apart.
  int v = 0;
  run([&] { v = tbl::tbpsta(T(tp), param); });
  return v;
}

void c_tbsirow(TablePtr tp, int selrow, int* rownum) {
  // rownum is in and out: a null pointer sends 0 and skips the write-back.
  int r = rownum ? *rownum : 0;
  run([&] { tbl::tbsirow(T(tp), selrow, r); });
  if (rownum) *rownum = r;
}

// ---- columns ---------------------------------------------------------------------

void c_tbcdef(TablePtr tp, ColumnPtr* colptr, const char* const* colname,
              const char* const* colunits, const char* const* colfmt, const int* datatype,
              const int* lendata, int numcols) {
  run([&] {
    // A negative numcols gives in_array no strings to build, while numcols itself still reaches
    // tbcdef unchanged.
    const std::size_t n = nch(numcols);
    // Slots 1 to 3 keep three separate vectors, with each string cut to kSzColText characters and
    // a null array or entry made empty; the references hold until those slots are used again.
    const auto& names = in_array(colname, tbl::kSzColText, n, 1);
    const auto& units = in_array(colunits, tbl::kSzColText, n, 2);
    const auto& fmts = in_array(colfmt, tbl::kSzColText, n, 3);
    // C(colptr) hands the caller's array over as Column**, so any pointers the routine stores land
    // there directly.
    tbl::tbcdef(T(tp), C(colptr), names.data(), units.data(), fmts.data(), datatype, lendata,
                numcols);
  });
}

void c_tbcdef1(TablePtr tp, ColumnPtr* colptr, const char* colname, const char* colunits,
               const char* colfmt, int datatype, int nelem) {
  // The caller's handle is read before the call and written back after it, also after an error; a
  // null colptr sends nullptr and drops the result.
  tbl::Column* cp = colptr ? C(*colptr) : nullptr;
  run([&] {
    // Built inside run so that an allocation failure here is captured as an error.
    std::string name = in(colname), units = in(colunits), fmt = in(colfmt);
    tbl::tbcdef1(T(tp), cp, name, units, fmt, datatype, nelem);
  });
  if (colptr) *colptr = P(cp);
}

void c_tbcfnd(TablePtr tp, const char* const* colname, ColumnPtr* colptr, int numcols) {
  run([&] {
    const auto& names = in_array(colname, tbl::kSzColText, nch(numcols), 1);
    tbl::tbcfnd(T(tp), names.data(), C(colptr), numcols);
  });
}

void c_tbcfnd1(TablePtr tp, const char* colname, ColumnPtr* colptr) {
  tbl::Column* cp = colptr ? C(*colptr) : nullptr;
  run([&] { tbl::tbcfnd1(T(tp), in(colname), cp); });
  if (colptr) *colptr = P(cp);
}

void c_tbcinf(ColumnPtr cp, int* colnum, char* colname, char* colunits, char* colfmt,
              int* datatype, int* lendata, int* lenfmt) {
  // The three outputs use the fixed limit kSzColText, since this entry takes no maxch.
  Out name(1, tbl::kSzColText), units(2, tbl::kSzColText), fmt(3, tbl::kSzColText);
  // Each int is in and out; a null pointer sends 0 and is not written back.
  int num = colnum ? *colnum : 0, dtype = datatype ? *datatype : 0;
  int nelem = lendata ? *lendata : 0, width = lenfmt ? *lenfmt : 0;
  run([&] { tbl::tbcinf(C(cp), num, name.value, units.value, fmt.value, dtype, nelem, width); });
  // These and the three strings go back even when run captured an error.
  if (colnum) *colnum = num;
  if (datatype) *datatype = dtype;
  if (lendata) *lendata = nelem;
  if (lenfmt) *lenfmt = width;
  name.deliver(colname);
  units.deliver(colunits);
  fmt.deliver(colfmt);
}

int c_tbcigi(ColumnPtr cp, int param) {
  int v = 0;
  run([&] { v = tbl::tbcigi(C(cp), param); });
  return v;
}

void c_tbcigt(ColumnPtr cp, int param, char* outstr, int maxch) {
  Out out(1, maxch);
  run([&] { tbl::tbcigt(C(cp), param, out.value, maxch); });
  out.deliver(outstr);
}

void c_tbcnam(TablePtr tp, ColumnPtr cp, const char* colname) {
  // The temporary from in(colname) lives until the end of the full expression, so the routine sees
  // it for the whole call.
  run([&] { tbl::tbcnam(T(tp), C(cp), in(colname)); });
}

void c_tbcnit(TablePtr tp, ColumnPtr cp, const char* colunits) {
  run([&] { tbl::tbcnit(T(tp), C(cp), in(colunits)); });
}

void c_tbcfmt(TablePtr tp, ColumnPtr cp, const char* colfmt) {
  run([&] { tbl::tbcfmt(T(tp), C(cp), in(colfmt)); });
}

ColumnPtr c_tbcnum(TablePtr tp, int colnum) {
  tbl::Column* cp = nullptr;
  // Stays null when the routine raises, so the caller gets a null handle.
  run([&] { cp = tbl::tbcnum(T(tp), colnum); });
  return P(cp);
}

ColSelectorPtr c_tbcdes(TablePtr tp, ColumnPtr cp) {
  tbl::ColumnSelector* cs = nullptr;
  run([&] { cs = tbl::tbcdes(T(tp), C(cp)); });
  // The cast is written out here, because the frame's P overloads take only tables and columns; a
  // null selector stays null.
  return reinterpret_cast<ColSelectorPtr>(cs);
}

// ---- header parameters -------------------------------------------------------------

int c_tbhgtb(TablePtr tp, const char* keyword) {
  bool v = false;
  run([&] { v = tbl::tbhgtb(T(tp), in(keyword)); });
  // The bool becomes 1 or 0 for C callers, and an error returns 0, the same as false.
  return v ? 1 : 0;
}

int c_tbhgti(TablePtr tp, const char* keyword) {
  int v = 0;
  run([&] { v = tbl::tbhgti(T(tp), in(keyword)); });
  return v;
}

float c_tbhgtr(TablePtr tp, const char* keyword) {
  float v = 0;
  run([&] { v = tbl::tbhgtr(T(tp), in(keyword)); });
  return v;
}

double c_tbhgtd(TablePtr tp, const char* keyword) {
  double v = 0;
  run([&] { v = tbl::tbhgtd(T(tp), in(keyword)); });
  return v;
}

void c_tbhgtt(TablePtr tp, const char* keyword, char* text, int maxch) {
  Out out(2, maxch);
  // The keyword goes in as a temporary, and the text comes back through slot 2 with at most maxch
  // characters.
  run([&] { tbl::tbhgtt(T(tp), in(keyword), out.value, maxch); });
  out.deliver(text);
}

void c_tbhgcm(TablePtr tp, const char* keyword, char* comment, int maxch) {
  Out out(2, maxch);
  run([&] { tbl::tbhgcm(T(tp), in(keyword), out.value, maxch); });
  out.deliver(comment);
}

void c_tbhadb(TablePtr tp, const char* keyword, int value) {
  // Any nonzero int counts as true, for example 2 or -1.
  run([&] { tbl::tbhadb(T(tp), in(keyword), value != 0); });
}
void c_tbhadd(TablePtr tp, const char* keyword, double value) {
  run([&] { tbl::tbhadd(T(tp), in(keyword), value); });
}
void c_tbhadi(TablePtr tp, const char* keyword, int value) {
  run([&] { tbl::tbhadi(T(tp), in(keyword), value); });
}
void c_tbhadr(TablePtr tp, const char* keyword, float value) {
  run([&] { tbl::tbhadr(T(tp), in(keyword), value); });
}
void c_tbhptb(TablePtr tp, const char* keyword, int value) {
  run([&] { tbl::tbhptb(T(tp), in(keyword), value != 0); });
}
void c_tbhptd(TablePtr tp, const char* keyword, double value) {
  run([&] { tbl::tbhptd(T(tp), in(keyword), value); });
}
void c_tbhpti(TablePtr tp, const char* keyword, int value) {
  run([&] { tbl::tbhpti(T(tp), in(keyword), value); });
}
void c_tbhptr(TablePtr tp, const char* keyword, float value) {
  run([&] { tbl::tbhptr(T(tp), in(keyword), value); });
}

void c_tbhadt(TablePtr tp, const char* keyword, const char* text) {
  run([&] {
    std::string kw = in(keyword), value = in(text);
    tbl::tbhadt(T(tp), kw, value);
  });
}

void c_tbhadtp(TablePtr tp, const char* keyword, const char* text) {
  run([&] {
    std::string kw = in(keyword), value = in(text);
    tbl::tbhadtp(T(tp), kw, value);
  });
}

void c_tbhptt(TablePtr tp, const char* keyword, const char* text) {
  run([&] {
    std::string kw = in(keyword), value = in(text);
    tbl::tbhptt(T(tp), kw, value);
  });
}

void c_tbhpcm(TablePtr tp, const char* keyword, const char* comment) {
  run([&] {
    std::string kw = in(keyword), value = in(comment);
    tbl::tbhpcm(T(tp), kw, value);
  });
}

void c_tbhgnp(TablePtr tp, int parnum, char* keyword, int* dtype, char* str) {
  // The keyword comes back in at most 8 characters and the value in at most 80; these limits are
  // fixed here rather than taken from the caller.
  Out kw(1, 8), value(2, 80);
  // dtype is in and out: a null pointer sends 0 and skips the write-back.
  int type = dtype ? *dtype : 0;
  run([&] { tbl::tbhgnp(T(tp), parnum, kw.value, type, value.value); });
  if (dtype) *dtype = type;
  kw.deliver(keyword);
  value.deliver(str);
}

void c_tbhcal(TablePtr itp, TablePtr otp) { run([&] { tbl::tbhcal(T(itp), T(otp)); }); }

// The conversion matrix (22 x 22 routines by source and target bind type),
// the null-setter table and the call type of each cell.
//
#include <array>

#include "comnlib/com_cvt.h"

namespace {

using Matrix = std::array<std::array<ComAnyFn, COM_BT_COUNT>, COM_BT_COUNT>;

// Casts any conversion routine to ComAnyFn so routines with different signatures share one cell
// type. A caller must cast a cell back to that routine's real signature before calling it, because
// calling through the wrong function pointer type is undefined behaviour.
template <typename F>
constexpr ComAnyFn any(F f) {
  return reinterpret_cast<ComAnyFn>(f);
}

// Each of these five text sources gets the four plain text targets (CHAR, STRING, NTBSTRING,
// VARYCHAR). The routine that fills a cell depends only on the target, so SENS and BOUND sources
// are read by the same routines as CHAR.
constexpr int kText[] = {COM_BT_CHAR, COM_BT_STRING, COM_BT_NTBSTRING, COM_BT_SENS, COM_BT_BOUND};
// Only these three text types reach the SENS, BOUND, binary, bit and number targets. SENS and
// BOUND as sources get none of those cells.
constexpr int kChar3[] = {COM_BT_CHAR, COM_BT_STRING, COM_BT_NTBSTRING};
// These eleven fixed-size types all reach binary and varying binary through the same two generic
// routines. DATETIME and DATE4 are among them, although they have no number cells.
constexpr int kFixedToBin[] = {COM_BT_I1,    COM_BT_I2,    COM_BT_I4,   COM_BT_BINARY,
                               COM_BT_BIT,   COM_BT_DATETIME, COM_BT_MONEY, COM_BT_FLT8,
                               COM_BT_DATE4, COM_BT_MNY4,  COM_BT_FLT4};

// Sets the routine of the cell of source type s and target type d.
struct Cells {
  // Held by reference, so every copy of Cells passed by value to the setters writes the same
  // matrix.
  Matrix& m;
  // Bind types are numbered from 1, so source 1 and target 2 fill m[0][1]. There is no range
  // check, so only constants in 1..COM_BT_COUNT may be passed.
  void operator()(int s, int d, ComAnyFn f) const { m[s - 1][d - 1] = f; }
};

// Between the text types, and text to binary and bit.
void set_text_to_text(Cells set) {
  for (int s : kText) {
    set(s, COM_BT_CHAR, any(com_chartochar));
    set(s, COM_BT_STRING, any(com_chartostring));
    set(s, COM_BT_NTBSTRING, any(com_chartontbstring));
    set(s, COM_BT_VARYCHAR, any(com_chartovarychar));
  }
  // SENS and BOUND targets are written by the NTB string routine. Between SENS and BOUND only the
  // two same-type cells below are set, so SENS to BOUND and BOUND to SENS stay null.
  for (int s : kChar3) {
    set(s, COM_BT_SENS, any(com_chartontbstring));
    set(s, COM_BT_BOUND, any(com_chartontbstring));
    set(s, COM_BT_BINARY, any(com_chartobinary));
    set(s, COM_BT_VARYBIN, any(com_chartovarybin));
    set(s, COM_BT_BIT, any(com_chartobit));
  }
  set(COM_BT_SENS, COM_BT_SENS, any(com_chartontbstring));
  set(COM_BT_BOUND, COM_BT_BOUND, any(com_chartontbstring));
}

// From varying text to text, binary and bit.
void set_varychar_to_text(Cells set) {
  // Varying text gets the same targets as the three plain text types, through the varychar
  // readers. SENS and BOUND targets again go through the NTB string writer.
  const int V = COM_BT_VARYCHAR;
  set(V, COM_BT_CHAR, any(com_varychartochar));
  set(V, COM_BT_STRING, any(com_varychartostring));
  set(V, COM_BT_NTBSTRING, any(com_varychartontbstring));
  set(V, COM_BT_SENS, any(com_varychartontbstring));
  set(V, COM_BT_BOUND, any(com_varychartontbstring));
  set(V, COM_BT_VARYCHAR, any(com_varychartovarychar));
  set(V, COM_BT_BINARY, any(com_varychartobinary));
  set(V, COM_BT_VARYBIN, any(com_varychartovarybin));
  set(V, COM_BT_BIT, any(com_varychartobit));
}

// From numbers, money, dates and binary to text.
void set_to_text(Cells set) {
// Pastes the prefix into the four routine names: TEXT_ROW(COM_BT_I1, i1) sets com_i1tochar,
// com_i1tostring, com_i1tontbstring and com_i1tovarychar. These sources get no SENS or BOUND
// target, so those cells stay null. DATETIME is set by hand below because its routines use other
// names.
#define TEXT_ROW(src, pfx)                                   \
  set(src, COM_BT_CHAR, any(com_##pfx##tochar));             \
  set(src, COM_BT_STRING, any(com_##pfx##tostring));         \
  set(src, COM_BT_NTBSTRING, any(com_##pfx##tontbstring));   \
  set(src, COM_BT_VARYCHAR, any(com_##pfx##tovarychar));
  // Integer, bit, float, money, smallmoney, date4 and binary sources all follow the naming
  // pattern; binary's prefix is bin.
  TEXT_ROW(COM_BT_I1, i1)
  TEXT_ROW(COM_BT_I2, i2)
  TEXT_ROW(COM_BT_I4, i4)
  TEXT_ROW(COM_BT_BIT, bit)
  TEXT_ROW(COM_BT_FLT4, flt4)
  TEXT_ROW(COM_BT_FLT8, flt8)
  TEXT_ROW(COM_BT_MONEY, money)
  TEXT_ROW(COM_BT_MNY4, mny4)
  TEXT_ROW(COM_BT_DATE4, date4)
  TEXT_ROW(COM_BT_BINARY, bin)
#undef TEXT_ROW
  set(COM_BT_DATETIME, COM_BT_CHAR, any(com_date2char_ex));
  set(COM_BT_DATETIME, COM_BT_STRING, any(com_datetostring_ex));
  set(COM_BT_DATETIME, COM_BT_NTBSTRING, any(com_datetontbstring_ex));
  set(COM_BT_DATETIME, COM_BT_VARYCHAR, any(com_datetovarychar_ex));
}

// From binary and varying binary to numbers, money, bit and text.
void set_binary_to_others(Cells set) {
  // Fixed binary reaches numbers, money and bit here. Its text targets come from set_to_text and
  // its binary targets from set_fixed_to_binary, and it has no date target.
  const int B = COM_BT_BINARY;
  set(B, COM_BT_I1, any(com_bintoi1));
  set(B, COM_BT_I2, any(com_bintoi2));
  set(B, COM_BT_I4, any(com_bintoi4));
  set(B, COM_BT_MONEY, any(com_bintomoney));
  set(B, COM_BT_FLT8, any(com_bintoflt8));
  set(B, COM_BT_FLT4, any(com_bintoflt4));
  set(B, COM_BT_MNY4, any(com_bintomny4));
  set(B, COM_BT_BIT, any(com_bintobit));

  // Varying binary has its own routine for every target it reaches, text and binary included. The
  // exact numerics are the exception: set_exact_numerics adds them.
  const int VB = COM_BT_VARYBIN;
  set(VB, COM_BT_I1, any(com_varybintoi1));
  set(VB, COM_BT_I2, any(com_varybintoi2));
  set(VB, COM_BT_I4, any(com_varybintoi4));
  set(VB, COM_BT_CHAR, any(com_varybintochar));
  set(VB, COM_BT_BINARY, any(com_varybintobinary));
  set(VB, COM_BT_BIT, any(com_varybintobit));
  set(VB, COM_BT_MONEY, any(com_varybintomoney));
  set(VB, COM_BT_FLT8, any(com_varybintoflt8));
  set(VB, COM_BT_STRING, any(com_varybintostring));
  set(VB, COM_BT_NTBSTRING, any(com_varybintontbstring));
  set(VB, COM_BT_VARYCHAR, any(com_varybintovarychar));
  set(VB, COM_BT_FLT4, any(com_varybintoflt4));
  set(VB, COM_BT_MNY4, any(com_varybintomny4));
  set(VB, COM_BT_VARYBIN, any(com_varybintovarybin));
}

// Between fixed-size types.
void set_fixed_to_fixed(Cells set) {
// Each of the eight numeric sources gets the same six targets; for example,
// FIXED_ROW(COM_BT_MONEY, money) sets com_moneytoi1 through com_moneytoflt4. The money and
// smallmoney targets are set one by one below, because their routine names (com_flt8tomny,
// com_flt4tomoney) follow no single pattern.
#define FIXED_ROW(src, pfx)                                       \
  set(src, COM_BT_I1, any(com_##pfx##toi1));                      \
  set(src, COM_BT_I2, any(com_##pfx##toi2));                      \
  set(src, COM_BT_I4, any(com_##pfx##toi4));                      \
  set(src, COM_BT_BIT, any(com_##pfx##tobit));                    \
  set(src, COM_BT_FLT8, any(com_##pfx##toflt8));                  \
  set(src, COM_BT_FLT4, any(com_##pfx##toflt4));
  // DATETIME and DATE4 are not numeric sources: they convert only to each other, through the four
  // cells at the end of this function.
  FIXED_ROW(COM_BT_I1, i1)
  FIXED_ROW(COM_BT_I2, i2)
  FIXED_ROW(COM_BT_I4, i4)
  FIXED_ROW(COM_BT_BIT, bit)
  FIXED_ROW(COM_BT_FLT4, flt4)
  FIXED_ROW(COM_BT_FLT8, flt8)
  FIXED_ROW(COM_BT_MONEY, money)
  FIXED_ROW(COM_BT_MNY4, mny4)
#undef FIXED_ROW
  set(COM_BT_I1, COM_BT_MONEY, any(com_i1tomoney));
  set(COM_BT_I2, COM_BT_MONEY, any(com_i2tomoney));
  set(COM_BT_I4, COM_BT_MONEY, any(com_i4tomoney));
  set(COM_BT_FLT4, COM_BT_MONEY, any(com_flt4tomoney));
  set(COM_BT_FLT8, COM_BT_MONEY, any(com_flt8tomny));
  set(COM_BT_MONEY, COM_BT_MONEY, any(com_moneytomoney));
  set(COM_BT_MNY4, COM_BT_MONEY, any(com_mny4tomoney));
  set(COM_BT_I1, COM_BT_MNY4, any(com_i1tomny4));
  set(COM_BT_I2, COM_BT_MNY4, any(com_i2tomny4));
  set(COM_BT_I4, COM_BT_MNY4, any(com_i4tomny4));
  set(COM_BT_FLT4, COM_BT_MNY4, any(com_flt4tomny4));
  set(COM_BT_FLT8, COM_BT_MNY4, any(com_flt8tomny4));
  set(COM_BT_MONEY, COM_BT_MNY4, any(com_moneytomny4));
  set(COM_BT_MNY4, COM_BT_MNY4, any(com_mny4tomny4));
  set(COM_BT_DATETIME, COM_BT_DATETIME, any(com_datetodate));
  set(COM_BT_DATETIME, COM_BT_DATE4, any(com_datetodate4));
  set(COM_BT_DATE4, COM_BT_DATETIME, any(com_date4todate));
  set(COM_BT_DATE4, COM_BT_DATE4, any(com_date4todate4));
}

// Text to numbers, money and dates.
void set_text_to_numbers(Cells set) {
  const int V = COM_BT_VARYCHAR;
  // The multibyte readers (prefix com_mb_) serve all three plain text types alike. SENS and BOUND
  // sources get no number, money or date cells.
  for (int s : kChar3) {
    set(s, COM_BT_I1, any(com_mb_chartoi1));
    set(s, COM_BT_I2, any(com_mb_chartoi2));
    set(s, COM_BT_I4, any(com_mb_chartoi4));
    set(s, COM_BT_FLT8, any(com_mb_chartoflt8));
    set(s, COM_BT_FLT4, any(com_mb_chartoflt4));
    set(s, COM_BT_MONEY, any(com_mb_chartomoney));
    set(s, COM_BT_MNY4, any(com_mb_chartomny4));
    set(s, COM_BT_DATETIME, any(com_mb_chartodatetime));
    set(s, COM_BT_DATE4, any(com_mb_chartodate4));
  }
  set(V, COM_BT_I1, any(com_mb_varychartoi1));
  set(V, COM_BT_I2, any(com_mb_varychartoi2));
  set(V, COM_BT_I4, any(com_mb_varychartoi4));
  set(V, COM_BT_FLT8, any(com_mb_varychartoflt8));
  set(V, COM_BT_FLT4, any(com_mb_varychartoflt4));
  set(V, COM_BT_MONEY, any(com_mb_varychartomoney));
  set(V, COM_BT_MNY4, any(com_mb_varychartomny4));
  set(V, COM_BT_DATETIME, any(com_mb_varychartodatetime));
  set(V, COM_BT_DATE4, any(com_mb_varychartodate4));
}

// Exact numerics (numeric and decimal) to and from every type.
void set_exact_numerics(Cells set) {
  const int V = COM_BT_VARYCHAR;
  // Each pass fills both the row of n as a source and its column as a target. With the two passes,
  // numeric and decimal convert both ways with every number, plain text and binary type, and
  // com_numtonum serves all four numeric-decimal cells. Dates, SENS and BOUND get no cell with
  // them.
  for (int n : {COM_BT_NUMERIC, COM_BT_DECIMAL}) {
    set(n, COM_BT_I1, any(com_numtoi1));
    set(n, COM_BT_I2, any(com_numtoi2));
    set(n, COM_BT_I4, any(com_numtoi4));
    set(n, COM_BT_BIT, any(com_numtobit));
    set(n, COM_BT_FLT4, any(com_numtoflt4));
    set(n, COM_BT_FLT8, any(com_numtoflt8));
    set(n, COM_BT_MNY4, any(com_numtomny4));
    set(n, COM_BT_MONEY, any(com_numtomny));
    set(n, COM_BT_NUMERIC, any(com_numtonum));
    set(n, COM_BT_DECIMAL, any(com_numtonum));
    set(n, COM_BT_CHAR, any(com_numtochar));
    set(n, COM_BT_STRING, any(com_numtostring));
    set(n, COM_BT_NTBSTRING, any(com_numtontbstring));
    set(n, COM_BT_VARYCHAR, any(com_numtovarychar));
    set(n, COM_BT_BINARY, any(com_numtobin));
    set(n, COM_BT_VARYBIN, any(com_numtovarybin));
    set(COM_BT_I1, n, any(com_i1tonum));
    set(COM_BT_I2, n, any(com_i2tonum));
    set(COM_BT_I4, n, any(com_i4tonum));
    set(COM_BT_BIT, n, any(com_bittonum));
    set(COM_BT_FLT4, n, any(com_flt4tonum));
    set(COM_BT_FLT8, n, any(com_flt8tonum));
    set(COM_BT_MNY4, n, any(com_mny4tonum));
    set(COM_BT_MONEY, n, any(com_moneytonum));
    set(COM_BT_BINARY, n, any(com_bintonum));
    set(COM_BT_VARYBIN, n, any(com_varybintonum));
    for (int s : kChar3) set(s, n, any(com_mb_chartonum));
    set(V, n, any(com_mb_varychartonum));
  }
}

// Fixed-size types to binary and varying binary.
void set_fixed_to_binary(Cells set) {
  // Only the binary targets are written here, so these generic routines never replace a
  // type-specific cell set earlier.
  for (int s : kFixedToBin) {
    set(s, COM_BT_BINARY, any(com_anytobinary));
    set(s, COM_BT_VARYBIN, any(com_anytovarybin));
  }
}

Matrix build() {
  // Value-initialized, so each cell that no setter writes is a null pointer; com_matrix_cell
  // returns that null for a pair with no conversion.
  Matrix m{};
  const Cells set{m};
  // The setters write disjoint cells, so their order does not change the result.
  set_text_to_text(set);
  set_varychar_to_text(set);
  set_to_text(set);
  set_binary_to_others(set);
  set_fixed_to_fixed(set);
  set_text_to_numbers(set);
  set_exact_numerics(set);
  set_fixed_to_binary(set);
  return m;
}

// Built once while this file's statics are initialized, and only read afterwards.
const Matrix kMatrix = build();

// Bind types run from 1 to COM_BT_COUNT; 0 and negatives are out of range.
constexpr bool in_range(int t) { return t >= 1 && t <= COM_BT_COUNT; }

// Covers all six text types, VARYCHAR included, whereas kText leaves VARYCHAR out.
bool is_text_src(int t) {
  return t == COM_BT_CHAR || t == COM_BT_STRING || t == COM_BT_NTBSTRING ||
         t == COM_BT_VARYCHAR || t == COM_BT_SENS || t == COM_BT_BOUND;
}

}  // namespace

// Returns null both for an out-of-range type and for a pair with no routine, so a caller cannot
// tell the two apart.
ComAnyFn com_matrix_cell(int s, int d) {
  if (!in_range(s) || !in_range(d)) return nullptr;
  return kMatrix[s - 1][d - 1];
}

namespace {

// The calling convention of the routine converting s to d.
int classify_call(int s, int d) {
  // 1 is the default convention. An out-of-range source returns it at once, and an out-of-range
  // target matches none of the tests below and falls through to it.
  if (!in_range(s)) return 1;
  auto one_of = [](int t, std::initializer_list<int> l) {
    for (int x : l)
      if (x == t) return true;
    return false;
  };
  bool num_dst = d == COM_BT_NUMERIC || d == COM_BT_DECIMAL;
  // Numbers, money, bit and binary into numeric or decimal use convention 6. Text sources are not
  // in this list and get 7 below, while a date source falls through to 1.
  if (num_dst && one_of(s, {COM_BT_I1, COM_BT_I2, COM_BT_I4, COM_BT_MONEY, COM_BT_MNY4,
                            COM_BT_NUMERIC, COM_BT_DECIMAL, COM_BT_FLT8, COM_BT_FLT4,
                            COM_BT_BINARY, COM_BT_BIT, COM_BT_VARYBIN}))
    return 6;
  // Text into integers, floats or money gives 5, into a date gives 2, and into numeric or decimal
  // gives 7. Text into text, binary or bit falls through to 1.
  if (is_text_src(s)) {
    if (one_of(d, {COM_BT_I1, COM_BT_I2, COM_BT_I4, COM_BT_MONEY, COM_BT_FLT8, COM_BT_MNY4,
                   COM_BT_FLT4}))
      return 5;
    if (d == COM_BT_DATETIME || d == COM_BT_DATE4) return 2;
    if (num_dst) return 7;
  }
  // SENS and BOUND do not count as text targets here. Dates into text give 3 and floats into text
  // give 4: DATE4 to CHAR is 3 and FLT8 to VARYCHAR is 4, but I4 to CHAR is 1.
  bool text_dst = one_of(d, {COM_BT_CHAR, COM_BT_STRING, COM_BT_NTBSTRING, COM_BT_VARYCHAR});
  if (text_dst && (s == COM_BT_DATETIME || s == COM_BT_DATE4)) return 3;
  if (text_dst && (s == COM_BT_FLT8 || s == COM_BT_FLT4)) return 4;
  return 1;
}

}  // namespace

int com_call_type(int s, int d) {
  // Looked up for every value converted, so the answers are tabled once.
  struct Table {
    // One byte per cell is enough, because classify_call returns only 1 to 7.
    unsigned char type[COM_BT_COUNT][COM_BT_COUNT];
    // Fills every cell using 1-based type numbers, matching the arguments classify_call expects.
    Table() {
      for (int a = 1; a <= COM_BT_COUNT; ++a)
        for (int b = 1; b <= COM_BT_COUNT; ++b)
          type[a - 1][b - 1] = static_cast<unsigned char>(classify_call(a, b));
    }
  };
  // A function-local static, built on the first call; C++ makes that initialization thread-safe.
  static const Table table;
  // Types outside the table are answered by classify_call directly, which gives 1 for them.
  if (!in_range(s) || !in_range(d)) return classify_call(s, d);
  return table.type[s - 1][d - 1];
}

ComNullSetter com_null_setter(int d) {
  // Entry d-1 holds the setter for target type d. Some setters repeat and two entries are null, so
  // a caller must check the result for null as well as handle an out-of-range d, which also gives
  // null.
  static const ComNullSetter table[COM_BT_COUNT] = {
      com_seti1null,        com_seti2null,       com_seti4null,        com_setcharnull,
      nullptr,              com_setbinarynull,   nullptr,              com_setbitnull,
      com_setdatetimenull,  com_setmoneynull,    com_setflt8null,      com_setstringnull,
      com_setntbstringnull, com_setvarycharnull, com_setvarybinnull,   com_setdatetime4null,
      com_setmny4null,      com_setflt4null,     com_setnumnull,       com_setnumnull,
      com_setntbstringnull, com_setntbstringnull};
  return in_range(d) ? table[d - 1] : nullptr;
}

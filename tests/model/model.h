// A model of the table library, written from the contract of each entry
// point (halvo/c_tables.h, docs/tables.md), and the operations a random
// sequence is made of.
// The model knows nothing of the library's code: it holds each table as
// columns of typed cells and says what every call must return and change,
// storage type by storage type where the contracts let them differ.
#ifndef QUOREL_TESTS_MODEL_MODEL_H
#define QUOREL_TESTS_MODEL_MODEL_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace model {

// The storage types, by the table library's own codes: the four of the
// tree, and the comma-separated type the tests keep (tests/model/csv).
enum Store { kRow = 11, kCol = 12, kText = 13, kFits = 14, kCsv = 31 };
const Store kStores[] = {kRow, kCol, kText, kFits, kCsv};
const char* store_name(Store st);

// What a storage type keeps, as its contract tells (docs/tables.md; the
// csv type's in the comment at the top of tests/model/csv/csv_ops.cpp),
// for the rules the types share; the rules of one type alone say its
// name.  Each is made with designated initializers; what one leaves is
// false.
struct Keeps {
  const char* ext = "";             // the extension of its files' names
  bool tbconv = false;              // cells convert as tablelib/core/tbconv.h tells
  size_t name_chars = 0;            // characters of a column's name and units (0: all)
  size_t text_chars(int width) const;  // characters a text cell of that width keeps
  bool char_pairs = false;          // a text cell takes whole 2-byte chars (its width rounded up)
  bool arrays = false;              // cells of several elements
  bool undefined_logicals = false;  // a logical cell may be undefined
  bool units = false;               // column units (else refused, naming the table)
  bool params = false;              // header parameters (else refused, naming the table)
  bool stored_rows = false;         // rows swapped and copied as stored (else cell by cell)
  bool cell_line_ends = false;      // a text cell may hold a line end
};
const Keeps& keeps(Store st);

// Column data types as callers see them; a text column of at most N
// characters is -N.
enum { tyBool = 1, tyShort = 3, tyInt = 4, tyReal = 6, tyDouble = 7 };

// Caller types of the typed entries: c_tb?gtb, ...d, ...r, ...i, ...s, ...t.
enum CType { cB, cD, cR, cI, cS, cT };
const char kCTypeLetters[] = "bdrist";

// Undefined values of the caller types.
constexpr double kIndefD = 1.6e308;
constexpr float kIndefR = 1.6e38f;
constexpr int kIndefI = -2147483647;
constexpr int kIndefS = -32767;

// The longest text the library hands out in one call (its line length): a
// maxch that cuts nothing.
constexpr int kMaxLine = 1023;

// A value handed to or returned by a typed entry: num for b, d, r, i and s
// (a real as the double of its float), txt for t.
struct CVal {
  double num = 0;
  std::string txt;
};

// One stored element of a cell: undef, or num (numeric and bool columns) or
// txt (text columns).
struct Cell {
  bool undef = true;
  double num = 0;
  std::string txt;
  bool operator==(const Cell& o) const {
    return undef == o.undef && (undef || (num == o.num && txt == o.txt));
  }
};

// ---- operations --------------------------------------------------------
enum OpKind {
  opDefCol,    // define a column: name, units, type a, elements b (before or after create)
  opCreate,    // create the prepared table
  opPutElem,   // c_tbept?: ct, col, row a, vals[0]
  opGetElem,   // c_tbegt?: ct, col, row a, maxch b
  opPutArr,    // c_tbapt?: ct, col, row a, first b, vals
  opGetArr,    // c_tbagt?: ct, col, row a, first b, count c, maxch d
  opPutRow,    // c_tbrpt?: ct, cols, row a, vals (one per column), maxch b
  opGetRow,    // c_tbrgt?: ct, cols, row a, maxch b
  opPutCol,    // c_tbcpt?: ct, col, first a, last b, vals, maxch c
  opGetCol,    // c_tbcgt?: ct, col, first a, last b, maxch c
  opRowDel,    // c_tbrdel a..b
  opRowNll,    // c_tbrnll a..b
  opRowUdf,    // c_tbrudf cols, row a
  opRowSwp,    // c_tbrswp a, b
  opRowCpy,    // c_tbrcpy within the table: row a to row b
  opHAdd,      // c_tbhad? (ct, kw, vals[0]); ct = cT: c_tbhadt
  opHPut,      // c_tbhpt?
  opHGet,      // c_tbhgt?
  opHGnp,      // c_tbhgnp a
  opCheck,     // every count, column and cell read and compared
  opReopen,    // close, open again: mode a (1 or 2), row ranges rsel, column names csel;
               // c = 1: a FITS file's string arrays first dressed as another writer's
  opCopy,      // close, c_tbtcpy to another storage type, check the copy
  opSession,   // close; a child opens read-write, runs sub, closes; killed at a random point
  opAlloc,     // c_tbpset before create: allocated rows a (b = 1: the rows' increase a)
};
const char* op_name(OpKind k);

struct Op {
  OpKind kind = opCheck;
  CType ct = cD;
  int col = -1;           // column id (order of definition in the sequence)
  std::vector<int> cols;  // column ids
  int a = 0, b = 0, c = 0, d = 0;
  std::string name, units;  // opDefCol; kw for the header operations
  std::vector<CVal> vals;
  int fill = 0;           // opPutCol: vals are fill_values(ct, fill, b - a + 1) (written so)
  std::vector<std::pair<int, int>> rsel;  // row ranges of a row selector
  bool has_rsel = false;
  std::vector<int> csel;  // column ids of a column selector
  bool has_csel = false;
  std::vector<Op> sub;    // opSession
};

struct Sequence {
  uint64_t seed = 0;
  std::vector<Op> ops;
};

// The values of a column put of n rows made from `fill` (not 0): plain
// values of caller type ct, undefined ones among them, a text a short word
// or empty; a long put is written as its fill alone.
std::vector<CVal> fill_values(CType ct, int fill, int n);

// A text in double quotes with C escapes (as sequences are written).
std::string quote_text(const std::string& s);
std::string format_sequence(const Sequence& s);
// Reads sequences in the form format_sequence writes, one after another;
// throws std::runtime_error naming the line on a malformed input.
std::vector<Sequence> parse_sequences(const std::string& text);

// ---- the model of one table ---------------------------------------------
struct MCol {
  int id = 0;          // column id in the sequence
  std::string name, units, fmt;  // as the table shows them
  std::string given;   // the name as defined (a binary table shows 20 characters of it)
  int type = 0;        // as callers see it in this storage type
  int decl = 0;        // as defined
  int nelem = 1;
  int width() const { return type < 0 ? -type : 0; }
};

struct MParam {
  std::string kw;     // upper case, at most 8 characters
  char kind = 't';    // t, b, i, r, d; 'c' for comment-like (HISTORY, COMMENT)
  std::string text;   // text of a t or c parameter
  double num = 0;     // value of b, i, r, d (as it reads back as a double)
  bool quoted = false;  // a text value written in quotes (replaced in place)
  bool unsure = false;  // copied from a text table, which reads its first word as it may
  bool digits = false;  // an int of the undefined int's value copied from a FITS card, which
                        // holds its digits (no INDEF)
};

// What a call must give back: an error or not, values (with "any" where the
// contract leaves the value open), null flags, a count.
struct Expect {
  bool err = false;
  bool may_refuse = false;  // the call may be refused (naming the table) instead
  std::vector<CVal> vals;
  std::vector<bool> any;    // per value: anything goes
  std::vector<bool> trim;   // per value: compare text without outer blanks
  std::vector<bool> numtext;  // per value: a text compared by the number it reads as (num)
  std::vector<int> flags;   // -1: any
  int count = -1;           // -1: not compared
  std::vector<std::string> names;  // texts an expected error's message names
  bool names_table = false;        // the message names the table
};

class Table {
 public:
  explicit Table(Store st) : st_(st) {}
  Store store() const { return st_; }
  bool created() const { return created_; }
  bool readonly() const { return readonly_; }
  bool row_selected() const { return rsel_; }
  bool col_selected() const { return csel_; }

  // Applies op to the model and says what the call must return.  Ops the
  // model cannot apply here (a column this storage type refused) give
  // nullopt: the runner skips them.
  std::optional<Expect> apply(const Op& op);
  // Undoes the last apply of a call that was refused as the expectation
  // allowed (may_refuse).
  void refused();

  // Opening and closing.
  void reopen(int mode, const Op& op);
  void close();

  // Visible view (through the selectors).
  int nrows() const;            // rows shown
  int ncols_visible() const;
  const MCol* visible_col(int k) const;  // k from 1
  const MCol* col_by_id(int id) const;
  int actual_rows() const { return static_cast<int>(rows_.size()); }
  const std::vector<MCol>& cols() const { return cols_; }
  const std::vector<MParam>& params() const { return params_; }
  const Cell& cell(int arow, int colidx, int e) const { return rows_[arow - 1][colidx][e]; }
  int col_index(int id) const;

  // Copy of this table into a table of another storage type, as c_tbtcpy makes it.
  Table copy_to(Store out) const;
  // Why a copy into storage `out` is refused (what it cannot keep), or "".
  std::string copy_refusal(Store out) const;

  // Stored form of a value of caller type ct put into a column of type
  // stype in this storage.
  Cell put_conv(const MCol& c, CType ct, const CVal& v) const;
  Cell put_conv_raw(const MCol& c, CType ct, const CVal& v) const;
  // What a get of caller type ct returns from a stored element (any: the
  // contract leaves it open; trim: compare without outer blanks).
  CVal get_conv(const MCol& c, CType ct, const Cell& v, int maxch, bool& any, bool& trim) const;
  int null_flag(const MCol& c, CType ct, const CVal& got, const Cell& cell) const;
  // A FITS get that is refused: an int of the undefined short's value
  // read as a short.
  bool fits_overflow(const MCol& c, CType ct, const Cell& v) const;
  // A FITS get of a double beyond the real range as a real (CFITSIO's
  // conversion, which the contract leaves open).
  bool fits_open_real(const MCol& c, CType ct, const Cell& v) const;
  Cell undef_cell(const MCol& c) const;

 private:
  Store st_;
  bool created_ = false;
  bool open_ = false;
  bool readonly_ = false;
  std::vector<MCol> cols_;
  std::vector<std::vector<std::vector<Cell>>> rows_;  // [actual row - 1][column index][element]
  std::vector<MParam> params_;
  // Selection.
  bool rsel_ = false;
  std::vector<int> rset_;  // actual rows, ascending
  bool csel_ = false;
  std::vector<int> cset_;  // column indexes, in selection order
  // Undo of the last apply.
  struct Saved;
  std::vector<std::vector<std::vector<Cell>>> undo_rows_;
  std::vector<MCol> undo_cols_;
  std::vector<MParam> undo_params_;
  std::vector<int> undo_rset_, undo_cset_;
  bool undo_kept_ = false;  // the last apply kept what it may undo

  void snapshot();
  int actual_read(int row, bool& err) const;
  int actual_write(int row);  // maps (and extends the selection) for a write
  void extend(int arow);      // rows up to arow exist
  std::vector<Cell> undef_cells(const MCol& c) const;
  Expect apply_param(const Op& op);
  // apply's cases, one by one.
  const MCol* column_of(const Op& op, int& ci) const;
  void add_read(Expect& e, const MCol& c, CType ct, const Cell& cell, int width) const;
  std::optional<Expect> define_column(const Op& op);
  std::optional<Expect> put_element(const Op& op);
  std::optional<Expect> get_element(const Op& op);
  std::optional<Expect> put_array(const Op& op);
  std::optional<Expect> get_array(const Op& op);
  std::optional<Expect> put_row(const Op& op);
  std::optional<Expect> get_row(const Op& op);
  std::optional<Expect> put_column(const Op& op);
  std::optional<Expect> get_column(const Op& op);
  std::optional<Expect> delete_rows(const Op& op);
  std::optional<Expect> null_rows(const Op& op);
  std::optional<Expect> undefine_row(const Op& op);
  std::optional<Expect> swap_rows(const Op& op);
  std::optional<Expect> copy_row(const Op& op);
  // What this storage refuses before anything changes: a text for a cell
  // of column c (as the cell would keep it), a column's name and units, a
  // header text of keyword kw; "" when it is kept.
  std::string cell_refusal(const MCol& c, CType ct, const std::string& text) const;
  std::string column_refusal(const std::string& name, const std::string& units) const;
  std::string header_refusal(const std::string& kw, const std::string& text, bool replaces) const;
};

// ---- value helpers ------------------------------------------------------
double nearest(double v);
std::string lower(std::string s);
std::string vos_format(const std::string& fmt, int type, const Cell& v);
std::string default_format(int type);

}  // namespace model

#endif

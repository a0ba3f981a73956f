/*
 * Runs SQL text against SQLite for a server that has its own datatypes and wire formats, and turns
 * what SQLite returns into typed result columns and wire values. collect prepares one statement,
 * steps it into Cells and gathers each column's name, origin and nullability. Each column then
 * gets a Kind from its declared type, or else from its values, or from a sample row when a "where
 * 0 = 1" select finds nothing. run turns Kinds and Cells into a ResultSet through format_of and
 * wire_value, and select_into uses decl_of to copy a result into a new table. open registers the
 * session's SQL functions, attach and prepare_schema add the triggers each schema needs, and
 * SQLite failures reach callers as server errors through map_sqlite_error.
 */
#include "sqlengine.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

#include "datetime.h"
#include "sqlrewrite.h"
#include "textutil.h"
#include "catalogue.h"
#include "script.h"
#include "systables.h"
#include "timestamps.h"
#include "views.h"

namespace standin {
namespace {

// One value as SQLite returned it.
struct Cell {
  // One of SQLITE_NULL, INTEGER, FLOAT, BLOB or TEXT; read_row records any other non-null type as
  // TEXT. Only the member that matches the type is set, and s holds blob bytes as well as text.
  int type = SQLITE_NULL;
  sqlite3_int64 i = 0;
  double d = 0;
  std::string s;
};

// Used when "numeric" or "decimal" has no parentheses; kMaxPrecision is the upper clamp in
// decl_precision.
constexpr int kDefaultPrecision = 18;
constexpr int kMaxPrecision = 38;

// In the order of kKinds below.
enum class Kind {
  // info_of indexes kKinds by each enumerator's integer value, so a new kind needs a row at the
  // same position in kKinds. The static_assert catches a missing row but not a misplaced one.
  Int, Float, DateTime, Char, VarChar, Text, Binary, Image, Timestamp,
  TinyInt, SmallInt, Bit, Real, Money, SmallMoney, SmallDateTime, Numeric, Decimal
};

// Built by collect for each result column and then typed by kind_from_decl or kind_from_values;
// until then it holds VarChar with length 1.
struct ColInfo {
  std::string name;
  std::string decl;
  ColumnOrigin origin;  // empty for an expression
  bool not_null = false;
  Kind kind = Kind::VarChar;
  // Byte length for char, varchar and binary kinds; collect raises it to at most 255 when stored
  // values are longer than declared.
  std::uint32_t len = 1;
  int precision = 0, scale = 0;  // numeric and decimal only
};

// Tells real column names from the text SQLite uses to name an expression. "total" and "#t" pass,
// while "a+1" fails on '+' and the column is sent unnamed.
bool valid_identifier(const std::string& n) {
  if (n.empty()) return false;
  unsigned char c0 = static_cast<unsigned char>(n[0]);
  if (!std::isalpha(c0) && c0 != '_' && c0 != '#' && c0 != '@') return false;
  for (char c : n)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '#' && c != '@' && c != '$') return false;
  return true;
}

// Declared length in "char(20)"; fallback when none is given.
std::uint32_t decl_length(const std::string& decl, std::uint32_t fallback) {
  // Reads the digits after the first '('. "varchar(20)" gives 20, while "char", "char(0)" and
  // "char(x)" give the fallback because the value must be above zero.
  auto p = decl.find('(');
  if (p == std::string::npos) return fallback;
  long v = std::strtol(decl.c_str() + p + 1, nullptr, 10);
  return v > 0 ? static_cast<std::uint32_t>(v) : fallback;
}

// Precision and scale in "numeric(10,2)": (18,0) when none are given; a
// precision outside 1 to 38 or a scale outside 0 to the precision is
// brought within them.
void decl_precision(const std::string& decl, ColInfo& c) {
  c.precision = kDefaultPrecision;
  c.scale = 0;
  auto p = decl.find('(');
  if (p == std::string::npos) return;
  char* end = nullptr;
  long prec = std::strtol(decl.c_str() + p + 1, &end, 10);
  long scale = 0;
  // A scale is read only when a comma follows the precision digits directly, so "numeric(10)"
  // keeps scale 0. Example: "numeric(50,60)" clamps to precision 38 and then scale 38.
  if (end && *end == ',') scale = std::strtol(end + 1, nullptr, 10);
  c.precision = static_cast<int>(std::clamp(prec, 1L, static_cast<long>(kMaxPrecision)));
  c.scale = static_cast<int>(std::clamp(scale, 0L, static_cast<long>(c.precision)));
}

// The declared types of the server's smaller and exact datatypes, tried
// in this order (before the general ones: "smallint" names an int,
// "smalldatetime" a date).
struct DeclKind {
  const char* word;
  Kind kind;
};
const DeclKind kExactDecls[] = {
    {"smalldatetime", Kind::SmallDateTime}, {"tinyint", Kind::TinyInt}, {"smallint", Kind::SmallInt},
    {"smallmoney", Kind::SmallMoney},       {"money", Kind::Money},     {"bit", Kind::Bit},
    {"real", Kind::Real},                   {"numeric", Kind::Numeric}, {"decimal", Kind::Decimal},
};

// Decides the kind of a column from its declared type; false when the
// type says nothing (expressions) and the values must decide.
bool kind_from_decl(ColInfo& c) {
  // Lower-cased so that "VARCHAR(10)" and "varchar(10)" match alike.
  std::string d = lower(c.decl);
  if (d.empty()) return false;
  // Declarations recognised as timestamps, or that contain "binary", skip the prefix table and
  // never become one of its kinds.
  if (!is_timestamp_decl(d) && d.find("binary") == std::string::npos) {
    for (const DeclKind& k : kExactDecls) {
      // Prefix match only: "smallint" matches, but "unsigned smallint" falls through to the
      // general checks, where "int" makes it Int.
      if (d.rfind(k.word, 0) != 0) continue;
      c.kind = k.kind;
      if (k.kind == Kind::Numeric || k.kind == Kind::Decimal) decl_precision(d, c);
      return true;
    }
  }
  if (is_timestamp_decl(d)) {
    c.kind = Kind::Timestamp;
    c.len = 8;
  } else if (d.find("binary") != std::string::npos) {
    // The fallback is 1 for a declaration that starts with "binary" and 255 otherwise. Example:
    // "varbinary(300)" gives length 300 and therefore Image.
    c.len = decl_length(d, d.rfind("binary", 0) == 0 ? 1 : 255);
    c.kind = c.len > 255 ? Kind::Image : Kind::Binary;
  } else if (d.find("image") != std::string::npos || d.find("blob") != std::string::npos) {
    c.kind = Kind::Image;
  } else if (d.find("date") != std::string::npos || d.find("time") != std::string::npos) {
    c.kind = Kind::DateTime;
  } else if (d.find("text") != std::string::npos || d.find("clob") != std::string::npos) {
    c.kind = Kind::Text;
  } else if (d.find("char") != std::string::npos) {
    // Only declarations that start with "char" or "nchar" are fixed length. "varchar(10)" becomes
    // VarChar(10) and "char(300)" becomes Text. A nullable "char(10)" becomes VarChar, because
    // Char is kept only for not-null columns.
    bool fixed = d.rfind("char", 0) == 0 || d.rfind("nchar", 0) == 0;
    c.len = decl_length(d, fixed ? 1 : 255);
    if (c.len > 255)
      c.kind = Kind::Text;
    else
      c.kind = fixed && c.not_null ? Kind::Char : Kind::VarChar;
  } else if (d.find("int") != std::string::npos) {
    // Comes after the char check, so "integer" lands here and "bigint" does too.
    c.kind = Kind::Int;
  } else if (d.find("real") != std::string::npos || d.find("floa") != std::string::npos ||
             d.find("doub") != std::string::npos || d.find("num") != std::string::npos ||
             d.find("dec") != std::string::npos) {
    // Reached only by declarations that do not start with "real", "numeric" or "decimal", for
    // example "double precision" or "float".
    c.kind = Kind::Float;
  } else {
    // A declaration such as "boolean" matches none of the words above, so the column's values
    // decide its kind.
    return false;
  }
  return true;
}

// Integers print in decimal and floats with 15 significant digits, so 0.1 gives "0.1" and 1e20
// gives "1e+20". Text and blob bytes are returned as they are, and NULL gives an empty string.
std::string cell_text(const Cell& v) {
  switch (v.type) {
    case SQLITE_INTEGER:
      return std::to_string(v.i);
    case SQLITE_FLOAT: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", v.d);
      return buf;
    }
    default:
      return v.s;
  }
}

// Decides the kind of an undeclared column from its values.
void kind_from_values(ColInfo& c, const std::vector<std::vector<Cell>>& rows, std::size_t col) {
  // Each flag starts true and can only be cleared by a non-null cell. maxlen starts at 1 so that a
  // column of empty strings still gets length 1. Every row must have a cell at col.
  bool any = false, all_int = true, all_num = true, all_date = true, all_blob = true;
  std::size_t maxlen = 1;
  for (const auto& r : rows) {
    const Cell& v = r[col];
    if (v.type == SQLITE_NULL) continue;
    any = true;
    if (v.type != SQLITE_BLOB) all_blob = false;
    if (v.type != SQLITE_INTEGER) all_int = false;
    if (v.type != SQLITE_INTEGER && v.type != SQLITE_FLOAT) all_num = false;
    // Every non-null value must be text that looks like a stored date, so a single integer among
    // dates makes the column text.
    if (v.type != SQLITE_TEXT || !looks_like_stored_datetime(v.s)) all_date = false;
    maxlen = std::max(maxlen, cell_text(v).size());
  }
  // A column with no non-null values, or with no rows at all, is typed Int. Mixed integers and
  // floats make Float. Example: 1 and 'abc' give VarChar with length 3.
  if (!any || all_int) {
    c.kind = Kind::Int;
  } else if (all_blob) {
    c.kind = maxlen <= 255 ? Kind::Binary : Kind::Image;
    c.len = static_cast<std::uint32_t>(maxlen);
  } else if (all_num) {
    c.kind = Kind::Float;
  } else if (all_date) {
    c.kind = Kind::DateTime;
  } else if (maxlen <= 255) {
    c.kind = Kind::VarChar;
    c.len = static_cast<std::uint32_t>(maxlen);
  } else {
    c.kind = Kind::Text;
  }
}

// How each kind goes on the wire and into a table declaration.  A length
// of 0 is the column's own; kLongLength marks text and image, whose
// format names the table.
struct KindInfo {
  // type is sent when the column may be NULL and not_null_type when it cannot be.
  std::uint8_t type, not_null_type;
  std::uint32_t length;
  std::uint32_t user_type;
  const char* decl;  // followed by "(length)" when the length is the column's
};
// The largest signed 32-bit value, used as the fixed length of text and image columns.
constexpr std::uint32_t kLongLength = 2147483647u;
// The user_type numbers are sent as they stand. Timestamps go out as a fixed 8-byte varbinary
// tagged with kUserTypeTimestamp.
const KindInfo kKinds[] = {
    {kTypeIntN, kTypeInt, 4, 7, "int"},
    {kTypeFloatN, kTypeFloat, 8, 8, "float"},
    {kTypeDateTimeN, kTypeDateTime, 8, 12, "datetime"},
    {kTypeChar, kTypeChar, 0, 1, "char"},
    {kTypeVarChar, kTypeVarChar, 0, 2, "varchar"},
    {kTypeText, kTypeText, kLongLength, 19, "text"},
    {kTypeVarBinary, kTypeVarBinary, 0, 4, "varbinary"},
    {kTypeImage, kTypeImage, kLongLength, 20, "image"},
    {kTypeVarBinary, kTypeVarBinary, 8, kUserTypeTimestamp, "varbinary(8)"},
    {kTypeIntN, kTypeInt1, 1, 5, "tinyint"},
    {kTypeIntN, kTypeInt2, 2, 6, "smallint"},
    {kTypeBit, kTypeBit, 1, 16, "bit"},
    {kTypeFloatN, kTypeReal, 4, 23, "real"},
    {kTypeMoneyN, kTypeMoney, 8, 11, "money"},
    {kTypeMoneyN, kTypeMoney4, 4, 21, "smallmoney"},
    {kTypeDateTimeN, kTypeDateTime4, 4, 22, "smalldatetime"},
    {kTypeNumeric, kTypeNumeric, 0, 10, "numeric"},
    {kTypeDecimal, kTypeDecimal, 0, 26, "decimal"},
};
static_assert(std::size(kKinds) == static_cast<std::size_t>(Kind::Decimal) + 1);
const KindInfo& info_of(Kind k) { return kKinds[static_cast<std::size_t>(k)]; }

bool is_exact(Kind k) { return k == Kind::Numeric || k == Kind::Decimal; }

// Builds the wire description of a column: status, type and length come from the kind's row. Text
// and image columns also carry their origin table. Exact kinds take their length from
// numeric_length(precision) instead of from the row.
ColumnFormat format_of(const ColInfo& c) {
  const KindInfo& k = info_of(c.kind);
  ColumnFormat f;
  f.name = c.name;
  // A bit is never NULL on the wire (a NULL is sent as 0).
  bool nullable = !c.not_null && c.kind != Kind::Bit;
  f.status = nullable ? kRowFmtNullable : 0;
  f.type = nullable ? k.type : k.not_null_type;
  // A length of 0 in the row means the column's own length, so varchar(20) goes out with max
  // length 20.
  f.max_length = k.length ? k.length : c.len;
  f.user_type = k.user_type;
  if (k.length == kLongLength) f.table = c.origin.table;
  if (is_exact(c.kind)) {
    f.max_length = static_cast<std::uint32_t>(numeric_length(c.precision));
    f.precision = static_cast<std::uint8_t>(c.precision);
    f.scale = static_cast<std::uint8_t>(c.scale);
  }
  return f;
}

// Writes the column as a table declaration for select_into. Examples: Numeric(10,2) gives
// "numeric(10,2)", VarChar length 20 gives "varchar(20)", Timestamp gives "varbinary(8)". Char
// length 5 gives "char(5) not null", because collect keeps Char only for not-null columns.
std::string decl_of(const ColInfo& c) {
  const KindInfo& k = info_of(c.kind);
  std::string d = k.decl;
  if (is_exact(c.kind)) d += "(" + std::to_string(c.precision) + "," + std::to_string(c.scale) + ")";
  else if (!k.length) d += "(" + std::to_string(c.len) + ")";
  if (c.kind == Kind::Char) d += " not null";
  return d;
}

// Converts one value to its wire bytes for the column's kind.
bool wire_value(const ColInfo& c, const Cell& v, const ResultLimits& lim, WireValue& out, SqlError& err) {
  // A NULL cell resets out whatever the kind is. Every other path either fills out or returns
  // false with err set.
  if (v.type == SQLITE_NULL) {
    out.reset();
    return true;
  }
  switch (c.kind) {
    case Kind::Int: {
      long long n = 0;
      if (v.type == SQLITE_INTEGER) {
        n = v.i;
      } else if (v.type == SQLITE_FLOAT) {
        // Written as a negated comparison so that NaN, for which every comparison is false, is
        // also refused. The fraction is cut toward zero, so 3.9 becomes 3 and -3.9 becomes -3.
        if (!(std::fabs(v.d) < 2147483648.0)) {
          err = {8115, 16, 1, "The value does not fit in an int."};
          return false;
        }
        n = static_cast<long long>(v.d);
      } else {
        char* end = nullptr;
        // The whole text must be the number: "12" and " 12" are read (strtoll skips leading
        // blanks), while "12a", "12 " and "" are refused.
        n = std::strtoll(v.s.c_str(), &end, 10);
        if (v.s.empty() || *end != '\0') {
          err = {245, 16, 1, "The text '" + v.s + "' does not read as an int."};
          return false;
        }
      }
      // The result must fit in 32 bits; 3000000000 fails with 8115.
      if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) {
        err = {8115, 16, 1, "The value does not fit in an int."};
        return false;
      }
      // The signed value is reinterpreted as unsigned so that negative numbers keep their
      // two's-complement bits before be_bytes writes 4 bytes.
      out = be_bytes(static_cast<std::uint32_t>(static_cast<std::int32_t>(n)), 4);
      return true;
    }
    case Kind::Float: {
      // Text goes through strtod without a check, so text that is not a number becomes 0. The
      // double's bits are then copied whole into a 64-bit integer for be_bytes.
      double d = v.type == SQLITE_INTEGER ? static_cast<double>(v.i)
                 : v.type == SQLITE_FLOAT ? v.d
                                          : std::strtod(v.s.c_str(), nullptr);
      std::uint64_t bits = 0;
      std::memcpy(&bits, &d, 8);
      out = be_bytes(bits, 8);
      return true;
    }
    case Kind::DateTime: {
      // Only text is parsed, so an integer or float in a DateTime column fails with 241.
      auto dt = v.type == SQLITE_TEXT ? parse_datetime(v.s) : std::nullopt;
      if (!dt) {
        err = {241, 16, 1, "The text does not read as a date and time."};
        return false;
      }
      out = to_wire(*dt);
      return true;
    }
    case Kind::Char: {
      // Values are cut to the length and then padded with spaces: "ab" in char(5) becomes "ab   "
      // and "abcdefg" becomes "abcde".
      std::string s = cell_text(v).substr(0, c.len);
      s.resize(c.len, ' ');
      out = s;
      return true;
    }
    case Kind::VarChar:
      // No padding is added. Because collect widens len to the longest value, up to 255, only
      // longer values are cut.
      out = cell_text(v).substr(0, c.len);
      return true;
    case Kind::Text:
    case Kind::Image: {
      std::string s = cell_text(v);
      // A textsize above zero caps text and image bytes; zero or less leaves them whole.
      if (lim.textsize > 0 && s.size() > static_cast<std::size_t>(lim.textsize)) s.resize(static_cast<std::size_t>(lim.textsize));
      out = s;
      return true;
    }
    case Kind::Binary:
      out = cell_text(v).substr(0, c.len);
      return true;
    case Kind::Timestamp:
      // Integer timestamps go through timestamp_bytes; any other value sends its bytes, up to 255
      // of them.
      out = v.type == SQLITE_INTEGER ? timestamp_bytes(v.i) : cell_text(v).substr(0, 255);
      return true;
    case Kind::TinyInt:
    case Kind::SmallInt:
    case Kind::Bit:
    case Kind::Real:
    case Kind::Money:
    case Kind::SmallMoney:
    case Kind::SmallDateTime:
    case Kind::Numeric:
    case Kind::Decimal: {
      // The value's text read as the column's datatype.
      if (value_from_text(format_of(c), cell_text(v), out)) return true;
      if (c.kind == Kind::SmallDateTime)
        err = {242, 16, 1, "The text does not read as a smalldatetime."};
      else
        err = {8115, 16, 1, "The value does not fit in a " + std::string(info_of(c.kind).decl) + "."};
      return false;
    }
  }
  // Each kind returns inside the switch, so this line is reached only by a value outside the enum.
  return true;
}

// object_id(name): a positive number for an existing table or view, else NULL.
void object_id_fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::string name;
  // When object_name_arg cannot get a name, the result is NULL.
  if (!object_name_arg(argv[0], name)) {
    sqlite3_result_null(ctx);
    return;
  }
  sqlite3* db = sqlite3_context_db_handle(ctx);
  // A name that starts with '#' is looked up in the temp schema; every other name is looked up in
  // main.
  const char* sql = name.size() && name[0] == '#'
                        ? "select rowid from sqlite_temp_master where name = ?1 and type in ('table','view')"
                        : "select rowid from sqlite_master where name = ?1 and type in ('table','view')";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_result_null(ctx);
    return;
  }
  sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  // Example: a table with rowid 3 gives 1000003 in main and 2000003 in temp.
  if (sqlite3_step(st) == SQLITE_ROW)
    sqlite3_result_int64(ctx, 1000000 + sqlite3_column_int64(st, 0) + (name[0] == '#' ? 1000000 : 0));
  else
    sqlite3_result_null(ctx);
  // Reached after any step result, so the statement is finalized on every path once it has been
  // prepared.
  sqlite3_finalize(st);
}

void getdate_fn(sqlite3_context* ctx, int, sqlite3_value**) {
  // Gives the local time in the same stored text form that select_into uses for dates.
  std::string s = to_stored(now_local());
  sqlite3_result_text(ctx, s.c_str(), -1, SQLITE_TRANSIENT);
}

// standin_view_change(): called by the triggers of updatable views.
void view_change_fn(sqlite3_context* ctx, int, sqlite3_value**) {
  // The user data is the session that open registered. run adds the count to the change count of a
  // statement that returns no rows.
  static_cast<SqlSession*>(sqlite3_user_data(ctx))->count_view_change();
  sqlite3_result_null(ctx);
}

// db_name(): the session's current database.
void db_name_fn(sqlite3_context* ctx, int, sqlite3_value**) {
  // Registered with -1 arguments, so any argument count is accepted and every argument is ignored.
  const auto* s = static_cast<const SqlSession*>(sqlite3_user_data(ctx));
  sqlite3_result_text(ctx, s->name().c_str(), -1, SQLITE_TRANSIENT);
}

// Prepares and steps one statement, collecting columns and cells.
void bind_all(sqlite3_stmt* st, const std::vector<std::pair<std::string, BindValue>>& binds) {
  // Each value is bound by name. Names the statement lacks give index 0 and are skipped, and a
  // repeated name rebinds. Text and blobs pass their size so embedded zero bytes survive.
  // SQLITE_TRANSIENT makes SQLite copy the bytes before this call returns.
  for (const auto& [name, v] : binds) {
    int k = sqlite3_bind_parameter_index(st, name.c_str());
    if (k <= 0) continue;
    switch (v.kind) {
      case BindValue::null: sqlite3_bind_null(st, k); break;
      case BindValue::integer: sqlite3_bind_int64(st, k, v.i); break;
      case BindValue::real: sqlite3_bind_double(st, k, v.d); break;
      case BindValue::text: sqlite3_bind_text(st, k, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
      case BindValue::blob: sqlite3_bind_blob(st, k, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
    }
  }
}

// The cells of the row a statement has just stepped to.
std::vector<Cell> read_row(sqlite3_stmt* st, int n) {
  // Makes one Cell per column, n of them; a zero-length blob may give a null pointer, which
  // becomes an empty string.
  std::vector<Cell> r(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    Cell& v = r[static_cast<std::size_t>(i)];
    v.type = sqlite3_column_type(st, i);
    if (v.type == SQLITE_INTEGER) v.i = sqlite3_column_int64(st, i);
    else if (v.type == SQLITE_FLOAT) v.d = sqlite3_column_double(st, i);
    else if (v.type == SQLITE_BLOB) {
      const void* p = sqlite3_column_blob(st, i);
      v.s.assign(static_cast<const char*>(p), p ? static_cast<std::size_t>(sqlite3_column_bytes(st, i)) : 0);
    } else if (v.type != SQLITE_NULL) {
      // sqlite3_column_text is called before sqlite3_column_bytes so that the byte count is that
      // of the text form.
      const unsigned char* t = sqlite3_column_text(st, i);
      v.s.assign(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
      v.type = SQLITE_TEXT;
    }
  }
  return r;
}

// The statement with its condition "where 0 = 1" made true ("where 1 =
// 1"); empty when it has no such condition.
std::string with_true_condition(const std::string& sql) {
  // Works on tokens, so only a real "where", "0", "=", "1" sequence matches. The first match wins:
  // "select a from t where 0 = 1" becomes "... where 1 = 1". Only the one-character "0" is
  // replaced, and the text around it is kept.
  std::vector<Tok> toks;
  std::string error;
  if (!tokenize(sql, toks, error)) return {};
  auto is = [&](std::size_t k, TokKind kind, const char* text) {
    return k < toks.size() && toks[k].kind == kind && toks[k].text == text;
  };
  for (std::size_t k = 0; k < toks.size(); ++k) {
    if (!is_word(toks[k], "where")) continue;
    std::size_t zero = next_solid(toks, k + 1), eq = next_solid(toks, zero + 1), one = next_solid(toks, eq + 1);
    if (is(zero, TokKind::number, "0") && is(eq, TokKind::punct, "=") && is(one, TokKind::number, "1"))
      return sql.substr(0, toks[zero].offset) + "1" + sql.substr(toks[zero].offset + 1);
  }
  return {};
}

// A select that asks only for the formats of its result ("where 0 = 1",
// as cursors and browse mode send it) has no values to type its
// expressions by, and later selects of the same list would get other
// types: the sample is the first row the select finds without that
// condition.  Empty when the statement has no such condition or no row.
std::vector<std::vector<Cell>> format_sample(sqlite3* db, const std::string& sql,
                                             const std::vector<std::pair<std::string, BindValue>>* binds) {
  // Runs the rewritten select with the same binds and keeps at most one row. Any failure leaves
  // the sample empty, and kind_from_values then types the columns as Int.
  std::vector<std::vector<Cell>> out;
  std::string any = with_true_condition(sql);
  if (any.empty()) return out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, any.c_str(), static_cast<int>(any.size()), &st, nullptr) != SQLITE_OK || !st) return out;
  if (binds) bind_all(st, *binds);
  if (sqlite3_step(st) == SQLITE_ROW) out.push_back(read_row(st, sqlite3_column_count(st)));
  sqlite3_finalize(st);
  return out;
}

// Prepares only the first statement in sql. For each column it reads the name, declared type,
// origin and the table's NOT NULL flag, and collects up to rowlimit rows when rowlimit is above
// zero. It then types each column and widens char lengths. has_result says whether the statement
// returns columns, and changes holds the row count or SQLite's change count.
bool collect(sqlite3* db, const std::string& sql, long rowlimit, std::vector<ColInfo>& cols,
             std::vector<std::vector<Cell>>& rows, bool& has_result, long& changes, SqlError& err,
             const std::vector<std::pair<std::string, BindValue>>* binds = nullptr) {
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, &tail);
  if (rc != SQLITE_OK) {
    err = map_sqlite_error(rc, sqlite3_errmsg(db));
    return false;
  }
  // SQL made only of blanks or comments prepares to a null statement and counts as a success that
  // returns no result.
  if (!st) {  // nothing but blanks
    has_result = false;
    changes = 0;
    return true;
  }
  if (binds) bind_all(st, *binds);
  int n = sqlite3_column_count(st);
  has_result = n > 0;
  cols.clear();
  for (int i = 0; i < n; ++i) {
    ColInfo c;
    const char* nm = sqlite3_column_name(st, i);
    const char* decl = sqlite3_column_decltype(st, i);
    c.name = nm ? nm : "";
    c.origin = column_origin(st, i);
    const ColumnOrigin& o = c.origin;
    // Columns that come from no table and whose names are not identifiers lose their names.
    if (o.column.empty() && !valid_identifier(c.name)) c.name.clear();  // unnamed expression
    c.decl = decl ? decl : "";
    if (!o.column.empty()) {
      int notnull = 0;
      // Only columns taken straight from a table can inherit its NOT NULL; the metadata call fails
      // quietly for the others.
      if (sqlite3_table_column_metadata(db, o.schema.c_str(), o.table.c_str(), o.column.c_str(), nullptr, nullptr,
                                        &notnull, nullptr, nullptr) == SQLITE_OK)
        c.not_null = notnull != 0;
    }
    cols.push_back(c);
  }
  rows.clear();
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    // The limit is checked after a step, so the statement has moved to one more row than it keeps.
    // rc is SQLITE_ROW then, which the error check below allows.
    if (rowlimit > 0 && static_cast<long>(rows.size()) >= rowlimit) break;
    rows.push_back(read_row(st, n));
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    err = map_sqlite_error(rc, sqlite3_errmsg(db));
    sqlite3_finalize(st);
    return false;
  }
  sqlite3_finalize(st);
  // For a statement that returns rows, changes is the number of rows kept; otherwise it is
  // sqlite3_changes.
  changes = has_result ? static_cast<long>(rows.size()) : static_cast<long>(sqlite3_changes(db));
  std::vector<std::vector<Cell>> sample;
  // Only a select that returned nothing needs the sample, because a select with rows is typed by
  // its rows.
  if (has_result && rows.empty()) sample = format_sample(db, sql, binds);
  for (std::size_t i = 0; i < cols.size(); ++i) {
    ColInfo& c = cols[i];
    if (!kind_from_decl(c)) kind_from_values(c, rows.empty() ? sample : rows, i);
    std::size_t longest = 0;
    for (const auto& r : rows) {
      // Any NULL in the rows clears not_null, which in turn turns a Char column into VarChar
      // below.
      if (r[i].type == SQLITE_NULL) c.not_null = false;
      else if (c.kind == Kind::Char || c.kind == Kind::VarChar) longest = std::max(longest, cell_text(r[i]).size());
    }
    if (c.kind == Kind::Char && !c.not_null) c.kind = Kind::VarChar;
    // SQLite keeps values longer than their declared length; widen the
    // column rather than cut them (up to the 255 bytes a length byte holds).
    if (longest > c.len) c.len = static_cast<std::uint32_t>(std::min<std::size_t>(longest, 255));
  }
  return true;
}

// Removes one leading "main." or "temp." (both are tried in turn), then drops brackets and double
// quotes: "main.[t1]" becomes "t1".
std::string strip_name(std::string s) {
  for (const char* p : {"main.", "temp."})
    if (s.rfind(p, 0) == 0) s = s.substr(std::strlen(p));
  std::string out;
  for (char c : s)
    if (c != '[' && c != ']' && c != '"') out += c;
  return out;
}

}  // namespace

ColumnOrigin column_origin(sqlite3_stmt* st, int i) {
  const char* column = sqlite3_column_origin_name(st, i);
  const char* table = sqlite3_column_table_name(st, i);
  const char* schema = sqlite3_column_database_name(st, i);
  // All three names or none: an expression has no origin, and its ColumnOrigin stays empty.
  if (!column || !table || !schema) return {};
  return {schema, table, column};
}

SqlError map_sqlite_error(int code, const std::string& m) {
  // Returns the text after the first occurrence of prefix, cleaned by strip_name: "no such table:
  // main.t1" gives "t1".
  auto after = [&](const char* prefix) { return strip_name(m.substr(m.find(prefix) + std::strlen(prefix))); };
  // Masking with 0xff reduces an extended result code to its primary code, so every busy or locked
  // variant maps to 1205.
  if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
    return {1205, 13, 1, default_error_text(1205)};
  if (m.find("no such table: ") != std::string::npos)
    return {208, 16, 1, "No table or view named '" + after("no such table: ") + "'."};
  if (m.find("no such column: ") != std::string::npos)
    return {207, 16, 1, "No column named '" + after("no such column: ") + "'."};
  if (m.find("ambiguous column name: ") != std::string::npos)
    return {209, 16, 1, "The column name " + after("ambiguous column name: ") + " names columns of more than one table."};
  // The word just before " already exists" is taken as the name: "table t1 already exists" gives
  // "t1".
  if (m.find(" already exists") != std::string::npos) {
    std::string w = m.substr(0, m.find(" already exists"));
    auto sp = w.rfind(' ');
    return {2714, 16, 1,
            "A table or view named '" + strip_name(sp == std::string::npos ? w : w.substr(sp + 1)) +
                "' is there already."};
  }
  if (m.find("UNIQUE constraint failed") != std::string::npos)
    return {2601, 14, 1, "A row with the same key is there already (unique index " + m + ")."};
  if (m.find("no such function: ") != std::string::npos)
    return {195, 15, 1, "No built-in function named '" + after("no such function: ") + "'."};
  // Tested before the general syntax check, so "near \"frm\": syntax error" reports "Unexpected
  // 'frm'" rather than the end-of-batch text.
  auto near = m.find("near \"");
  if (near != std::string::npos) {
    std::string w = m.substr(near + 6);
    w = w.substr(0, w.find('"'));
    return {102, 15, 1, "Unexpected '" + w + "' in the statement."};
  }
  if (m.find("syntax error") != std::string::npos || m.find("incomplete input") != std::string::npos)
    return {102, 15, 1, "The batch ends inside a statement."};
  // Any message matched by none of the checks above is passed on whole under 7200.
  return {7200, 16, 1, "SQL statement failed: " + m};
}

SqlSession::~SqlSession() {
  // sqlite3_close_v2 puts off closing while statements are still open instead of failing.
  if (db_) sqlite3_close_v2(db_);
}

bool SqlSession::open(const std::string& path, std::string& error) {
  // Reopening closes the previous connection first, so one session holds one handle at a time.
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  path_ = path;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  // An empty path opens an in-memory database; FULLMUTEX puts the connection in serialized mode.
  int rc = sqlite3_open_v2(path.empty() ? ":memory:" : path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    error = db_ ? sqlite3_errmsg(db_) : "cannot open database";
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    return false;
  }
  // Waits up to 2000 ms on a locked database; after that the busy error maps to 1205.
  sqlite3_busy_timeout(db_, 2000);
  sqlite3_create_function(db_, "object_id", 1, SQLITE_UTF8, nullptr, object_id_fn, nullptr, nullptr);
  sqlite3_create_function(db_, "getdate", 0, SQLITE_UTF8, nullptr, getdate_fn, nullptr, nullptr);
  // db_name and standin_view_change carry this session as user data, so the session must outlive
  // db_; the destructor closes db_.
  sqlite3_create_function(db_, "db_name", -1, SQLITE_UTF8, this, db_name_fn, nullptr, nullptr);
  sqlite3_create_function(db_, "standin_view_change", 0, SQLITE_UTF8, this, view_change_fn, nullptr, nullptr);
  register_timestamp_functions(db_);
  add_system_functions(db_);
  // A fresh connection has no system views and nothing attached, so both records start over before
  // prepare_schema looks at main and temp.
  system_views_ = false;
  attached_.clear();
  prepare_schema();
  return true;
}

bool SqlSession::run(const std::string& sql, const ResultLimits& limits, ResultSet& rs, bool& has_result,
                     long& count, SqlError& err, const std::vector<std::pair<std::string, BindValue>>* binds) {
  // Runs one statement through collect and turns its columns and cells into rs. For a statement
  // that returns no rows, count also includes the changes made by view triggers.
  if (!db_) {
    err = {911, 16, 1, "No current database."};
    return false;
  }
  std::vector<ColInfo> cols;
  std::vector<std::vector<Cell>> rows;
  // System views are added the first time a statement's text mentions "sysindexes" in any case,
  // and then stay for the life of the connection.
  if (!system_views_ && lower(sql).find("sysindexes") != std::string::npos) {
    add_system_views(db_);
    system_views_ = true;
  }
  // Reset before each statement so that only this statement's view triggers are counted.
  view_changes_ = 0;
  if (!collect(db_, sql, limits.rowcount, cols, rows, has_result, count, err, binds)) return false;
  if (!has_result) count += view_changes_;
  rs = ResultSet{};
  if (!has_result) return true;
  for (const auto& c : cols) {
    rs.cols.push_back(format_of(c));
    rs.origins.push_back(c.origin);
  }
  rs.rows.reserve(rows.size());
  for (const auto& r : rows) {
    std::vector<WireValue> w(cols.size());
    for (std::size_t i = 0; i < cols.size(); ++i)
      if (!wire_value(cols[i], r[i], limits, w[i], err)) return false;
    rs.rows.push_back(std::move(w));
  }
  return true;
}

bool SqlSession::select_into(const std::string& sql, const std::string& target, bool temp, long& count,
                             SqlError& err) {
  if (!db_) {
    err = {911, 16, 1, "No current database."};
    return false;
  }
  std::vector<ColInfo> cols;
  std::vector<std::vector<Cell>> rows;
  bool has_result = false;
  long n = 0;
  // No row limit, so every selected row is copied.
  if (!collect(db_, sql, 0, cols, rows, has_result, n, err)) return false;
  // A statement that returns no rows has nothing to copy into a table.
  if (!has_result) {
    err = {102, 15, 1, "Unexpected 'into' in the statement."};
    return false;
  }
  std::string create = std::string("create ") + (temp ? "temp " : "") + "table " + target + " (";
  for (std::size_t i = 0; i < cols.size(); ++i) {
    // Unnamed columns are named by position: "select 1+1 into t" creates t with "[col1] int",
    // since the value 2 types the expression as Int.
    std::string name = cols[i].name.empty() ? "col" + std::to_string(i + 1) : cols[i].name;
    create += (i ? ", " : "") + std::string("[") + name + "] " + decl_of(cols[i]);
  }
  create += ")";
  if (!exec_plain(create, err)) return false;
  std::string insert = "insert into " + target + " values (";
  for (std::size_t i = 0; i < cols.size(); ++i) insert += i ? ", ?" : "?";
  insert += ")";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, insert.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    err = map_sqlite_error(sqlite3_errcode(db_), sqlite3_errmsg(db_));
    return false;
  }
  for (const auto& r : rows) {
    // Resets the statement before each row so it can be used again; every column is rebound, so no
    // old binding carries over.
    sqlite3_reset(st);
    for (std::size_t i = 0; i < cols.size(); ++i) {
      const Cell& v = r[i];
      int k = static_cast<int>(i + 1);
      if (v.type == SQLITE_NULL) {
        sqlite3_bind_null(st, k);
      } else if ((cols[i].kind == Kind::DateTime || cols[i].kind == Kind::SmallDateTime) &&
                 v.type == SQLITE_TEXT) {
        // Date text is parsed and stored again in the stored form that getdate also uses. Text
        // that does not parse is stored unchanged.
        auto dt = parse_datetime(v.s);
        std::string s = dt ? to_stored(*dt) : v.s;
        sqlite3_bind_text(st, k, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      } else if (v.type == SQLITE_INTEGER) {
        sqlite3_bind_int64(st, k, v.i);
      } else if (v.type == SQLITE_FLOAT) {
        sqlite3_bind_double(st, k, v.d);
      } else if (v.type == SQLITE_BLOB) {
        sqlite3_bind_blob(st, k, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_text(st, k, v.s.c_str(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
      }
    }
    int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
      err = map_sqlite_error(rc, sqlite3_errmsg(db_));
      sqlite3_finalize(st);
      return false;
    }
  }
  sqlite3_finalize(st);
  // One row is inserted for each row collected, so count is the number of rows copied.
  count = static_cast<long>(rows.size());
  return true;
}

bool SqlSession::exec_plain(const std::string& sql, SqlError& err) {
  if (!db_) {
    err = {911, 16, 1, "No current database."};
    return false;
  }
  char* msg = nullptr;
  // Unlike collect, sqlite3_exec runs every statement in sql and returns no rows.
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    // SQLite allocates the message, so it is freed with sqlite3_free; sqlite3_errstr gives the
    // text when there is no message.
    err = map_sqlite_error(rc, msg ? msg : sqlite3_errstr(rc));
    sqlite3_free(msg);
    return false;
  }
  return true;
}

}  // namespace standin

namespace standin {

// Prepares the statement without stepping it and reports each column's origin. Blank SQL gives no
// origins and still succeeds.
bool SqlSession::describe(const std::string& sql, std::vector<ColumnOrigin>& origins, SqlError& err) {
  origins.clear();
  if (!db_) {
    err = {911, 16, 1, "No current database."};
    return false;
  }
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) {
    err = map_sqlite_error(rc, sqlite3_errmsg(db_));
    return false;
  }
  for (int i = 0; st && i < sqlite3_column_count(st); ++i) origins.push_back(column_origin(st, i));
  sqlite3_finalize(st);
  return true;
}

bool SqlSession::attach(const std::string& schema, const std::string& path, SqlError& err) {
  // A schema name already attached succeeds at once, before the connection check and whatever the
  // path is.
  if (std::find(attached_.begin(), attached_.end(), schema) != attached_.end()) return true;
  if (!db_) {
    err = {911, 16, 1, "No current database."};
    return false;
  }
  sqlite3_stmt* st = nullptr;
  std::string sql = "attach database ?1 as [" + schema + "]";
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    // An empty path attaches an in-memory database, as open does for main.
    sqlite3_bind_text(st, 1, path.empty() ? ":memory:" : path.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    sqlite3_finalize(st);
  }
  // rc comes from prepare or from step, and SQLITE_DONE from step counts as success.
  if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    err = {911, 16, 2, "The database '" + schema + "' could not be opened: " + sqlite3_errmsg(db_)};
    return false;
  }
  // The new schema is recorded before prepare_schema, so that call also looks at the new schema.
  attached_.push_back(schema);
  prepare_schema();
  return true;
}

void SqlSession::prepare_schema() {
  if (!db_) return;
  // Looks at main and temp first, then every attached schema in the order it was attached.
  std::vector<std::string> schemas = {"main", "temp"};
  schemas.insert(schemas.end(), attached_.begin(), attached_.end());
  for (const std::string& schema : schemas) {
    // Most databases have neither timestamps nor views: one look says so.
    if (query_rows(db_, "select 1 from " + schema_master(schema) +
                            " where type = 'view' or (type = 'table' and sql like '%timestamp%') limit 1")
            .empty())
      continue;
    // Reached only for a schema with a view, or with a table whose SQL mentions "timestamp" (LIKE
    // ignores ASCII case).
    add_timestamp_triggers(db_, schema);
    add_view_triggers(db_, schema);
  }
}

}  // namespace standin

// Result binding by column name: binding records, matching them to the
// columns of a result, the per-row copy of the columns DB client binding
// cannot serve, null checks and null values.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "qelt_internal.h"

namespace qelt {
namespace {

// Appends one binding record to the bound or special table.
int add_binding(int conn, const char* column, Binding b, bool special, const char* call) {
  if (!enter_frame(conn)) return qelt_sig(-1);
  Context& ctx = g_ctx[conn];
  std::vector<Binding>& table = special ? ctx.special : ctx.bound;
  if (static_cast<int>(table.size()) >= kMaxBindings) {
    report_text("qelt", QELT_ERR,
                format("Too many bound columns in this query (at most %d)", kMaxBindings));
    return qelt_sig(-1);
  }
  std::string name = cut(column, 99);
  qelt_delete_trailing(name);
  b.name = qelt_string_lower(name);
  table.push_back(std::move(b));
  report_text("qelt", QELT_INFO, format("finished %s", call));
  return qelt_sig(0);
}

Binding make(int type, int length, void* variable) {
  Binding b;
  b.type = type;
  b.length = length;
  b.variable = variable;
  return b;
}

Binding* find_unmatched(std::vector<Binding>& table, const char* name) {
  for (Binding& b : table)
    if (b.column == 0 && b.name == name) return &b;
  return nullptr;
}

bool has_name(const std::vector<Binding>& table, const char* name) {
  for (const Binding& b : table)
    if (b.name == name) return true;
  return false;
}

// Matches the result's column names to the binding records.  0 or -1.
int qelt_mer_map_col_name_to_num(int conn) {
  Context& ctx = g_ctx[conn];
  DBPROCESS* dbproc = g_slots[conn].dbproc;
  int ncols = dbnumcols(dbproc);
  report_text("qelt", QELT_INFO, format("%d columns in this DB server result", ncols));
  for (int col = 1; col <= ncols; ++col) {
    const char* name = dbcolname(dbproc, col);
    if (name == nullptr) name = "";
    if (Binding* b = find_unmatched(ctx.bound, name)) {
      b->column = col;
    } else if (Binding* s = find_unmatched(ctx.special, name)) {
      s->column = col;
    } else if (has_name(ctx.bound, name)) {
      continue;
    } else if (has_name(ctx.special, name)) {
      report_text("qelt", QELT_WARN,
                  format("Redundant column <%s> found in query statement", name));
      return 0;
    } else {
      report_text("qelt", QELT_ERR,
                  format("Missing bind statement for column <%s> in this query", name));
      return -1;
    }
  }
  return 0;
}

bool is_character_type(int type) { return type == MERCHAR || type == MERVARCHAR || type == MERTEXT; }
bool is_binary_type(int type) {
  return type == MERBINARY || type == MERVARBINARY || type == MERIMAGE;
}

// Room for a value of `len` bytes of any datatype once converted: two hex
// digits a byte, or the longest number, date or exact numeric.
constexpr std::size_t kConvertSlack = 96;

// The forms a value takes in the variables it reaches.
enum class Form {
  kText,    // text: a string, blank-padded string or text variable
  kBytes,   // bytes: an image variable
  kBinary,  // bytes as the DB client converts them: a binary variable
};

// The value of column `column` of the current row (`data`, `len` bytes) in
// `form`, into `out`: a character value as it is for text and bytes, and
// a binary value as it is for bytes and binary; any other value converted
// by the DB client, as a string (for text) or a binary variable (for
// bytes and binary) bound through it would receive it; for binary, a
// character value too (its hex digits read as bytes).  `scratch` holds a
// converted value.  False when the conversion failed (the DB client's
// handler has reported it).
bool value_as(DBPROCESS* dbproc, int column, const BYTE* data, DBINT len, Form form,
              std::string& scratch, std::string_view& out) {
  out = {};
  if (data == nullptr || len <= 0) return true;
  const int coltype = dbcoltype(dbproc, column);
  if ((form != Form::kBinary && is_character_type(coltype)) ||
      (form != Form::kText && is_binary_type(coltype))) {
    out = std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len));
    return true;
  }
  const bool text = form == Form::kText;
  scratch.assign((text ? 2 : 1) * static_cast<std::size_t>(len) + kConvertSlack, text ? ' ' : '\0');
  const DBINT n = dbconvert(dbproc, coltype, data, len, text ? MERCHAR : MERBINARY,
                            reinterpret_cast<BYTE*>(&scratch[0]), static_cast<DBINT>(scratch.size()));
  if (n < 0) return false;
  scratch.resize(static_cast<std::size_t>(n) < scratch.size() ? static_cast<std::size_t>(n)
                                                              : scratch.size());
  // Text is padded to the room given: the value ends at its last character
  // that is not a blank.
  if (text)
    while (!scratch.empty() && scratch.back() == ' ') scratch.pop_back();
  out = scratch;
  return true;
}

// The form in which the value of a column of server type `coltype` reaches
// the variable of binding `b` converted by the layer or the DB client, by
// which it is measured; none for a variable that takes the column's bytes
// or is not measured.
std::optional<Form> measured_form(const Binding& b, bool special, int coltype) {
  if (special) {
    if (b.type == kSpecialPadded) return Form::kText;
    if (b.type == kSpecialText) return b.image ? Form::kBytes : Form::kText;
    return std::nullopt;
  }
  if (b.type == STRINGBIND && !is_character_type(coltype)) return Form::kText;
  if (b.type == BINARYBIND && !is_binary_type(coltype)) return Form::kBinary;
  return std::nullopt;
}

}  // namespace

// Matches and binds the columns of a result set with rows.  0 or -1.
int qelt_bind_vars(int conn) {
  if (qelt_mer_map_col_name_to_num(conn) != 0) return -1;
  Context& ctx = g_ctx[conn];
  DBPROCESS* dbproc = g_slots[conn].dbproc;
  for (const Binding& b : ctx.bound) {
    if (b.column == 0) {
      report_text("qelt", QELT_WARN,
                  format("No binding has been done on column <%s> in this query", b.name.c_str()));
      continue;
    }
    if (dbbind(dbproc, b.column, b.type, b.length, static_cast<BYTE*>(b.variable)) != SUCCEED) {
      report_text("qelt", QELT_ERR, format("Error in binding column <%s>", b.name.c_str()));
      return -1;
    }
  }
  return 0;
}

// Copies text, date-parts and blank-padded columns after a row.  0 or -1.
int qelt_mer_special_data(int conn) {
  Context& ctx = g_ctx[conn];
  if (ctx.special.empty()) return 0;
  DBPROCESS* dbproc = g_slots[conn].dbproc;
  int ncols = dbnumcols(dbproc);
  for (const Binding& b : ctx.special) {
    if (b.column == 0 || b.column > ncols) continue;
    BYTE* data = dbdata(dbproc, b.column);
    DBINT len = dbdatlen(dbproc, b.column);
    if (len < 0) len = 0;
    if (data == nullptr) len = 0;
    switch (b.type) {
      case kSpecialText: {
        // Text as a string receives it, an image as bytes; the value is
        // cut to the buffer's capacity.
        std::string scratch;
        std::string_view value;
        if (!value_as(dbproc, b.column, data, len, b.image ? Form::kBytes : Form::kText, scratch,
                      value)) {
          report_text("qelt", QELT_ERR,
                      format("Error retrieving data for bound variable: %s", b.name.c_str()));
          return -1;
        }
        const int vlen = static_cast<int>(value.size());
        int n = vlen < b.capacity ? vlen : b.capacity;
        if (n > 0) std::memcpy(b.variable, value.data(), static_cast<std::size_t>(n));
        if (b.length_out != nullptr) *b.length_out = n;
        break;
      }
      case kSpecialDateParts: {
        auto* parts = static_cast<DBDATEPARTS*>(b.variable);
        if (len == 0) {
          *parts = DBDATEPARTS{};
          parts->month = -1;
          break;
        }
        // The column's value converted to a datetime by the DB client: a
        // smalldatetime is 4 bytes of another layout, text is read as a
        // date, and a column of no date is refused through its handler.
        DBDATETIME value{};
        if (dbconvert(dbproc, dbcoltype(dbproc, b.column), data, len, MERDATETIME,
                      reinterpret_cast<BYTE*>(&value), static_cast<DBINT>(sizeof value)) <= 0 ||
            dbdatecrack(dbproc, parts, &value) != SUCCEED) {
          report_text("qelt", QELT_ERR,
                      format("Error retrieving datetime data for bound variable: %s",
                             b.name.c_str()));
          return -1;
        }
        break;
      }
      case kSpecialPadded: {
        std::string scratch;
        std::string_view text;
        if (!value_as(dbproc, b.column, data, len, Form::kText, scratch, text)) {
          report_text("qelt", QELT_ERR,
                      format("Error retrieving data for bound variable: %s", b.name.c_str()));
          return -1;
        }
        const int tlen = static_cast<int>(text.size());
        int n = tlen < b.length ? tlen : b.length;
        auto* dst = static_cast<char*>(b.variable);
        if (n > 0) std::memcpy(dst, text.data(), static_cast<std::size_t>(n));
        if (b.length > n) std::memset(dst + n, ' ', static_cast<std::size_t>(b.length - n));
        break;
      }
      default: break;
    }
  }
  return 0;
}

}  // namespace qelt

using namespace qelt;

int qelt_bind_string(int conn, const char* column, char* variable, int max_length) {
  bool special = valid_conn(conn) && g_ctx[conn].fixed_strings;
  return add_binding(conn, column,
                     make(special ? kSpecialPadded : STRINGBIND, max_length, variable), special,
                     "qelt_mer_bind_string");
}

// Text and image: the buffer takes at most `capacity` bytes of a value.
static int bind_text_like(int conn, const char* column, char* buffer, int* length_out,
                          int capacity, bool image, const char* call) {
  Binding b = make(kSpecialText, 0, buffer);
  b.image = image;
  b.length_out = length_out;
  b.capacity = capacity > 0 ? capacity : 0;
  return add_binding(conn, column, std::move(b), true, call);
}

int qelt_bind_text(int conn, const char* column, char* buffer, int* length_out, int capacity) {
  return bind_text_like(conn, column, buffer, length_out, capacity, false, "qelt_mer_bind_text");
}

int qelt_bind_image(int conn, const char* column, char* buffer, int* length_out, int capacity) {
  return bind_text_like(conn, column, buffer, length_out, capacity, true, "qelt_mer_bind_image");
}

int qelt_bind_binary(int conn, const char* column, unsigned char* variable, int length) {
  return add_binding(conn, column, make(BINARYBIND, length, variable), false,
                     "qelt_mer_bind_binary");
}

int qelt_bind_datetime(int conn, const char* column, void* dateparts) {
  return add_binding(conn, column, make(kSpecialDateParts, 0, dateparts), true,
                     "qelt_mer_bind_datetime");
}

int qelt_bind_double(int conn, const char* column, double* variable) {
  return add_binding(conn, column, make(FLT8BIND, 0, variable), false, "qelt_mer_bind_double");
}

int qelt_bind_float(int conn, const char* column, float* variable) {
  return add_binding(conn, column, make(FLT4BIND, 0, variable), false, "qelt_mer_bind_float");
}

int qelt_bind_int(int conn, const char* column, int* variable) {
  return add_binding(conn, column, make(INTBIND, 0, variable), false, "qelt_mer_bind_int");
}

int qelt_bind_short(int conn, const char* column, short* variable) {
  return add_binding(conn, column, make(SMALLBIND, 0, variable), false, "qelt_mer_bind_short");
}

int qelt_bind_single_char(int conn, const char* column, char* variable) {
  return add_binding(conn, column, make(CHARBIND, 1, variable), false,
                     "qelt_mer_bind_single_char");
}

namespace {

// The binding of `variable` matched to a result column: the first record
// of the bound table that names it, else of the special table; null when
// it is bound to no column.  `special` tells which table holds it.
const Binding* matched_binding(const Context& ctx, const void* variable, bool& special) {
  for (const std::vector<Binding>* table : {&ctx.bound, &ctx.special}) {
    for (const Binding& b : *table) {
      if (b.variable != variable) continue;
      if (b.column == 0) {
        if (table == &ctx.bound) break;  // look in the special table too
        return nullptr;
      }
      special = table == &ctx.special;
      return &b;
    }
  }
  return nullptr;
}

// Whether a value of `len` bytes, as the variable of the binding receives
// it, is cut by it: 1 or 0, -1 for a binding whose values are not measured
// so.
int cut_by(const Binding& b, bool special, int len) {
  if (special) {
    switch (b.type) {
      case kSpecialText: return len > b.capacity ? 1 : 0;
      case kSpecialPadded: return len > b.length ? 1 : 0;
      default: return -1;
    }
  }
  switch (b.type) {
    case STRINGBIND:
      // The variable takes length - 1 characters and the NUL.
      return b.length > 0 && len > b.length - 1 ? 1 : 0;
    case BINARYBIND:
      return b.length > 0 && len > b.length ? 1 : 0;
    default: return -1;
  }
}

}  // namespace

// 3 the variable's column holds data, 2 NULL, -1 the variable is unbound.
int qelt_is_null(int conn, const void* variable) {
  if (!enter_frame(conn)) return qelt_sig(-1);
  return qelt_sig(qelt_mer_is_null(conn, variable));
}

int qelt::qelt_mer_is_null(int conn, const void* variable) {
  bool special = false;
  if (const Binding* b = matched_binding(g_ctx[conn], variable, special))
    return dbdatlen(g_slots[conn].dbproc, b->column) != 0 ? 3 : 2;
  report_text("qelt", QELT_ERR, "Can't check for database NULLs on unbound application variable");
  return -1;
}

// 1 the variable's value in the current row arrived cut, 0 whole, -1.
int qelt_is_cut(int conn, const void* variable) {
  if (!enter_frame(conn)) return qelt_sig(-1);
  DBPROCESS* dbproc = g_slots[conn].dbproc;
  bool special = false;
  const Binding* b = matched_binding(g_ctx[conn], variable, special);
  if (b == nullptr) {
    report_text("qelt", QELT_ERR, "Can't check for a cut value on unbound application variable");
    return qelt_sig(-1);
  }
  const int coltype = dbcoltype(dbproc, b->column);
  DBINT len = dbdatlen(dbproc, b->column);
  // A value that reaches its variable converted is measured as converted.
  // One the DB client cannot convert did not arrive whole either: cut, not
  // reported again (its row's fetch reported it).
  if (const std::optional<Form> form = measured_form(*b, special, coltype)) {
    std::string scratch;
    std::string_view value;
    Context& ctx = g_ctx[conn];
    ctx.remeasuring = true;
    const bool converted =
        value_as(dbproc, b->column, dbdata(dbproc, b->column), len, *form, scratch, value);
    ctx.remeasuring = false;
    if (!converted) return qelt_sig(1);
    len = static_cast<DBINT>(value.size());
  }
  const int cut = cut_by(*b, special, len);
  if (cut < 0)
    report_text("qelt", QELT_ERR,
                format("Can't tell whether the value of column <%s> arrived cut", b->name.c_str()));
  return qelt_sig(cut);
}

// Sets the value a variable of `bind_type` receives for a NULL column.
int qelt_set_null(int conn, int bind_type, int length, const void* value) {
  if (!enter_frame(conn)) return qelt_sig(-1);
  return qelt_sig(qelt_mer_set_null(conn, bind_type, length, value));
}

int qelt::qelt_mer_set_null(int conn, int bind_type, int length, const void* value) {
  std::string msg;
  switch (value != nullptr ? bind_type : 0) {
    case STRINGBIND:
    case NTBSTRINGBIND:
      msg = format("set %s null to %s", "STRING", static_cast<const char*>(value));
      break;
    case INTBIND: msg = format("set %s null to %d", "INT", *static_cast<const int*>(value)); break;
    case SMALLBIND:
      msg = format("set %s null to %d", "SHORT", *static_cast<const short*>(value));
      break;
    case FLT8BIND:
      msg = format("set %s null to %f", "FLOAT8", *static_cast<const double*>(value));
      break;
    case FLT4BIND:
      msg = format("set %s null to %f", "REAL4", *static_cast<const float*>(value));
      break;
    case CHARBIND: msg = format("set %s null to %c", "CHAR", *static_cast<const char*>(value)); break;
    default: break;
  }
  if (!msg.empty()) report_text("qelt", QELT_INFO, msg);
  if (dbsetnull(g_slots[conn].dbproc, bind_type, length, static_cast<const BYTE*>(value)) <= 0) {
    report_text("qelt", QELT_ERR, "Can't define NULL value for this type");
    return -1;
  }
  report_text("qelt", QELT_INFO, "no error in setnull");
  return 0;
}

// Twins for callers with fixed-length strings: binding, parameters and
// stored procedures (see pravel/pravel_fc.h).
#include "pravel/pravel_fc.h"
#include "qelt_internal.h"

namespace qelt {
namespace {

// Marks the connection's query as one with fixed-length strings.
void set_fixed(int conn) {
  // Does nothing for an invalid connection. Once the flag is set, qelt_bind_string records a
  // string binding as a blank-padded special binding (kSpecialPadded) instead of STRINGBIND, so
  // callers set it before adding the binding.
  if (valid_conn(conn)) g_ctx[conn].fixed_strings = 1;
}

// True only for a valid connection whose sp_flag is nonzero; fc_string_param then passes the value
// as a procedure's string parameter instead of building a substitution record.
bool in_stored_call(int conn) { return valid_conn(conn) && g_ctx[conn].sp_flag != 0; }

// A name argument (column, parameter or procedure name).
bool fc_arg(int conn, const char* s, int len, std::string& out) {
  // Names are limited to kFcStringMax characters; the tests expect a 300-character name to be
  // refused with a report against a limit of 299, and a negative length to be refused as well.
  return qelt_fstr_to_cstr(conn, s, len, kFcStringMax, out);
}

// A string or text parameter: in an ordinary query a substitution record
// of exactly the given length in a query with fixed-length strings; in a
// stored-procedure call the value as a string parameter.
int fc_string_param(const int* conn, const char* name, int name_len, const char* value,
                    int value_len, bool text) {
  int c = fc_int(conn);
  std::string n, v;
  // Both strings are converted before the branches. The value has no length limit, and either
  // failure returns qelt_sig(-1) without adding anything.
  if (!fc_arg(c, name, name_len, n) || !qelt_fstr_to_cstr(c, value, value_len, kFcNoLimit, v))
    return qelt_sig(-1);
  // A procedure's string keeps its trailing blanks: the test expects "abc  " of length 5 to arrive
  // as "abc  ".
  if (in_stored_call(c)) return qelt_string_param(c, n.c_str(), v.c_str());
  // A text value of at least kCmdBufSize bytes goes to qelt_text_param before set_fixed, so the
  // query is not marked when the value is refused.
  if (text && v.size() >= static_cast<std::size_t>(kCmdBufSize))
    return qelt_text_param(c, n.c_str(), v.c_str());  // refused with its report
  set_fixed(c);
  Param p;
  p.type = STRINGBIND;
  p.bytes = std::move(v);
  // The record keeps the caller's given length, not the converted size. The test expects "ab   cd"
  // with length 4 to be substituted as 'ab', and "O'Neil    " as 'O''Neil'.
  p.length = value_len;
  return qelt_add_param(c, n.c_str(), std::move(p));
}

}  // namespace
}  // namespace qelt

using namespace qelt;

// A string null value is the caller's fixed-length text: `*length`
// characters without a NUL, handed on as a text that has one.
int qelt_set_null_f(const int* conn, const int* bind_type, const int* length, const void* value) {
  const int c = fc_int(conn);
  const int type = fc_int(bind_type, 0);
  const int len = fc_int(length, 0);
  // Other bind types, and a null value, pass through to qelt_set_null unchanged.
  if ((type != STRINGBIND && type != NTBSTRINGBIND) || value == nullptr)
    return qelt_set_null(c, type, len, value);
  std::string text;
  if (!qelt_fstr_to_cstr(c, static_cast<const char*>(value), len, kFcNoLimit, text))
    return qelt_sig(-1);
  // The length handed on is the converted text's size, not `*length`.
  return qelt_set_null(c, type, static_cast<int>(text.size()), text.c_str());
}

// Binding twins: the name converted, the variable's address unchanged.
#define QELT_FC_BIND(twin, call, T)                                          \
  int twin(const int* conn, const char* column, int column_len, T* variable) { \
    int c = fc_int(conn);                                                    \
    std::string n;                                                           \
    if (!fc_arg(c, column, column_len, n)) return qelt_sig(-1);              \
    return call(c, n.c_str(), variable);                                     \
  }
// Each twin returns qelt_sig(-1) without calling through when the name is refused; otherwise it
// returns the called function's result. The _ret_param twins follow the same path.
QELT_FC_BIND(qelt_bind_float_fc, qelt_bind_float, float)
QELT_FC_BIND(qelt_bind_double_fc, qelt_bind_double, double)
QELT_FC_BIND(qelt_bind_int_fc, qelt_bind_int, int)
QELT_FC_BIND(qelt_bind_short_fc, qelt_bind_short, short)
QELT_FC_BIND(qelt_bind_datetime_fc, qelt_bind_datetime, void)
QELT_FC_BIND(qelt_int_ret_param_fc, qelt_int_ret_param, int)
QELT_FC_BIND(qelt_short_ret_param_fc, qelt_short_ret_param, short)
QELT_FC_BIND(qelt_double_ret_param_fc, qelt_double_ret_param, double)
QELT_FC_BIND(qelt_float_ret_param_fc, qelt_float_ret_param, float)
#undef QELT_FC_BIND

int qelt_bind_string_fc(const int* conn, const char* column, int column_len, char* variable,
                        const int* length) {
  int c = fc_int(conn);
  std::string n;
  if (!fc_arg(c, column, column_len, n)) return qelt_sig(-1);
  // Marking first makes qelt_bind_string record a kSpecialPadded binding. After each row, up to
  // `length` characters are copied and the rest is filled with blanks, with no NUL: "abc" into 10
  // gives "abc" followed by seven blanks.
  set_fixed(c);
  return qelt_bind_string(c, n.c_str(), variable, fc_int(length, 0));
}

int qelt_bind_text_fc(const int* conn, const char* column, int column_len, char* buffer,
                      int* length_out, const int* capacity) {
  int c = fc_int(conn);
  std::string n;
  if (!fc_arg(c, column, column_len, n)) return qelt_sig(-1);
  // Unlike the string twin, this does not mark the query. bind_text_like clamps a negative
  // capacity to 0, and `length_out` receives the number of bytes copied.
  return qelt_bind_text(c, n.c_str(), buffer, length_out, fc_int(capacity, 0));
}

int qelt_bind_image_fc(const int* conn, const char* column, int column_len, char* buffer,
                       int* length_out, const int* capacity) {
  int c = fc_int(conn);
  std::string n;
  if (!fc_arg(c, column, column_len, n)) return qelt_sig(-1);
  // The same as the text twin, except that the value is taken as bytes rather than as text.
  return qelt_bind_image(c, n.c_str(), buffer, length_out, fc_int(capacity, 0));
}

int qelt_bind_binary_fc(const int* conn, const char* column, int column_len,
                        unsigned char* variable, const int* length) {
  int c = fc_int(conn);
  std::string n;
  if (!fc_arg(c, column, column_len, n)) return qelt_sig(-1);
  // A BINARYBIND binding. qelt_is_cut counts its value as cut when it is longer than `length`.
  return qelt_bind_binary(c, n.c_str(), variable, fc_int(length, 0));
}

// -1 without a report for a variable bound in neither table.
int qelt_is_null_f(const int* conn, const void* variable) {
  int c = fc_int(conn);
  if (valid_conn(c)) {
    const Context& ctx = g_ctx[c];
    bool bound = false;
    // Both tables are searched whether or not the record was matched to a column. A bound but
    // unmatched variable still reaches qelt_is_null, which reports.
    for (const std::vector<Binding>* table : {&ctx.bound, &ctx.special})
      for (const Binding& b : *table)
        if (b.variable == variable) bound = true;
    // An invalid connection skips this check, and qelt_is_null's enter_frame handles it.
    if (!bound) return -1;
  }
  return qelt_is_null(c, variable);
}

int qelt_stored_command_fc(const int* conn, const char* name, int name_len) {
  int c = fc_int(conn);
  std::string n;
  if (!fc_arg(c, name, name_len, n)) return qelt_sig(-1);
  // The test expects "PROC      " to reach the server as the procedure name "proc".
  return qelt_stored_command(c, n.c_str());
}

// Numeric parameter twins: the value read from its address.
#define QELT_FC_PARAM(twin, call, T)                                                        \
  int twin(const int* conn, const char* name, int name_len, const T* value) {               \
    int c = fc_int(conn);                                                                   \
    std::string n;                                                                          \
    if (!fc_arg(c, name, name_len, n)) return qelt_sig(-1);                                 \
    return call(c, n.c_str(), value != nullptr ? *value : T{});                             \
  }
// A null value pointer passes T{}, so numeric parameters default to zero.
QELT_FC_PARAM(qelt_int_param_fc, qelt_int_param, int)
QELT_FC_PARAM(qelt_short_param_fc, qelt_short_param, short)
QELT_FC_PARAM(qelt_double_param_fc, qelt_double_param, double)
QELT_FC_PARAM(qelt_real_param_fc, qelt_real_param, float)
#undef QELT_FC_PARAM

int qelt_binary_param_fc(const int* conn, const char* name, int name_len,
                         const unsigned char* value, const int* length) {
  int c = fc_int(conn);
  std::string n;
  if (!fc_arg(c, name, name_len, n)) return qelt_sig(-1);
  return qelt_binary_param(c, n.c_str(), value, fc_int(length, 0));
}

int qelt_single_char_param_fc(const int* conn, const char* name, int name_len, const char* value,
                              int value_len) {
  int c = fc_int(conn);
  std::string n;
  if (!fc_arg(c, name, name_len, n)) return qelt_sig(-1);
  // Only the first character is kept; a null or empty field gives a blank. "YES" gives 'Y'.
  char ch = value != nullptr && value_len > 0 ? value[0] : ' ';
  return qelt_single_char_param(c, n.c_str(), ch);
}

int qelt_string_param_fc(const int* conn, const char* name, int name_len, const char* value,
                         int value_len) {
  // The two wrappers differ only when the value is at least kCmdBufSize bytes long.
  return fc_string_param(conn, name, name_len, value, value_len, false);
}

int qelt_text_param_fc(const int* conn, const char* name, int name_len, const char* value,
                       int value_len) {
  return fc_string_param(conn, name, name_len, value, value_len, true);
}

int qelt_null_param_fc(const int* conn, const char* name, int name_len) {
  int c = fc_int(conn);
  std::string n;
  if (!fc_arg(c, name, name_len, n)) return qelt_sig(-1);
  return qelt_null_param(c, n.c_str());
}

int qelt_single_char_ret_param_fc(const int* conn, const char* name, int name_len,
                                  char* variable) {
  int c = fc_int(conn);
  std::string n;
  if (!fc_arg(c, name, name_len, n)) return qelt_sig(-1);
  // The query is marked before the call; the test expects a NULL return value to arrive as a
  // blank.
  set_fixed(c);
  return qelt_single_char_ret_param(c, n.c_str(), variable);
}

int qelt_string_ret_param_fc(const int* conn, const char* name, int name_len, char* variable,
                             const int* length) {
  int c = fc_int(conn);
  std::string n;
  if (!fc_arg(c, name, name_len, n)) return qelt_sig(-1);
  set_fixed(c);
  // The test expects "abcd" to arrive in a field of 10 as "abcd" followed by six blanks.
  return qelt_string_ret_param(c, n.c_str(), variable, fc_int(length, 0));
}

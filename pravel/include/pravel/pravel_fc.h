// Twins of the access layer's calls for callers that pass every argument by
// address and every string as an address followed by its length (no NUL),
// and that keep strings blank-padded to a fixed length.
//
// A twin reads its numeric arguments from their addresses, copies each
// string (the given number of characters, ended early by a NUL inside
// them) and calls the call without the suffix, returning what it returns.
// Names, module names and server and database names take at most 299
// characters and SQL text at most 20,575 per call; a longer string, or a
// negative length, is reported and refused with -1 through the error
// handler.  Parameter values and login strings have no such limit.
//
// The string twins make the query treat its strings as fixed-length: a
// string column bound with qelt_bind_string_fc arrives blank-padded to its
// length without a NUL, a string substitution parameter counts exactly its
// given length (trailing blanks dropped), and single-character and string
// return parameters arrive blank-padded.  The flag holds until the next
// query setup on the connection.
//
// A C header (C99 and later) with C linkage, for callers in C and C++.
#ifndef PRAVEL_PRAVEL_FC_H
#define PRAVEL_PRAVEL_FC_H

#include "pravel/pravel.h"

#ifdef __cplusplus
extern "C" {
#endif

// What this header declares is what the library exports: the library is
// built with its other names hidden.
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

// ---- Connections, queries and status -------------------------------------

// A null address where a connection number is due reads as -1, which the
// call refuses as an invalid number; other null numeric addresses read as
// 0 unless said.  Each twin fails as the call it twins does (reported, -1
// through the handler), and also when a string argument is refused.

// Twins of pravel_set_status, pravel_get_status and pravel_get_exec.
int pravel_set_status_f(const int* conn, int* out);
int pravel_get_status_fc(const int* conn);
int pravel_get_exec_fc(const int* conn);

// Twin of pravel_connect: server and database names lose their trailing
// blanks.
int pravel_connect_fc(const int* conn, const int* dbms_kind, const char* server, int server_len,
                      const char* database, int database_len, qelt_handler handler);

// Twin of pravel_setup (a value of at most 299 characters).  Item 3
// passes "TRUE" without reading the value.
void pravel_setup_fc(const int* conn, const int* item, const char* value, int value_len);

// Twin of pravel_query_setup: module, server and database names of at most
// 299 characters; server and database names lose their trailing blanks.
void pravel_query_setup_fc(const int* conn, const char* module, int module_len,
                           const int* query_number, const int* query_language,
                           const char* server, int server_len, const char* database,
                           int database_len, qelt_handler handler);

// Twin of pravel_connected_query_setup.
int pravel_connected_query_setup_fc(const int* conn, const char* module, int module_len,
                                    const int* query_number, qelt_handler handler);

// Twin of qelt_connect_dbms: the four strings of any length; the
// connection number used is written back to *conn.
int qelt_connect_dbms_fc(const int* dbms_kind, const char* database, int database_len,
                         const char* server, int server_len, const char* user, int user_len,
                         const char* password, int password_len, int* conn);

// Twins of qelt_disconnect_dbms, qelt_connected, qelt_demand_connection
// and qelt_suppress (a null mode only asks).
int qelt_disconnect_dbms_fc(const int* conn);
int qelt_connected_f(const int* conn);
int qelt_demand_connection_f(const int* conn);
int qelt_suppress_f(const int* mode);

// Twin of qelt_establish_error_handler; the number used is written back.
int qelt_establish_error_handler_fc(int* conn, qelt_handler handler);

// Twin of qelt_query_setup: a module name of at most 299 characters.
int qelt_query_setup_fc(const int* conn, const char* module, int module_len,
                        const int* query_number);

// Twin of qelt_query: at most 20,575 characters of SQL text per call.
int qelt_query_fc(const int* conn, const char* text, int text_len);

// Twins of the query and status calls of the same names without the
// suffix, each returning what that call returns.
int qelt_get_exec_fc(const int* conn);
int qelt_close_query_fc(const int* conn);
int qelt_set_ql_fc(const int* conn, const int* type);
double qelt_backend_cpu_time_f(const int* conn);
int qelt_record_count_fc(const int* conn);
int qelt_current_record_count_fc(const int* conn);
int qelt_get_current_process_f(void);
int qelt_get_status_fc(const int* conn);
int qelt_get_alternate_status_fc(const int* conn);
int qelt_set_alternate_status_fc(const int* conn, const int* value);
int qelt_set_textsize_fc(const int* conn, const int* size);
int qelt_in_transaction_fc(const int* conn);

// ---- Reports -----------------------------------------------------------------

// Twin of qelt_set_report_level (a null address sets QELT_ERR).
int qelt_set_report_level_fc(const int* level);

// Opens the named files (trailing blanks removed; created or emptied) as the
// two report destinations; a name starting with "NULL" means none.  A file
// that cannot be opened is reported and gives -1, leaving the destinations
// as they were.  Files this call opened before are closed when replaced.
int qelt_rpt_dest_fc(const char* first, int first_len, const char* second, int second_len);

// The next kept error line into `line` of `line_len` bytes, padded with
// NULs, without a NUL when the line fills the buffer.  0, or 1 when all
// lines were read.
int qelt_get_msg_fc(char* line, int line_len);

// ---- Binding -------------------------------------------------------------------

// Twin of qelt_set_null: the value's address handed on, except that a
// string value (STRINGBIND, NTBSTRINGBIND) is `*length` characters without
// a NUL (ended early by one), of any length.
int qelt_set_null_f(const int* conn, const int* bind_type, const int* length, const void* value);

// Twins of the binding calls: the column name of at most 299 characters,
// the variable's address handed on as it is.
int qelt_bind_float_fc(const int* conn, const char* column, int column_len, float* variable);
int qelt_bind_double_fc(const int* conn, const char* column, int column_len, double* variable);
int qelt_bind_int_fc(const int* conn, const char* column, int column_len, int* variable);
int qelt_bind_short_fc(const int* conn, const char* column, int column_len, short* variable);
int qelt_bind_datetime_fc(const int* conn, const char* column, int column_len, void* dateparts);

// The variable receives the value blank-padded to `*length`, without a NUL.
int qelt_bind_string_fc(const int* conn, const char* column, int column_len, char* variable,
                        const int* length);

// Twins of qelt_bind_text, qelt_bind_image and qelt_bind_binary.
int qelt_bind_text_fc(const int* conn, const char* column, int column_len, char* buffer,
                      int* length_out, const int* capacity);
int qelt_bind_image_fc(const int* conn, const char* column, int column_len, char* buffer,
                       int* length_out, const int* capacity);
int qelt_bind_binary_fc(const int* conn, const char* column, int column_len,
                        unsigned char* variable, const int* length);

// As qelt_is_null, but -1 without a report when the variable is bound to
// nothing.
int qelt_is_null_f(const int* conn, const void* variable);

// ---- Parameters and stored procedures ------------------------------------------

// Twin of qelt_stored_command: a procedure name of at most 299 characters.
int qelt_stored_command_fc(const int* conn, const char* name, int name_len);

// Twins of the numeric parameter calls: the name of at most 299
// characters, the value read from its address (0 for a null one).
int qelt_int_param_fc(const int* conn, const char* name, int name_len, const int* value);
int qelt_short_param_fc(const int* conn, const char* name, int name_len, const short* value);
int qelt_double_param_fc(const int* conn, const char* name, int name_len, const double* value);
int qelt_real_param_fc(const int* conn, const char* name, int name_len, const float* value);

// Twin of qelt_binary_param: `*length` bytes of the value.
int qelt_binary_param_fc(const int* conn, const char* name, int name_len,
                         const unsigned char* value, const int* length);

// The value is the string's first character (a blank for an empty string).
int qelt_single_char_param_fc(const int* conn, const char* name, int name_len, const char* value,
                              int value_len);

// A string parameter of exactly `value_len` characters (trailing blanks
// dropped when written); in a stored-procedure call, the procedure's
// string input parameter.
int qelt_string_param_fc(const int* conn, const char* name, int name_len, const char* value,
                         int value_len);

// As qelt_string_param_fc, refused as qelt_text_param refuses a text of
// 112,640 bytes or more; in a stored-procedure call the text goes as a
// string parameter.
int qelt_text_param_fc(const int* conn, const char* name, int name_len, const char* value,
                       int value_len);

// Twin of qelt_null_param.
int qelt_null_param_fc(const int* conn, const char* name, int name_len);

// Twins of the numeric return parameter calls: the name of at most 299
// characters, the variable's address handed on as it is.
int qelt_int_ret_param_fc(const int* conn, const char* name, int name_len, int* variable);
int qelt_short_ret_param_fc(const int* conn, const char* name, int name_len, short* variable);
int qelt_double_ret_param_fc(const int* conn, const char* name, int name_len, double* variable);
int qelt_float_ret_param_fc(const int* conn, const char* name, int name_len, float* variable);

// Twin of qelt_single_char_ret_param: a NULL value arrives as a blank.
int qelt_single_char_ret_param_fc(const int* conn, const char* name, int name_len,
                                  char* variable);

// The variable receives the value blank-padded to `*length`, without a NUL.
int qelt_string_ret_param_fc(const int* conn, const char* name, int name_len, char* variable,
                             const int* length);

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // PRAVEL_PRAVEL_FC_H

// The tool's message table and its four reporting routines.
#include "orvolib/orvo_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "loadfile/strfn.h"

// Message texts indexed by code. Entry 0 is the text reported for any code outside the table,
// which every coded routine checks against ORVO_NCODES.
const char* const error_msg[ORVO_NCODES] = {
    "Unrecognized error code",
    "Cannot open file",
    "Illegal value",
    "Ambiguous value",
    "Cannot determine reference file type",
    "Unrecognized data file type",
    "Record not in linked list",
    "Unrecognized rule function",
    "Internal error: value not in list",
    "Wrote file",
    "Column not found in catalog",
    "Too many keywords in catalog line",
    "Error in date format",
    "Cannot rename file",
    "Cannot process load file",
    "Cannot write to file",
    "Unrecognized instrument name",
    "Cannot determine vos directory",
    "Unrecognized reference file type",
    "Query variable not in list",
    "Can't break query at blank",
    "String too long for internal buffer",
    "File renamed",
    "Wrong number of arguments to task",
    "Number of widths does not match columns",
    "No throughput column found in table",
    "Recursive logical name translation",
    "No translation for logical name",
    "Column not found in table",
    "Rule file syntax error",
    "Match not found in throughput catalog",
    "Illegal value in template file field",
    "Unknown extension for reference file",
    "Cannot read file as its supposed type",
    "Could not match keywords in header",
    "Header keyword not found in file",
    "Cannot get number of rows in file",
    "File has already been expanded",
    "Contained file can't be renamed",
    "Can't generate unique file name",
    "Can't modify filenames in file",
    "No rows matched in database table",
    "ORVO task installation date",
    "Option name not recognized",
    "Could not parse option",
    "Only one observation may be queried",
    "Cannot pass file name list as an arg",
    "Syntax error in query format",
    "Can't get instrument from file name",
    "Observation mode not found in list",
    "Root name not found in database",
    "Reference file not found in database",
    "Too many arguments on command line",
    "Can't add column to table",
    "Database table column name is ambiguous",
    "No translation for string in dictionary",
    "Closing quote missing from string",
    "Closing dot missing from operator",
    "Too many database tables in query",
    "Database columns not found",
    "Instrument not found in database table",
    "Observation set locked in database",
    "Internal array overflow",
    "Could not sort table",
    "Invalid keyword value",
};

// Set to 1 by orvo_warn, orvo_warn_why and a warning-level orvo_message, and never cleared here,
// so a caller can test it after a run.
int orvo_errorflag = 0;
// When set, it takes every finished line with its level in place of the standard error stream. The
// fatal routines still exit after it returns.
orvo_hook orvo_errhandler = nullptr;

namespace {

// Writes one finished line to the hook or the standard error stream.
void emit(int level, const char* line) {
  if (orvo_errhandler != nullptr) {
    orvo_errhandler(level, line);
  } else {
    std::fputs(line, stderr);
    std::fflush(stderr);
  }
}

// Builds "<head> (<detail>)\n" in `line` (ORVO_MAXLINE + 1 bytes).  The
// detail is formatted with a bound, so any argument text is cut, never
// overflows.
void form_line(char* line, const char* head, const char* format, va_list args) {
  char detail[ORVO_MAXLINE + 1];
  // Cut here to ORVO_MAXLINE characters. The safecat calls then bound the joined line, so a long
  // detail pushes out the closing ")\n", as the tests show.
  std::vsnprintf(detail, sizeof detail, format, args);
  safecopy(line, head, ORVO_MAXLINE);
  safecat(line, " (", ORVO_MAXLINE);
  safecat(line, detail, ORVO_MAXLINE);
  safecat(line, ")\n", ORVO_MAXLINE);
}

// Builds "<head> (<detail>): <reason>\n" in `line` (ORVO_MAXLINE + 1
// bytes); a longer line keeps its beginning and its end, the end being the
// larger part, with "..." between.
void form_line_why(char* line, const char* head, const char* reason, const char* format,
                   va_list args) {
  va_list again;
  va_copy(again, args);
  // A va_list can be walked only once, so a copy measures the detail. A negative result leaves the
  // detail empty.
  const int n = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  std::string detail(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  std::vsnprintf(detail.data(), detail.size() + 1, format, args);
  const std::string whole = std::string(head) + " (" + detail + "): " + reason + "\n";
  const std::size_t max = ORVO_MAXLINE;
  std::string out = whole;
  if (whole.size() > max) {
    // With ORVO_MAXLINE at 511, the tail is 508 * 2 / 3 = 338 characters and the head 170, so
    // head, "..." and tail make exactly 511. The reason and the newline stay in the tail while
    // they fit in it.
    const std::size_t tail = (max - 3) * 2 / 3;
    out = whole.substr(0, max - 3 - tail) + "..." + whole.substr(whole.size() - tail);
  }
  safecopy(line, out.c_str(), ORVO_MAXLINE);
}

// Reports a code outside the table as fatal error 0.
[[noreturn]] void bad_code(int code) { orvo_error(ORVO_BADCODE, "%d", code); }

// The unsigned cast turns a negative code into a large value, so one comparison rejects both ends.
bool known(int code) { return static_cast<unsigned>(code) < ORVO_NCODES; }

// Hands out the line of message `code` at `level`: its text, the detail
// and, when `reason` is given, ": " and the reason.
void report(int level, int code, const char* reason, const char* format, va_list args) {
  // Checked before any formatting. bad_code goes through orvo_error with code 0, which is in the
  // table, so the recursion stops there, and even a warning or an information then exits the
  // process.
  if (!known(code)) bad_code(code);
  char line[ORVO_MAXLINE + 1];
  if (reason != nullptr) form_line_why(line, error_msg[code], reason, format, args);
  else form_line(line, error_msg[code], format, args);
  emit(level, line);
}

}  // namespace

void orvo_error(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  report(ORVO_LEVEL_FATAL, code, nullptr, format, args);
  va_end(args);
  // Exits 1 once the line is handed out, even when a hook took it.
  std::exit(1);
}

void orvo_error_why(int code, const char* reason, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A null reason becomes an empty one, so the reason form is still chosen and the line ends in
  // "): " and a newline.
  report(ORVO_LEVEL_FATAL, code, reason != nullptr ? reason : "", format, args);
  va_end(args);
  std::exit(1);
}

void orvo_warn(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  report(ORVO_LEVEL_WARN, code, nullptr, format, args);
  va_end(args);
  orvo_errorflag = 1;
}

void orvo_warn_why(int code, const char* reason, const char* format, ...) {
  va_list args;
  va_start(args, format);
  report(ORVO_LEVEL_WARN, code, reason != nullptr ? reason : "", format, args);
  va_end(args);
  orvo_errorflag = 1;
}

void orvo_info(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  report(ORVO_LEVEL_INFO, code, nullptr, format, args);
  va_end(args);
}

void orvo_debug(const char* format, ...) {
  // Read once, at the first call, so later changes to ORVO_DEBUG in the same process have no
  // effect. Only presence is tested.
  static const bool on = std::getenv("ORVO_DEBUG") != nullptr;
  if (!on) return;
  char line[ORVO_MAXLINE + 1];
  va_list args;
  va_start(args, format);
  form_line(line, "-DEBUG-", format, args);
  va_end(args);
  emit(ORVO_LEVEL_DEBUG, line);
}

// The text goes out as given, with no newline added. A fatal level then exits 1, a warning sets
// orvo_errorflag, and any other level only emits.
void orvo_message(int level, const char* text) {
  emit(level, text);
  if (level == ORVO_LEVEL_WARN) orvo_errorflag = 1;
  if (level == ORVO_LEVEL_FATAL) std::exit(1);
}

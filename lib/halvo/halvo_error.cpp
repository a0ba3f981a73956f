// The binding's error state, handler stack, exception handler and error
// action.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "halvo/c_tables.h"
#include "halvo.h"
#include "tablelib/core/tberrors.h"
#include "vos/error.h"
#include "vos/exception.h"
#include "vos/files.h"
#include "vos/strings.h"

int halvo::halvo_errcode = 0;
char halvo::halvo_errmsg[halvomsglen + 1] = "";

namespace {

// An error raised with code 0 (which would read as no error) is reported
// as 99: the table library raises 0 only for a FITS file without the table
// named.
constexpr int kZeroReported = 99;
static_assert(tbl::kErrNoExtension == 0 && TBL_ERR_NO_EXTENSION == kZeroReported);

// A change kept past a failure is reported with the file layer's code.
static_assert(static_cast<int>(TBL_ERR_KEPT) == static_cast<int>(vos::SYS_FKEPT));

// The error codes of c_tables.h are the table library's.
static_assert(TBL_ERR_GENERAL == tbl::kErrGeneral && TBL_ERR_OPEN_MODE == tbl::kErrOpenMode &&
              TBL_ERR_READ_ONLY == tbl::kErrReadOnly &&
              TBL_ERR_TYPE_AFTER_OPEN == tbl::kErrTypeAfterOpen &&
              TBL_ERR_NOT_OPEN == tbl::kErrNotOpen && TBL_ERR_SET_CODE == tbl::kErrSetCode &&
              TBL_ERR_GET_CODE == tbl::kErrGetCode &&
              TBL_ERR_COLUMN_TYPE == tbl::kErrColumnType &&
              TBL_ERR_BEYOND_END == tbl::kErrBeyondEnd &&
              TBL_ERR_NO_KEYWORD == tbl::kErrNoKeyword &&
              TBL_ERR_COMMENT_REPLACE == tbl::kErrCommentReplace &&
              TBL_ERR_COMMENT_VALUE == tbl::kErrCommentValue &&
              TBL_ERR_TABLE_TYPE == tbl::kErrTableType && TBL_ERR_DATA_TYPE == tbl::kErrDataType &&
              TBL_ERR_EMPTY_FILE == tbl::kErrEmptyFile &&
              TBL_ERR_COLUMN_RECORDS == tbl::kErrColumnRecords);

void (*errhandler[max_err_handlers])(void) = {};
int halvo_errtop = -1;

// The whole message of the last caught error; never destroyed (a program's
// atexit() handlers may still call the entries).
std::string& whole_message() {
  static auto* m = new std::string;
  return *m;
}

// The report of an error that ends the program: a fatal error met inside
// a catching block, or an error no handler takes; into `out` (a stream, or
// a signal handler's vos::HandlerText).
template <class Out>
void put_report(Out& out, const char* message, int code, bool in_block) {
  out << (in_block ? "VOS fatal error: " : "VOS error: ") << message << " (" << code << ")\n"
      << (in_block ? "Aborting...\n" : "No user-posted exception handler!  Aborting...\n");
}

// Flushes every output stream and ends the process with status -1 (at once
// inside a signal's handler; a closed pipe is not met twice).
[[noreturn]] void halvo_exit() { vos::exit_fatal(); }

// Hook for VOS's erract: warnings and fatal errors go through ceract.  VOS
// has already cleared a warning's error; it is posted again for ceract, and
// stays posted only when an open block is to see it.
void vos_action_hook(int action, int code, const std::string& message) {
  if (action == vos::EA_WARN) {
    vos::post_error(code, message);
    ceract(action);
    if (vos::open_error_blocks() == 0) vos::xerret();
    return;
  }
  ceract(action);
}

// A VOS error that escaped every catching block ends the process as the
// error action does; anything else keeps the usual termination.
void on_terminate() {
  if (std::exception_ptr ep = std::current_exception()) {
    try {
      std::rethrow_exception(ep);
    } catch (const vos::Error& e) {
      vos::post_error(e.code() < 1 ? tbl::kErrGeneral : e.code(), e.message());
      ceract(vos::EA_ERROR);
    } catch (...) {
    }
  }
  std::abort();
}

}  // namespace

void halvo::clear_halvoerr() {
  halvo_errcode = 0;
  halvo_errmsg[0] = '\0';
  whole_message().clear();
}

void halvo::set_halvoerr() {
  std::string msg;
  int code = vos::errget(msg);
  vos::xerret();
  // An error is never reported without words.
  if (code == 0) code = kZeroReported;
  if (msg.empty()) msg = "Error " + std::to_string(code);
  whole_message() = msg;
  // The fixed-size message keeps the beginning and the reason.
  char16_t* buf = CH2I_buffer(0);
  slot_put(0, vos::shorten(msg, halvomsglen), 0, halvomsglen);
  halvo_errcode = code;
  std::size_t i = 0;
  for (; i < static_cast<std::size_t>(halvomsglen) && buf[i] != 0; ++i)
    halvo_errmsg[i] = static_cast<char>(buf[i] & 0xff);
  halvo_errmsg[i] = '\0';
  if (halvo_errtop >= 0 && errhandler[halvo_errtop]) errhandler[halvo_errtop]();
}

extern "C" int c_voserr(void) { return halvo_errcode; }
extern "C" const char* c_voserrmsg(void) { return whole_message().c_str(); }

extern "C" int c_pusherr(void (*handler)(void)) {
  if (halvo_errtop + 1 >= max_err_handlers) return -1;
  errhandler[++halvo_errtop] = handler;
  return halvo_errtop + 1;
}

extern "C" int c_poperr(void) {
  if (halvo_errtop < 0) return -1;
  errhandler[halvo_errtop--] = nullptr;
  return halvo_errtop + 1;
}

void halvo::halvoih() {
  for (int x : {vos::X_ACV, vos::X_INT, vos::X_ARITH, vos::X_IPC}) vos::xwhen(x, halvoxh);
  vos::end_on_termination();
  vos::fail_writes_past_limit();
  vos::intrrt();
}

void halvo::halvoxh(int exception) {
  // Runs in the signal's handler, which may have cut the program anywhere,
  // inside the heap or a stream too: nothing here uses the heap, and the
  // process ends through vos::end_from_handler, its changes settled first.
  int oscode = 0;
  const char* ostext = vos::exception_detail(oscode);
  auto text = [&](const char* fallback) { return (oscode != 0 && *ostext != '\0') ? ostext : fallback; };
  int code = exception;
  const char* message = nullptr;
  switch (exception) {
    case vos::X_ACV: message = text("Access violation"); break;
    case vos::X_ARITH: message = text("Arithmetic exception"); break;
    case vos::X_INT: message = text("Keyboard interrupt"); break;
    case vos::X_IPC: message = "Write to IPC with no reader"; break;
    default:
      code = tbl::kErrGeneral;
      message = "Unknown exception";
  }
  halvo_errcode = code;
  vos::HandlerText report;
  put_report(report, message, code, vos::open_error_blocks() > 0);
  vos::end_from_handler(report);
}

void halvo::halvoxt(int code, std::string_view message, int action) {
  vos::post_error(code < 1 ? tbl::kErrGeneral : code, message);
  if (vos::open_error_blocks() > 0 && action == vos::EA_ERROR) {
    // The open block takes the error: unwind to it.
    vos::erract(vos::EA_ERROR);
  }
  ceract(action);
}

void halvo::halvofl(int code, std::string_view message) {
  halvoxt(code, message, vos::EA_FATAL);
  halvo_exit();
}

void halvo::halvoer(int code, std::string_view message) {
  if (vos::error_pending()) {
    std::string old;
    int pending = vos::errget(old);
    if (pending == (code < 1 ? 1 : code)) return;
    ceract(vos::EA_FATAL);
    return;
  }
  halvoxt(code, message, vos::EA_ERROR);
}

void halvo::ceract(int action) {
  if (action == vos::EA_CLEAR) {
    vos::xerret();
    return;
  }
  std::string msg;
  int code = vos::errget(msg);
  const bool in_block = vos::open_error_blocks() > 0;
  if (in_block) {
    if (action == vos::EA_ERROR || action == vos::EA_WARN) return;  // the block sees it
  } else if (action == vos::EA_WARN) {
    std::fprintf(stderr, "VOS warning: %s (%d)\n", msg.c_str(), code);
    return;
  }
  halvo_errcode = code;
  std::ostringstream report;
  put_report(report, msg.c_str(), code, in_block && action == vos::EA_FATAL);
  std::fputs(report.str().c_str(), stderr);
  halvo_exit();
}

void halvo::halvo_install_error_action() {
  vos::set_error_action_hook(vos_action_hook);
  std::set_terminate(on_terminate);
}

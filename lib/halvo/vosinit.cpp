// Start-up of the VOS run time for a program of the host's own kind.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "halvo/c_tables.h"
#include "halvo.h"
#include "sysscan.h"
#include "vos/env.h"
#include "vos/error.h"
#include "vos/files.h"

int halvo::halvo_vosinit = 0;

namespace {

// Task kind, fixed when the program is built: exactly one is non-zero.
constexpr int vos_native_task = 0;
constexpr int os_host_task = 1;

constexpr int kHostTask = 3;       // process type of a host task
constexpr int kSzCommand = 1023;   // command buffer
constexpr long kFileCloseFd = 23;  // file parameter set on a string-file argument stream

// Process state kept by the start-up.
struct ProcessState {
  std::string name = " ";
  std::string bkgfile;
  int proctype = kHostTask;
  int startup_state = 0;  // 0 during the first start-up, 3 once done
};

ProcessState& proc() {
  static auto* p = new ProcessState;  // never destroyed
  return *p;
}

[[noreturn]] void startup_failed() { vos::syspac("fatal error during process startup"); }

// Reads the environment definitions file, ignoring any error in it.
void read_zzsetenv() {
  const char* stmt = nullptr;
  if (vos::access("zzsetenv.def")) stmt = "set @zzsetenv.def";
  else if (vos::access("host$hlib/zzsetenv.def")) stmt = "set @host$hlib/zzsetenv.def";
  if (!stmt) return;
  if (vos::iferr([&] { vos::envscan(stmt); })) vos::xerret();
}

// The VOS side of the start-up: streams, error machinery, environment and
// the scan of the (empty) argument list.
void irinit(const std::string& command, int proctype) {
  ProcessState& p = proc();
  p.startup_state = 0;
  try {
    halvoih();
    vos::xerret();
    vos::erract(vos::EA_CLEAR);
    halvo_install_error_action();
    clcint();
    if (proctype == kHostTask) read_zzsetenv();
  } catch (const vos::Error&) {
    startup_failed();
  }
  // From here on an error that no catching block takes ends the process
  // through the binding's error action (installed above).
  std::size_t ip = command.find_first_not_of(" \t\n");
  int argstream = vos::CLIN;
  bool strfile = false;
  if (ip != std::string::npos) {
    argstream = vos::stropen(command.substr(ip), vos::READ_ONLY);
    vos::fseti(argstream, kFileCloseFd, 1);
    strfile = true;
  }
  p.startup_state = 3;
  clcint();
  std::string args;
  if (strfile) vos::getline(argstream, args);
  syssct(argstream, args);
  if (strfile) vos::close(argstream);
  vos::flush(vos::CLOUT);
}

// The spare room the heap keeps at its top, when it grows and when it
// gives memory back to the system.  A table's open takes a few hundred
// KB that its close gives back (a FITS table's: CFITSIO's buffers, some
// 120 KB, and the file layer's window); with the C library's own spare
// room the heap was cut back at each close and grown again at the next
// open, the pages asked of the system anew each time, which made a FITS
// table's open ten times as slow in a program that opens other tables in
// between.  Pages of the room never touched take no memory.
constexpr int kHeapTopPad = 1 << 20;

// Keeps the spare room at the heap's top, unless the environment sets the
// C library's own (its tunables, or the older variable).
void keep_heap_room() {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (std::getenv("MALLOC_TOP_PAD_") != nullptr ||
      (tunables != nullptr && std::strstr(tunables, "glibc.malloc.top_pad") != nullptr))
    return;
  (void)::mallopt(M_TOP_PAD, kHeapTopPad);
}

// The kernel's start-up: what the host's run time needs before anything
// of the library runs, the heap's spare room.
void zzstrt() { keep_heap_room(); }

// Hands the kernel its parameters: the process name, the background file
// and the process type.  (A host task's three IPC values are 0; nothing
// here reads them, so they are not passed.)
void zzsetk(const std::string& name, const std::string& bkgfile, int proctype) {
  ProcessState& p = proc();
  p.name = name;
  p.bkgfile = bkgfile;
  p.proctype = proctype;
}

}  // namespace

extern "C" void c_vosinit(void) {
  if (halvo_vosinit) return;  // the run time starts once
  halvo_vosinit = 1;
  if (!vos_native_task && !os_host_task) {
    std::fputs("Program must be compiled either as VOS native task or a host operating system task.\n",
               stdout);
    std::fflush(stdout);
    std::exit(-1);
  }
  if (vos_native_task) return;
  zzstrt();
  std::string command;  // the empty command of a host task
  command.reserve(kSzCommand);
  zzsetk(" ", "", kHostTask);
  irinit(command, kHostTask);
}

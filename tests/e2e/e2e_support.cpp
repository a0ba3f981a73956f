// Running the tool and reading its output back for the end-to-end tests.
#include "e2e_support.h"

#include <fcntl.h>
#include <fitsio.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "testbed/scratch/no_proc.h"

// The tool is built as the tests are: with AddressSanitizer (GCC says so
// by a macro, clang by a feature test).
#if defined(__SANITIZE_ADDRESS__)
#define QUOREL_TOOL_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Only when this is defined does run_quorel, hiding /proc, write the sanitizer options into a
// /proc/self/environ of its own.
#define QUOREL_TOOL_HAS_ASAN 1
#endif
#endif

namespace e2e {

namespace {

// Reads the file's bytes whole; a file that cannot be opened yields an empty string rather than an
// error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// ORVO_ROOT_DIR comes from the build; it ends in "/", so callers append "tables/..." directly.
std::string orvo_root() { return ORVO_ROOT_DIR; }

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Runs in the forked child, so setting or unsetting here changes only the environment that execv
// hands on to the tool.
void exec_quorel(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  for (const auto& [k, v] : env) {
    if (v.empty()) ::unsetenv(k.c_str());
    else ::setenv(k.c_str(), v.c_str(), 1);
  }
  // execv wants non-const char pointers, hence the copies of the executable path and the
  // arguments; argv[0] is the executable path and the list ends in nullptr.
  std::vector<char*> argv;
  std::string exe = QUOREL_EXE;
  argv.push_back(exe.data());
  std::vector<std::string> copy(args);
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(exe.c_str(), argv.data());
  ::_exit(127);
}

// With args {"out.fits"} this gives "\n[test] the tool did not end within 120 s: killed with
// SIGKILL; run as quorel out.fits\n".
std::string hung_run(const std::vector<std::string>& args) {
  std::string line = "\n[test] the tool did not end within " + std::to_string(kRunDeadline.count()) +
                     " s: killed with SIGKILL; run as quorel";
  for (const std::string& a : args) line += " " + a;
  return line + "\n";
}

// Forks; the child redirects its streams, optionally hides /proc and drops to `user`, then execs
// the tool. The parent reaps it by the deadline, collects its output and removes the scratch
// directory.
RunResult run_quorel(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, long file_size_limit,
                     int user, bool without_proc) {
  std::string dir = standin::make_temp_dir("quorel-run");
  std::string out = dir + "/out", err = dir + "/err";
  // Under a file-size limit the messages come through a pipe, which the
  // limit does not reach.
  const bool limited = file_size_limit >= 0;
  int pipefd[2] = {-1, -1};
  // The pipe is made before fork so that the child's stderr and the parent's reader share it.
  if (limited && ::pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (limited) {
      ::close(pipefd[0]);
      std::FILE* o = std::freopen("/dev/null", "w", stdout);
      // Exit code 126 marks a failure to set the child up, apart from 127 for a failed exec.
      if (!o || ::dup2(pipefd[1], STDERR_FILENO) < 0) ::_exit(126);
      // SIGXFSZ at its default, as a shell leaves it: the tool itself
      // has a write past the limit fail rather than kill it.
      ::signal(SIGXFSZ, SIG_DFL);
      // Soft and hard limits are both the limit, so the tool cannot raise its own.
      rlimit r{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(126);
    } else {
      std::FILE* o = std::freopen(out.c_str(), "w", stdout);
      std::FILE* e = std::freopen(err.c_str(), "w", stderr);
      if (!o || !e) ::_exit(126);
    }
    if (without_proc) {
      // hide_proc returns an empty string on success, otherwise the reason it could not hide
      // /proc.
      std::string why = quorel_testing::hide_proc();
#ifdef QUOREL_TOOL_HAS_ASAN
      // The sanitizers of a tool built with them read their options from
      // /proc/self/environ as it starts, and its leak check needs the
      // rest of /proc: only that file is there, the leak check off.
      if (why.empty()) {
        static constexpr char kOptions[] = "ASAN_OPTIONS=detect_leaks=0";
        // sizeof kOptions counts the terminating NUL, so the entry ends in NUL as entries of a
        // real environ file do.
        std::FILE* f = ::mkdir("/proc/self", 0755) == 0 ? std::fopen("/proc/self/environ", "w") : nullptr;
        if (f == nullptr || std::fwrite(kOptions, 1, sizeof kOptions, f) != sizeof kOptions || std::fclose(f) != 0)
          why = "cannot give the sanitizers their options";
      }
#endif
      // The reason goes to stderr, which the parent reads as `err`, and the distinct exit status
      // lets the test tell this apart from a tool failure.
      if (!why.empty()) {
        std::fputs(why.c_str(), stderr);
        std::fflush(stderr);
        ::_exit(quorel_testing::kNoProcRefused);
      }
    }
    // The order matters: once setuid leaves root, setgroups and setgid would be refused.
    if (user >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(user)) != 0 ||
                      ::setuid(static_cast<uid_t>(user)) != 0))
      ::_exit(126);
    exec_quorel(args, env);
  }
  RunResult r;
  quorel_testing::Reaped reaped;
  if (limited) {
    ::close(pipefd[1]);
    reaped = quorel_testing::read_and_reap(pid, pipefd[0], r.err, run_deadline());
    ::close(pipefd[0]);
  } else {
    // The output files are read only after the child is reaped, so they are complete.
    reaped = quorel_testing::reap(pid, run_deadline());
  }
  r.status = reaped.shown();
  if (!limited) {
    r.out = slurp(out);
    r.err = slurp(err);
  }
  // A run killed at the deadline gets the hung_run message appended to its stderr.
  if (reaped.killed) r.err += hung_run(args);
  standin::remove_tree(dir);
  return r;
}

std::map<std::string, std::string> snapshot(const std::string& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  std::error_code ec;
  // The error_code form makes a missing directory give an empty map instead of throwing.
  if (!fs::is_directory(dir, ec)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = slurp(e.path().string());
  return files;
}

KeptRoot::KeptRoot() {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::exists(orvo_root(), ec)) return;
  // The copy sits in a "root" subdirectory so that the destructor can remove the whole temporary
  // directory at once.
  copy_ = standin::make_temp_dir("quorel-root") + "/root";
  fs::copy(orvo_root(), copy_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

KeptRoot::~KeptRoot() {
  namespace fs = std::filesystem;
  // The root is removed first, so files the test added there do not survive the restore.
  standin::remove_tree(orvo_root());
  if (copy_.empty()) return;
  std::error_code ec;
  // The error_code form keeps a failed copy from throwing out of a destructor.
  fs::copy(copy_, orvo_root(), fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  standin::remove_tree(fs::path(copy_).parent_path().string());
}

// root_ is the first member, so the root is saved before the body wipes it, and it is restored
// only after the destructor body has stopped the server.
Installation::Installation(const std::vector<demo::CatalogueFile>& files,
                           const std::map<std::string, std::vector<std::string>>& tables,
                           const std::string& script, standin::ServerOptions options) {
  dir_ = standin::make_temp_dir("quorel-e2e");
  const std::string root = orvo_root();
  standin::remove_tree(root);
  // This is where the zthru logical name points, so catalogue entries "zthru$<name>" resolve to
  // these tables.
  demo::make_dirs(root + "tables/thru");
  for (const auto& [name, cols] : tables) demo::write_throughput_fits(root + "tables/thru/" + name, cols);
  demo::write_catalogues(root, {{"*_thr.fits", "zthru$"}, {"*_thr.txt", "zthru$"}},
                         {{"zthru", "tables/thru/"}});
  std::string db = dir_ + "/catalogue.sqlite";
  demo::write_catalogue_db(db, files);
  // Only db_path and script are overwritten; the caller's other options, such as the database name
  // and logins, pass through.
  standin::ServerOptions o = std::move(options);
  o.db_path = db;
  o.script = script;
  server_ = new standin::StandinServer(o);
  // The home is made for "ORVO_TEST", the server name that env() sets in ORVO_SERVER_2.
  home_ = server_->make_home("ORVO_TEST");
}

Installation::~Installation() {
  delete server_;
  standin::remove_tree(dir_);
}

std::map<std::string, std::string> Installation::env() const {
  // The empty values make exec_quorel unset those variables in the tool's environment.
  return {{"MERROW", home_}, {"ORVO_SERVER_2", "ORVO_TEST"}, {"ORVO_DB", "orvo_ops"},
          {"ORVO_USER", ""},  {"DSQUERY", ""},              {"ORVO_DEBUG", ""}};
}

demo::CatalogueFile catalogue_entry(const std::string& file, const std::string& comp,
                                    const std::string& comment) {
  demo::CatalogueFile f;
  f.file_name = file;
  f.useafter = "1998-06-01 13:30:00.000";
  f.availability = "1998-07-01 09:00:00.000";
  f.comment = comment;
  f.components = {comp};
  return f;
}

// Splits on '\n', keeping a final line without a newline; the break adds a line matching several
// heads only once. For example, "No throughput x\nother\n" with heads {"No throughput"} gives {"No
// throughput x"}.
std::vector<std::string> message_lines(const std::string& err,
                                       const std::vector<std::string>& heads) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(at, end - at);
    for (const std::string& head : heads)
      if (line.rfind(head, 0) == 0) {
        out.push_back(line);
        break;
      }
    at = end + 1;
  }
  return out;
}

Installation small_installation() {
  auto entry = [](const std::string& file, const std::string& comp) {
    return catalogue_entry(file, comp, "throughput of " + comp);
  };
  return Installation({entry("a_thr.fits", "zor_alpha"), entry("b_thr.fits", "zor_beta")},
                      {{"a_thr.fits", {"WAVELENGTH", "THROUGHPUT"}},
                       {"b_thr.fits", {"WAVELENGTH", "ZOR_BETA"}}});
}

std::vector<demo::CatalogueFile> many_components(int n) {
  // The empty component is cleared below; for n = 3 the names run from zor_c100000 to zor_c100002.
  demo::CatalogueFile f = catalogue_entry("many_thr.txt", "");
  f.comment = "throughput";
  f.components.clear();
  for (int i = 0; i < n; ++i) f.components.push_back("zor_c" + std::to_string(100000 + i));
  return {f};
}

// This must run after the Installation is built, since its constructor wipes the root.
void write_many_table() {
  standin::write_text_file(orvo_root() + "tables/thru/many_thr.txt",
                           "#c WAVELENGTH d\n#c THROUGHPUT d\n1000 0.5\n2000 0.7\n");
}

// Overwrites up to 30 bytes after each "Created on " with '#', clipped at the end of the file; the
// search then resumes one byte past the mark.
std::map<std::string, std::string> timeless(std::map<std::string, std::string> files) {
  const std::string mark = "Created on ";
  for (auto& [name, bytes] : files)
    for (std::size_t at = bytes.find(mark); at != std::string::npos; at = bytes.find(mark, at + 1))
      std::fill_n(bytes.begin() + static_cast<long>(at + mark.size()),
                  std::min<std::size_t>(30, bytes.size() - at - mark.size()), '#');
  return files;
}

void put_back(const std::string& dir, const std::map<std::string, std::string>& files) {
  namespace fs = std::filesystem;
  // Removing first drops files that are not in `files`.
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& [name, bytes] : files) standin::write_text_file(dir + "/" + name, bytes);
}

FitsTable read_fits(const std::string& path) {
  FitsTable t;
  fitsfile* f = nullptr;
  int status = 0;
  // CFITSIO calls do nothing once status is nonzero, so errors after the open are checked only
  // once, after the close.
  if (fits_open_file(&f, path.c_str(), READONLY, &status)) throw std::runtime_error("cannot open " + path);
  fits_get_num_hdus(f, &t.hdus, &status);
  int nkeys = 0;
  fits_get_hdrspace(f, &nkeys, nullptr, &status);
  for (int i = 1; i <= nkeys; ++i) {
    char name[FLEN_KEYWORD], value[FLEN_VALUE], comment[FLEN_COMMENT];
    fits_read_keyn(f, i, name, value, comment, &status);
    t.primary_keys.push_back(name);
    std::string v = value;
    // Quoted string values lose their quotes and trailing blanks: 'ab   ' becomes ab.
    if (v.size() >= 2 && v.front() == '\'') {
      v = v.substr(1, v.rfind('\'') - 1);
      while (!v.empty() && v.back() == ' ') v.pop_back();
    }
    // HISTORY text is in the comment field; with several HISTORY cards, only the last is kept in
    // `values`.
    if (std::string(name) == "HISTORY") v = comment;
    t.values[name] = v;
  }
  // HDU 2 is the first extension, which is read as the table.
  fits_movabs_hdu(f, 2, nullptr, &status);
  int ncols = 0;
  long nrows = 0;
  fits_get_num_cols(f, &ncols, &status);
  fits_get_num_rows(f, &nrows, &status);
  for (int c = 1; c <= ncols; ++c) {
    char key[FLEN_KEYWORD], name[FLEN_VALUE];
    std::snprintf(key, sizeof key, "TTYPE%d", c);
    fits_read_key(f, TSTRING, key, name, nullptr, &status);
    t.columns.push_back(name);
    int typecode = 0;
    long repeat = 0, width = 0;
    fits_get_coltype(f, c, &typecode, &repeat, &width, &status);
    // For a string column, repeat is its width in characters; the cell buffer adds one byte for
    // the NUL.
    t.widths.push_back(static_cast<int>(repeat));
  }
  for (long r = 1; r <= nrows; ++r) {
    std::vector<std::string> row;
    for (int c = 1; c <= ncols; ++c) {
      std::vector<char> buf(static_cast<std::size_t>(t.widths[static_cast<std::size_t>(c - 1)]) + 1);
      char* p = buf.data();
      int anynul = 0;
      fits_read_col(f, TSTRING, c, r, 1, 1, nullptr, &p, &anynul, &status);
      std::string cell = p;
      while (!cell.empty() && cell.back() == ' ') cell.pop_back();  // CFITSIO reads "" as " "
      row.push_back(cell);
    }
    t.rows.push_back(row);
  }
  fits_close_file(f, &status);
  if (status) {
    char msg[FLEN_STATUS];
    fits_get_errstatus(status, msg);
    throw std::runtime_error(path + ": " + msg);
  }
  return t;
}

}  // namespace e2e

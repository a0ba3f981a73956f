// The fuzz targets' failure report, scratch directory and file helpers.
#include "fuzz/fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "testbed/scratch/scratch_dir.h"

namespace fuzz {

namespace {

std::string& scratch_name() {
  // A function-local static, so the name exists whenever it is first used; it stays empty until
  // the directory is made.
  static std::string name;
  return name;
}

void remove_scratch() {
  std::error_code ec;
  // Errors are ignored, since this runs from atexit.
  if (!scratch_name().empty()) std::filesystem::remove_all(scratch_name(), ec);
}

std::string temp_root() {
  std::error_code ec;
  // Uses /dev/shm when it is a writable directory; otherwise a non-empty TMPDIR; otherwise /tmp.
  if (std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0)
    return "/dev/shm";
  const char* t = std::getenv("TMPDIR");
  return t != nullptr && t[0] != '\0' ? t : "/tmp";
}

}  // namespace

void fail(const char* file, int line, const char* condition, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n  %s\n", file, line, condition,
               detail.c_str());
  // abort does not flush stdio, so the report is flushed first to make sure it reaches stderr.
  std::fflush(stderr);
  std::abort();
}

const std::string& scratch_dir() {
  std::string& name = scratch_name();
  // The directory is made once, on first use. Cleanup is registered only after the directory was
  // made, since fail aborts on error.
  if (name.empty()) {
    try {
      name = quorel_testing::make_scratch_dir("quorelfuzz", temp_root());
    } catch (const std::runtime_error& e) {
      fail(__FILE__, __LINE__, "make_scratch_dir", e.what());
    }
    std::atexit(remove_scratch);
  }
  return name;
}

std::string scratch_path(std::string_view name) {
  return scratch_dir() + "/" + std::string(name);
}

bool write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // With size zero nothing is written and `data` is not read. The fclose result is checked too, so
  // an error while flushing buffered bytes also returns false.
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

bool write_file(const std::string& path, std::string_view text) {
  return write_file(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file yields an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void trace(const std::string& line) {
  // The environment is read once, at the first call.
  static const bool on = std::getenv("QUOREL_FUZZ_VERBOSE") != nullptr;
  if (on) std::fprintf(stderr, "%s\n", line.c_str());
}

void clear_scratch() {
  std::error_code ec;
  // Empties the directory but keeps it; errors are ignored.
  for (const auto& e : std::filesystem::directory_iterator(scratch_dir(), ec))
    std::filesystem::remove_all(e.path(), ec);
}

void split_input(const std::uint8_t* data, std::size_t size, std::string_view sep,
                 std::string* head, std::string* tail) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  // Splits at the first occurrence of `sep`; for "ab--cd" with "--", head is "ab" and tail is
  // "cd". Without `sep`, head is empty and tail is the whole input.
  std::size_t at = all.find(sep);
  if (at == std::string_view::npos) {
    head->clear();
    tail->assign(all);
    return;
  }
  head->assign(all.substr(0, at));
  tail->assign(all.substr(at + sep.size()));
}

}  // namespace fuzz

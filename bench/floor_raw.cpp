// The least work with plain system calls that touches the files the tool's
// whole run touches, for bench_run's RunVsFloors:
//
//   floor_raw ROWS BYTES OUTPUT
//
// For each row of ROWS (floor_rows.h) its throughput file is opened, read
// with one read and closed; then OUTPUT is made with one write of the
// bytes of the file BYTES (the tool's output) and synced.  Exit status 0,
// or 1 with what failed on the standard error stream.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "floor_rows.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: floor_raw ROWS BYTES OUTPUT\n");
    return 2;
  }
  floor_rows::Rows rows;
  std::string bytes;
  if (!floor_rows::read(argv[1], rows) || !floor_rows::slurp(argv[2], bytes)) {
    std::fprintf(stderr, "floor_raw: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  static char buf[1 << 16];
  long long total = 0;
  for (const std::string& path : rows.files) {
    const int fd = ::openat(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd < 0 ? -1 : ::read(fd, buf, sizeof buf);
    if (n <= 0) {
      std::perror(path.c_str());
      return 1;
    }
    total += n;
    ::close(fd);
  }
  const int out = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || ::write(out, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(out) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  ::close(out);
  return total > 0 ? 0 : 1;
}

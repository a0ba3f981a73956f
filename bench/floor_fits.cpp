// The least work through CFITSIO that does what the tool's whole run does
// with its files, for bench_run's RunVsFloors:
//
//   floor_fits ROWS OUTPUT
//
// ROWS (see floor_rows.h) gives the output table's columns and, for each
// of its rows, the throughput file the tool reads for it and the row's four
// cells.  For each row the throughput file is opened with fits_open_table,
// its column count and TTYPEn names read, and closed; then the output
// table is made with one call per column, closed and synced.  Exit status
// 0, or 1 with what failed on the standard error stream.
#include <fcntl.h>
#include <fitsio.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "floor_rows.h"

namespace {

int failed(const std::string& what, int status) {
  char text[FLEN_STATUS] = {};
  fits_get_errstatus(status, text);
  std::fprintf(stderr, "floor_fits: %s: %s\n", what.c_str(), text);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor_fits ROWS OUTPUT\n");
    return 2;
  }
  floor_rows::Rows rows;
  if (!floor_rows::read(argv[1], rows)) {
    std::fprintf(stderr, "floor_fits: cannot read %s\n", argv[1]);
    return 1;
  }
  std::size_t names = 0;  // what was read is used
  char buf[999][FLEN_VALUE];
  char* ttype[999];
  for (int i = 0; i < 999; ++i) ttype[i] = buf[i];
  for (const std::string& path : rows.files) {
    fitsfile* f = nullptr;
    int status = 0, ncols = 0, found = 0;
    fits_open_table(&f, path.c_str(), READONLY, &status);
    fits_read_key(f, TINT, "TFIELDS", &ncols, nullptr, &status);
    if (status == 0 && (ncols < 0 || ncols > 999)) status = BAD_TFIELDS;
    fits_read_keys_str(f, "TTYPE", 1, ncols, ttype, &found, &status);
    for (int c = 0; c < found; ++c) names += std::char_traits<char>::length(ttype[c]);
    int closed = 0;
    fits_close_file(f, &closed);
    if (status != 0 || closed != 0) return failed(path, status != 0 ? status : closed);
  }

  std::remove(argv[2]);
  fitsfile* out = nullptr;
  int status = 0;
  const int ncols = static_cast<int>(rows.names.size());
  std::vector<char*> tname, tform;
  for (int c = 0; c < ncols; ++c) {
    tname.push_back(rows.names[c].data());
    tform.push_back(rows.forms[c].data());
  }
  const long long n = static_cast<long long>(rows.files.size());
  fits_create_file(&out, argv[2], &status);
  fits_create_tbl(out, BINARY_TBL, n, ncols, tname.data(), tform.data(), nullptr, nullptr, &status);
  for (int c = 0; c < ncols && status == 0; ++c) {
    std::vector<char*> cells;
    for (std::string& s : rows.cells[c]) cells.push_back(s.data());
    fits_write_col_str(out, c + 1, 1, 1, n, cells.data(), &status);
  }
  int closed = 0;
  fits_close_file(out, &closed);
  if (status != 0 || closed != 0) return failed(argv[2], status != 0 ? status : closed);
  const int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    std::perror("floor_fits: sync");
    return 1;
  }
  ::close(fd);
  return names > 0 ? 0 : 1;
}

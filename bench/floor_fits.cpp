// The least work through CFITSIO that does what the tool's whole run does
// with its files, for bench_run's RunVsFloors:
//
//   floor_fits ROWS OUTPUT
//
// ROWS (see floor_rows.h) gives the output table's columns and, for each
// of its rows, the throughput file the tool reads for it and the row's four
// cells.  For each row the throughput file is opened with fits_open_table,
// its column count and TTYPEn names read, and closed, and its throughput
// column chosen among the names as the tool chooses it (the tool's own
// code: the candidates of the names in lower case, the one most like the
// component's name), which must give the row's FILENAME cell; then the
// output table is made with one call per column, closed and synced.  Exit
// status 0, or 1 with what failed on the standard error stream.
#include <fcntl.h>
#include <fitsio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "comptab.h"
#include "floor_rows.h"
#include "loadfile/strfn.h"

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
  const auto column_of = [&](const char* name) {
    const auto at = std::find(rows.names.begin(), rows.names.end(), name);
    return at == rows.names.end() ? -1 : static_cast<int>(at - rows.names.begin());
  };
  const int compname = column_of("COMPNAME"), filename = column_of("FILENAME");
  if (compname < 0 || filename < 0) {
    std::fprintf(stderr, "floor_fits: no COMPNAME or FILENAME column in %s\n", argv[1]);
    return 1;
  }
  char buf[999][FLEN_VALUE];
  char* ttype[999];
  for (int i = 0; i < 999; ++i) ttype[i] = buf[i];
  for (std::size_t r = 0; r < rows.files.size(); ++r) {
    const std::string& path = rows.files[r];
    fitsfile* f = nullptr;
    int status = 0, ncols = 0, found = 0;
    fits_open_table(&f, path.c_str(), READONLY, &status);
    fits_read_key(f, TINT, "TFIELDS", &ncols, nullptr, &status);
    if (status == 0 && (ncols < 0 || ncols > 999)) status = BAD_TFIELDS;
    fits_read_keys_str(f, "TTYPE", 1, ncols, ttype, &found, &status);
    int closed = 0;
    fits_close_file(f, &closed);
    if (status != 0 || closed != 0) return failed(path, status != 0 ? status : closed);
    // The throughput column, as the tool chooses it; its FILENAME cell
    // names the file by its logical directory, as the row's does.
    text list;
    init_text(&list, 5, 100);
    for (int c = 0; c < found; ++c) {
      strlcase(ttype[c]);
      add_thru_candidate(&list, ttype[c]);
    }
    char column[THRU_MAXCOL + 1];
    const std::string& cell = rows.cells[static_cast<std::size_t>(filename)][r];
    const std::string logical = cell.substr(0, cell.find('['));
    choose_thrucol(&list, rows.cells[static_cast<std::size_t>(compname)][r].c_str(), logical.c_str(),
                   column, THRU_MAXCOL);
    free_text(&list);
    std::string chosen(logical.size() + THRU_MAXCOL + 3, '\0');
    thru_cell(logical.c_str(), column, chosen.data(), static_cast<int>(chosen.size()) - 1);
    // (The tool's cell keeps the first characters of a longer one.)
    const std::string want = chosen.c_str();
    if (cell.empty() || want.compare(0, cell.size(), cell) != 0) {
      std::fprintf(stderr, "floor_fits: %s: %s chosen, the tool's %s\n", path.c_str(), want.c_str(),
                   cell.c_str());
      return 1;
    }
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
  return 0;
}

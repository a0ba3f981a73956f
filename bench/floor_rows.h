// The rows file of bench_run's floor programs: what the tool's whole run
// reads and writes, without the database.  Lines separated by '\n', fields
// by '\t':
//   the output table's column names
//   their CFITSIO formats (e.g. "26A")
//   for each output row: the throughput file the tool reads for it, then
//   the row's cells, one per column
// The file is read with one read.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace floor_rows {

struct Rows {
  std::vector<std::string> names, forms;
  std::vector<std::string> files;               // by row
  std::vector<std::vector<std::string>> cells;  // by column, then row
};

inline std::vector<std::string> fields(std::string_view line) {
  std::vector<std::string> out;
  for (;;) {
    const std::size_t tab = line.find('\t');
    out.emplace_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return out;
    line.remove_prefix(tab + 1);
  }
}

// The whole file at `path`; false when it cannot be read.
inline bool slurp(const char* path, std::string& bytes) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    ok = ::read(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  ::close(fd);
  return ok;
}

inline bool read(const char* path, Rows& rows) {
  std::string bytes;
  if (!slurp(path, bytes)) return false;
  std::string_view rest(bytes);
  int line = 0;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::vector<std::string> f = fields(rest.substr(0, nl));
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    if (line == 0) {
      rows.names = std::move(f);
      rows.cells.resize(rows.names.size());
    } else if (line == 1) {
      rows.forms = std::move(f);
    } else {
      if (f.size() != rows.names.size() + 1) return false;
      rows.files.push_back(std::move(f[0]));
      for (std::size_t c = 0; c < rows.names.size(); ++c) rows.cells[c].push_back(std::move(f[c + 1]));
    }
    ++line;
  }
  return line >= 2 && rows.forms.size() == rows.names.size();
}

}  // namespace floor_rows

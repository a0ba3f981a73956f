// Listing a throughput file's candidate columns through the table library,
// and rewriting the FILENAME cells.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "comptab.h"
#include "halvo/c_tables.h"
#include "loadfile/alist.h"
#include "loadfile/strfn.h"
#include "orvolib/catalog.h"
#include "orvolib/orvo_error.h"

namespace {

// Why the table library could not open the file at `path`: the system's
// reason when the system cannot open it either, else the library's own
// message (a file that is no table).
std::string open_failure(const char* path) {
  const std::string library = c_voserrmsg();
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat st;
  const bool directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  return directory ? std::strerror(EISDIR) : library;
}

}  // namespace

void getthrulist(const char* path, text* list) {
  const std::string xpath = xlate_fname(path);
  TablePtr tp = c_tbtopn(xpath.c_str(), TBL_READ_ONLY, nullptr);
  if (c_voserr() != 0) {
    const std::string reason = xpath + ": " + open_failure(xpath.c_str());
    orvo_error_why(ORVO_OPENFILE, reason.c_str(), "%s", path);
  }
  orvo_debug("getthrulist: opened %s", path);
  for (int n = 1;; ++n) {
    ColumnPtr cp = c_tbcnum(tp, n);
    if (c_voserr() != 0 || cp == nullptr) break;
    char name[THRU_MAXCOL + 1] = {};
    c_tbcigt(cp, TBL_COL_NAME, name, THRU_MAXCOL);
    if (c_voserr() != 0) break;
    strlcase(name);
    add_thru_candidate(list, name);
  }
  c_tbtclo(tp);
}

void getthrucol(const char* path, const char* component, char* column, int maxch) {
  text list;
  init_text(&list, 5, 100);
  getthrulist(path, &list);
  choose_thrucol(&list, component, path, column, maxch);
  free_text(&list);
}

void update_comp(table* t) {
  alist* catalogue = read_alist(thrucat_path().c_str());
  for (int r = 0; r < t->rows; ++r) {
    // Copies: storing a cell may move the table's strings.
    std::string file = get_tab_cell(t, "FILENAME", r);
    std::string component = get_tab_cell(t, "COMPNAME", r);
    const char* directory = patmatch_alist(catalogue, file.c_str());
    if (directory == nullptr) orvo_error(ORVO_NOTHRUMATCH, "%s", file.c_str());
    // The path is taken whole, however long: cut, it would name another
    // file (the writer keeps the cell's first characters only).
    const std::string path = std::string(directory) + file;
    char column[THRU_MAXCOL + 1];
    getthrucol(path.c_str(), component.c_str(), column, THRU_MAXCOL);
    const int cell_max = static_cast<int>(path.size()) + THRU_MAXCOL + 2;
    std::string cell(static_cast<std::size_t>(cell_max) + 1, '\0');
    thru_cell(path.c_str(), column, cell.data(), cell_max);
    put_tab_cell(t, "FILENAME", r, cell.c_str());
  }
  free_alist(catalogue);
}

void warn_cut_filenames(table* t, int width) {
  for (int r = 0; r < t->rows; ++r) {
    const std::string file = get_tab_cell(t, "FILENAME", r);
    if (static_cast<int>(file.size()) <= width) continue;
    const std::string component = get_tab_cell(t, "COMPNAME", r);
    orvo_warn(ORVO_TOOLONG, "FILENAME of %s, cut to %d characters: %s", component.c_str(), width, file.c_str());
  }
}

// CFITSIO interface layer (see fits_io.h): the unit numbers, the open of a
// file by its name, where a column lies in a row, row insertion, logical
// column reads and the keywords of the float and double forms.
#include <algorithm>
#include <string>
#include <vector>

#include "fits_io.h"
#include "fits_io_hdus.h"

namespace tbfio {

int fsgiou(int& unit, int& status) {
  unit = 0;
  return status;
}

int fsfiou(int /*unit*/, int& status) { return status; }

int fsopen(Handle& f, std::string_view name, int iomode, int& status) {
  std::string n = strpak(name, kMaxFileName);
  return ffopen(&f, n.c_str(), iomode, &status);
}

int fsgcbo(Handle f, int colnum, long long& offset, long long& rowbytes, int& status) {
  int typecode = 0;
  long repeat = 0, width = 0;
  // Moves to the HDU and checks the column.
  if (ffgtcl(f, colnum, &typecode, &repeat, &width, &status) != 0) return status;
  offset = f->Fptr->tableptr[colnum - 1].tbcol;
  rowbytes = f->Fptr->rowlength;
  return status;
}

int fsirow(Handle f, long long after, long long nrows, int& status) {
  touch(f);
  return ffirow(f, after, nrows, &status);
}

int fsgcl(Handle f, int col, long long row, long long first, long long n, int* values,
          int& status) {
  std::vector<char> b(static_cast<std::size_t>(std::max(n, 1LL)), 0);
  int anynul = 0;
  ffgcvl(f, col, row, first, n, 0, b.data(), &anynul, &status);
  for (long long i = 0; i < n; ++i) values[i] = static_cast<signed char>(b[static_cast<std::size_t>(i)]);
  return status;
}

int fsgkyd(Handle f, std::string_view key, double& value, std::string& comment, int& status) {
  std::string k = strpak(key, kMaxKeyword);
  char m[FLEN_COMMENT + 1] = {0};
  double v = 0;
  ffgkyd(f, k.c_str(), &v, m, &status);
  if (status == 0) {
    value = v;
    comment = strupk(m, kMaxComment);
  }
  return status;
}

// The float and double keyword writers: keyword and comment packed, the
// number and its decimals passed by value.
#define TBFIO_NUMBER_KEY(name, ffname, type)                                               \
  int name(Handle f, std::string_view key, type v, int decim, std::string_view c,          \
           int& status) {                                                                  \
    touch(f);                                                                              \
    std::string k = strpak(key, kMaxKeyword), cc = strpak(c, kMaxComment);                 \
    return ffname(f, k.c_str(), v, decim, cc.c_str(), &status);                            \
  }

TBFIO_NUMBER_KEY(fspkye, ffpkye, float)
TBFIO_NUMBER_KEY(fspkyd, ffpkyd, double)
TBFIO_NUMBER_KEY(fsmkye, ffmkye, float)
TBFIO_NUMBER_KEY(fsmkyd, ffmkyd, double)
TBFIO_NUMBER_KEY(fsukyd, ffukyd, double)
#undef TBFIO_NUMBER_KEY

}  // namespace tbfio

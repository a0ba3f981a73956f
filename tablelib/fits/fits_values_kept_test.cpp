// Values of FITS files from elsewhere that a change, a read or a copy
// must keep or refuse by name: the null an append adds to a column, 64-bit
// columns with an offset or a scale, long strings replaced and read, and
// cards without a value indicator.  Files are made by CFITSIO directly
// (or as raw cards); results are judged by CFITSIO, fitsverify and
// astropy.
#include <fitsio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "halvo/c_tables.h"
#include "tablelib/fits/testing/fits_testutil.h"
#include "testbed/scratch/scratch_dir.h"

using namespace fitstest;

namespace {

class FitsValuesKept : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }
  std::string path(const std::string& name) const { return dir_.path(name); }
  quorel_testing::ScratchDir dir_{"tbvalueskept"};
};

// Writes a FITS file through CFITSIO alone: an empty primary array and
// one table of the columns, which `fill` then writes to.
int make_table_file(const std::string& file, int type, const std::vector<CfitsioColumn>& cols,
                    const std::function<void(fitsfile*, int&)>& fill) {
  std::remove(file.c_str());
  fitsfile* f = nullptr;
  int status = 0;
  ffinit(&f, file.c_str(), &status);
  ffcrim(f, SHORT_IMG, 0, nullptr, &status);
  add_table(f, type, cols, "T", status);
  fill(f, status);
  if (f != nullptr) ffclos(f, &status);
  return status;
}

// Each cell of column `col` of extension 1 as CFITSIO reads it: its
// integer, or "null".
std::vector<std::string> cfitsio_cells(const std::string& file, int col) {
  std::vector<std::string> out;
  const int status = read_hdu(file, 1, [&](fitsfile* f, int& s) {
    long rows = 0;
    ffgnrw(f, &rows, &s);
    for (long r = 1; r <= rows && s == 0; ++r) {
      LONGLONG v = 0;
      char null = 0;
      int any = 0;
      ffgcfjj(f, col, r, 1, 1, &v, &null, &any, &s);
      out.push_back(null ? "null" : std::to_string(v));
    }
  });
  if (status != 0) out.push_back("status " + std::to_string(status));
  return out;
}

}  // namespace

// An append that needs a null in a column without TNULL takes a value the
// column does not hold: 255 in a B column, -32767 in an I column and
// -2147483647 in a J column stay values (for CFITSIO and astropy), the
// new row's cells are null, and deleting that row leaves no TNULL that
// any value is.  A byte column that holds every byte has no such value:
// the append is refused naming the column, and the file is left as it was.
TEST_F(FitsValuesKept, AnAppendsNullIsNoValueTheColumnHolds) {
  const std::string file = path("append.fits");
  ASSERT_EQ(make_table_file(file, BINARY_TBL, {{"B", "1B"}, {"I", "1I"}, {"J", "1J"}, {"S", "8A"}},
                            [](fitsfile* f, int& status) {
                              unsigned char b[2] = {255, 7};
                              short i[2] = {-32767, 8};
                              int j[2] = {-2147483647, 9};
                              ffpclb(f, 1, 1, 1, 2, b, &status);
                              ffpcli(f, 2, 1, 1, 2, i, &status);
                              ffpclk(f, 3, 1, 1, 2, j, &status);
                            }),
            0);
  TablePtr tp = c_tbtopn((file + "[1]").c_str(), TBL_READ_WRITE, nullptr);
  c_tbeptt(tp, c_tbcnum(tp, 4), 3, "zor");
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(cfitsio_cells(file, 1), (std::vector<std::string>{"255", "7", "null"}));
  EXPECT_EQ(cfitsio_cells(file, 2), (std::vector<std::string>{"-32767", "8", "null"}));
  EXPECT_EQ(cfitsio_cells(file, 3), (std::vector<std::string>{"-2147483647", "9", "null"}));
  // The far end of each type that the column does not hold.
  EXPECT_EQ(key_of(file, 1, "TNULL1"), "254");
  EXPECT_EQ(key_of(file, 1, "TNULL2"), "-32768");
  EXPECT_EQ(key_of(file, 1, "TNULL3"), "-2147483648");
  const std::string report = verify(file);
  EXPECT_TRUE(clean(report)) << report;
  // Deleting the row the nulls came with: every value is a value still.
  tp = c_tbtopn((file + "[1]").c_str(), TBL_READ_WRITE, nullptr);
  c_tbrdel(tp, 3, 3);
  c_tbtclo(tp);
  ASSERT_EQ(last_error(), "");
  EXPECT_EQ(cfitsio_cells(file, 1), (std::vector<std::string>{"255", "7"}));
  EXPECT_EQ(cfitsio_cells(file, 2), (std::vector<std::string>{"-32767", "8"}));
  EXPECT_EQ(cfitsio_cells(file, 3), (std::vector<std::string>{"-2147483647", "9"}));
  // A put of the new null is refused, as that of any foreign TNULL is.
  tp = c_tbtopn((file + "[1]").c_str(), TBL_READ_WRITE, nullptr);
  const std::string tnull = key_of(file, 1, "TNULL1");
  ASSERT_NE(tnull, "");
  c_tbepti(tp, c_tbcnum(tp, 1), 2, std::stoi(tnull));
  EXPECT_TRUE(names_all(last_error(), {"TNULL", "`B'"})) << last_error();
  c_tbtclo(tp);

  // A byte column of every byte: no value is free.
  const std::string full = path("full.fits");
  ASSERT_EQ(make_table_file(full, BINARY_TBL, {{"B", "1B"}, {"S", "8A"}},
                            [](fitsfile* f, int& status) {
                              unsigned char b[256];
                              for (int k = 0; k < 256; ++k) b[k] = static_cast<unsigned char>(k);
                              ffpclb(f, 1, 1, 1, 256, b, &status);
                            }),
            0);
  const std::string before = slurp(full);
  tp = c_tbtopn((full + "[1]").c_str(), TBL_READ_WRITE, nullptr);
  c_tbeptt(tp, c_tbcnum(tp, 2), 257, "zor");
  EXPECT_TRUE(names_all(last_error(), {"`B'", full, "every value"})) << last_error();
  c_tbtclo(tp);
  EXPECT_TRUE(slurp(full) == before) << "the file changed";


  if (!have_astropy()) GTEST_SKIP() << kNoAstropy;
  const std::string read =
      "h = fits.open(path)\n"
      "for c in h[1].columns:\n"
      "    if c.format[-1] in 'BIJ':\n"
      "        held = [int(v) for v in h[1].data[c.name]]\n"
      "        print(c.name, held, c.null in held)\n";
  EXPECT_EQ(astropy(read, file), "B [255, 7] False\nI [-32767, 8] False\nJ [-2147483647, 9] False\n");
}

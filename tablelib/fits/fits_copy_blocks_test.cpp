// Copies (c_tbtcpy) go by blocks of rows, a FITS table into a FITS table
// as its rows' bytes where no value changes: they must give what the copy
// cell by cell gave (tbrcsc of each row into a new copy, as the copy went
// before), byte for byte, and refuse what it refused with its message,
// leaving no output.  The tables are made by CFITSIO, with every kind of
// column and the values at their edges (NaNs of any bits, infinities,
// -0.0, TNULLs, the library's undefined values, NULs in strings, bytes of
// logicals other than T and F), over several blocks of rows; the copies
// are read by CFITSIO, fitsverify and astropy (with its checksum check).
#include <fitsio.h>
#include <fitsio2.h>  // NULL_UNDEFINED: a column without TNULL
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/vos/testing/fault.h"
#include "tablelib/core/tables.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tbstorage.h"
#include "tablelib/fits/testing/fits_testutil.h"
#include "vos/error.h"

using namespace fitstest;
using tbl::Column;
using tbl::Table;

namespace {

class FitsCopyBlocks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }
};

// A column of a random table: its form and keywords, and how its cells are
// drawn.
struct Kind {
  const char* tform;
  const char* keys;  // "TNULL=-5 TSCAL=2 TZERO=3 TDIM=(8,3)", blank-separated
};

// Every kind of column the back end keeps (B copies as I; 1U, 1V, 1W are
// CFITSIO's unsigned forms).
const Kind kKinds[] = {
    {"1D", ""},           {"1E", ""},           {"3D", ""},           {"4E", ""},
    {"1J", "TNULL=-99"},  {"1J", ""},           {"1J", "TNULL=-2147483647"}, {"2J", "TNULL=7"},
    {"1I", "TNULL=-99"},  {"1I", ""},           {"1I", "TNULL=-32767"},
    {"1B", "TNULL=255"},  {"1B", ""},           {"1K", "TNULL=-9223372036854775807"},
    {"1K", ""},           {"1U", ""},           {"1V", ""},           {"1W", ""},
    {"1I", "TSCAL=0.5 TZERO=3"},                {"1J", "TSCAL=2 TZERO=-7 TNULL=0"},
    {"1E", "TSCAL=2"},    {"1L", ""},           {"3L", ""},           {"9X", ""},
    {"16A", ""},          {"24A", "TDIM=(8,3)"}, {"1A", ""},          {"0D", ""},
};

// Writes `value` as the keyword `key` of the current HDU: an integer, a
// real, or (in parentheses) a text.
void put_key(fitsfile* f, const std::string& key, const std::string& value, int& status) {
  if (value.front() == '(') ffpkys(f, key.c_str(), value.c_str(), "", &status);
  else if (value.find('.') != std::string::npos) ffpkyd(f, key.c_str(), std::stod(value), -15, "", &status);
  else ffpkyj(f, key.c_str(), std::stoll(value), "", &status);
}

// Random bytes of a row's cells, with the values at the edges of each
// kind drawn often.
void fill_row(Draws& d, unsigned char* row, long len) {
  for (long i = 0; i < len; ++i) row[i] = static_cast<unsigned char>(d.below(256));
}

// A value of an 8-, 4- or 2-byte big-endian element at p drawn among the
// edges: NaNs, infinities, -0.0, the library's undefined values.
void edge(Draws& d, unsigned char* p, int bytes, bool floating) {
  std::uint64_t v = 0;
  if (floating && bytes == 8) {
    const std::uint64_t edges[] = {0x7FF8000000000000ULL, 0xFFF8000000000001ULL, ~0ULL,
                                   0x7FF0000000000000ULL, 0x8000000000000000ULL, 1,
                                   0x7FEC7B1F3CAC7433ULL /* 1.6e308 */, 0x47DE17B840000000ULL /* 1.6e38 */};
    v = edges[d.below(8)];
  } else if (floating) {
    const std::uint64_t edges[] = {0x7FC00000, 0xFFC00001, 0xFFFFFFFF, 0x7F800000, 0x80000000, 1, 0x7EF0BDC2 /* 1.6e38 */};
    v = edges[d.below(7)];
  } else if (bytes == 8) {
    const std::uint64_t edges[] = {0x8000000000000001ULL, 0x0020000000000001ULL, 0x0040000000000000ULL,
                                   0xFFE0000000000000ULL, 0x8000000000000000ULL, 0x7FFFFFFFFFFFFFFFULL};
    v = edges[d.below(6)];
  } else if (bytes == 4) {
    const std::uint64_t edges[] = {0x80000001, 0xFFFFFF9D /* -99 */, 7, 0, 0x80000000};
    v = edges[d.below(5)];
  } else {
    const std::uint64_t edges[] = {0x8001, 0xFF9D, 0x8000, 0x7FFF, 0};
    v = edges[d.below(5)];
  }
  for (int b = 0; b < bytes; ++b) p[b] = static_cast<unsigned char>(v >> (8 * (bytes - 1 - b)));
}

// A FITS file of one binary table made by CFITSIO: `cols` of kKinds (by
// index), `rows` rows of drawn bytes, edges in about one cell in `edges`,
// strings of printable characters (a NUL in some where `nuls`), logicals
// T, F or 0 (another byte in some where `odd_logicals`); a long string
// keyword, and CHECKSUM and DATASUM where `sums`.  The cells CFITSIO would
// refuse as no values (the library's undefined values) are left to those
// draws that `undefined` allows.
struct Table_ {
  std::vector<int> cols;
  long rows = 0;
  int edges = 50;
  bool nuls = false, odd_logicals = false, undefined = false, sums = true;
  bool long_string = true;
};

int make_random(const std::string& path, const Table_& t, std::uint64_t seed) {
  std::remove(path.c_str());
  Draws d(seed);
  int status = 0;
  fitsfile* f = nullptr;
  ffinit(&f, path.c_str(), &status);
  std::vector<std::string> names, forms;
  for (std::size_t c = 0; c < t.cols.size(); ++c) {
    names.push_back("zor_c" + std::to_string(c + 1));
    forms.push_back(kKinds[t.cols[c]].tform);
  }
  std::vector<char*> tt, tf;
  for (std::size_t c = 0; c < names.size(); ++c) {
    tt.push_back(names[c].data());
    tf.push_back(forms[c].data());
  }
  ffcrtb(f, BINARY_TBL, 0, static_cast<int>(tt.size()), tt.data(), tf.data(), nullptr, "ZOR_SRC", &status);
  for (std::size_t c = 0; c < t.cols.size(); ++c) {
    std::string keys = kKinds[t.cols[c]].keys;
    for (std::size_t at = 0; at < keys.size();) {
      std::size_t end = keys.find(' ', at);
      if (end == std::string::npos) end = keys.size();
      const std::string kv = keys.substr(at, end - at);
      const std::size_t eq = kv.find('=');
      put_key(f, kv.substr(0, eq) + std::to_string(c + 1), kv.substr(eq + 1), status);
      at = end + 1;
    }
  }
  if (t.long_string) ffplsw(f, &status);
  if (t.long_string)
    ffpkls(f, "ZORLONG", "a zor_ text longer than one card holds, which goes on in CONTINUE cards "
                       "to its end here", "", &status);
  ffrdef(f, &status);
  long len = 0;
  ffgkyj(f, "NAXIS1", &len, nullptr, &status);
  std::vector<unsigned char> row(static_cast<std::size_t>(std::max(len, 1L)));
  for (long r = 1; r <= t.rows && status == 0; ++r) {
    fill_row(d, row.data(), len);
    for (std::size_t c = 0; c < t.cols.size(); ++c) {
      int code = 0;
      long repeat = 0, width = 0;
      ffgtcl(f, static_cast<int>(c + 1), &code, &repeat, &width, &status);
      const tcolumn& col = f->Fptr->tableptr[c];
      unsigned char* p = row.data() + col.tbcol;
      const long n = code == TBIT ? 0 : code == TSTRING ? repeat : repeat;
      for (long j = 0; j < n; ++j) {
        if (code == TSTRING) {
          p[j] = static_cast<unsigned char>(' ' + d.below(95));
          if (t.nuls && d.chance(1)) p[j] = 0;
        } else if (code == TLOGICAL) {
          const unsigned char l[] = {'T', 'F', 0};
          p[j] = t.odd_logicals && d.chance(1) ? 'X' : l[d.below(3)];
        } else if (code != TBYTE && d.below(t.edges) == 0) {
          const int bytes = code == TDOUBLE || code == TLONGLONG ? 8 : code == TSHORT ? 2 : 4;
          edge(d, p + j * bytes, bytes, code == TDOUBLE || code == TFLOAT);
        }
      }
      if (code == TBIT && repeat % 8 != 0)  // bits past the last are clear
        p[(repeat - 1) / 8] &= static_cast<unsigned char>(0xFF << (8 - repeat % 8));
      if (t.undefined) continue;
      // No cell holds the library's undefined value as a value: such a
      // cell is refused by every copy (tested below on its own).
      const long long tnull = col.tnull;
      for (long j = 0; j < n && (code == TSHORT || code == TLONG); ++j) {
        const int bytes = code == TSHORT ? 2 : 4;
        unsigned char* e = p + j * bytes;
        long long v = bytes == 2 ? static_cast<std::int16_t>(e[0] << 8 | e[1])
                                 : static_cast<std::int32_t>(std::uint32_t(e[0]) << 24 | e[1] << 16 | e[2] << 8 | e[3]);
        const bool scaled = col.tscale != 1.0 || col.tzero != 0.0;
        if (!scaled && v == (bytes == 2 ? -32767 : -2147483647) && v != tnull) e[bytes - 1] ^= 2;
      }
      for (long j = 0; j < n && code == TDOUBLE; ++j) {
        double v;
        std::uint64_t bits = 0;
        for (int b = 0; b < 8; ++b) bits = bits << 8 | p[8 * j + b];
        std::memcpy(&v, &bits, 8);
        if (v == 1.6e308 || v == double(1.6e38f)) p[8 * j + 7] ^= 1;
      }
      for (long j = 0; j < n && code == TFLOAT; ++j)
        if (p[4 * j] == 0x7E && p[4 * j + 1] == 0xF0 && p[4 * j + 2] == 0xBD && p[4 * j + 3] == 0xC2) p[4 * j + 3] = 0;
      for (long j = 0; j < n && code == TLONGLONG; ++j) {
        // Integers a double holds (the others are refused, tested below),
        // and the column's TNULL.
        unsigned char* e = p + 8 * j;
        std::uint64_t raw = 0;
        for (int b = 0; b < 8; ++b) raw = raw << 8 | e[b];
        if (col.tnull != NULL_UNDEFINED && static_cast<long long>(raw) == col.tnull) continue;
        if (col.tzero != 0) e[0] = 0x80, e[1] &= 0x0F;
        else if (e[0] >= 0x80) e[0] = 0xFF, e[1] |= 0xF0;
        else e[0] = 0, e[1] &= 0x0F;
      }
    }
    ffptbb(f, r, 1, len, row.data(), &status);
  }
  if (t.sums) ffpcks(f, &status);
  ffclos(f, &status);
  return status;
}

// The copy as it went before: the output made as c_tbtcpy makes it (a new
// copy of the input, of `type` where not 0), its header copied, and its
// rows one at a time by tbrcsc.  The error message, or "".
std::string cell_copy(const std::string& in, const std::string& out, int type = 0) {
  Table* itp = nullptr;
  Table* otp = nullptr;
  try {
    itp = tbl::tbtopn(in, tbl::kReadOnly, nullptr);
    otp = tbl::tbtopn(out, tbl::kNewCopy, itp);
    if (type != 0) tbl::tbpset(otp, tbl::kParType, type);
    tbl::tbtcre(otp);
    tbl::tbhcal(itp, otp);
    const int nrows = tbl::tbpsta(itp, tbl::kParRows);
    std::vector<Column*> icols, ocols;
    for (int k = 1; k <= tbl::tbpsta(itp, tbl::kParCols); ++k) {
      icols.push_back(tbl::tbcnum(itp, k));
      ocols.push_back(tbl::tbcnum(otp, k));
    }
    if (tbl::storage(otp, "test").rows_first && nrows > 0) tbl::tbtwer(otp, nrows);
    for (int r = 1; r <= nrows; ++r)
      tbl::tbrcsc(itp, otp, icols.data(), ocols.data(), r, r, static_cast<int>(icols.size()));
    tbl::tbtclo(otp);
    tbl::tbtclo(itp);
    return "";
  } catch (const vos::Error& e) {
    if (otp != nullptr) {
      otp->discard = true;
      try {
        tbl::tbtclo(otp);
      } catch (const vos::Error&) {
      }
    }
    if (itp != nullptr) tbl::tbtclo(itp);
    return e.message();
  }
}

// c_tbtcpy: its error message, or "".
std::string block_copy(const std::string& in, const std::string& out) {
  c_tbtcpy(in.c_str(), out.c_str());
  return c_voserr() != 0 ? c_voserrmsg() : "";
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// The copy's checks by readers of their own: fitsverify, and astropy
// reading every column with its checksum check.
void check_readers(const std::string& path) {
  const std::string report = verify(path);
  EXPECT_TRUE(clean(report)) << report;
  if (!have_astropy()) GTEST_SKIP() << kNoAstropy;
  const std::string out = astropy(
      "with fits.open(path, checksum=True) as h:\n"
      "    for c in h[1].columns.names: h[1].data[c]\n"
      "    print('read', len(h[1].data))\n",
      path);
  // astropy warns of a column of no elements (0D), which it reads empty.
  std::string warnings;
  for (std::size_t at = 0; (at = out.find("WARNING", at)) != std::string::npos; ++at) {
    const std::string line = out.substr(at, out.find('\n', at) - at);
    if (line.find("repeat count of 0") == std::string::npos) warnings += line + "\n";
  }
  EXPECT_EQ(warnings, "") << out;
  EXPECT_NE(out.find("read"), std::string::npos) << out;
}

// Random tables of every kind of column, some over several blocks of rows:
// the copy gives the data bytes the cell copy gave.
TEST_F(FitsCopyBlocks, RandomTablesGiveTheCellCopysBytes) {
  struct Case {
    std::uint64_t seed;
    long rows;
    int edges;
    bool nuls, odd_logicals, sums;
  };
  const Case cases[] = {
      {1, 40, 5, false, false, true},   {2, 9000, 60, false, false, true},
      {3, 300, 3, true, true, false},   {4, 17000, 200, true, false, true},
      {5, 1, 2, false, true, true},     {6, 0, 2, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    Draws d(c.seed * 7919);
    Table_ t;
    t.rows = c.rows;
    t.edges = c.edges;
    t.nuls = c.nuls;
    t.odd_logicals = c.odd_logicals;
    t.sums = c.sums;
    const int kinds = static_cast<int>(std::size(kKinds));
    // Every kind in one table (the first), a draw of kinds in the others.
    for (int k = 0; k < kinds; ++k)
      if (c.seed == 1 || d.chance(40)) t.cols.push_back(k);
    if (t.cols.empty()) t.cols.push_back(0);
    TempFile src("blk_src"), blocks("blk_new"), cells("blk_old");
    ASSERT_EQ(make_random(src.path, t, c.seed), 0);
    ASSERT_EQ(block_copy(src.path, blocks.path), "");
    ASSERT_EQ(cell_copy(src.path, cells.path), "");
    const std::vector<HduPlace> pb = hdu_places(blocks.path), pc = hdu_places(cells.path);
    ASSERT_EQ(pb.size(), 2u);
    ASSERT_EQ(pc.size(), 2u);
    const std::string bb = slurp(blocks.path), cb = slurp(cells.path);
    EXPECT_TRUE(bb.substr(pb[1].data) == cb.substr(pc[1].data)) << "the data units differ";
    // The headers but EXTNAME (the copy names the new table after its
    // input) and the sums of the data.
    auto kept = [](std::vector<std::string> cards) {
      std::vector<std::string> out;
      for (std::string& s : cards)
        if (s.rfind("EXTNAME", 0) != 0 && s.rfind("CHECKSUM", 0) != 0 && s.rfind("DATASUM", 0) != 0)
          out.push_back(s);
      return out;
    };
    EXPECT_EQ(kept(cards_of(blocks.path, 1)), kept(cards_of(cells.path, 1)));
    EXPECT_EQ(key_of(blocks.path, 1, "DATASUM"), key_of(cells.path, 1, "DATASUM"));
    check_readers(blocks.path);
  }
}

// A value the cell copy refuses (the library's undefined value in an
// integer column whose TNULL is another, a 64-bit integer no double
// holds), in a later block of rows and among columns copied as bytes, is
// refused by the copy with the cell copy's message, and no output is left.
TEST_F(FitsCopyBlocks, RefusalsAreTheCellCopysAndLeaveNoOutput) {
  struct Case {
    const char* tform;
    const char* keys;
    std::uint64_t value;
    int bytes;
  };
  const Case cases[] = {
      {"1I", "", 0x8001, 2},
      {"1J", "TNULL=-99", 0x80000001, 4},
      {"1K", "", 0x0040000000000001ULL, 8},
      {"1E", "", 0x7EF0BDC2, 4},
      {"1D", "", 0x7FEC7B1F3CAC7433ULL, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tform);
    TempFile src("ref_src"), blocks("ref_new"), cells("ref_old");
    std::remove(src.path.c_str());
    int status = 0;
    fitsfile* f = nullptr;
    ffinit(&f, src.path.c_str(), &status);
    add_table(f, BINARY_TBL, {{"zor_a", "1D"}, {"zor_b", c.tform}, {"zor_c", "8A"}}, "ZOR_REF", status);
    if (std::string(c.keys).size() > 0) ffpkyj(f, "TNULL2", -99, "", &status);
    ffrdef(f, &status);
    const long rows = 12000, bad = 10001;
    long len = 0;
    ffgkyj(f, "NAXIS1", &len, nullptr, &status);
    std::vector<unsigned char> row(static_cast<std::size_t>(len), 'a');
    std::memset(row.data(), 0, 8 + c.bytes);
    for (long r = 1; r <= rows; ++r) {
      if (r == bad)
        for (int b = 0; b < c.bytes; ++b) row[8 + b] = static_cast<unsigned char>(c.value >> (8 * (c.bytes - 1 - b)));
      ffptbb(f, r, 1, len, row.data(), &status);
      if (r == bad) std::memset(row.data() + 8, 0, static_cast<std::size_t>(c.bytes));
    }
    ffclos(f, &status);
    ASSERT_EQ(status, 0);
    const std::string old_message = cell_copy(src.path, cells.path);
    ASSERT_NE(old_message, "");
    EXPECT_NE(old_message.find("row 10001"), std::string::npos) << old_message;
    EXPECT_EQ(block_copy(src.path, blocks.path), old_message);
    EXPECT_FALSE(exists(blocks.path));
    EXPECT_FALSE(exists(cells.path));
  }
}

// Copies into a row-ordered binary table and a text table (the standard
// output), and from the binary table into FITS, give the cell copy's
// bytes; what those tables cannot hold is refused as the cell copy's
// check refuses it, before any output is made.
TEST_F(FitsCopyBlocks, OtherStorageTypesGiveTheCellCopysBytes) {
  Table_ t;
  t.rows = 9500;
  t.edges = 40;
  t.long_string = false;  // a binary table's record holds 71 characters of a text
  // Kinds a binary and a text table hold: no arrays, bits or 0D.
  for (int k : {0, 1, 4, 5, 8, 9, 12, 14, 15, 16, 18, 19, 21, 24, 26}) t.cols.push_back(k);
  TempFile src("oth_src"), tab_new("oth_new", ".tab"), tab_old("oth_old", ".tab");
  TempFile back_new("oth_back_new"), back_old("oth_back_old");
  TempFile txt_new("oth_new", ".txt"), txt_old("oth_old", ".txt");
  ASSERT_EQ(make_random(src.path, t, 11), 0);
  // No undefined logical: a binary table has none (refused below).
  {
    TablePtr tp = c_tbtopn(src.path.c_str(), TBL_READ_WRITE, nullptr);
    ColumnPtr l = c_tbcnum(tp, 13);
    std::vector<int> yes(9500, 1);
    c_tbcptb(tp, l, yes.data(), 1, 9500);
    c_tbtclo(tp);
    ASSERT_EQ(last_error(), "");
  }
  ASSERT_EQ(block_copy(src.path, tab_new.path), "");
  ASSERT_EQ(cell_copy(src.path, tab_old.path, tbl::kRowOrdered), "");
  EXPECT_TRUE(slurp(tab_new.path) == slurp(tab_old.path)) << "the .tab files differ";
  ASSERT_EQ(block_copy(tab_new.path, back_new.path), "");
  ASSERT_EQ(cell_copy(tab_new.path, back_old.path), "");
  const std::vector<HduPlace> pn = hdu_places(back_new.path), po = hdu_places(back_old.path);
  ASSERT_EQ(pn.size(), 2u);
  ASSERT_EQ(po.size(), 2u);
  EXPECT_TRUE(slurp(back_new.path).substr(pn[1].data) == slurp(back_old.path).substr(po[1].data));
  check_readers(back_new.path);
  to_file(txt_new.path, [&] { EXPECT_EQ(block_copy(src.path, "STDOUT"), ""); });
  to_file(txt_old.path, [&] { EXPECT_EQ(cell_copy(src.path, "STDOUT"), ""); });
  EXPECT_GT(slurp(txt_new.path).size(), 9500u);
  EXPECT_TRUE(slurp(txt_new.path) == slurp(txt_old.path)) << "the text copies differ";
}

// What a binary table cannot hold is refused by name before it is made:
// an undefined logical (in a later block of rows), a bit column.
TEST_F(FitsCopyBlocks, BinaryTablesRefuseWhatTheyCannotHold) {
  for (const char* form : {"1L", "9X"}) {
    SCOPED_TRACE(form);
    TempFile src("bin_src"), out("bin_out", ".tab");
    std::remove(src.path.c_str());
    int status = 0;
    fitsfile* f = nullptr;
    ffinit(&f, src.path.c_str(), &status);
    add_table(f, BINARY_TBL, {{"zor_a", "1J"}, {"zor_l", form}}, "ZOR_BIN", status);
    const long rows = 10000;
    std::vector<int> v(rows, 5);
    ffpclk(f, 1, 1, 1, rows, v.data(), &status);
    if (std::string(form) == "1L") {
      std::vector<char> l(rows, 1);
      l[9300] = 2;
      char undefined = 2;
      ffpcnl(f, 2, 1, 1, rows, l.data(), undefined, &status);
    }
    ffclos(f, &status);
    ASSERT_EQ(status, 0);
    const std::string message = block_copy(src.path, out.path);
    EXPECT_NE(message.find("zor_l"), std::string::npos) << message;
    if (std::string(form) == "1L") {
      EXPECT_NE(message.find("row 9301"), std::string::npos) << message;
    }
    EXPECT_FALSE(exists(out.path));
  }
}

// A copy onto an extension that others follow (overwrite) writes its
// rows there, several blocks of them, and the extensions after it keep
// their bytes.
TEST_F(FitsCopyBlocks, CopyOntoAnExtensionOthersFollow) {
  TempFile in("mid_in"), out("mid_out");
  ASSERT_EQ(make_cfitsio_file(in.path, {{"ZOR_A", 0, 30000, 0}}), 0);
  ASSERT_EQ(make_cfitsio_file(out.path, {{"ZOR_Y", 0, 5, 500}, {"ZOR_Z", 0, 7, 900}}), 0);
  const std::vector<std::string> before = hdu_bytes(out.path);
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(block_copy(in.path + "[1]", out.path + "[1,overwrite]"), "");
  const std::vector<std::string> after = hdu_bytes(out.path);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_TRUE(after[2] == before[2]);
  EXPECT_EQ(column_n(out.path, 1), column_n(in.path, 1));
  EXPECT_EQ(column_doubles(out.path, 1, 2), column_doubles(in.path, 1, 2));
  const std::string report = verify(out.path);
  EXPECT_TRUE(clean(report)) << report;
}

// A copy whose writes fail part way (the first, the second or the third
// write of the file layer: a copy writes its rows in blocks of a megabyte)
// leaves no new file, and an existing FITS file it was adding an
// extension to as it was.
TEST_F(FitsCopyBlocks, FailedWritesLeaveNoOutput) {
  Table_ t;
  t.rows = 20000;
  t.cols = {0, 1, 4, 8, 21, 24};
  TempFile src("flt_src"), out("flt_out"), existing("flt_existing");
  ASSERT_EQ(make_random(src.path, t, 21), 0);
  ASSERT_EQ(make_random(existing.path, Table_{{0}, 3}, 22), 0);
  const std::string before = slurp(existing.path);
  for (long after : {0L, 1L, 2L}) {
    SCOPED_TRACE(after);
    vos_test::fault::fail_write_after(after);
    EXPECT_NE(block_copy(src.path, out.path), "");
    vos_test::fault::clear();
    EXPECT_FALSE(exists(out.path));
    vos_test::fault::fail_write_after(after);
    EXPECT_NE(block_copy(src.path, existing.path), "");
    vos_test::fault::clear();
    EXPECT_TRUE(slurp(existing.path) == before);
  }
}

}  // namespace

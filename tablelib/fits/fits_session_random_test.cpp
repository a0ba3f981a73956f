// Random change sessions on random FITS files, held against a model of
// what each change keeps: a seeded generator writes a binary or an ASCII
// table through CFITSIO (integer columns with and without a TNULL, a TNULL
// outside the stored type among them, unsigned and scaled columns, 64-bit
// ones, floats holding infinities, -0.0, NaN and the library's undefined
// values, logicals, strings, bit columns, arrays of every type, ASCII I, F,
// E and A fields whose TNULL texts take every shape, each type's extremes;
// a long string over CONTINUE cards, CHECKSUM), with another table after
// it, and then two change sessions through the c_ entry points, each of
// random calls: puts of every caller type (each type's extremes, the
// column's own values, undefined values, texts of fractions, signs,
// exponents and blanks) of one element, of arrays, of column ranges and
// of rows across columns, values a column cannot take in the middle of
// many-cell calls, into existing rows and rows past the last (appends
// over several calls); cells set undefined, rows deleted, reads, columns
// added, a long string replaced and keywords added; and, of some binary
// tables, copies through every storage type and back into FITS.  The
// model (testing/fits_session_model.h, written from docs/tables.md) says
// of each call whether it is kept or refused whole (a refusal must name a
// column it refuses), and of every cell what it holds after each
// session; a session whose every change is refused must leave the file
// byte for byte.  The file of each session is then judged by CFITSIO
// directly (each element by its own typed call, scaling, TNULL and null
// flags), astropy (which reads the stored values, the scaling and the
// TNULL as FITS 4.0 says, checksum=True), the bytes of the other table
// (kept byte for byte) and fitsverify (no more errors or warnings than
// the file had); each copy back (FITS, .tab, column-ordered .tab, .txt,
// and .tab then .txt, each into FITS again) by CFITSIO's and astropy's
// values and fitsverify (clean).  The generators
// are in testing/fits_session_draws.h, the runner and the judges in
// testing/fits_session_run.h.
//
// The test command runs the seeds of kSeeds of both generators and the
// cases of fits_session_kept/ (each a failing case once, shrunk: its seed,
// generator and the columns, rows and calls left).
// QUOREL_FITS_SESSION_SECONDS=N runs random seeds for N seconds
// (scripts/fits_random.sh runs it too); a failing seed is shrunk,
// dropping columns, rows and calls while it still fails, and the message
// gives the case to keep (QUOREL_FITS_SESSION_SHRINK=0: the failures
// unshrunk).
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "halvo/c_tables.h"
#include "tablelib/fits/testing/fits_session_run.h"
#include "tablelib/fits/testing/fits_testutil.h"
#include "testbed/scratch/scratch_dir.h"

namespace {

using fitsession::Draw;
using fitstest::have_astropy;

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

class FitsSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }
  quorel_testing::ScratchDir dir_{"tbsession"};
};

// Seeds 1..n, or those QUOREL_FITS_SESSION_SEEDS lists (1,7).
std::vector<std::uint64_t> seeds(std::uint64_t n) {
  std::vector<std::uint64_t> out;
  if (const char* only = std::getenv("QUOREL_FITS_SESSION_SEEDS")) {
    std::istringstream in(only);
    for (std::string s; std::getline(in, s, ',');) out.push_back(std::strtoull(s.c_str(), nullptr, 10));
    return out;
  }
  for (std::uint64_t s = 1; s <= n; ++s) out.push_back(s);
  return out;
}

constexpr std::uint64_t kFirstSeeds = 24;
constexpr std::uint64_t kCallsSeeds = 60;

// The fixed seeds of the first generator: every call of every session
// kept or refused as the model says, every cell and keyword as astropy
// reads it.
TEST_F(FitsSession, RandomSessionsKeepEveryValueOrRefuseByName) {
  if (!have_astropy()) GTEST_SKIP() << fitstest::kNoAstropy;
  const std::vector<std::string> bad = fitsession::run_seeds(seeds(kFirstSeeds), Draw::kFirst, dir_.path(""));
  EXPECT_TRUE(bad.empty()) << joined(bad);
}

// The fixed seeds of the second generator: column-range, row and array
// puts of every caller type kept whole or refused whole (no cell changed,
// the file byte for byte where nothing else changed), array columns of
// every type, ASCII fields and their TNULL texts, copies through every
// storage type keeping every value.
TEST_F(FitsSession, ManyCellPutsArraysFieldsAndCopiesKeepTheOneRule) {
  if (!have_astropy()) GTEST_SKIP() << fitstest::kNoAstropy;
  const std::vector<std::string> bad = fitsession::run_seeds(seeds(kCallsSeeds), Draw::kCalls, dir_.path(""));
  EXPECT_TRUE(bad.empty()) << joined(bad);
}

// The cases once found failing, shrunk and kept.
TEST_F(FitsSession, KeptCasesKeepEveryValueOrRefuseByName) {
  if (!have_astropy()) GTEST_SKIP() << fitstest::kNoAstropy;
  std::vector<std::string> names;
  if (DIR* d = ::opendir(QUOREL_FITS_SESSION_KEPT)) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::pair<std::string, std::string>> kept;
  for (const std::string& n : names)
    kept.emplace_back(n, fitstest::slurp(std::string(QUOREL_FITS_SESSION_KEPT) + "/" + n));
  const std::vector<std::string> bad = fitsession::run_kept(kept, dir_.path(""));
  EXPECT_TRUE(bad.empty()) << joined(bad);
}

// Random seeds of both generators for the seconds
// QUOREL_FITS_SESSION_SECONDS gives (scripts/fits_random.sh); skipped
// without it.
TEST_F(FitsSession, LongerRunOfRandomSeeds) {
  const char* env = std::getenv("QUOREL_FITS_SESSION_SECONDS");
  if (env == nullptr || std::atoi(env) <= 0) GTEST_SKIP() << "QUOREL_FITS_SESSION_SECONDS is not set";
  if (!have_astropy()) GTEST_SKIP() << fitstest::kNoAstropy;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(env));
  std::random_device rd;
  for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
    std::vector<std::uint64_t> batch;
    for (int i = 0; i < 16; ++i) batch.push_back((static_cast<std::uint64_t>(rd()) << 32) | rd());
    const std::vector<std::string> bad =
        fitsession::run_seeds(batch, round % 2 == 0 ? Draw::kFirst : Draw::kCalls, dir_.path(""));
    ASSERT_TRUE(bad.empty()) << joined(bad);
  }
}

}  // namespace

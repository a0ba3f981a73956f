// End to end: values at the edges of what the tool holds.  A catalogue
// value longer than its fetch buffer (a component or file name of 63
// characters or more), a comment that ends in a backslash on a listing,
// and an output name with a wildcard in a directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e_support.h"

using e2e::Installation;
using e2e::run_quorel;

namespace {

demo::CatalogueFile entry(const std::string& file, const std::string& comp,
                          const std::string& comment = "throughput") {
  return e2e::catalogue_entry(file, comp, comment);
}

const std::vector<std::string> kColumns = {"WAVELENGTH", "THROUGHPUT"};

// The lines of the tool's own messages among what it wrote to the
// standard error stream.
std::vector<std::string> tool_lines(const std::string& err) {
  return e2e::message_lines(err, {"String too long", "No "});
}

// Runs the tool in the working directory `dir`; its status, and what it
// wrote to the standard error stream.
e2e::RunResult run_in(const std::string& dir, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env) {
  const std::string err = dir + "/.err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0 || !std::freopen("/dev/null", "w", stdout) ||
        !std::freopen(err.c_str(), "w", stderr))
      ::_exit(126);
    e2e::exec_quorel(args, env);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  e2e::RunResult r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(err);
  r.err.assign(std::istreambuf_iterator<char>(in), {});
  std::remove(err.c_str());
  return r;
}

}  // namespace

// A component name longer than its 64-byte fetch buffer arrives cut to 62
// characters: its row is written with the cut name (the table's 18
// characters of it) beside every other component, and a warning names it.
// A name of 62 characters arrives whole, without a word.
TEST(QuorelValues, ALongComponentNameIsWrittenCutWithAWarning) {
  const std::string whole = "zor_" + std::string(58, 'w');  // 62
  const std::string long_name = "ZOR_" + std::string(66, 'l');  // 70
  Installation inst({entry("a_thr.fits", "zor_alpha"), entry("l_thr.fits", long_name),
                     entry("w_thr.fits", whole), entry("z_thr.fits", "zor_zeta")},
                    {{"a_thr.fits", kColumns}, {"l_thr.fits", kColumns},
                     {"w_thr.fits", kColumns}, {"z_thr.fits", kColumns}});
  const std::string out = inst.dir() + "/long.fits";
  const auto r = run_quorel({out}, inst.env());
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string cut = "zor_" + std::string(58, 'l');
  EXPECT_EQ(tool_lines(r.err),
            (std::vector<std::string>{"String too long for internal buffer (compname: " + cut + " ...)"}))
      << r.err;
  const auto t = e2e::read_fits(out);
  // In the server's order of the names as stored: capitals first.
  const std::vector<std::vector<std::string>> rows = {
      {"jul 1 1998 9:00:00:000am", cut.substr(0, 18), "zthru$l_thr.fits", "throughput"},
      {"jul 1 1998 9:00:00:000am", "zor_alpha", "zthru$a_thr.fits", "throughput"},
      {"jul 1 1998 9:00:00:000am", whole.substr(0, 18), "zthru$w_thr.fits", "throughput"},
      {"jul 1 1998 9:00:00:000am", "zor_zeta", "zthru$z_thr.fits", "throughput"},
  };
  EXPECT_EQ(t.rows, rows);
}

// A file name longer than its buffer would arrive naming another file, or
// none: the run ends with the fatal error naming it, and writes nothing,
// also when a file stands at the cut name.  62 characters arrive whole
// (and the output's FILENAME keeps the 50 its column holds, with a
// warning).
TEST(QuorelValues, ALongFileNameEndsTheRunWithNothingWritten) {
  const std::string long_file = "Z" + std::string(61, 'f') + "_thr.fits";  // 71
  const std::string cut = "z" + std::string(61, 'f');
  Installation inst({entry("a_thr.fits", "zor_alpha"), entry(long_file, "zor_long")},
                    {{"a_thr.fits", kColumns}, {"z" + std::string(61, 'f') + "_thr.fits", kColumns},
                     {cut, kColumns}});
  demo::write_catalogues(e2e::orvo_root(), {{"*", "zthru$"}}, {{"zthru", "tables/thru/"}});
  const std::string out = inst.dir() + "/long.fits";
  const auto r = run_quorel({out}, inst.env());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(tool_lines(r.err),
            (std::vector<std::string>{"String too long for internal buffer (file_name: " + cut + " ...)"}))
      << r.err;
  EXPECT_FALSE(e2e::file_exists(out));

  const std::string file62 = std::string(53, 'g') + "_thr.fits";
  ASSERT_EQ(file62.size(), 62u);
  Installation fits({entry(file62, "zor_g")}, {{file62, kColumns}});
  const std::string whole_out = fits.dir() + "/whole.fits";
  const auto whole = run_quorel({whole_out}, fits.env());
  ASSERT_EQ(whole.status, 1) << whole.err;
  EXPECT_EQ(whole.err, "String too long for internal buffer (FILENAME of zor_g, cut to 50 characters: zthru$" +
                           file62 + ")\n");
  const auto t = e2e::read_fits(whole_out);
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0][2], ("zthru$" + file62).substr(0, 50));
}

// A FILENAME longer than the 50 characters its column holds (a file and
// its chosen column) is written cut, as the output's format asks, and a
// warning names the component and the whole value: the run ends with the
// status of warnings, every row written, the others whole.
TEST(QuorelValues, AFileNameLongerThanItsColumnIsWrittenCutWithAWarning) {
  const std::vector<std::string> edge = {"WAVELENGTH", "FUV_ZOR_RED_WINDOW_OUTER_EDGE"};
  Installation inst({entry("a_thr.fits", "zor_alpha"), entry("z000292_thr.fits", "fuv_zor_red_window_outer_edge")},
                    {{"a_thr.fits", kColumns}, {"z000292_thr.fits", edge}});
  const std::string out = inst.dir() + "/cut.fits";
  const auto r = run_quorel({out}, inst.env());
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string whole = "zthru$z000292_thr.fits[fuv_zor_red_window_outer_edge]";
  EXPECT_EQ(r.err, "String too long for internal buffer (FILENAME of fuv_zor_red_window_outer_edge, cut to 50 "
                   "characters: " + whole + ")\n");
  const auto t = e2e::read_fits(out);
  ASSERT_EQ(t.rows.size(), 2u);  // in the order of the names
  EXPECT_EQ(t.rows[0][2], whole.substr(0, 50));
  EXPECT_EQ(t.rows[1][2], "zthru$a_thr.fits");
}

// An output name with a wildcard in a directory is expanded inside that
// directory: the second run onto out/complist*.fits adds its table to
// out/complist.fits, and writes nothing in the working directory.
TEST(QuorelValues, AWildcardOutputNameKeepsItsDirectory) {
  Installation inst = e2e::small_installation();
  const std::string work = inst.dir() + "/work";
  ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((work + "/out").c_str(), 0755), 0);
  const auto first = run_in(work, {"out/complist.fits"}, inst.env());
  ASSERT_EQ(first.status, 0) << first.err;
  const auto second = run_in(work, {"out/complist*.fits"}, inst.env());
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(e2e::read_fits(work + "/out/complist.fits").hdus, 3);
  EXPECT_FALSE(e2e::file_exists(work + "/complist.fits"));
}

// A comment that ends in a backslash, as written or where the table's 68
// characters cut it, costs no row of the listing on the standard output:
// it is listed in quotes with a blank before the closing quote.  The FITS
// table keeps it as it is.
TEST(QuorelValues, ACommentEndingInABackslashIsListed) {
  const std::string cut68 = "see " + std::string(62, 'x') + " \\" + "and more";  // 68th is "\"
  Installation inst({entry("a_thr.fits", "zor_alpha", "see c:\\"), entry("b_thr.fits", "zor_beta"),
                     entry("c_thr.fits", "zor_gamma", cut68)},
                    {{"a_thr.fits", kColumns}, {"b_thr.fits", kColumns}, {"c_thr.fits", kColumns}});
  const auto r = run_quorel({"STDOUT"}, inst.env());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> data;
  std::size_t at = 0;
  while (at < r.out.size()) {
    const std::size_t end = r.out.find('\n', at);
    const std::string line = r.out.substr(at, end - at);
    if (!line.empty() && line[0] != '#') data.push_back(line);
    at = end + 1;
  }
  ASSERT_EQ(data.size(), 3u) << r.out;
  EXPECT_NE(data[0].find(" \"see c:\\ \""), std::string::npos) << data[0];
  EXPECT_NE(data[1].find(" throughput"), std::string::npos) << data[1];
  EXPECT_NE(data[2].find(" \"" + cut68.substr(0, 68) + " \""), std::string::npos) << data[2];

  const std::string out = inst.dir() + "/bs.fits";
  ASSERT_EQ(run_quorel({out}, inst.env()).status, 0);
  const auto t = e2e::read_fits(out);
  ASSERT_EQ(t.rows.size(), 3u);
  EXPECT_EQ(t.rows[0][3], "see c:\\");
  EXPECT_EQ(t.rows[2][3], cut68.substr(0, 68));
}

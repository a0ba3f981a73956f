// End to end: a value longer than a bound of the tool is taken whole or
// refused, never cut and used.  Throughput paths of any length and
// directories of any depth are opened whole (a table planted where a cut
// path would lead is never read); an overlong catalogue line, a cut-off
// date only whose start reads as a date, and server, database and user
// names too long for the login are refused with nothing written; an output
// name of any length is written whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"

using e2e::Installation;
using e2e::run_quorel;

namespace {

demo::CatalogueFile entry(const std::string& file, const std::string& comp) {
  return e2e::catalogue_entry(file, comp);
}

const std::vector<std::string> kThroughput = {"WAVELENGTH", "THROUGHPUT"};
// The table a cut path would find.
const std::vector<std::string> kDecoy = {"WAVELENGTH", "ZOR_DECOY"};

// The characters of a path the tool once kept, opening what they named.
constexpr std::size_t kOldPathBound = 127;

// Writes a throughput table at `path`, its directories made.
void put_table(const std::string& path, const std::vector<std::string>& columns) {
  demo::make_dirs(path.substr(0, path.rfind('/')));
  demo::write_throughput_fits(path, columns);
}

// The lines of the tool's own messages among what it wrote to the
// standard error stream.
std::vector<std::string> tool_lines(const std::string& err) {
  return e2e::message_lines(err, {"String too long", "No throughput", "Cannot open", "Error in date"});
}

// A throughput path longer than 127 characters before translation (a
// directory written whole in the catalogue) or after it (through a logical
// name), and a directory of ten components, are opened whole: the tables
// planted at the paths cut to 127 characters and to eight components are
// never read.  A file without a throughput column is named whole, and so
// is each FILENAME its column cuts.
TEST(QuorelBounds, LongAndDeepThroughputPathsAreOpenedWhole) {
  Installation inst({entry("a_thr.fits", "zor_alpha"), entry("b_wide.fits", "zor_beta"),
                     entry("c_bare.fits", "zor_gamma"), entry("d_deep.fits", "zor_delta")},
                    {});
  const std::string root = e2e::orvo_root();
  const std::string wide = std::string(120, 'l') + "/" + std::string(100, 'm') + "/";
  const std::string deep = "tables/a/b/c/d/e/f/g/h/i/j/";
  demo::write_catalogues(root,
                         {{"*_thr.fits", "zlong$"},
                          {"*_wide.fits", root + "tables/" + wide},
                          {"*_bare.fits", root + "tables/" + wide},
                          {"*_deep.fits", "zdeep$"}},
                         {{"zlong", "tables/" + wide}, {"zdeep", deep}});
  put_table(root + "tables/" + wide + "a_thr.fits", kThroughput);
  put_table(root + "tables/" + wide + "b_wide.fits", {"WAVELENGTH", "ZOR_BETA"});
  const std::string bare = root + "tables/" + wide + "c_bare.fits";
  put_table(bare, {"WAVELENGTH", "ERROR"});
  put_table(root + deep + "d_deep.fits", kThroughput);
  // The paths cut to 127 characters all end inside the directory of 120
  // "l" (unless the root itself is that long): one table there.
  const std::string cut = bare.substr(0, kOldPathBound);
  if (cut.size() > root.size() + 7) put_table(cut, kDecoy);
  put_table(root + "tables/a/b/c/d/e/f/g/d_deep.fits", kDecoy);

  const std::string out = inst.dir() + "/long.fits";
  const auto r = run_quorel({out}, inst.env());
  EXPECT_EQ(r.status, 1) << r.err;
  // The two FILENAME cells longer than their 50 characters are written
  // cut, each with a warning that gives the whole value.
  const std::string cut_warning = "String too long for internal buffer (FILENAME of ";
  EXPECT_EQ(tool_lines(r.err),
            (std::vector<std::string>{
                "No throughput column found in table (" + bare + ")",
                cut_warning + "zor_beta, cut to 50 characters: " + root + "tables/" + wide +
                    "b_wide.fits[zor_beta])",
                cut_warning + "zor_gamma, cut to 50 characters: " + bare + "[])"}))
      << r.err;
  const auto t = e2e::read_fits(out);
  ASSERT_EQ(t.rows.size(), 4u);
  EXPECT_EQ(t.rows[0][2], "zlong$a_thr.fits");
  EXPECT_EQ(t.rows[1][2], (root + "tables/" + wide + "b_wide.fits[zor_beta]").substr(0, 50));
  EXPECT_EQ(t.rows[2][2], "zdeep$d_deep.fits");
  EXPECT_EQ(t.rows[3][2], (bare + "[]").substr(0, 50));
}

// A logical line of a catalogue longer than its 511 characters is refused
// naming its start, as a physical line is: cut, it would give another
// directory.  Nothing is written.
TEST(QuorelBounds, AnOverlongCatalogueLineIsRefused) {
  const std::string root = e2e::orvo_root();
  const std::string continued =
      std::string(300, 'x') + "\\\n  " + std::string(150, 'y') + "/" + std::string(100, 'z') + "/\n";
  struct Case {
    const char* file;
    std::string text;
    std::string start;  // the first 40 characters of the line
  };
  const Case cases[] = {
      {"thrucat.dat", "*_thr.fits " + continued, "*_thr.fits " + std::string(29, 'x')},
      {"directory.dat", "zthru " + continued, "zthru " + std::string(34, 'x')},
  };
  for (const Case& c : cases) {
    Installation inst({entry("a_thr.fits", "zor_alpha")}, {{"a_thr.fits", kThroughput}});
    if (std::string(c.file) == "thrucat.dat")
      standin::write_text_file(root + "tools/data/thrucat.dat", c.text);
    else
      demo::write_catalogues(root, {{"*_thr.fits", "zthru$"}}, {});
    if (std::string(c.file) == "directory.dat")
      standin::write_text_file(root + "tools/data/directory.dat", c.text);
    const std::string out = inst.dir() + "/line.fits";
    const auto r = run_quorel({out}, inst.env());
    EXPECT_EQ(r.status, 1) << c.file << r.err;
    EXPECT_EQ(tool_lines(r.err),
              (std::vector<std::string>{"String too long for internal buffer (" + c.start + " ...)"}))
        << c.file << r.err;
    EXPECT_FALSE(e2e::file_exists(out)) << c.file;
  }
}

// A cut-off date is read whole: this one's first 63 characters read as
// September 1 2002 13:30, but the whole is no date.  Nothing reaches the
// server, nothing is written.
TEST(QuorelBounds, ACutOffDateIsReadWhole) {
  Installation inst({entry("a_thr.fits", "zor_alpha")}, {{"a_thr.fits", kThroughput}});
  const std::string date =
      "\"september\"-\"000000001\"-\"000000002\"-\"000000013:000000030:0000000001x";
  const std::string out = inst.dir() + "/date.fits";
  const auto r = run_quorel({"date=" + date, out}, inst.env());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(tool_lines(r.err), (std::vector<std::string>{"Error in date format (" + date + ")"}))
      << r.err;
  EXPECT_FALSE(e2e::file_exists(out));
  EXPECT_TRUE(inst.server().batches().empty());
}

// Server, database and user names are used whole or not at all: a name
// longer than the tool's 63 characters is refused by the tool, naming the
// variable; one longer than the login takes (31 characters for a server or
// database, 30 for a user) by the access layer.  Cut, each would name the
// server, database or user that the names that just fit name, and which
// the run reaches with them.
TEST(QuorelBounds, ServerDatabaseAndUserNamesAreNeverCut) {
  const std::string server = "ORVO_" + std::string(26, 'S');  // 31
  const std::string database = "orvo_" + std::string(26, 'd');
  const std::string user = "zor_" + std::string(26, 'u');  // 30
  standin::ServerOptions options;
  options.db_name = database;
  options.users = {{user, "zorpass"}, {"calread", "tuvelmark"}};
  Installation inst({entry("a_thr.fits", "zor_alpha")}, {{"a_thr.fits", kThroughput}}, "",
                    options);
  const std::string area = inst.dir() + "/area/";
  demo::make_dirs(area);
  std::string lower_server = server;
  std::transform(lower_server.begin(), lower_server.end(), lower_server.begin(), ::tolower);
  standin::write_text_file(area + user + ".dat", lower_server + " zorpass\n");
  std::map<std::string, std::string> env = inst.env();
  env["MERROW"] = inst.server().make_home(server);
  env["ORVO_SERVER_2"] = server;
  env["ORVO_DB"] = database;
  env["ACAREA"] = area;

  // The names that just fit reach the catalogue.
  const std::string fits_out = inst.dir() + "/fits.fits";
  auto fits_env = env;
  fits_env["ORVO_USER"] = user;
  const auto fit = run_quorel({fits_out}, fits_env);
  ASSERT_EQ(fit.status, 0) << fit.err;
  ASSERT_EQ(e2e::read_fits(fits_out).rows.size(), 1u);
  const std::size_t batches = inst.server().batches().size();

  struct Case {
    const char* variable;
    std::string value;
    std::string message;
  };
  const std::string x40(40, 'X');
  const Case cases[] = {
      {"ORVO_SERVER_2", server + x40,
       "String too long for internal buffer (ORVO_SERVER_2: " + (server + x40).substr(0, 63) + " ...)"},
      {"ORVO_DB", database + x40,
       "String too long for internal buffer (ORVO_DB: " + (database + x40).substr(0, 63) + " ...)"},
      {"ORVO_SERVER_2", server + "XY", "Server name <" + server + "XY> is longer than 31 characters"},
      {"ORVO_DB", database + "_x", "Database name <" + database + "_x> is longer than 31 characters"},
      {"ORVO_USER", user + "_x", "User name <" + user + "_x> is longer than 30 characters"},
  };
  for (const Case& c : cases) {
    auto run_env = env;
    run_env[c.variable] = c.value;
    const std::string out = inst.dir() + "/names.fits";
    const auto r = run_quorel({out}, run_env);
    EXPECT_EQ(r.status, 1) << c.variable << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.variable << ": " << r.err;
    EXPECT_FALSE(e2e::file_exists(out)) << c.variable;
  }
  EXPECT_EQ(inst.server().batches().size(), batches);  // no statement reached the server
}

// An output name of any length is written at its whole name.
TEST(QuorelBounds, ALongOutputNameIsWrittenWhole) {
  Installation inst({entry("a_thr.fits", "zor_alpha")}, {{"a_thr.fits", kThroughput}});
  std::string dir = inst.dir();
  for (char c : {'o', 'p', 'q'}) dir += "/" + std::string(100, c);
  demo::make_dirs(dir);
  for (const std::string name : {"complist.fits", "complist.tab"}) {
    const std::string out = dir + "/" + name;
    const auto r = run_quorel({out}, inst.env());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(e2e::file_exists(out)) << name;
  }
  EXPECT_EQ(e2e::read_fits(dir + "/complist.fits").rows.size(), 1u);
}

}  // namespace

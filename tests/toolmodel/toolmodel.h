// The model test of the tool's road: a random catalogue, its throughput
// files and the tool's options make a case; the real quorel runs the case
// against the stand-in server, and every cell, keyword, message and the
// exit status are held against a model of the four statements, the file
// choice, the column choice, the cleaning and the cuts.  The outputs are
// read with CFITSIO (FITS), by the binary layout (.tab) and by the text
// form's rules (listings).
#ifndef QUOREL_TESTS_TOOLMODEL_TOOLMODEL_H
#define QUOREL_TESTS_TOOLMODEL_TOOLMODEL_H

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "demo_catalogue.h"

namespace toolmodel {

// ---- a case ----------------------------------------------------------------

// How a throughput file is stored: a FITS binary table, a text table with
// column definitions or with its columns by position, a row- or
// column-ordered binary table, bytes that are no table, or an empty file
// (a text table without columns).
enum class Storage { Fits, Text, TextByPosition, RowOrdered, ColumnOrdered, NoTable, Empty };

// A throughput file under the installation root.
struct ThruFile {
  std::string path;  // relative to the root
  Storage storage = Storage::Fits;
  std::vector<std::string> columns;
};

// Where the tool writes: a FITS file (once, or twice onto the same file,
// the second time named with a wildcard), a binary table, a listing on the
// standard output or error stream.
enum class Output { Fits, FitsTwice, Binary, Stdout, Stderr };

struct Case {
  uint64_t seed = 0;
  std::vector<std::string> options;  // "date=...", "ext=..."
  Output output = Output::Fits;
  std::string out_name;              // the output name, relative to the run's directory
  std::vector<std::pair<std::string, std::string>> thrucat;   // pattern, directory
  std::vector<std::pair<std::string, std::string>> directory; // logical name, directory
  std::vector<demo::CatalogueFile> files;  // empty availability or comment: NULL
  std::vector<ThruFile> thru;
};

// The case as text (kept.cat holds such texts) and back.
std::string format_case(const Case& c);
std::vector<Case> parse_cases(const std::string& text);

// A random case; the tool's installation root decides where its
// throughput files lie.  "@ROOT@" in a catalogue's directory stands for
// the root.
Case generate(uint64_t seed, const std::string& root);

// ---- the model -------------------------------------------------------------

inline constexpr int kWidths[4] = {26, 18, 50, 68};
inline const char* const kColumnNames[4] = {"TIME", "COMPNAME", "FILENAME", "COMMENT"};

// One row of the table: its cells, whole (the writer cuts them to the
// widths), and what the column choice says of it.
struct RowOutcome {
  std::array<std::string, 4> cells;
  std::string warning;    // a line, or ""
  std::string fatal;      // a line that ends the run, or ""
  bool fatal_prefix = false;  // only the start of that line (the reason follows)
};

struct Expected {
  int status = 0;
  bool written = true;         // an output table is written
  bool reaches_server = true;  // the statements are sent
  bool cut_reported = false;   // the DB client reports a conversion
  bool now = false;            // the cut-off is the time of the run
  std::string cutoff;          // the cut-off as the server takes it ("YYYY-MM-DD HH:MM:SS.000")
  // The tool's message lines before the column choice, in order; when
  // `early_fatal`, the last one ends the run.
  std::vector<std::string> early;
  bool early_fatal = false;
  // The rows, by group of one raw component name in the server's order
  // (the rows of a group come in any order), with that name.
  std::vector<std::vector<RowOutcome>> groups;
  std::vector<std::string> group_keys;
  // Once every row is chosen (no fatal error among them): the warning of
  // each FILENAME longer than its column, by group as above.
  std::vector<std::vector<std::string>> late;
};

// What the tool must do with the case; `root` is the installation root the
// tool is built with (ends in "/").
Expected predict(const Case& c, const std::string& root);

// Where the tool looks for a file of the catalogue (its translated path),
// or "" when it never gets there (no pattern, a translation that fails).
std::string tool_path(const Case& c, const std::string& file, const std::string& root);

// The parts of the model that its own test checks.
int similar(const std::string& a, const std::string& b);
double dash_date(const std::string& text);   // -1.0 when invalid
std::string merrow_date(double date);        // the database date text
std::string stored_date(double date);        // as the server stores it
std::string clean(const std::string& s);     // strclean and lower case

// ---- running cases ---------------------------------------------------------

struct Stats {
  long long cases = 0;
  long long runs = 0;        // runs of the tool
  long long components = 0;  // rows the model expected in written tables
  long long fatal = 0;       // cases the model expected to end with a fatal error
};

struct Difference {
  std::string what;
};

// Runs cases: one stand-in server for the session, the installation root
// kept and put back at the end.
class Runner {
 public:
  Runner();
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  std::optional<Difference> run(const Case& c, Stats& stats);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The case with as few files, components, throughput columns and options as
// keep a difference.
Case shrink(const Case& c, Runner& runner, Stats& stats);

// ---- reading outputs without the table library -----------------------------

// A table as read back: keywords in order (name, value) and rows of four
// cells.
struct ReadTable {
  std::vector<std::pair<std::string, std::string>> keywords;
  std::vector<std::array<std::string, 4>> rows;
  std::vector<std::string> columns;
  std::vector<int> widths;
};

// The FITS file: its primary header's keywords and each table extension
// (CFITSIO), or an error text.
struct ReadFits {
  std::string error;
  std::vector<std::pair<std::string, std::string>> primary;
  std::vector<ReadTable> extensions;
};
ReadFits read_fits(const std::string& path);

// A row-ordered binary table read by its documented layout; "" or an error.
std::string read_binary(const std::string& path, ReadTable& out);

// A text listing read by the text form's rules; "" or an error.
std::string read_listing(const std::string& text, ReadTable& out);

}  // namespace toolmodel

#endif

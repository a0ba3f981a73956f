// The tool's three outputs (a new FITS file, a table added to an existing
// one, a new binary table) with each call of the file layer's write seam
// failed in turn (vos_test::fault: no space for a write or a cut, an I/O
// error for any other call), on a file system with files without a name
// and on one without.  Whatever the call, what the run says is what it
// left, so that an operator can rely on it:
// - no message and status 0: the output written;
// - the warning "Wrote file (name): the table is in place, but <the call
//   that failed>: <reason>" (status 1, warnings only): the output written
//   whole, the same as without the fault;
// - the fatal error "Cannot write to file (name): ...<reason>" (status 1):
//   nothing written (no new output; an existing one byte for byte as it
//   was) and nothing left beside it;
// and the run made again without the fault then gives the output of one
// run more than was reported written: a table added once, never twice, and
// a new binary table made, never refused as existing, when the first run
// said it was not written.
#include <dirent.h>
#include <fitsio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "halvo/c_tables.h"
#include "orvolib/mivutab.h"
#include "orvolib/orvo_error.h"
#include "platform/vos/testing/fault.h"
#include "platform/vos/testing/scratch_files_test.h"
#include "testbed/scratch/child_wait.h"
#include "testbed/scratch/scratch_dir.h"

namespace {

namespace fault = vos_test::fault;

const int kWidths[] = {26, 18, 50, 68};

using vos_test::slurp;

void spill(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The names a directory holds.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

// The HDUs of a FITS file as CFITSIO counts them and the rows of its
// last ("unreadable" when CFITSIO cannot open it).
std::string fits_shape(const std::string& path) {
  fitsfile* f = nullptr;
  int status = 0, hdus = 0;
  long rows = 0;
  if (fits_open_file(&f, path.c_str(), READONLY, &status) != 0) return "unreadable";
  fits_get_num_hdus(f, &hdus, &status);
  fits_movabs_hdu(f, hdus, nullptr, &status);
  fits_get_num_rows(f, &rows, &status);
  fits_close_file(f, &status);
  return std::to_string(hdus) + " HDUs, " + std::to_string(rows) + " rows last";
}

// What a run in a child said and did: its status, the tool's message
// lines, the seam's calls it made, the one that failed and the system's
// reason it failed with.
struct Said {
  int status = -1;
  long calls = 0;
  std::string lines, failed, reason;
};

// Where the child keeps its lines and what the seam saw (it ends with
// exit(), from within the writer after a fatal error).
std::string g_lines_file, g_seam_file;

void keep_line(int, const char* line) { std::ofstream(g_lines_file, std::ios::app) << line; }

void keep_seam() {
  std::ofstream(g_seam_file, std::ios::trunc) << fault::calls() << " " << fault::failed_call() << "\n"
                                              << fault::failed_reason();
}

struct Output {
  const char* label;
  const char* name;
  bool existing;  // a FITS file there before the run, which the run adds to
  bool fits;
};

const Output kOutputs[] = {{"NewFits", "out.fits", false, true},
                           {"AddedToFits", "out.fits", true, true},
                           {"NewBinaryTable", "out.tab", false, false}};

class OutputSweep : public ::testing::TestWithParam<const Output*> {
 protected:
  static void SetUpTestSuite() { c_vosinit(); }

  void SetUp() override {
    o_ = GetParam();
    t_ = create_table();
    for (const char* k : {"INSTRUME=ZOR", "DBTABLE=CRCOMPLIST", "DESCRIP=The lookup table"}) {
      const std::string kv(k);
      const std::size_t eq = kv.find('=');
      put_tab_key(t_, kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str());
    }
    for (const char* c : {"TIME", "COMPNAME", "FILENAME", "COMMENT"}) add_tab_col(t_, c);
    for (int r = 0; r < 30; ++r) {
      put_tab_cell(t_, "TIME", r, "jan 1 2000 12:00am");
      put_tab_cell(t_, "COMPNAME", r, ("zor_comp" + std::to_string(r)).c_str());
      put_tab_cell(t_, "FILENAME", r, ("zthru$zor_" + std::to_string(r) + "_thr.fits[thru]").c_str());
      put_tab_cell(t_, "COMMENT", r, "a comment");
    }
    g_lines_file = scratch_.path() + "/lines";
    g_seam_file = scratch_.path() + "/seam";
    dir_ = scratch_.path() + "/out";
    path_ = dir_ + "/" + o_->name;
    put_back();
    if (o_->existing) {
      ASSERT_EQ(run({}).status, 0);
      before_ = slurp(path_);
    }
    put_back();
    ASSERT_EQ(run({}).lines, "");
    after_ = slurp(path_);
    ASSERT_NE(after_, before_);
    // The runs are alike: the same output from the same start.
    put_back();
    ASSERT_EQ(run({}).status, 0);
    ASSERT_TRUE(slurp(path_) == after_) << "two runs write the same bytes";
    if (o_->fits) {
      ASSERT_EQ(run({}).status, 0);
      twice_ = fits_shape(path_);
      ASSERT_NE(twice_, fits_shape_of(after_));
    }
  }
  void TearDown() override { free_table(t_); }

  // The directory as before the run.
  void put_back() {
    quorel_testing::remove_scratch_dir(dir_);
    ::mkdir(dir_.c_str(), 0755);
    if (!before_.empty()) spill(path_, before_);
  }

  // fits_shape of a file holding `bytes`.
  std::string fits_shape_of(const std::string& bytes) {
    const std::string copy = scratch_.path() + "/shape.fits";
    spill(copy, bytes);
    const std::string shape = fits_shape(copy);
    std::remove(copy.c_str());
    return shape;
  }

  // The writer run in a child with `plan` in force, its messages kept; it
  // ends as the tool does (status 1 after a warning or a fatal error).
  Said run(const fault::Plan& plan) {
    spill(g_lines_file, "");
    spill(g_seam_file, "");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      orvo_errhandler = keep_line;
      std::atexit(keep_seam);
      fault::arm(plan);
      write_mivutab(t_, 4, kWidths, path_.c_str());
      std::exit(orvo_errorflag ? 1 : 0);
    }
    const quorel_testing::Reaped r = quorel_testing::reap(pid, quorel_testing::child_deadline());
    EXPECT_FALSE(r.killed) << "the run did not end";
    Said s;
    s.status = r.shown();
    s.lines = slurp(g_lines_file);
    std::istringstream in(slurp(g_seam_file));
    in >> s.calls;
    std::getline(in, s.failed);
    if (!s.failed.empty() && s.failed[0] == ' ') s.failed.erase(0, 1);
    std::getline(in, s.reason);
    return s;
  }

  // What is beside the output in its directory.
  std::set<std::string> beside() const {
    std::set<std::string> names = names_in(dir_);
    names.erase(o_->name);
    return names;
  }

  quorel_testing::ScratchDir scratch_{"mivutab_sweep_"};
  const Output* o_ = nullptr;
  table* t_ = nullptr;
  std::string dir_, path_, before_, after_, twice_;
};

TEST_P(OutputSweep, EachCallFailedInTurnTheRunSaysWhatItLeft) {
  for (const bool unnamed : {true, false}) {
    fault::Plan plan;
    plan.no_unnamed_files = !unnamed;
    put_back();
    const Said clean = run(plan);
    ASSERT_EQ(clean.status, 0) << clean.lines;
    ASSERT_TRUE(slurp(path_) == after_);
    ASSERT_GT(clean.calls, 3) << "the run writes through the seam";
    for (long k = 1; k <= clean.calls; ++k) {
      plan.fail_at = k;
      put_back();
      const Said s = run(plan);
      const std::string when = std::string(unnamed ? "" : "no unnamed files, ") + "call " + std::to_string(k) +
                               " of " + std::to_string(clean.calls) + " (" + s.failed + ") failed: " + s.lines;
      const bool written = s.lines.rfind("Cannot write to file (", 0) != 0;
      if (s.status == 0) {
        EXPECT_EQ(s.lines, "") << when;
        EXPECT_EQ(beside(), std::set<std::string>{}) << when;
      } else if (written) {
        EXPECT_EQ(s.status, 1) << when;
        // A line longer than the tool's lines keeps its start and its end
        // with "..." between (a long temporary folder makes one).
        if (s.lines.find("...") == std::string::npos)
          EXPECT_EQ(s.lines.rfind("Wrote file (" + path_ + "): the table is in place, but ", 0), 0u) << when;
        else
          EXPECT_TRUE(s.lines.rfind("Wrote file (", 0) == 0 &&
                      s.lines.find("): the table is in place, but ") != std::string::npos)
              << when;
        for (const std::string& n : beside())
          EXPECT_TRUE(s.failed == "unlink" && n.rfind(std::string(o_->name) + ".new-", 0) == 0)
              << when << ": " << n << " left beside the output";
      } else {
        EXPECT_EQ(s.status, 1) << when;
        EXPECT_EQ(beside(), std::set<std::string>{}) << when;
      }
      if (s.status != 0) {
        EXPECT_NE(s.lines.find(s.reason + "\n"), std::string::npos) << when << ": the system's reason";
        EXPECT_EQ(s.lines.find('\n'), s.lines.size() - 1) << when << ": one line";
      }
      if (written) {
        EXPECT_TRUE(slurp(path_) == after_) << when << ": reported written, not the output";
      } else if (o_->existing) {
        EXPECT_TRUE(slurp(path_) == before_) << when << ": reported not written, the output changed";
      } else {
        EXPECT_NE(::access(path_.c_str(), F_OK), 0) << when << ": reported not written, the output is there";
      }
      // The run made again, the fault mended: one table more than was
      // reported written.
      const Said again = run({});
      const std::string label = when + "; the run again: " + again.lines;
      if (!written) {
        EXPECT_EQ(again.status, 0) << label;
        EXPECT_TRUE(slurp(path_) == after_) << label;
      } else if (o_->fits) {
        EXPECT_EQ(again.status, 0) << label;
        EXPECT_EQ(fits_shape(path_), twice_) << label;
      } else {
        EXPECT_EQ(again.status, 1) << label;
        EXPECT_EQ(again.lines, "Cannot write to file (" + path_ + "): File already exists (" + path_ + ")\n")
            << label;
      }
      // A temporary name its writer could not remove goes with the next
      // writer of the name.
      EXPECT_EQ(beside(), std::set<std::string>{}) << label << ": left beside the output";
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ToolOutputs, OutputSweep,
                         ::testing::Values(&kOutputs[0], &kOutputs[1], &kOutputs[2]),
                         [](const auto& info) { return std::string(info.param->label); });

}  // namespace

// Host files through their window buffer: scattered transfers against a
// model of the file, what other readers see, and failed write-backs.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/vos/files/fio_host.h"
#include "platform/vos/testing/scratch_files_test.h"
#include "vos/error.h"
#include "vos/files.h"
#include "vos/osio.h"

namespace {

using vos_test::slurp;
using HostFiles = vos_test::ScratchFiles;

// A binary file as the file layer should show it: bytes, and a position.
struct Model {
  std::string bytes;
  std::size_t pos = 0;
  void write(const std::string& s) {
    if (pos > bytes.size()) bytes.resize(pos, '\0');  // a gap reads as zeros
    bytes.replace(pos, std::min(s.size(), bytes.size() - pos), s);
    pos += s.size();
  }
  std::string read(std::size_t n) {
    std::string s = pos < bytes.size() ? bytes.substr(pos, n) : std::string();
    pos += s.size();
    return s;
  }
};

// Where the file at `p` first differs from the model ("" when it holds
// the model's bytes), short enough to read in a failure.
std::string differs(const std::string& p, const Model& m) {
  const std::string got = slurp(p);
  std::size_t at = 0;
  while (at < got.size() && at < m.bytes.size() && got[at] == m.bytes[at]) ++at;
  if (at == got.size() && at == m.bytes.size()) return std::string();
  return "byte " + std::to_string(at) + " of " + std::to_string(got.size()) + " (" +
         std::to_string(m.bytes.size()) + " written)";
}

// Runs `steps` random seeks, writes, reads and flushes on `fd` and `m`;
// writes and reads are small, larger than the window now and then, and the
// seeks reach past the end.  Windows with bytes still to write back stay
// where small writes went: the seeks often go back near the places written
// last, and a large write often ends just short of one of them, so that
// the window after it starts over a window put aside there.
void random_steps(int fd, Model& m, std::mt19937& rng, int steps, const std::string& p) {
  auto pick = [&](std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
  };
  constexpr std::size_t kWindowUnits = vos::fio::HostFile::kWindow / 2;
  constexpr std::size_t kSpots = 8;  // places of the last small writes, in units
  std::vector<std::size_t> spots;
  auto seek_unit = [&](std::size_t unit) {
    vos::seek(fd, static_cast<long>(unit) + 1);
    m.pos = unit * 2;
  };
  auto write_units = [&](std::size_t units) {
    if (units < kWindowUnits) {
      if (spots.size() == kSpots) spots.erase(spots.begin());
      spots.push_back(m.pos / 2);
    }
    std::string s(units * 2, '\0');
    for (char& c : s) c = static_cast<char>(pick(1, 255));
    vos::write(fd, s.data(), static_cast<long>(units));
    m.write(s);
  };
  // A read, held against the model.
  auto read_units = [&](std::size_t units) {
    std::string got(units * 2, '\0');
    const std::string want = m.read(units * 2);
    const long n = vos::read(fd, got.data(), static_cast<long>(units));
    ASSERT_EQ(n, want.empty() ? vos::EOF_ : static_cast<long>(want.size() / 2));
    ASSERT_EQ(got.substr(0, want.size()), want);
  };
  for (int i = 0; i < steps; ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const std::size_t units = pick(0, 9) == 0 ? pick(33000, 70000) : pick(1, 60);
    // A place written lately, often one a window's span away from here,
    // whose window has most likely been put aside.
    std::vector<std::size_t> away;
    for (const std::size_t at : spots)
      if (at + kWindowUnits < m.pos / 2 || at > m.pos / 2 + kWindowUnits) away.push_back(at);
    const std::size_t spot = !away.empty() && pick(0, 3) != 0 ? away[pick(0, away.size() - 1)]
                             : spots.empty()                  ? 0
                                                              : spots[pick(0, spots.size() - 1)];
    switch (pick(0, 12)) {
      case 0: case 1:  // seek anywhere up to a little past the end
        seek_unit(pick(0, m.bytes.size() / 2 + 40000));
        break;
      case 2: case 3:  // back near a place written lately
        seek_unit(spot + pick(0, 80) - std::min<std::size_t>(spot, 40));
        break;
      case 4: case 5: case 6:
        write_units(units);
        break;
      case 7: case 8: {
        // A write of at least a window ending just short of a place
        // written lately, and then often a small write or read there.
        const std::size_t large = pick(kWindowUnits, kWindowUnits + 4000);
        const std::size_t gap = pick(0, 3) == 0 ? 0 : pick(1, kWindowUnits - 100);
        if (spot < large + gap) {
          write_units(units);
          break;
        }
        seek_unit(spot - gap - large);
        write_units(large);
        if (pick(0, 3) == 0) break;
        seek_unit(spot + pick(0, 20) - std::min<std::size_t>(spot, 10));
        if (pick(0, 1) == 0) write_units(pick(1, 60));
        else ASSERT_NO_FATAL_FAILURE(read_units(pick(1, 60)));
        break;
      }
      case 9: case 10: case 11:
        ASSERT_NO_FATAL_FAILURE(read_units(units));
        break;
      default:
        vos::flush(fd);
        ASSERT_EQ(differs(p, m), "");
        break;
    }
    ASSERT_EQ(vos::note(fd), static_cast<long>(m.pos / 2) + 1);
    ASSERT_EQ(vos::fstati(fd, vos::F_FILESIZE), static_cast<long>(m.bytes.size() / 2));
  }
}

// Seeds of the scattered transfers, each a file of its own.
const unsigned kScatterSeeds[] = {1234, 77, 2026, 31337};

TEST_F(HostFiles, ScatteredTransfersMatchAModelOfTheFile) {
  for (const unsigned seed : kScatterSeeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string p = path("r" + std::to_string(seed) + ".dat");
    std::mt19937 rng(seed);
    Model m;
    int fd = vos::open(p, vos::NEW_FILE, vos::BINARY_FILE);
    random_steps(fd, m, rng, 400, p);
    vos::close(fd);
    ASSERT_EQ(differs(p, m), "");

    // Again on the existing file: windows now start over bytes already there.
    fd = vos::open(p, vos::READ_WRITE, vos::BINARY_FILE);
    m.pos = 0;
    random_steps(fd, m, rng, 400, p);
    vos::seek(fd, vos::EOF_);
    EXPECT_EQ(vos::note(fd), static_cast<long>(m.bytes.size() / 2) + 1);
    vos::close(fd);
    ASSERT_EQ(differs(p, m), "");
  }
}

// Writes that go in turn to a few distant regions (the column blocks of a
// table) are kept in a window each and written back in large transfers;
// the bytes between them read as zeros before and after a flush.
long g_pwrites = 0;
ssize_t counting_pwrite(int fd, const void* buf, size_t n, off_t at) {
  ++g_pwrites;
  return vos::osio::host_ops().pwrite(fd, buf, n, at);
}

TEST_F(HostFiles, WritesInTurnToDistantRegionsAreWrittenBackInLargeTransfers) {
  const std::string p = path("regions.dat");
  Model m;
  vos::osio::Ops ops = vos::osio::host_ops();
  ops.pwrite = counting_pwrite;
  const vos::osio::Ops old = vos::osio::replace(ops);
  g_pwrites = 0;
  int fd = vos::open(p, vos::NEW_FILE, vos::BINARY_FILE);
  const int kRegions = 5, kSteps = 6000;
  for (int i = 0; i < kSteps; ++i) {
    const std::size_t unit = std::size_t(i % kRegions) * 400000 + std::size_t(i / kRegions) * 3;
    std::string s(6, static_cast<char>('a' + i % 26));
    vos::seek(fd, static_cast<long>(unit) + 1);
    m.pos = unit * 2;
    vos::write(fd, s.data(), 3);
    m.write(s);
  }
  // A read between two regions, before any is written back.
  std::string got(8, 'x');
  ASSERT_EQ(vos::read_at(fd, 300000, got.data(), 4), 4);
  EXPECT_EQ(got, std::string(8, '\0'));
  vos::close(fd);
  vos::osio::replace(old);
  EXPECT_EQ(slurp(p), m.bytes);
  EXPECT_LT(g_pwrites, kSteps / 50) << "cells were written back one at a time";
}

// A write larger than the window starts the window again just after it; a
// window put aside there before, still holding bytes to write back, goes
// first, so that its older bytes never land over those written since (a
// column-ordered table lost a column put so: its block, filled with
// undefined values at the creation, came back over the values at the
// close).
TEST_F(HostFiles, AWindowPutAsideNeverWritesOlderBytesOverNewerOnes) {
  const std::string p = path("aside.dat");
  Model m;
  int fd = vos::open(p, vos::NEW_FILE, vos::BINARY_FILE);
  auto put = [&](std::size_t unit, std::size_t units, char c) {
    const std::string s(units * 2, c);
    vos::seek(fd, static_cast<long>(unit) + 1);
    m.pos = unit * 2;
    vos::write(fd, s.data(), static_cast<long>(units));
    m.write(s);
  };
  constexpr std::size_t kLarge = 35000;  // units: more than the window holds
  put(50000, 10, 'a');       // a window there, with bytes to write back
  put(0, 10, 'b');           // that window put aside for one at the start
  put(0, kLarge, 'c');       // past the window: the next starts after it
  put(50000, 10, 'd');       // where the window put aside holds 'a'
  put(kLarge + 10, 5, 'e');  // and once more in the window after the large write
  vos::flush(fd);
  EXPECT_EQ(differs(p, m), "");
  put(50000, 10, 'f');
  vos::close(fd);
  EXPECT_EQ(differs(p, m), "");
}

TEST_F(HostFiles, TextLinesAcrossWindowsAndAppends) {
  const std::string p = path("t.txt");
  std::string all;
  int fd = vos::open(p, vos::NEW_FILE, vos::TEXT_FILE);
  for (int i = 0; i < 6000; ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(i % 37, '.') + "\n";
    vos::putline(fd, line);
    all += line;
  }
  vos::close(fd);
  fd = vos::open(p, vos::APPEND, vos::TEXT_FILE);
  vos::seek(fd, vos::BOF);  // appending writes at the end wherever the position is
  vos::putline(fd, "appended\n");
  all += "appended\n";
  vos::close(fd);
  ASSERT_EQ(slurp(p), all);

  fd = vos::open(p, vos::READ_ONLY, vos::TEXT_FILE);
  std::string line, back;
  while (vos::getline(fd, line) != vos::EOF_) back += line;
  vos::close(fd);
  EXPECT_EQ(back, all);
}

TEST_F(HostFiles, OtherDescriptorsSeeWritesAfterAFlush) {
  const std::string p = path("s.dat");
  int w = vos::open(p, vos::NEW_FILE, vos::BINARY_FILE);
  int r = vos::open(p, vos::READ_ONLY, vos::BINARY_FILE);
  char buf[8] = {};
  EXPECT_EQ(vos::read(r, buf, 2), vos::EOF_);
  vos::write(w, "abcd", 2);
  vos::flush(w);
  EXPECT_EQ(slurp(p), "abcd");
  EXPECT_EQ(vos::read(r, buf, 2), 2);  // the reader was at the end before
  EXPECT_EQ(std::string(buf, 4), "abcd");
  vos::write(w, "ef", 1);
  vos::close(w);
  EXPECT_EQ(vos::fstati(r, vos::F_FILESIZE), 3);
  vos::close(r);
}

TEST_F(HostFiles, FailedWriteBackIsReportedByTheFlushOrCloseThatMeetsIt) {
  ASSERT_EQ(::access("/dev/full", W_OK), 0) << "the test needs the full device /dev/full";
  const std::string failure = "Cannot write to file (/dev/full): No space left on device";
  // Small writes wait in the window: the flush meets the full device, and
  // every write, flush and the close after it fail with the same error, as
  // the bytes are lost.
  int fd = vos::open("/dev/full", vos::WRITE_ONLY, vos::BINARY_FILE);
  vos::write(fd, "abcd", 2);
  EXPECT_FALSE(vos::write_failed(fd));
  EXPECT_EQ(code_of([&] { vos::flush(fd); }), vos::SYS_FWRITE);
  EXPECT_TRUE(vos::write_failed(fd));
  EXPECT_EQ(vos::write_failure(fd), failure);
  EXPECT_EQ(message_of([&] { vos::write(fd, "ef", 1); }), failure) << "a write after it";
  EXPECT_EQ(message_of([&] { vos::flush(fd); }), failure) << "a flush after it";
  try {
    vos::close(fd);
    ADD_FAILURE() << "close after a failed write-back succeeded";
  } catch (const vos::Error& e) {
    EXPECT_EQ(e.code(), vos::SYS_FWRITE);
    EXPECT_EQ(e.message(), failure);
  }
  EXPECT_FALSE(vos::is_open(fd));

  fd = vos::open("/dev/full", vos::WRITE_ONLY, vos::BINARY_FILE);
  vos::write(fd, "abcd", 2);
  EXPECT_EQ(code_of([&] { vos::close(fd); }), vos::SYS_FWRITE);

  // A write larger than the window goes straight out and fails at once.
  fd = vos::open("/dev/full", vos::WRITE_ONLY, vos::BINARY_FILE);
  const std::string big(200000, 'x');
  try {
    vos::write(fd, big.data(), static_cast<long>(big.size() / 2));
    ADD_FAILURE() << "a large write to a full device succeeded";
  } catch (const vos::Error& e) {
    EXPECT_EQ(e.message(), failure);
  }
  EXPECT_TRUE(vos::write_failed(fd));
  EXPECT_EQ(code_of([&] { vos::close(fd); }), vos::SYS_FWRITE);
}

// Writes to any file fail with EIO.
vos::osio::Ops failing_writes() {
  return vos_test::host_but_pwrite([](int, const void*, size_t, off_t) -> ssize_t {
    errno = EIO;
    return -1;
  });
}

// Host calls that do no work: a write-back of bytes the system writes
// none of (saying no error), a cut that fails, and write-backs that fail
// of a window put aside.  The call that meets one fails, and so does
// every call after it (the file is not cut).
TEST_F(HostFiles, HostCallsThatDoNothingFailTheCallThatMeetsThem) {
  const std::string p = path("plain.dat");
  std::ofstream(p, std::ios::binary) << "0123456789";
  const struct Case {
    const char* what;
    vos::osio::Ops ops;
    std::function<void(int)> call;
    std::string says;
  } cases[] = {
      {"a write of no bytes",
       vos_test::host_but_pwrite([](int, const void*, size_t, off_t) -> ssize_t { return 0; }),
       [](int fd) {
         vos::write(fd, "abcd", 2);
         vos::flush(fd);
       },
       "Cannot write to file (" + p + "): the system wrote nothing"},
      {"a cut that fails",
       [] {
         vos::osio::Ops o = vos::osio::host_ops();
         o.ftruncate = [](int, off_t) {
           errno = EIO;
           return -1;
         };
         return o;
       }(),
       [](int fd) { vos::truncate_open(fd, 4); },
       "Cannot write to file (" + p + "): Input/output error"},
      // The window of the first write is put aside by the read far off,
      // and written back before the large read, or before the write into
      // the window it overlaps.
      {"a write-back of a window put aside, before a large read", failing_writes(),
       [](int fd) {
         vos::write(fd, "abcd", 2);
         std::string got(200000, '\0');
         vos::read_at(fd, 100001, got.data(), 2);
         vos::read_at(fd, 1, got.data(), static_cast<long>(got.size() / 2));
       },
       "Cannot write to file (" + p + "): Input/output error"},
      {"a write-back of a window put aside, before a read short of it", failing_writes(),
       [](int fd) {
         vos::write_at(fd, 50001, "abcd", 2);  // past the file's end
         char got[4];
         vos::read_at(fd, 6, got, 2);  // bytes 10..13: the file ends before
       },
       "Cannot write to file (" + p + "): Input/output error"},
      {"a write-back of a window put aside, before a write it overlaps", failing_writes(),
       [](int fd) {
         vos::write_at(fd, 50001, "abcd", 2);   // a window from byte 100000
         vos::write_at(fd, 150001, "efgh", 2);  // puts it aside
         vos::write_at(fd, 49996, "ijkl", 2);   // bytes 99990..99993, before it
       },
       "Cannot write to file (" + p + "): Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = vos::open(p, vos::READ_WRITE, vos::BINARY_FILE);
    vos::osio::replace(c.ops);
    const std::string why = message_of([&] { c.call(fd); });
    vos::osio::replace(vos::osio::host_ops());
    EXPECT_EQ(why, c.says);
    EXPECT_NE(code_of([&] { vos::truncate_open(fd, 2); }), 0) << "a cut after the failure";
    EXPECT_NE(code_of([&] { vos::close(fd); }), 0);
    EXPECT_EQ(slurp(p).substr(0, 10), "0123456789") << "the file was cut";
  }
}

// The size of a file another descriptor makes longer, by one byte too.
TEST_F(HostFiles, TheSizeFollowsOtherDescriptors) {
  const std::string p = path("grows.dat");
  std::ofstream(p, std::ios::binary) << "0123456789";
  const int fd = vos::open(p, vos::READ_ONLY, vos::BINARY_FILE);
  EXPECT_EQ(vos::fstati(fd, vos::F_FILESIZE), 5);
  std::ofstream(p, std::ios::binary | std::ios::app) << "a";
  EXPECT_EQ(vos::fstati(fd, vos::F_FILESIZE), 6);
  vos::close(fd);
}

TEST_F(HostFiles, FilesLeftOpenAtExitKeepTheirData) {
  const std::string p = path("e.txt");
  EXPECT_EXIT(
      {
        int fd = vos::open(p, vos::NEW_FILE, vos::TEXT_FILE);
        vos::putline(fd, "kept\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(slurp(p), "kept\n");
}

}  // namespace

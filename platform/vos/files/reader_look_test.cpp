// A file looked at before it is opened for reading (vos::look, then
// open() through the look): the look is made as one of the file's readers,
// and the open takes the very file the look opened, with the bytes it
// read.  And what a reader's open finds, or does not find, beside a file
// whose directories are swapped on the way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/vos/testing/scratch_files_test.h"
#include "vos/error.h"
#include "vos/files.h"

namespace {

using vos_test::leave_killed_writer;
using vos_test::pattern;
using vos_test::slurp;

class ReaderLooks : public vos_test::OldAndNewFile {
 protected:
  // What the open `fd` reads from its start to its end; closes it.
  static std::string read_all(int fd) {
    std::string all, part(4096, '\0');
    for (long n; (n = vos::read(fd, part.data(), static_cast<long>(part.size() / 2))) != vos::EOF_;)
      all.append(part, 0, 2 * static_cast<std::size_t>(n));
    vos::close(fd);
    return all;
  }
  // The bytes a look at `name` read.
  static std::string looked(const vos::Look& look) {
    return std::string(reinterpret_cast<const char*>(look.bytes()), static_cast<std::size_t>(look.count()));
  }
};

// The open through a look reads the file the look opened, though another
// file took its name in between: the file is opened once.  An open without
// the look finds the other file.
TEST_F(ReaderLooks, TheOpenReadsTheFileItsLookOpened) {
  put(file_, old_);
  vos::Look look;
  ASSERT_EQ(vos::look(file_, look, 2880), static_cast<long>(old_.size())) << "a small file is read whole";
  EXPECT_TRUE(looked(look) == old_);
  EXPECT_TRUE(look.holds(file_));
  put(path("other"), new_);
  ASSERT_EQ(std::rename(path("other").c_str(), file_.c_str()), 0);
  const int fd = vos::open(file_, vos::READ_ONLY, vos::BINARY_FILE, look);
  EXPECT_FALSE(look.holds(file_));
  EXPECT_EQ(vos::opened_size(fd), static_cast<long>(old_.size() / 2));
  EXPECT_TRUE(read_all(fd) == old_);
  EXPECT_TRUE(read_all(vos::open(file_, vos::READ_ONLY, vos::BINARY_FILE)) == new_);
}

// A look is one of the file's readers: what a killed writer left is
// rolled back before its bytes are read, so that they are the file's
// whole ones, and its open reads them too.
TEST_F(ReaderLooks, ALookSeesTheFileAWriterLeftRolledBack) {
  put(file_, old_);
  leave_killed_writer(file_, new_);
  ASSERT_FALSE(slurp(file_) == old_) << "the killed writer wrote into the file";
  vos::Look look;
  ASSERT_EQ(vos::look(file_, look, 2880), static_cast<long>(old_.size()));
  EXPECT_TRUE(looked(look) == old_);
  EXPECT_FALSE(vos::access(jpath_));
  EXPECT_TRUE(read_all(vos::open(file_, vos::READ_ONLY, vos::BINARY_FILE, look)) == old_);
}

// An open the look was not taken for (another file, or not for reading)
// drops it: the looked file has no reader left here, and a change of it
// goes through; the open opens what it names.
TEST_F(ReaderLooks, AnOpenOfAnotherFileOrForWritingDropsTheLook) {
  const std::string other = path("other.dat");
  const struct Case {
    const char* what;
    std::function<void(vos::Look&)> open;
  } cases[] = {
      {"another file read",
       [&](vos::Look& look) { EXPECT_TRUE(read_all(vos::open(other, vos::READ_ONLY, vos::BINARY_FILE, look)) == new_); }},
      {"the file opened to be written",
       [&](vos::Look& look) { vos::close(vos::open(file_, vos::READ_WRITE, vos::BINARY_FILE, look)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(file_, old_);
    put(other, new_);
    vos::Look look;
    ASSERT_GT(vos::look(file_, look, 2880), 0);
    c.open(look);
    EXPECT_FALSE(look.holds(file_));
    EXPECT_EQ(message_of([&] {
                const int fd = vos::open_change(file_, vos::BINARY_FILE);
                vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
                vos::close(fd);
              }),
              "");
    EXPECT_TRUE(slurp(file_) == new_);
  }
}

// A look at a FIFO or a device (no file that can be read as one), or a
// peek, does not wait for a writer and reads nothing: -1, ESPIPE, and
// nothing kept open.
TEST_F(ReaderLooks, ALookAtAFifoOrADeviceNeitherReadsNorKeepsIt) {
  const std::string fifo = path("fifo"), zero = path("zero");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  for (const std::string& name : {fifo, zero, std::string("/dev/null")}) {
    SCOPED_TRACE(name);
    vos::Look look;
    errno = 0;
    EXPECT_EQ(vos::look(name, look, 2880), -1);
    EXPECT_EQ(errno, ESPIPE);
    EXPECT_FALSE(look.holds(name));
    char buf[16];
    errno = 0;
    EXPECT_EQ(vos::peek(name, buf, sizeof buf), -1);
    EXPECT_EQ(errno, ESPIPE);
  }
}

// A reader that rolls back the change of a killed writer that made the
// file longer knows the file's size as the rollback left it, whether it
// looked at the file first or not.
TEST_F(ReaderLooks, AReaderKnowsTheSizeOfTheFileItRolledBack) {
  for (const bool through_look : {false, true}) {
    SCOPED_TRACE(through_look ? "through a look" : "opened at once");
    put(file_, old_);
    leave_killed_writer(file_, [&](int fd) {
      vos::seek(fd, vos::EOF_);
      vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
    });
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    ASSERT_GT(st.st_size, static_cast<off_t>(old_.size())) << "the killed writer made the file longer";
    vos::Look look;
    if (through_look) {
      ASSERT_EQ(vos::look(file_, look, 2880), static_cast<long>(old_.size()));
    }
    const int fd = vos::open(file_, vos::READ_ONLY, vos::BINARY_FILE, look);
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(old_.size()));
    EXPECT_EQ(vos::fstati(fd, vos::F_FILESIZE), static_cast<long>(old_.size() / 2));
    EXPECT_EQ(vos::opened_size(fd), static_cast<long>(old_.size() / 2));
    EXPECT_TRUE(read_all(fd) == old_);
  }
}

// A reader whose look read the whole file has its size from that read,
// made under its lock, and asks the file no more: bytes appended by a
// program that keeps to no lock are not read.  A file larger than the
// look reads still has its size asked, and so is one opened at once.
TEST_F(ReaderLooks, AWholeFileLookedAtHoldsItsSize) {
  const std::string large = pattern(70000, 3);
  const struct Case {
    const char* what;
    const std::string& bytes;
    bool through_look, held;
  } cases[] = {
      {"a small file through a look", old_, true, true},
      {"a small file opened at once", old_, false, false},
      {"a file larger than the look reads", large, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(file_, c.bytes);
    vos::Look look;
    if (c.through_look) {
      ASSERT_GT(vos::look(file_, look, 2880), 0);
    }
    const int fd = vos::open(file_, vos::READ_ONLY, vos::BINARY_FILE, look);
    std::FILE* out = std::fopen(file_.c_str(), "ab");
    ASSERT_NE(out, nullptr);
    std::fputs("more", out);
    std::fclose(out);
    const long units = static_cast<long>(c.bytes.size() / 2);
    EXPECT_EQ(vos::fstati(fd, vos::F_FILESIZE), c.held ? units : units + 2);
    EXPECT_TRUE(read_all(fd) == (c.held ? c.bytes : c.bytes + "more"));
  }
}

// Another program swaps the file's directory with one that holds a
// symbolic link at the name of the file's journal (which, beside the
// file, would refuse its readers), over and over, while the file is read,
// through a look and without: a reader that finds something at the
// journal's name from the path it was given looks at it again only from
// the directory that holds the file, so it is never refused for what
// another directory holds, and every read reads the file.  A reader may
// find no file at the path, or lose it under the swaps as it looks for
// its directory.
TEST_F(ReaderLooks, DirectoriesSwappedOnTheWayNeverLeadAReaderElsewhere) {
  put(path("target"), "another file");
  vos_test::SwappedDirectories swapped(dir_, [&](const std::string& d, const std::string& x) {
    put(d + "/f.dat", old_);
    ASSERT_EQ(::symlink(path("target").c_str(), (x + "/f.dat-journal").c_str()), 0);
  });
  const std::string &d = swapped.d, &x = swapped.x, file = d + "/f.dat";
  const std::string missed = "Cannot open file (" + file + "): No such file or directory",
                    lost = "Cannot open file (" + file + "): it was moved or removed while it was opened";
  int read = 0, wrong = 0, refused = 0;
  // A thousand reads, and on until one reads the file: on a loaded machine
  // the swaps may beat a thousand in a row.
  constexpr int kReads = 1000, kMostReads = 200000;
  for (int i = 0; i < kReads || (read == 0 && i < kMostReads); ++i) {
    std::string seen;
    const std::string why = message_of([&] {
      vos::Look look;
      if (i % 2 == 1 && vos::look(file, look, 2880) < 0) return;
      seen = read_all(vos::open(file, vos::READ_ONLY, vos::BINARY_FILE, look));
    });
    if (!seen.empty()) ++read;
    if (!seen.empty() && !(seen == old_)) ++wrong;
    if (!why.empty() && why != missed && why != lost) {
      if (++refused == 1) ADD_FAILURE() << why;
    }
  }
  swapped.stop();
  EXPECT_GT(read, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(refused, 0);
  // Wherever the swaps left them, the link and the file are there as
  // they were.
  struct stat st {};
  const bool in_x = ::lstat((x + "/f.dat-journal").c_str(), &st) == 0;
  ASSERT_TRUE(in_x || ::lstat((d + "/f.dat-journal").c_str(), &st) == 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(slurp((in_x ? d : x) + "/f.dat") == old_);
  EXPECT_EQ(slurp(path("target")), "another file");
}

}  // namespace

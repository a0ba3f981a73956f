// A file's start read before it is opened for reading (vos::read_start,
// then open() through the FileStart): its start is read as one of the
// file's readers, and the open takes the very file read_start opened,
// with the bytes it read.  And what a reader's open finds, or does not find, beside a file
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

class FileStarts : public vos_test::OldAndNewFile {
 protected:
  // What the open `fd` reads from its start to its end; closes it.
  static std::string read_all(int fd) {
    std::string all, part(4096, '\0');
    for (long n; (n = vos::read(fd, part.data(), static_cast<long>(part.size() / 2))) != vos::EOF_;)
      all.append(part, 0, 2 * static_cast<std::size_t>(n));
    vos::close(fd);
    return all;
  }
  // The bytes read_start read.
  static std::string read(const vos::FileStart& start) {
    return std::string(reinterpret_cast<const char*>(start.bytes()), static_cast<std::size_t>(start.count()));
  }
};

// The open through a FileStart reads the file whose start was read,
// though another file took its name in between: the file is opened once.
// An open without it finds the other file.
TEST_F(FileStarts, TheOpenReadsTheFileItsStartWasReadFrom) {
  put(file_, old_);
  vos::FileStart start;
  ASSERT_EQ(vos::read_start(file_, start, 2880), static_cast<long>(old_.size())) << "a small file is read whole";
  EXPECT_TRUE(read(start) == old_);
  EXPECT_TRUE(start.holds(file_));
  put(path("other"), new_);
  ASSERT_EQ(std::rename(path("other").c_str(), file_.c_str()), 0);
  const int fd = vos::open(file_, vos::READ_ONLY, vos::BINARY_FILE, start);
  EXPECT_FALSE(start.holds(file_));
  EXPECT_EQ(vos::opened_size(fd), static_cast<long>(old_.size() / 2));
  EXPECT_TRUE(read_all(fd) == old_);
  EXPECT_TRUE(read_all(vos::open(file_, vos::READ_ONLY, vos::BINARY_FILE)) == new_);
}

// A start is read as one of the file's readers: what a killed writer left
// is rolled back before its bytes are read, so that they are the file's
// whole ones, and its open reads them too.
TEST_F(FileStarts, AStartIsReadOfTheFileAWriterLeftRolledBack) {
  put(file_, old_);
  leave_killed_writer(file_, new_);
  ASSERT_FALSE(slurp(file_) == old_) << "the killed writer wrote into the file";
  vos::FileStart start;
  ASSERT_EQ(vos::read_start(file_, start, 2880), static_cast<long>(old_.size()));
  EXPECT_TRUE(read(start) == old_);
  EXPECT_FALSE(vos::access(jpath_));
  EXPECT_TRUE(read_all(vos::open(file_, vos::READ_ONLY, vos::BINARY_FILE, start)) == old_);
}

// An open the start was not read for (another file, or not for reading)
// drops it: the file whose start was read has no reader left here, and a
// change of it goes through; the open opens what it names.
TEST_F(FileStarts, AnOpenOfAnotherFileOrForWritingDropsTheStart) {
  const std::string other = path("other.dat");
  const struct Case {
    const char* what;
    std::function<void(vos::FileStart&)> open;
  } cases[] = {
      {"another file read",
       [&](vos::FileStart& start) { EXPECT_TRUE(read_all(vos::open(other, vos::READ_ONLY, vos::BINARY_FILE, start)) == new_); }},
      {"the file opened to be written",
       [&](vos::FileStart& start) { vos::close(vos::open(file_, vos::READ_WRITE, vos::BINARY_FILE, start)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(file_, old_);
    put(other, new_);
    vos::FileStart start;
    ASSERT_GT(vos::read_start(file_, start, 2880), 0);
    c.open(start);
    EXPECT_FALSE(start.holds(file_));
    EXPECT_EQ(message_of([&] {
                const int fd = vos::open_change(file_, vos::BINARY_FILE);
                vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
                vos::close(fd);
              }),
              "");
    EXPECT_TRUE(slurp(file_) == new_);
  }
}

// The start of a FIFO or a device (no file that can be read as one), or a
// peek, does not wait for a writer and reads nothing: -1, ESPIPE, and
// nothing kept open.
TEST_F(FileStarts, AStartOfAFifoOrADeviceIsNeitherReadNorKept) {
  const std::string fifo = path("fifo"), zero = path("zero");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  for (const std::string& name : {fifo, zero, std::string("/dev/null")}) {
    SCOPED_TRACE(name);
    vos::FileStart start;
    errno = 0;
    EXPECT_EQ(vos::read_start(name, start, 2880), -1);
    EXPECT_EQ(errno, ESPIPE);
    EXPECT_FALSE(start.holds(name));
    char buf[16];
    errno = 0;
    EXPECT_EQ(vos::peek(name, buf, sizeof buf), -1);
    EXPECT_EQ(errno, ESPIPE);
  }
}

// A reader that rolls back the change of a killed writer that made the
// file longer knows the file's size as the rollback left it, whether it
// read the file's start first or not.
TEST_F(FileStarts, AReaderKnowsTheSizeOfTheFileItRolledBack) {
  for (const bool through_start : {false, true}) {
    SCOPED_TRACE(through_start ? "its start read first" : "opened at once");
    put(file_, old_);
    leave_killed_writer(file_, [&](int fd) {
      vos::seek(fd, vos::EOF_);
      vos::write(fd, new_.data(), static_cast<long>(new_.size() / 2));
    });
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    ASSERT_GT(st.st_size, static_cast<off_t>(old_.size())) << "the killed writer made the file longer";
    vos::FileStart start;
    if (through_start) {
      ASSERT_EQ(vos::read_start(file_, start, 2880), static_cast<long>(old_.size()));
    }
    const int fd = vos::open(file_, vos::READ_ONLY, vos::BINARY_FILE, start);
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(old_.size()));
    EXPECT_EQ(vos::fstati(fd, vos::F_FILESIZE), static_cast<long>(old_.size() / 2));
    EXPECT_EQ(vos::opened_size(fd), static_cast<long>(old_.size() / 2));
    EXPECT_TRUE(read_all(fd) == old_);
  }
}

// A reader whose start read the whole file has its size from that read,
// made under its lock, and asks the file no more: bytes appended by a
// program that keeps to no lock are not read.  A file larger than the
// start reads still has its size asked, and so is one opened at once.
TEST_F(FileStarts, AWholeFileReadAtItsStartHoldsItsSize) {
  const std::string large = pattern(70000, 3);
  const struct Case {
    const char* what;
    const std::string& bytes;
    bool through_start, held;
  } cases[] = {
      {"a small file, its start read first", old_, true, true},
      {"a small file opened at once", old_, false, false},
      {"a file larger than its start", large, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(file_, c.bytes);
    vos::FileStart start;
    if (c.through_start) {
      ASSERT_GT(vos::read_start(file_, start, 2880), 0);
    }
    const int fd = vos::open(file_, vos::READ_ONLY, vos::BINARY_FILE, start);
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
// its start read first and not: a reader that finds something at the
// journal's name from the path it was given looks at it again only from
// the directory that holds the file, so it is never refused for what
// another directory holds, and every read reads the file.  A reader may
// find no file at the path, or lose it under the swaps as it looks for
// its directory.
TEST_F(FileStarts, DirectoriesSwappedOnTheWayNeverLeadAReaderElsewhere) {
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
      vos::FileStart start;
      if (i % 2 == 1 && vos::read_start(file, start, 2880) < 0) return;
      seen = read_all(vos::open(file, vos::READ_ONLY, vos::BINARY_FILE, start));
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

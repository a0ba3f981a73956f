// File layer: round trips, addressing, whole-file operations and faults.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>

#include "platform/vos/testing/fault.h"
#include "platform/vos/testing/scratch_files_test.h"
#include "vos/env.h"
#include "vos/error.h"
#include "vos/files.h"
#include "vos/format.h"

namespace {

using vos_test::slurp;

// The scratch fixture with no injected faults left over.
class VosFiles : public vos_test::ScratchFiles {
 protected:
  // Faults are cleared only after the base setup has run, so a write or rename fault left armed by
  // an earlier test cannot fail this test's first file operations.
  void SetUp() override {
    ScratchFiles::SetUp();
    vos_test::fault::clear();
  }
  // Faults are cleared before the base teardown runs, so none armed by the test stays armed past
  // it.
  void TearDown() override {
    vos_test::fault::clear();
    ScratchFiles::TearDown();
  }
};

// `call` (`what`) raises the file layer's error `code` with `message`.
void expect_raises(const std::string& what, const std::function<void()>& call, int code,
                   const std::string& message) {
  // A call that returns normally is a failure; a vos::Error has both its code and its message
  // checked, and any other exception is not caught here and ends the test.
  try {
    call();
    ADD_FAILURE() << what << " raised nothing";
  } catch (const vos::Error& e) {
    EXPECT_EQ(e.code(), code) << what;
    EXPECT_EQ(e.message(), message) << what;
  }
}

// Binary positions and counts are two-byte units counted from 1: unit n starts at byte 2(n-1), so
// four units write all eight bytes of "ABCDEFGH".
TEST_F(VosFiles, BinaryAddressingInTwoByteUnits) {
  const std::string p = path("b.dat");
  int fd = vos::open(p, vos::NEW_FILE, vos::BINARY_FILE);
  vos::write(fd, "ABCDEFGH", 4);
  vos::seek(fd, 2);  // second unit = third byte
  vos::write(fd, "xy", 1);
  // One unit written from unit 2 leaves the position at unit 3, which starts at byte 4.
  EXPECT_EQ(vos::note(fd), 3);
  vos::seek(fd, 7);  // past the end: the gap reads back as zeros
  vos::write(fd, "zz", 1);
  // Unit 7 is bytes 12-13, so the file grows to 14 bytes, which is 7 units, with bytes 8 to 11
  // zero.
  EXPECT_EQ(vos::fstati(fd, vos::F_FILESIZE), 7);
  vos::close(fd);
  EXPECT_EQ(slurp(p), std::string("ABxyEFGH\0\0\0\0zz", 14));

  fd = vos::open(p, vos::READ_WRITE, vos::BINARY_FILE);
  char buf[32] = {};
  vos::seek(fd, 3);
  // Two units from unit 3 are bytes 4 to 7, "EFGH".
  EXPECT_EQ(vos::read(fd, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 4), "EFGH");
  EXPECT_EQ(vos::read(fd, buf, 0), 0);  // nothing asked: nothing read, not the end
  vos::seek(fd, 7);
  EXPECT_EQ(vos::read(fd, buf, 10), 1);  // short read at the end
  // Once the last unit has been read, the next read returns EOF_, which a zero count never does.
  EXPECT_EQ(vos::read(fd, buf, 1), vos::EOF_);
  vos::seek(fd, vos::BOF);
  vos::write(fd, "..", 1);  // read then write on one descriptor
  vos::seek(fd, vos::EOF_);
  // The file holds 7 units, so its end is position 8, one past the last unit.
  EXPECT_EQ(vos::note(fd), 8);
  vos::close(fd);
  EXPECT_EQ(slurp(p).substr(0, 4), "..xy");

  // An odd byte at the end is half a unit: counted as one, read with a zero.
  std::ofstream(path("odd.dat")) << "abc";
  fd = vos::open(path("odd.dat"), vos::READ_ONLY, vos::BINARY_FILE);
  // Three bytes round up to two units.
  EXPECT_EQ(vos::fstati(fd, vos::F_FILESIZE), 2);
  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(vos::read(fd, buf, 4), 2);
  // The read writes the four bytes of its two units and no more, so the fifth byte keeps its 'z'.
  EXPECT_EQ(std::string(buf, 5), std::string("abc\0z", 5));
  vos::close(fd);
}

// read_at and write_at are a seek and a transfer in one call: the same
// positions, results and errors, and a later plain transfer goes on from
// where they stopped.
TEST_F(VosFiles, PositionedTransfers) {
  const std::string p = path("p.dat");
  int fd = vos::open(p, vos::NEW_FILE, vos::BINARY_FILE);
  // Unit 3 is bytes 4-7. Bytes 0-3 stay zero until the next write fills bytes 0-1 and the plain
  // write after it fills bytes 2-3, which gives "ABcdCDEF".
  vos::write_at(fd, 3, "CDEF", 2);
  vos::write_at(fd, 1, "AB", 1);
  vos::write(fd, "cd", 1);  // on from the positioned write
  char buf[16] = {};
  EXPECT_EQ(vos::read_at(fd, 2, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 4), "cdCD");
  // Reading two units from unit 2 leaves the position at 4, just as a seek followed by a read
  // would.
  EXPECT_EQ(vos::note(fd), 4);
  EXPECT_EQ(vos::read_at(fd, 4, buf, 3), 1);  // short at the end
  EXPECT_EQ(vos::read_at(fd, 9, buf, 1), vos::EOF_);
  // Unit 0 and negative units are refused as seeks because units count from 1, while an unused
  // descriptor raises SYS_FCLOSE.
  EXPECT_EQ(code_of([&] { vos::read_at(fd, 0, buf, 1); }), vos::SYS_FSEEK);
  EXPECT_EQ(code_of([&] { vos::write_at(fd, -5, buf, 1); }), vos::SYS_FSEEK);
  EXPECT_EQ(code_of([&] { vos::read_at(fd + 100, 1, buf, 1); }), vos::SYS_FCLOSE);
  vos::close(fd);
  EXPECT_EQ(slurp(p), "ABcdCDEF");

  fd = vos::open(p, vos::READ_ONLY, vos::BINARY_FILE);
  EXPECT_EQ(vos::read_at(fd, 1, buf, 4), 4);  // the window now holds the file
  vos::ungetc(fd, '!');
  EXPECT_EQ(vos::read_at(fd, 2, buf, 1), 1);  // a positioned read drops what was pushed back
  EXPECT_EQ(std::string(buf, 2), "cd");
  // getc goes on from byte 4, the byte after unit 2, and does not give back the pushed '!'.
  EXPECT_EQ(vos::getc(fd), 'C');
  vos::close(fd);

  for (int type : {vos::TEXT_FILE, vos::BINARY_FILE}) {  // text files count bytes
    fd = vos::open(p, vos::WRITE_ONLY, type);
    vos::write_at(fd, 2, "xyzw", type == vos::TEXT_FILE ? 3 : 2);
    // A file opened write-only refuses a positioned read with SYS_FREAD.
    EXPECT_EQ(code_of([&] { vos::read_at(fd, 2, buf, 1); }), vos::SYS_FREAD) << type;
    vos::close(fd);
  }
  // Each WRITE_ONLY open truncates, so only the binary pass's bytes remain: unit 2 starts at byte
  // 2, after two zeros.
  EXPECT_EQ(slurp(p), std::string("\0\0xyzw", 6));
}

TEST_F(VosFiles, OpenModes) {
  const std::string p = path("m.txt");
  int fd = vos::open(p, vos::NEW_FILE, vos::TEXT_FILE);
  vos::close(fd);
  // NEW_FILE refuses a name that already exists with SYS_FACCESS. A missing name or a directory is
  // SYS_FOPEN for reading or updating, and an unknown mode is SYS_FMODE.
  EXPECT_EQ(code_of([&] { vos::open(p, vos::NEW_FILE, vos::TEXT_FILE); }), vos::SYS_FACCESS);
  EXPECT_EQ(code_of([&] { vos::open(path("none"), vos::READ_ONLY, vos::TEXT_FILE); }), vos::SYS_FOPEN);
  EXPECT_EQ(code_of([&] { vos::open(path("none"), vos::READ_WRITE, vos::BINARY_FILE); }), vos::SYS_FOPEN);
  EXPECT_EQ(code_of([&] { vos::open(dir_, vos::READ_ONLY, vos::TEXT_FILE); }), vos::SYS_FOPEN);
  EXPECT_EQ(code_of([&] { vos::open(p, 99, vos::TEXT_FILE); }), vos::SYS_FMODE);
  // APPEND writes after what is already there, so the two opens leave both lines in order.
  fd = vos::open(p, vos::APPEND, vos::TEXT_FILE);
  vos::putline(fd, "one\n");
  vos::close(fd);
  fd = vos::open(p, vos::APPEND, vos::TEXT_FILE);
  vos::fprintf(fd, "%s %d\n", "two", 2);
  // A file opened to append refuses reads.
  EXPECT_EQ(code_of([&] { char b[4]; vos::read(fd, b, 1); }), vos::SYS_FREAD);
  vos::close(fd);
  EXPECT_EQ(slurp(p), "one\ntwo 2\n");
  fd = vos::open(p, vos::READ_ONLY, vos::TEXT_FILE);
  EXPECT_EQ(code_of([&] { vos::putline(fd, "x"); }), vos::SYS_FWRITE);
  vos::close(fd);
  // Closing the same descriptor a second time raises SYS_FCLOSE.
  EXPECT_EQ(code_of([&] { vos::close(fd); }), vos::SYS_FCLOSE);
  fd = vos::open(p, vos::WRITE_ONLY, vos::TEXT_FILE);  // truncates
  vos::close(fd);
  EXPECT_EQ(slurp(p), "");
}

// A file that cannot be read (the process's own memory at address 0, which
// is never mapped): every reader raises the error, none takes it for the
// end of the file.
TEST_F(VosFiles, ReadFailuresAreErrorsNotTheEnd) {
  const std::string name = "/proc/self/mem";
  std::string line;
  char buf[4];
  struct {
    const char* what;
    std::function<void(int)> read;
  } reads[] = {
      {"getline", [&](int fd) { vos::getline(fd, line); }},
      {"getc", [&](int fd) { vos::getc(fd); }},
      {"read", [&](int fd) { vos::read(fd, buf, 4); }},
  };
  for (const auto& r : reads) {
    int fd = vos::open(name, vos::READ_ONLY, vos::TEXT_FILE);
    // The message names the file by the path it was opened with.
    expect_raises(r.what, [&] { r.read(fd); }, vos::SYS_FREAD, "Cannot read file (" + name + ")");
    vos::close(fd);
  }
}

// A pipe cannot be positioned: every seek is refused (a read at a position
// too), and what comes through it is read in order, nothing lost.
TEST_F(VosFiles, SeeksOnAPipeAreRefused) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "abcdef", 6), 6);
  ::close(ends[1]);
  // The pipe's read end is opened again by its /proc name, so vos::open holds its own descriptor
  // and the original end can be closed at once.
  const std::string name = "/proc/self/fd/" + std::to_string(ends[0]);
  int fd = vos::open(name, vos::READ_ONLY, vos::TEXT_FILE);
  ::close(ends[0]);
  char buf[8] = {};
  EXPECT_EQ(vos::read(fd, buf, 2), 2);
  // Every position is refused, including the ends BOF and EOF_.
  for (long at : {1L, 3L, vos::BOF, vos::EOF_})
    expect_raises("seek to " + std::to_string(at), [&] { vos::seek(fd, at); }, vos::SYS_FSEEK,
                  "Cannot seek on file (" + name + ")");
  EXPECT_EQ(code_of([&] { vos::read_at(fd, 1, buf, 1); }), vos::SYS_FSEEK);
  // The refused seeks used up nothing: after "ab", the four remaining bytes arrive in order, and a
  // text read of 8 returns the 4 it found.
  EXPECT_EQ(vos::read(fd, buf, 8), 4);
  EXPECT_EQ(std::string(buf, 4), "cdef");
  vos::close(fd);
}

TEST_F(VosFiles, StandardStreamsByName) {
  // The names STDIN, STDOUT and STDERR give the standard descriptors, whatever mode is asked.
  EXPECT_EQ(vos::open("STDIN", vos::READ_ONLY, vos::TEXT_FILE), vos::STDIN);
  EXPECT_EQ(vos::open("STDOUT", vos::NEW_FILE, vos::TEXT_FILE), vos::STDOUT);
  int fd = vos::open("STDERR", vos::NEW_FILE, vos::TEXT_FILE);
  ::testing::internal::CaptureStderr();
  vos::putline(fd, "to stderr\n");
  vos::close(fd);  // only flushes
  vos::eprintf("%s\n", "again");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to stderr\nagain\n");
  // Closing STDERR left it open.
  EXPECT_TRUE(vos::is_open(vos::STDERR));
}

TEST_F(VosFiles, TextLinesCharactersAndStringFiles) {
  const std::string p = path("t.txt");
  std::ofstream(p) << "first line\nsecond\nno newline";
  int fd = vos::open(p, vos::READ_ONLY, vos::TEXT_FILE);
  std::string line;
  // getline returns the line's length including its newline, 11 for "first line\n"; the last line
  // has no newline and gives 10.
  EXPECT_EQ(vos::getline(fd, line), 11);
  EXPECT_EQ(line, "first line\n");
  EXPECT_EQ(vos::getc(fd), 's');
  // The pushed-back 'S' is read before the rest of the line, so it takes the place of the 's'.
  vos::ungetc(fd, 'S');
  EXPECT_EQ(vos::getline(fd, line), 7);
  EXPECT_EQ(line, "Second\n");
  EXPECT_EQ(vos::getline(fd, line), 10);
  EXPECT_EQ(vos::getline(fd, line), vos::EOF_);
  EXPECT_EQ(vos::getc(fd), vos::EOF_);
  vos::close(fd);

  fd = vos::open(p, vos::READ_ONLY, vos::TEXT_FILE);
  vos::ungetc(fd, static_cast<int>(vos::EOF_));  // the end is not a character
  EXPECT_EQ(vos::getc(fd), 'f');
  vos::close(fd);

  // A string file reads from the text it was given: "a b\n" gives 4, then 'c', then the end.
  fd = vos::stropen("a b\nc", vos::READ_ONLY);
  EXPECT_EQ(vos::getline(fd, line), 4);
  EXPECT_EQ(vos::getc(fd), 'c');
  EXPECT_EQ(vos::getc(fd), vos::EOF_);
  vos::close(fd);
  fd = vos::stropen("", vos::WRITE_ONLY);
  vos::fprintf(fd, "%d-%s", 1, "x");
  vos::putc(fd, '!');
  // strfile_text returns everything written to the write-only string file.
  EXPECT_EQ(vos::strfile_text(fd), "1-x!");
  vos::close(fd);
}

TEST_F(VosFiles, WholeFileOperations) {
  const std::string a = path("a.tab"), b = path("b.tab");
  std::ofstream(a) << std::string("bin\0ary", 7);
  // With no mode, access is true for the file and false for a missing name and for a directory.
  EXPECT_TRUE(vos::access(a));
  EXPECT_TRUE(vos::access(a, vos::READ_WRITE, vos::BINARY_FILE));
  // a.tab holds a NUL byte and is not taken as text, while "plain\n" is not taken as binary; the
  // empty file passes as either.
  EXPECT_FALSE(vos::access(a, 0, vos::TEXT_FILE));
  EXPECT_FALSE(vos::access(path("missing")));
  EXPECT_FALSE(vos::access(dir_));
  std::ofstream(path("empty"));
  std::ofstream(path("text")) << "plain\n";
  EXPECT_TRUE(vos::access(path("empty"), 0, vos::BINARY_FILE));  // empty: either type
  EXPECT_TRUE(vos::access(path("empty"), 0, vos::TEXT_FILE));
  EXPECT_TRUE(vos::access(path("text"), 0, vos::TEXT_FILE));
  EXPECT_FALSE(vos::access(path("text"), 0, vos::BINARY_FILE));
  vos::fcopy(a, b);
  EXPECT_EQ(slurp(b), std::string("bin\0ary", 7));
  // fcopy refuses a destination that already exists.
  EXPECT_EQ(code_of([&] { vos::fcopy(a, b); }), vos::SYS_FACCESS);
  EXPECT_EQ(slurp(b), std::string("bin\0ary", 7));  // the existing copy is untouched
  vos::delete_file(b);
  EXPECT_FALSE(vos::access(b));
  EXPECT_EQ(code_of([&] { vos::delete_file(b); }), vos::SYS_FDELETE);
  vos::rename(a, b);
  EXPECT_TRUE(vos::access(b));
  EXPECT_FALSE(vos::access(a));
  // Renaming from a name that no longer exists raises SYS_FRENAME.
  EXPECT_EQ(code_of([&] { vos::rename(a, b); }), vos::SYS_FRENAME);
  vos::truncate(b, 5);
  // The first five bytes are kept.
  EXPECT_EQ(slurp(b), std::string("bin\0a", 5));
  EXPECT_EQ(code_of([&] { vos::truncate(a, 0); }), vos::SYS_FWRITE);  // a is gone

  // fcopyo copies from the current position to the end.
  int in = vos::open(b, vos::READ_ONLY, vos::BINARY_FILE);
  int out = vos::open(a, vos::NEW_FILE, vos::BINARY_FILE);
  // Unit 2 of b starts at byte 2, so the copy gets its last three bytes, "n\0a".
  vos::seek(in, 2);
  vos::fcopyo(in, out);
  vos::close(in);
  vos::close(out);
  EXPECT_EQ(slurp(a), std::string("n\0a", 3));
}

TEST_F(VosFiles, TemporaryNamesAndLogicalDirectories) {
  // Two calls with the same prefix give different names, each starting with the prefix and naming
  // no file yet.
  std::string t1 = vos::mktemp(path("tbl")), t2 = vos::mktemp(path("tbl"));
  EXPECT_NE(t1, t2);
  EXPECT_EQ(t1.rfind(path("tbl"), 0), 0u);
  EXPECT_FALSE(vos::access(t1));
  // A prefix with a logical directory comes back expanded, with no '$' left.
  std::string tmp = vos::mktemp("tmp$tbl");
  EXPECT_EQ(tmp.find('$'), std::string::npos);
  vos::envputs("mydir", dir_);
  // A defined logical directory before '$' is replaced by its value and a slash; an undefined one,
  // or a name without one, comes back unchanged.
  EXPECT_EQ(vos::osfn("mydir$x.tab"), dir_ + "/x.tab");
  EXPECT_EQ(vos::osfn("undefined_ldir$x"), "undefined_ldir$x");
  EXPECT_EQ(vos::osfn("plain/name"), "plain/name");
  int fd = vos::open("mydir$x.tab", vos::NEW_FILE, vos::BINARY_FILE);
  vos::close(fd);
  EXPECT_TRUE(vos::access(path("x.tab")));
  vos::envreset();
}

TEST_F(VosFiles, NameParts) {
  // fnldir returns the length of the directory part including its separator: 5 for "/a/b/" and for
  // "ldir$", and 0 when there is none.
  EXPECT_EQ(vos::fnldir("/a/b/cat.fits"), 5u);
  EXPECT_EQ(vos::fnldir("ldir$cat.fits"), 5u);
  EXPECT_EQ(vos::fnldir("cat.fits"), 0u);
  // Only the last dot in the file's own name ends the root; a dot in a directory name or a leading
  // dot starts no extension.
  EXPECT_EQ(vos::fnroot("/a/b/cat.v2.fits"), "cat.v2");
  EXPECT_EQ(vos::fnextn("/a/b/cat.v2.fits"), "fits");
  EXPECT_EQ(vos::fnextn("/a.b/cat"), "");
  EXPECT_EQ(vos::fnroot(".hidden"), ".hidden");
  EXPECT_EQ(vos::fnextn(".hidden"), "");
}

TEST_F(VosFiles, InjectedWriteAndRenameFaults) {
  const std::string p = path("f.dat");
  int fd = vos::open(p, vos::NEW_FILE, vos::BINARY_FILE);
  // One write passes and the next fails, so the file keeps only "ab".
  vos_test::fault::fail_write_after(1);
  vos::write(fd, "ab", 1);
  EXPECT_EQ(code_of([&] { vos::write(fd, "cd", 1); }), vos::SYS_FWRITE);
  // The failure sticks to the file, as a failed write-back does: its close
  // fails too, and the next file's writes are not touched.
  EXPECT_EQ(code_of([&] { vos::close(fd); }), vos::SYS_FWRITE);
  // A new file's writes pass, because the fault stuck to the first file only.
  fd = vos::open(path("h.dat"), vos::NEW_FILE, vos::BINARY_FILE);
  vos::write(fd, "ef", 1);
  vos::close(fd);
  EXPECT_EQ(slurp(path("h.dat")), "ef");
  EXPECT_EQ(slurp(p), "ab");

  // One rename fails and leaves both names as they were; the next rename goes through.
  vos_test::fault::fail_next_rename();
  EXPECT_EQ(code_of([&] { vos::rename(p, path("g.dat")); }), vos::SYS_FRENAME);
  EXPECT_TRUE(vos::access(p));
  EXPECT_FALSE(vos::access(path("g.dat")));
  vos::rename(p, path("g.dat"));

  vos_test::fault::fail_write_after(0);
  vos_test::fault::clear();
  // clear disarms the fault armed just before it, and p was renamed away, so NEW_FILE can create
  // it again and write to it.
  fd = vos::open(p, vos::NEW_FILE, vos::TEXT_FILE);
  vos::putline(fd, "ok");
  vos::close(fd);
  EXPECT_EQ(slurp(p), "ok");
}

TEST_F(VosFiles, StreamRedirection) {
  const std::string p = path("out.txt");
  // printf now goes to the file STDOUT is redirected to.
  vos::fredir(vos::STDOUT, p, vos::NEW_FILE, vos::TEXT_FILE);
  vos::printf("%s\n", "redirected");
  vos::fredir(vos::STDOUT, p, vos::APPEND, vos::TEXT_FILE);  // closes the first
  vos::printf("%d\n", 2);
  // A redirection that fails to open keeps the one before it, so "3" still reaches the file.
  EXPECT_EQ(code_of([&] { vos::fredir(vos::STDOUT, path("no/dir"), vos::NEW_FILE, vos::TEXT_FILE); }),
            vos::SYS_FOPEN);
  vos::printf("%d\n", 3);  // still the redirection
  // 12 is not accepted as a stream to redirect, so the call raises SYS_FMODE.
  EXPECT_EQ(code_of([&] { vos::fredir(12, p, vos::APPEND, vos::TEXT_FILE); }), vos::SYS_FMODE);
  vos::fredir_reset();
  EXPECT_EQ(slurp(p), "redirected\n2\n3\n");
}

TEST_F(VosFiles, FileParameters) {
  int fd = vos::open(path("p.dat"), vos::NEW_FILE, vos::BINARY_FILE);
  // A new file's buffer size is 4096 by default, and fseti changes it for this file.
  EXPECT_EQ(vos::fstati(fd, vos::F_BUFSIZE), 4096);
  vos::fseti(fd, vos::F_BUFSIZE, 1024);
  EXPECT_EQ(vos::fstati(fd, vos::F_BUFSIZE), 1024);
  // F_MODE, F_TYPE and fname report what open was given.
  EXPECT_EQ(vos::fstati(fd, vos::F_MODE), vos::NEW_FILE);
  EXPECT_EQ(vos::fstati(fd, vos::F_TYPE), vos::BINARY_FILE);
  EXPECT_EQ(vos::fname(fd), path("p.dat"));
  vos::close(fd);
  EXPECT_FALSE(vos::is_open(fd));
}

}  // namespace

namespace {

// Runs `call` on the open file `f`, then closes `f`, also when `call`
// raises.
void closing(int f, const std::function<void(int)>& call) {
  // The handler closes the file before rethrowing, so a refused call leaves no file open and
  // expect_raises still sees its error.
  try {
    call(f);
  } catch (...) {
    vos::close(f);
    throw;
  }
  vos::close(f);
}

// Calls the file layer refuses: each raises its code and message and
// leaves no file open.
TEST_F(VosFiles, RefusedCallsRaiseTheirErrors) {
  const std::string p = path("r.dat");
  // r.dat is created first, so each case's open succeeds and only the refused call raises.
  int fd = vos::open(p, vos::NEW_FILE, vos::BINARY_FILE);
  vos::close(fd);
  struct Case { const char* what; std::function<void()> call; int code; std::string message; } cases[] = {
      {"bad file type", [&] { vos::open(p, vos::READ_ONLY, 17); }, vos::SYS_FMODE,
       "Illegal file type (" + p + ")"},
      {"negative write",
       [&] { closing(vos::open(p, vos::READ_WRITE, vos::BINARY_FILE), [](int f) { vos::write(f, "ab", -1); }); },
       vos::SYS_FWRITE, "Cannot write to file (" + p + ")"},
      {"seek to 0 in a string file",
       [&] { closing(vos::stropen("abc", vos::READ_ONLY), [](int f) { vos::seek(f, 0); }); },
       vos::SYS_FSEEK, "Cannot seek on file ((string file))"},
      {"seek past the largest offset",
       [&] { closing(vos::open(p, vos::READ_ONLY, vos::BINARY_FILE), [](int f) { vos::seek(f, (1L << 52) + 2); }); },
       vos::SYS_FSEEK, "Cannot seek on file (" + p + ")"},
      {"seek on the standard input", [&] { vos::seek(vos::STDIN, 5); }, vos::SYS_FSEEK,
       "Cannot seek on file (STDIN)"},
      {"line read of a file opened write-only",
       [&] {
         // APPEND opens the file write-only, so reading a line from it is refused.
         closing(vos::open(p, vos::APPEND, vos::TEXT_FILE), [](int f) {
           std::string line;
           vos::getline(f, line);
         });
       },
       vos::SYS_FREAD, "Cannot read file opened write-only (" + p + ")"},
      {"text of a file that is no string file",
       [&] { closing(vos::open(p, vos::READ_ONLY, vos::BINARY_FILE), [](int f) { vos::strfile_text(f); }); },
       vos::SYS_FMODE, "Not a string file (" + p + ")"},
  };
  // Each case is checked under its own name, so a failure says which call it was.
  for (const Case& c : cases) expect_raises(c.what, c.call, c.code, c.message);
}

}  // namespace

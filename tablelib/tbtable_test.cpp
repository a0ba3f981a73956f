// Tables end to end over the row-ordered binary storage: create, write,
// close, reopen and read; the bytes of the file header; bad names, missing
// and corrupt files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "tablelib/binary/tbbinary.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/core/tberrors.h"
#include "tablelib/testing/tbtesttmp.h"
#include "tbintern.h"
#include "vos/error.h"
#include "vos/files.h"

namespace tbl {
namespace {

using testing::ScratchDir;

using testing::message_of;

// Builds an unsigned value from four bytes, most significant first; each byte goes through
// unsigned char so a byte of 0x80 or more is not sign-extended. Bytes 00 00 00 0A give 10.
unsigned be32(const std::string& b, std::size_t at) {
  return (static_cast<unsigned>(static_cast<unsigned char>(b[at])) << 24) |
         (static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 16) |
         (static_cast<unsigned>(static_cast<unsigned char>(b[at + 2])) << 8) |
         static_cast<unsigned>(static_cast<unsigned char>(b[at + 3]));
}

// Makes the tool's output table: four text columns, three rows, keywords.
void make_component_table(const std::string& name) {
  // The name may lack ".tab"; creation adds it, so the file is name + ".tab" when no extension is
  // given.
  Table* tp = tbtopn(name, kNewFile, nullptr);
  ASSERT_NE(tp, nullptr);
  // Room for ten header parameters is reserved, while only five keywords are added below; the
  // reopened table reports both counts.
  tbpset(tp, kParMaxPar, 10);
  Column *time, *comp, *file, *comment;
  // A negative data type gives a text column of that many characters, so -26 holds 26 characters
  // and the 68-character comment below fills its column exactly.
  tbcdef1(tp, time, "TIME", "", "", -26, 1);
  tbcdef1(tp, comp, "COMPNAME", "", "", -18, 1);
  tbcdef1(tp, file, "FILENAME", "", "", -50, 1);
  tbcdef1(tp, comment, "COMMENT", "", "", -68, 1);
  tbtcre(tp);
  for (int r = 1; r <= 3; ++r) {
    tbeptt(tp, time, r, "jan 01 2000 00:00:0" + std::to_string(r));
    tbeptt(tp, comp, r, "comp" + std::to_string(r));
    tbeptt(tp, file, r, "dir$file" + std::to_string(r) + ".fits[throughput]");
    tbeptt(tp, comment, r, std::string(68, 'c'));
  }
  tbhadt(tp, "INSTRUME", "ZOR");
  tbhadt(tp, "DBTABLE", "CRCOMPLIST");
  tbhadt(tp, "DESCRIP", "The lookup table for the ZOR component throughputs");
  tbhadt(tp, "HISTORY", "Created on today");
  tbhadt(tp, "USEAFTER", "Apr 1 2000 12:00:00 pm");
  // Closing writes the table out and sets the caller's pointer to null, which the next line
  // checks.
  tbtclo(tp);
  EXPECT_EQ(tp, nullptr);
}

TEST(Tables, CreateCloseReopenRoundTrip) {
  ScratchDir dir;
  make_component_table(dir.path("comp"));  // ".tab" is added at creation

  // The name is given without ".tab", yet the file made as comp.tab is found, and the table's name
  // reports the full file name.
  Table* tp = tbtopn(dir.path("comp"), kReadOnly, nullptr);
  EXPECT_EQ(tp->type, kRowOrdered);
  EXPECT_EQ(tp->name, dir.path("comp.tab"));
  EXPECT_EQ(tbpsta(tp, kParRows), 3);
  EXPECT_EQ(tbpsta(tp, kParCols), 4);
  EXPECT_EQ(tbpsta(tp, kParNPar), 5);
  EXPECT_EQ(tbpsta(tp, kParMaxPar), 10);
  const char* names[] = {"TIME", "COMPNAME", "FILENAME", "COMMENT"};
  const int types[] = {-26, -18, -50, -68};
  for (int c = 1; c <= 4; ++c) {
    Column* cp = tbcnum(tp, c);
    ASSERT_NE(cp, nullptr);
    std::string name;
    tbcigt(cp, kInfoName, name, 79);
    EXPECT_EQ(name, names[c - 1]);
    EXPECT_EQ(tbcigi(cp, kInfoDataType), types[c - 1]);
  }
  // Column numbers run from 1 to the column count; 0 and 5 both give null rather than raising.
  EXPECT_EQ(tbcnum(tp, 5), nullptr);
  EXPECT_EQ(tbcnum(tp, 0), nullptr);
  std::string text;
  tbegtt(tp, tbcnum(tp, 3), 2, text, 80);
  EXPECT_EQ(text, "dir$file2.fits[throughput]");
  tbegtt(tp, tbcnum(tp, 4), 3, text, 100);
  EXPECT_EQ(text, std::string(68, 'c'));
  // The keyword was written as "DESCRIP", so keyword lookup ignores case.
  tbhgtt(tp, "descrip", text, 80);
  EXPECT_EQ(text, "The lookup table for the ZOR component throughputs");
  tbhgtt(tp, "HISTORY", text, 80);
  EXPECT_EQ(text, "Created on today");
  tbhgtt(tp, "USEAFTER", text, 80);
  EXPECT_EQ(text, "Apr 1 2000 12:00:00 pm");
  int code = 0;
  // The table has three rows, so row 4 raises kErrBeyondEnd; the message names the row and the
  // table file.
  EXPECT_EQ(message_of([&] { tbegtt(tp, tbcnum(tp, 1), 4, text, 80); }, &code),
            "input row is beyond EOF (row 4 of table `" + dir.path("comp.tab") + "')");
  EXPECT_EQ(code, kErrBeyondEnd);
  // A write to a table opened read-only raises kErrReadOnly instead of extending or changing the
  // file.
  EXPECT_EQ(message_of([&] { tbeptt(tp, tbcnum(tp, 1), 1, "x"); }, &code),
            "can't write to table; it's readonly (table `" + dir.path("comp.tab") + "')");
  EXPECT_EQ(code, kErrReadOnly);
  tbtclo(tp);
}

TEST(Tables, HeaderRecordsAreBigEndian) {
  ScratchDir dir;
  make_component_table(dir.path("hdr.tab"));
  const std::string b = dir.read("hdr.tab");
  // The header is a 48-byte size record, then one 80-byte record for each allocated parameter (ten
  // here), then the 64-byte column records.
  ASSERT_GE(b.size(), 48u + 80 * 10 + 64 * 9);
  EXPECT_EQ(be32(b, 0), 5u);     // parameters in use
  EXPECT_EQ(be32(b, 4), 10u);    // allocated
  EXPECT_EQ(be32(b, 8), 3u);     // rows
  EXPECT_EQ(be32(b, 12), 3u);    // allocated rows = rows for a row-ordered table
  EXPECT_EQ(be32(b, 16), 4u);    // columns
  EXPECT_EQ(be32(b, 20), 5u);    // allocated columns
  // The row length is the sum of the columns' lengths: 26/2 + 18/2 + 50/2 + 68/2, matching column
  // 2's record below with its length of 9 for 18 characters.
  EXPECT_EQ(be32(b, 24), 13u + 9 + 25 + 34);
  EXPECT_EQ(be32(b, 32), 11u);   // table type
  EXPECT_EQ(be32(b, 36), 3u);    // version
  // The first parameter record begins with the keyword name INSTRUME, followed by its text value.
  EXPECT_EQ(b.substr(48, 12), "INSTRUMEt'ZO");
  // Column 2's record comes 64 bytes after column 1's, which follows the ten parameter records.
  const std::size_t col2 = 48 + 80 * 10 + 64;
  EXPECT_EQ(be32(b, col2), 2u);
  EXPECT_EQ(be32(b, col2 + 4), 13u);
  EXPECT_EQ(be32(b, col2 + 8), 9u);
  // The data type is stored as a signed word, so -18 appears as its two's-complement unsigned
  // value.
  EXPECT_EQ(be32(b, col2 + 12), static_cast<unsigned>(-18));
  EXPECT_EQ(b.substr(col2 + 16, 9), std::string("COMPNAME\0", 9));
  EXPECT_EQ(b.substr(col2 + 56, 5), std::string("-18s\0", 5));
}

TEST(Tables, NumericColumnsAndGrowth) {
  ScratchDir dir;
  const std::string name = dir.path("num.tab");
  Table* tp = tbtopn(name, kNewFile, nullptr);
  Column *d, *r, *i, *s, *b;
  tbcdef1(tp, d, "d", "", "", kTyDouble, 1);
  tbcdef1(tp, r, "r", "", "", kTyReal, 1);
  tbcdef1(tp, i, "i", "", "", kTyInt, 1);
  tbcdef1(tp, s, "s", "", "", kTyShort, 1);
  tbcdef1(tp, b, "b", "", "", kTyBool, 1);
  tbtcre(tp);
  // The double is read back through the int getter below and comes out as 2147483647.
  tbeptd(tp, d, 1, 2147483647.4);
  // The reread expects this value to come back as the real INDEF, not as 1e37.
  tbeptd(tp, r, 1, 1e37);
  // 2147483648 is one past the largest int, so the int column reads back INDEF.
  tbeptr(tp, i, 1, 2147483648.0f);
  // Stored into a short column and read as -3, so -2.5 is rounded away from zero.
  tbeptd(tp, s, 1, -2.5);
  tbeptd(tp, b, 1, 0.6);
  // Writing row 4 of a 1-row table extends it; the text "abc" in a double column, and rows 2 and
  // 3, all read back as INDEF.
  tbeptt(tp, d, 4, "abc");  // rows 2 and 3 become null rows
  EXPECT_EQ(tbpsta(tp, kParRows), 4);
  tbtclo(tp);

  tp = tbtopn(name, kReadWrite, nullptr);
  d = tbcnum(tp, 1);
  r = tbcnum(tp, 2);
  i = tbcnum(tp, 3);
  s = tbcnum(tp, 4);
  b = tbcnum(tp, 5);
  int iv = 0;
  tbegti(tp, d, 1, iv);
  EXPECT_EQ(iv, 2147483647);
  float rv = 0;
  tbegtr(tp, r, 1, rv);
  EXPECT_EQ(rv, kIndefR);
  tbegti(tp, i, 1, iv);
  EXPECT_EQ(iv, kIndefI);
  short sv = 0;
  tbegts(tp, s, 1, sv);
  EXPECT_EQ(sv, -3);
  bool bv = false;
  tbegtb(tp, b, 1, bv);
  EXPECT_TRUE(bv);
  double dv = 0;
  for (int row = 2; row <= 4; ++row) {
    tbegtd(tp, d, row, dv);
    EXPECT_EQ(dv, kIndefD) << row;
  }
  tbegti(tp, i, 3, iv);
  EXPECT_EQ(iv, kIndefI);
  std::string t;
  tbegtt(tp, d, 2, t, 20);
  EXPECT_EQ(t, "INDEF");
  // A null logical cell formats as "no", right-aligned.
  tbegtt(tp, b, 2, t, 20);
  EXPECT_EQ(t, "    no");
  tbegtt(tp, i, 1, t, 20);
  EXPECT_EQ(t, "      INDEF");
  // Writing INDEF explicitly reads back the same as a null cell.
  tbeptd(tp, d, 2, kIndefD);
  tbegtd(tp, d, 2, dv);
  EXPECT_EQ(dv, kIndefD);
  tbtclo(tp);
}

TEST(Tables, TextFieldsAreCutToTheColumnWidth) {
  ScratchDir dir;
  Table* tp = tbtopn(dir.path("t.tab"), kNewFile, nullptr);
  Column* c;
  // A five-character column; the write below keeps six characters, so the cut follows the space
  // the cell takes, not the declared width.
  tbcdef1(tp, c, "t", "", "", -5, 1);
  tbtcre(tp);
  std::string out;
  tbeptt(tp, c, 1, "abcdefg");
  tbegtt(tp, c, 1, out, 80);
  EXPECT_EQ(out, "abcdef");
  tbeptt(tp, c, 1, "ab");
  tbegtt(tp, c, 1, out, 80);
  EXPECT_EQ(out, "ab");
  // The caller's limit of one character cuts the value again on reading.
  tbegtt(tp, c, 1, out, 1);
  EXPECT_EQ(out, "a");
  tbtclo(tp);
}

TEST(Tables, OpenErrors) {
  ScratchDir dir;
  auto in = [&](const char* file) { return " (table `" + dir.path(file) + "')"; };
  int code = 0;
  EXPECT_EQ(message_of([&] { tbtopn(dir.path("missing.tab"), kReadOnly, nullptr); }, &code),
            "tbtopn:  Table file does not exist or cannot be opened." + in("missing.tab"));
  EXPECT_EQ(code, kErrGeneral);
  EXPECT_EQ(message_of([&] { tbtopn("   ", kReadOnly, nullptr); }),
            "tbtopn:  Table name is null or blank.");
  // I/O mode 3 is not one the table opener accepts, giving kErrOpenMode.
  EXPECT_EQ(message_of([&] { tbtopn(dir.path("x.tab"), 3, nullptr); }, &code),
            "tbtopn:  the specified I/O mode is not supported for a table" + in("x.tab"));
  EXPECT_EQ(code, kErrOpenMode);
  // Selectors need an existing table to select from, so a new file with one is refused.
  EXPECT_EQ(message_of([&] { tbtopn(dir.path("x.tab[row:a>1]"), kNewFile, nullptr); }),
            "tbtopn:  Row and column selectors may only be used with existing tables." +
                in("x.tab"));
  // An extension number and an EXTNAME together are refused; the message names the whole string,
  // since no file part was split off.
  EXPECT_EQ(message_of([&] { tbtopn("x.fits[3,sci]", kNewFile, nullptr); }),
            "can't give extension number and EXTNAME or EXTVER (table `x.fits[3,sci]')");

  make_component_table(dir.path("sel.tab"));
  // The selector error message ends with a newline, unlike the other open errors.
  EXPECT_EQ(message_of([&] { tbtopn(dir.path("sel.tab[row:a>1]"), kReadOnly, nullptr); }),
            "Error in table row selector, syntax error. Last read: a>1" + in("sel.tab") + "\n");
  // A column selector narrows the open table to the one chosen column.
  Table* tp = tbtopn(dir.path("sel.tab[c:TIME]"), kReadOnly, nullptr);
  EXPECT_EQ(tbpsta(tp, kParCols), 1);
  tbtclo(tp);
}

TEST(Tables, CorruptAndTruncatedFiles) {
  ScratchDir dir;
  auto in = [&](const char* file) { return " (table `" + dir.path(file) + "')"; };
  auto be = [](unsigned v) {
    std::string s(4, '\0');
    for (int k = 0; k < 4; ++k) s[k] = static_cast<char>(v >> (24 - 8 * k));
    return s;
  };
  // Twelve big-endian words: npar, maxpar, rows and allocated rows (both 0), ncols, maxcols, row
  // length and allocated row length (4), table type 11 and version 3, then two zero words.
  auto size_record = [&](unsigned npar, unsigned maxpar, unsigned ncols, unsigned maxcols) {
    return be(npar) + be(maxpar) + be(0) + be(0) + be(ncols) + be(maxcols) + be(4) + be(4) +
           be(11) + be(3) + be(0) + be(0);
  };
  // Size record only: its column records are missing.
  dir.write("short.tab", size_record(0, 1, 1, 1));
  int code = 0;
  // A valid size record with no bytes after it fails when the column records are read, giving
  // kErrColumnRecords.
  EXPECT_EQ(message_of([&] { tbtopn(dir.path("short.tab"), kReadOnly, nullptr); }, &code),
            "tbcrcd:  EOF while reading column info for table `" + dir.path("short.tab") + "'");
  EXPECT_EQ(code, kErrColumnRecords);
  // A million columns claimed by a file that holds none: refused before a
  // descriptor is made for each (which took over 100 MB).
  dir.write("many.tab", size_record(0, 1, 1000000, 1000000) + std::string(400, '\0'));
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(message_of([&] { tbtopn(dir.path("many.tab"), kReadOnly, nullptr); }, &code),
            "tbcrcd:  EOF while reading column info for table `" + dir.path("many.tab") + "'");
  getrusage(RUSAGE_SELF, &after);
  // ru_maxrss is in kilobytes, so the peak may grow by less than 50 MB.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 50L * 1024);  // kilobytes
  // More columns than allocated.
  dir.write("bad.tab", size_record(0, 1, 7, 2) + std::string(400, '\0'));
  EXPECT_EQ(message_of([&] { tbtopn(dir.path("bad.tab"), kReadWrite, nullptr); }, &code),
            "tbtrsi:  table size information is corrupt" + in("bad.tab"));
  EXPECT_EQ(code, kErrTableType);
  // A row length no table has (its null row would be gigabytes).
  std::string huge = size_record(0, 1, 0, 1);
  // Byte 28 is word 7, the allocated row length, set to the largest positive 32-bit value.
  huge.replace(28, 4, be(0x7fffffffu));
  dir.write("huge.tab", huge + std::string(200, '\0'));
  EXPECT_EQ(message_of([&] { tbtopn(dir.path("huge.tab"), kReadWrite, nullptr); }, &code),
            "tbtrsi:  table size information is corrupt" + in("huge.tab"));
  // A column record whose cell lies outside the row.
  std::string col = be(1) + be(3) + be(4) + be(kTyInt) + std::string(48, '\0');
  dir.write("col.tab", size_record(0, 0, 1, 1) + col);
  EXPECT_EQ(message_of([&] { tbtopn(dir.path("col.tab"), kReadOnly, nullptr); }, &code),
            "tbcrcd:  bad column info for table; table corrupted? (column 1 of table `" +
                dir.path("col.tab") + "')");
  // Each size word out of its range, one past the edge.
  struct Bad { const char* what; int word; unsigned value; } bad[] = {
      {"npar < 0", 0, 0xffffffffu},          {"maxpar < npar", 0, 2},
      {"maxpar above the bound", 1, 1000001}, {"nrows < 0", 2, 0xffffffffu},
      {"allrows < 0", 3, 0xffffffffu},       {"ncols < 0", 4, 0xffffffffu},
      {"maxcols < ncols", 4, 2},             {"maxcols above the bound", 5, 1000001},
      {"rowlen < 0", 6, 0xffffffffu},        {"allrowlen < 0", 7, 0xffffffffu},
      {"rowlen above the bound", 6, (1u << 26) + 1},
      {"allrowlen above the bound", 7, (1u << 26) + 1},
  };
  for (const Bad& b : bad) {
    // The baseline record (1,1,1,1) is valid; only the one word named in the table is changed, and
    // 0xffffffff reads as -1.
    std::string rec = size_record(1, 1, 1, 1);
    rec.replace(std::size_t(b.word) * 4, 4, be(b.value));
    dir.write("w.tab", rec + std::string(400, '\0'));
    EXPECT_EQ(message_of([&] { tbtopn(dir.path("w.tab"), kReadOnly, nullptr); }, &code),
              "tbtrsi:  table size information is corrupt" + in("w.tab"))
        << b.what;
  }
  // A column-ordered table holds at most its allocated rows: one row more
  // would lie in the next column's block.
  Table* tp = tbtopn(dir.path("y.tab"), kNewFile, nullptr);
  tbpset(tp, kParType, kColOrdered);
  tbpset(tp, kParAllocRows, 2);
  Column *a = nullptr, *b = nullptr;
  tbcdef1(tp, a, "a", "", "", kTyInt, 1);
  tbcdef1(tp, b, "b", "", "", kTyInt, 1);
  tbtcre(tp);
  for (int r = 1; r <= 2; ++r) {
    tbepti(tp, a, r, r);
    tbepti(tp, b, r, 10 * r);
  }
  tbtclo(tp);
  // Rows equal to allocated rows is accepted, and column b's last cell reads back correctly.
  tp = tbtopn(dir.path("y.tab"), kReadOnly, nullptr);  // full: nrows == allrows
  int v = 0;
  tbegti(tp, tbcnum(tp, 2), 2, v);
  EXPECT_EQ(v, 20);
  tbtclo(tp);
  std::string over = dir.read("y.tab");
  // Word 2 is the row count; 3 rows against 2 allocated would put row 3 in column b's block.
  over.replace(8, 4, be(3));  // nrows 3 of 2
  dir.write("y.tab", over);
  for (int mode : {kReadOnly, kReadWrite})
    EXPECT_EQ(message_of([&] { tbtopn(dir.path("y.tab"), mode, nullptr); }, &code),
              "tbtrsi:  table size information is corrupt" + in("y.tab"));
  // Nothing was written to the bad files.
  EXPECT_EQ(dir.read("short.tab"), size_record(0, 1, 1, 1));
  // The read-write open attempts on y.tab leave its bytes unchanged.
  EXPECT_EQ(dir.read("y.tab"), over);
}

TEST(Tables, SizeRecordReader) {
  ScratchDir dir;
  auto be = [](unsigned v) {
    std::string s(4, '\0');
    for (int k = 0; k < 4; ++k) s[k] = static_cast<char>(v >> (24 - 8 * k));
    return s;
  };
  std::string rec;
  // Table type 13 in word 8, where a row-ordered table has 11.
  for (unsigned v : {0u, 5u, 0u, 0u, 0u, 5u, 0u, 0u, 13u, 3u, 0u, 0u}) rec += be(v);
  dir.write("t13", rec);
  dir.write("empty", "");
  // Thirty bytes are less than the 48-byte size record, so a partial record is reported the same
  // way as an empty file.
  dir.write("half", rec.substr(0, 30));
  const std::tuple<const char*, int, const char*> cases[] = {
      {"t13", kErrTableType, "unknown table type"},
      {"empty", kErrEmptyFile, "table data file is empty"},
      {"half", kErrEmptyFile, "table data file is empty"},
  };
  for (auto [file, want_code, want_msg] : cases) {
    Table t;
    // The descriptor gets row-ordered operations and a file opened directly, so only the
    // size-record reader runs.
    set_storage(&t, kRowOrdered);
    t.fd = vos::open(dir.path(file), vos::READ_ONLY, vos::BINARY_FILE);
    int code = 0;
    EXPECT_EQ(message_of([&] { tbtrsi(&t); }, &code), want_msg) << file;
    EXPECT_EQ(code, want_code) << file;
    vos::close(t.fd);
  }
}

TEST(Tables, DirectoryIsNotATable) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path("sub.tab"));
  // A directory with a table's name is refused at open with a vos::Error.
  EXPECT_THROW(tbtopn(dir.path("sub.tab"), kReadOnly, nullptr), vos::Error);
}

TEST(Tables, CreateAndCloseRules) {
  ScratchDir dir;
  Table* tp = nullptr;
  // Closing a null table pointer does nothing.
  tbtclo(tp);  // nothing
  tp = tbtopn(dir.path("p.tab"), kNewFile, nullptr);
  Column* c;
  tbcdef1(tp, c, "a", "", "", kTyInt, 1);
  // A table opened as new but never created leaves no file behind.
  tbtclo(tp);  // a prepared table writes nothing
  EXPECT_EQ(dir.read("p.tab"), "");
  EXPECT_FALSE(std::filesystem::exists(dir.path("p.tab")));

  tp = tbtopn(dir.path("twice"), kNewFile, nullptr);
  tbtcre(tp);
  // Creating twice on one descriptor raises an error naming the table.
  EXPECT_EQ(message_of([&] { tbtcre(tp); }),
            "tbtcre:  table is already open (table `" + dir.path("twice.tab") + "')");
  tbtclo(tp);

  // The name STDOUT gives a text table instead of a file with ".tab" added.
  tp = tbtopn("STDOUT", kNewFile, nullptr);
  EXPECT_EQ(tp->type, kTextTable);
  tbtclo(tp);

  tp = tbtopn(dir.path("q.tab"), kNewFile, nullptr);
  tp->ops = nullptr;  // a descriptor that holds no operations
  EXPECT_EQ(message_of([&] { tbtcre(tp); }),
            "tbtcre:  table type is messed up (table `" + dir.path("q.tab") + "')");
  tbtclo(tp);
}

TEST(Tables, ModeSevenCopiesTheTemplate) {
  ScratchDir dir;
  make_component_table(dir.path("tmpl.tab"));
  Table* in = tbtopn(dir.path("tmpl.tab"), kReadOnly, nullptr);
  // New-copy mode takes the template's columns and parameter room; the descriptor then reports
  // mode kNewFile.
  Table* out = tbtopn(dir.path("copy.tab"), kNewCopy, in);
  EXPECT_EQ(out->iomode, kNewFile);
  EXPECT_EQ(out->ncols, 4);
  EXPECT_EQ(out->maxpar, 10);
  tbtcre(out);
  tbeptt(out, tbcnum(out, 2), 1, "copied");
  // Row 2 of the template is copied into row 2 of the output, after row 1 was written by hand.
  tbrcpy(in, out, 2, 2);
  std::string t;
  tbegtt(out, tbcnum(out, 2), 2, t, 80);
  EXPECT_EQ(t, "comp2");
  // The template's header keywords are appended to the output, so DBTABLE can be read from it.
  tbhcal(in, out);
  tbhgtt(out, "DBTABLE", t, 80);
  EXPECT_EQ(t, "CRCOMPLIST");
  tbtclo(out);
  tbtclo(in);
}

TEST(Tables, ElementPositions) {
  Table t;
  set_storage(&t, kRowOrdered);
  t.allrowlen = 10;
  t.bod = 385;
  Column c;
  c.offset = 4;
  c.dtype = kTyInt;
  c.length = 2;
  // Row-ordered: begin of data + (row - 1) × row length + column offset, so 385 + 2 × 10 + 4 =
  // 409.
  EXPECT_EQ(tbeoff(&t, &c, 3, 1), 409);
  EXPECT_EQ(tbeoff(&t, &c, 3, 2), 411);
  // 385 is one past half of 48 + 5 × 80 + 5 × 64 = 768 bytes.
  EXPECT_EQ(tbtbod(5, 5), 385);
  set_storage(&t, kColOrdered);
  t.allrows = 100;
  // Column-ordered: the column's block starts offset × allocated rows after the data, and row 3
  // lies two elements of 2 into it.
  EXPECT_EQ(tbeoff(&t, &c, 3, 1), 4 * 100 + 385 + 2 * 2);
  set_storage(&t, kTextTable);
  // A text table has no element positions in a file, so the offset is 0.
  EXPECT_EQ(tbeoff(&t, &c, 3, 1), 0);
  set_storage(&t, kContainerType);
  EXPECT_EQ(message_of([&] { tbeoff(&t, &c, 1, 1); }),
            "tbeoff:  bad table type; table or memory corrupted?");
}

TEST(Tables, RowMapping) {
  Table t;
  set_storage(&t, kContainerType);
  t.nrows = 10;
  int row = 0, code = 0;
  // Row numbers start at 1, so 0 and -1 are refused with kErrGeneral.
  EXPECT_EQ(message_of([&] { tbsirow(&t, 0, row); }, &code), "row number less than one is invalid");
  EXPECT_EQ(code, kErrGeneral);
  EXPECT_EQ(message_of([&] { tbswer1(&t, -1, row); }), "row number less than one is invalid");
  tbsirow(&t, 10, row);
  EXPECT_EQ(row, 10);
  tbswer(&t, 4, row);  // within the table: nothing to extend
  EXPECT_EQ(row, 4);
  // Extending a container-type table raises kErrTableType and leaves the row count and the
  // modified flag as they were.
  EXPECT_EQ(message_of([&] { tbswer(&t, 11, row); }, &code),
            "tbswer:  bad table type; table or memory corrupted?");
  EXPECT_EQ(code, kErrTableType);
  EXPECT_EQ(t.nrows, 10);
  EXPECT_FALSE(t.modified);
  set_storage(&t, kRowOrdered);
  // For a row-ordered table the mapped row is 11, yet the row count stays 10 until a row is
  // written.
  tbswer1(&t, 11, row);  // the row writer appends the next row itself
  EXPECT_EQ(row, 11);
  EXPECT_EQ(t.nrows, 10);
}

}  // namespace
}  // namespace tbl

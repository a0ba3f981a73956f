// Tests of locale loading, date information and character-set conversion
// over a small installation with the sets utf8, iso_1 and cp850.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "comnlib/com_charclass.h"
#include "comnlib/com_date.h"
#include "comnlib/comn_cs.h"
#include "comnlib/comn_err.h"
#include "comnlib/comn_locdate.h"
#include "comnlib/comn_path.h"
#include "ocs/comnlib/testing/comn_loc_testhome.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A conversion table from a mapping of source characters (one or two
// bytes) to target bytes; everything else has no mapping.  Two-byte
// characters walk three digits: the lead byte, then each nibble.
std::string ctb(const std::map<Bytes, Bytes>& map, int maxmult) {
  // Each of the 256 first-level slots, one per lead byte, starts at 0, the shared entry with no
  // mapping. Blocks of 16 slots, one per nibble, are appended after them. Every slot holds the
  // number of a destination entry.
  std::vector<std::uint16_t> index(256, 0);
  std::vector<std::array<std::uint8_t, 8>> dest(1);  // entry 0: no mapping
  // Byte 5 of an entry is a kind: 1 here and for an entry with no target bytes, 3 for a mapped
  // entry, and 5 for a link. In a link, bytes 6 and 7 give the first slot of the next block, high
  // byte first. Bytes 0 to 3 hold the target and byte 4 its length.
  dest[0] = {0, 0, 0, 0, 0, 1, 0, 0};
  // Returns the new entry's number; the 16-bit slots limit a table to 65536 entries.
  auto add_dest = [&](std::array<std::uint8_t, 8> e) {
    dest.push_back(e);
    return static_cast<std::uint16_t>(dest.size() - 1);
  };
  // Offsets count slots, not bytes: the first block starts at slot 256 and the next at 272.
  auto new_block = [&]() {
    const size_t base = index.size();
    index.resize(base + 16, 0);
    return base;
  };
  // These maps give each lead byte, and each lead byte with a high nibble, exactly one block,
  // shared by every character under it.
  std::map<int, size_t> level2;               // lead -> block
  std::map<std::pair<int, int>, size_t> level3;  // (lead, high nibble) -> block
  for (const auto& [src, dst] : map) {
    std::array<std::uint8_t, 8> e{};
    // At most four target bytes fit in an entry; byte 4 records how many there are.
    for (size_t i = 0; i < dst.size(); ++i) e[i] = dst[i];
    e[4] = static_cast<std::uint8_t>(dst.size());
    e[5] = dst.empty() ? 1 : 3;  // no mapping at full depth
    if (src.size() == 1) {
      index[src[0]] = add_dest(e);
      continue;
    }
    // Worked example for C3 A9 in a map whose other keys are one byte: lead 0xC3, hi 0xA, lo 9.
    // Slot 0xC3 links to the block at 256, slot 266 links to the block at 272, and slot 281 names
    // the mapped entry.
    const int lead = src[0], hi = src[1] >> 4, lo = src[1] & 15;
    if (!level2.count(lead)) {
      level2[lead] = new_block();
      std::array<std::uint8_t, 8> k{0, 0, 0, 0, 0, 5, 0, 0};
      k[6] = static_cast<std::uint8_t>(level2[lead] >> 8);
      k[7] = static_cast<std::uint8_t>(level2[lead] & 0xFF);
      index[static_cast<size_t>(lead)] = add_dest(k);
    }
    if (!level3.count({lead, hi})) {
      level3[{lead, hi}] = new_block();
      std::array<std::uint8_t, 8> k{0, 0, 0, 0, 0, 5, 0, 0};
      k[6] = static_cast<std::uint8_t>(level3[{lead, hi}] >> 8);
      k[7] = static_cast<std::uint8_t>(level3[{lead, hi}] & 0xFF);
      index[level2[lead] + static_cast<size_t>(hi)] = add_dest(k);
    }
    index[level3[{lead, hi}] + static_cast<size_t>(lo)] = add_dest(e);
  }
  // Serialised as 16-bit slots, high byte first, followed by the 8-byte entries.
  Bytes idx, dst;
  for (auto v : index) {
    idx.push_back(static_cast<std::uint8_t>(v >> 8));
    idx.push_back(static_cast<std::uint8_t>(v & 0xFF));
  }
  for (const auto& e : dest) dst.insert(dst.end(), e.begin(), e.end());
  // For the utf8-to-iso_1 map there are 288 slots (256 plus two blocks) and 131 entries (the empty
  // one, 127 ASCII, two links, é). That gives 576 index bytes, 1048 entry bytes and an image of
  // 1624.
  return ";\n[conversion]\nmin_src_len = 0x01\nmax_multiplier = " + comn_test_hexval(maxmult, 1) +
         "\nnindex = " + comn_test_hexval(static_cast<std::uint32_t>(index.size()), 2) +
         "\nndest = " + comn_test_hexval(static_cast<std::uint32_t>(dest.size()), 2) +
         "\nindex_size = " + comn_test_hexval(static_cast<std::uint32_t>(idx.size()), 4) +
         "\ndest_size = " + comn_test_hexval(static_cast<std::uint32_t>(dst.size()), 4) +
         "\nimage_size = " + comn_test_hexval(static_cast<std::uint32_t>(idx.size() + dst.size()), 4) +
         "\n" + comn_test_definitions(idx) + comn_test_definitions(dst);
}

// Maps bytes 0x01 to 0x7F to themselves and leaves byte 0 unmapped. Keys arrive in ascending
// order, so each insert goes at the end.
std::map<Bytes, Bytes> ascii_identity() {
  std::map<Bytes, Bytes> m;
  for (int b = 1; b < 0x80; ++b) {
    const Bytes one(1, static_cast<std::uint8_t>(b));
    m.emplace_hint(m.end(), one, one);
  }
  return m;
}

// A sort order marked binary; InitLoadsUtf8Once expects an order like this to load with no table.
const char kBinary[] =
    ";\n[sortorder]\nclass = 0x01\nid = 0x01\nname = binary\ncharset = any\n"
    "description = \"Binary order\"\nmenuname = Binary\nbinary = true\n";

// Each test gets a fresh installation. utf8 converts to iso_1 and cp850 by tables, iso_1 and cp850
// convert back to utf8 by tables, and iso_1 reaches cp850 by the library's own routine.
class LocHome : public ::testing::Test {
 protected:
  void SetUp() override {
    // Object ids for the set, sort order, language and date-time names that the loads look up.
    home_.put("config/objectid.dat",
              ";\n[charset]\n1 = utf8\n2 = ucs2\n3 = iso_1\n4 = cp850\n5 = cp437\n6 = roman8\n"
              "7 = mac\n8 = eucjis\n9 = sjis\n10 = deckanji\n[sortorder]\n40 = binary\n"
              "[language]\n50 = us_english\n51 = french\n[datetime]\n60 = frdt\n");
    // Two mnemonics, for U+20AC and U+0153, among an entry of another name and an empty one.
    home_.put("config/mnemonic.dat",
              ";\n[mnemonics]\nmnem = xEu, U+20AC\nmnem = xoe, U+0153\nother = 1\nmnem = \n");
    std::uint8_t len[256];
    // A per-byte table for utf8 that sets lead bytes C0 to DF, and E0 to FF, apart from every
    // other byte.
    for (int b = 0; b < 256; ++b) len[b] = b >= 0xC0 && b < 0xE0 ? 0x12 : b >= 0xE0 ? 0x13 : 0x11;
    home_.put("charsets/utf8/charset.loc", comn_test_charset2("utf8", com_get_typemap(), 1, len));
    // utf8 reaches iso_1 in BESTGUESS mode and cp850 in MNEMONIC mode. Both replace an unmapped
    // character with 3F, the '?' that the conversion tests expect.
    home_.put("charsets/utf8/utf8.cfg",
              ";\n[conversion]\nconvertto = iso_1, table, BESTGUESS, 3F\n"
              "convertto = cp850, table, MNEMONIC, 3F\n");
    home_.put("charsets/utf8/binary.srt", kBinary);
    // Each table starts as the ASCII identity; é (C3 A9 in utf8) is the only other character
    // mapped both ways.
    std::map<Bytes, Bytes> to_iso = ascii_identity(), to_850 = ascii_identity();
    std::map<Bytes, Bytes> iso_to = ascii_identity(), c850_to = ascii_identity();
    to_iso[{0xC3, 0xA9}] = {0xE9};
    to_850[{0xC3, 0xA9}] = {0x82};
    // C5 92 and C5 93 get entries with no target bytes, so converting them to cp850 ends in a
    // mnemonic or the replacement, as MnemonicsForUnmappedCharacters expects.
    to_850[{0xC5, 0x92}] = {};
    to_850[{0xC5, 0x93}] = {};
    iso_to[{0xE9}] = {0xC3, 0xA9};
    c850_to[{0x82}] = {0xC3, 0xA9};
    // Multiplier 1 toward the single-byte sets; the tables back to utf8 take 2 because é grows
    // from one byte to two.
    home_.put("charsets/utf8/iso_1.ctb", ctb(to_iso, 1));
    home_.put("charsets/utf8/cp850.ctb", ctb(to_850, 1));
    home_.put("charsets/iso_1/charset.loc", comn_test_charset1("iso_1", com_get_typemap()));
    home_.put("charsets/iso_1/iso_1.cfg",
              ";\n[conversion]\nconvertto = utf8, table, MATCH, 3F\n"
              "convertto = cp850, sys-algorithm, 1\n");
    home_.put("charsets/iso_1/utf8.ctb", ctb(iso_to, 2));
    home_.put("charsets/iso_1/binary.srt", kBinary);
    home_.put("charsets/cp850/charset.loc", comn_test_charset1("cp850", com_get_typemap()));
    home_.put("charsets/cp850/cp850.cfg", ";\n[conversion]\nconvertto = utf8, table, MATCH, 3F\n");
    home_.put("charsets/cp850/utf8.ctb", ctb(c850_to, 2));
    home_.put("charsets/cp850/binary.srt", kBinary);
    // fr_PC is the only locale in cp850 and fr_DT names its own date-time record. The look-up
    // never reads the sun_other section.
    home_.put("locales/locales.dat",
              ";\n[sun_svr4]\nlocale = default, us_english, iso_1\n"
              "locale = fr_FR, french, iso_1\nlocale = fr_PC, french, cp850\n"
              "locale = fr_DT, french, iso_1, binary, frdt\nlocale = nolang, german, iso_1\n"
              "[sun_other]\nlocale = x, y, z\n");
    // No month names here. The test expects Monday as the first day name, order id 4 and format 13
    // from ydm, and a 24-hour clock.
    home_.put("locales/message/us_english/common.loc",
              ";\n[datetime]\nfirstday = 1\ndateformat = ydm\ntimeformat = 24\n");
    // Month names in UTF-8, with first day 7 and order dmy, which are read as order id 2 and date
    // format 3.
    home_.put("locales/message/french/common.loc",
              ";\n[datetime]\nmonths = janvier, f\xC3\xA9vrier, mars, avril, mai, juin, juillet, "
              "ao\xC3\xBBt, septembre, octobre, novembre, d\xC3\xA9\x63\x65mbre\n"
              "firstday = 7\ndateformat = dmy\n");
  }
  // Frees every cache, descriptor and conversion that the test made through the context.
  void TearDown() override { comn_intl_exit(&ctx_); }
  // Loads by name and expects status 1, printing the path on failure; the returned entry belongs
  // to the context's cache.
  comn_loccache* load(const char* name) {
    comn_loccache* e = nullptr;
    char path[600];
    EXPECT_EQ(comn_intl_load(&ctx_, name, -9, &e, path, sizeof path), 1) << name << " " << path;
    return e;
  }
  // Points every category at the one entry; the entry stays owned by the cache.
  static comn_locale locale_of(comn_loccache* e) {
    comn_locale l{};
    for (auto& c : l.cat) c = e;
    return l;
  }

  ComnTestHomeCwd home_;
  // Zeroed, so comn_intl_init starts with no state.
  COMN_CONTEXT ctx_{};
};

TEST_F(LocHome, InitLoadsUtf8Once) {
  char path[600] = {};
  ASSERT_EQ(comn_intl_init(&ctx_, path, sizeof path), 1) << path;
  ASSERT_NE(ctx_.intlstate->utf8desc, nullptr);
  EXPECT_EQ(ctx_.intlstate->utf8desc->attr->cs_class, 2);
  EXPECT_NE(ctx_.intlstate->ucs2id, nullptr);
  EXPECT_NE(ctx_.intlstate->lmctx, nullptr);
  ASSERT_NE(ctx_.intlstate->utf8desc->sortorders, nullptr);
  EXPECT_EQ(ctx_.intlstate->utf8desc->sortorders->table, nullptr);  // binary
  // The second init must keep this descriptor instead of loading utf8 again.
  comn_chardesc* d = ctx_.intlstate->utf8desc;
  EXPECT_EQ(comn_intl_init(&ctx_, path, sizeof path), 1);
  EXPECT_EQ(ctx_.intlstate->utf8desc, d);
}

TEST_F(LocHome, InitFailureLeavesNoHalfState) {
  ::unlink((home_.dir() + "/charsets/utf8/binary.srt").c_str());
  // With utf8's sort order gone, init reports the file it could not open and keeps no half-built
  // descriptors. A later init succeeds once the file is restored.
  char path[600] = {};
  EXPECT_EQ(comn_intl_init(&ctx_, path, sizeof path), COMN_EOPEN);
  EXPECT_EQ(std::string(path), home_.dir() + "/charsets/utf8/binary.srt");
  EXPECT_EQ(ctx_.intlstate->utf8desc, nullptr);
  EXPECT_EQ(ctx_.intlstate->chardescs, nullptr);
  home_.put("charsets/utf8/binary.srt", kBinary);
  EXPECT_EQ(comn_intl_init(&ctx_, path, sizeof path), 1);
}

TEST_F(LocHome, LoadsLocalesWithDatesAndCachesThem) {
  ASSERT_EQ(comn_intl_init(&ctx_, nullptr, 0), 1);
  comn_loccache* e = load("default");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->langname, "us_english");
  EXPECT_STREQ(e->soname, "binary");
  EXPECT_EQ(e->chardesc->attr->cs_class, 1);
  ASSERT_NE(e->dtinfo, nullptr);
  EXPECT_STREQ(e->dtinfo->days[0], "Monday");
  EXPECT_EQ(e->dtinfo->orderid, 4);
  EXPECT_EQ(e->dtinfo->dtfmt, 13);
  EXPECT_EQ(e->dtinfo->twelvehour, 0);
  // Cached: no file is read again.
  ::unlink((home_.dir() + "/locales/locales.dat").c_str());
  EXPECT_EQ(load("default"), e);
  // The new file has no default, so fr_FR and fr_PC can only come from it.
  home_.put("locales/locales.dat",
            ";\n[sun_svr4]\nlocale = fr_FR, french, iso_1\nlocale = fr_PC, french, cp850\n"
            "locale = fr_DT, french, iso_1, binary, frdt\n");
  comn_loccache* fr = load("fr_FR");
  comn_loccache* pc = load("fr_PC");
  ASSERT_NE(fr, nullptr);
  ASSERT_NE(pc, nullptr);
  EXPECT_NE(fr->msgdesc, pc->msgdesc);     // one per (language, set)
  EXPECT_EQ(fr->dtinfo, pc->dtinfo);       // one date record per language
  EXPECT_STREQ(fr->dtinfo->days[0], "Sunday");
  comn_loccache* dt = load("fr_DT");
  EXPECT_STREQ(dt->dtname, "frdt");
  EXPECT_EQ(dt->dtinfo, nullptr);
  comn_loccache* none = nullptr;
  // A name missing from locales.dat gives 0 rather than an error status.
  EXPECT_EQ(comn_intl_load(&ctx_, "zz", -9, &none, nullptr, 0), 0);
}

TEST_F(LocHome, LookupRules) {
  struct Case {
    std::string dat;
    int r;
    std::string so;
  } cases[] = {
      {";\n[sun_svr4]\nlocale = a, l, c\n", 1, "binary"},
      {";\n[sun_svr4]\nlocale = a, l, c, , d\n", 1, "binary"},
      {";\n[sun_svr4]\nlocale = a, l, c, dict, d, n, m\n", 1, "dict"},
      {";\n[sun_svr4]\nother = a, l, c\nlocale = a, l, c\n", 0, ""},
      {";\n[sun_svr4]\nlocale = a, l\n", 0, ""},
      {";\n[zorix]\nlocale = a, l, c\n", 0, ""},
  };
  // In order: no sort order and an empty one both give binary, and all seven fields are read. An
  // entry not named locale ends the scan before the match, a locale without a set fails, and a
  // file without sun_svr4 fails.
  for (const auto& c : cases) {
    home_.put("locales/locales.dat", c.dat);
    // Left uninitialised, because the look-up clears it first.
    comn_lookup look;
    EXPECT_EQ(comn__intl_lookup(&ctx_, "a", 1, &look, nullptr, 0), c.r) << c.dat;
    if (c.r == 1) {
      EXPECT_EQ(std::string(look.sortorder), c.so);
    }
  }
  home_.put("locales/locales.dat", ";\n[sun_svr4]\nlocale = a, l, c, dict, d, n, m\n");
  comn_lookup look;
  ASSERT_EQ(comn__intl_lookup(&ctx_, "a", 1, &look, nullptr, 0), 1);
  EXPECT_STREQ(look.datetime, "d");
  EXPECT_STREQ(look.numeric, "n");
  EXPECT_STREQ(look.money, "m");
}

TEST_F(LocHome, DateAccessors) {
  // Without any locale: the built-in English values.
  COMN_CONTEXT zero{};
  // A zeroed context has no locale, so each accessor gives the built-in value.
  EXPECT_EQ(com_intl_months(&zero, nullptr), com__get_months());
  EXPECT_EQ(com_intl_dateorder_id(&zero, nullptr), 1);
  EXPECT_EQ(com_intl_is12hour(nullptr, nullptr), 1);
  struct Day {
    int day, from, to, want;
  } days[] = {{1, 7, 1, 0}, {2, 7, 7, 2}};
  // Worked: day 1 counted from first day 7 is ((7+1-1)%7-1+8)%7 = 0 counted from first day 1; day
  // 2 from 7 to 7 stays 2.
  for (const auto& d : days) EXPECT_EQ(com_intl_convt_firstday(d.day, d.from, d.to), d.want);

  ASSERT_EQ(comn_intl_init(&ctx_, nullptr, 0), 1);
  comn_loccache* fr = load("fr_FR");
  comn_locale loc = locale_of(fr);
  // The locale lives on the stack, so the context is pointed away from it at the end of the test.
  ctx_.deflocale = &loc;
  EXPECT_EQ(com_intl_dateorder_id(&ctx_, nullptr), 2);
  EXPECT_STREQ(com_intl_dateorder(&ctx_, nullptr), "dmy");
  EXPECT_STREQ(com_intl_months(&ctx_, nullptr)[1], "f\xC3\xA9vrier");
  char buf[32];
  int n = 0;
  // Selector 7340 picks full names and any other value the short ones. Month 1 is February,
  // converted from UTF-8 to iso_1, so é becomes E9.
  EXPECT_EQ(comn_intl_month(&ctx_, nullptr, 7340, 1, buf, sizeof buf, &n), 1);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "f\xE9vrier");
  EXPECT_EQ(comn_intl_month(&ctx_, nullptr, 1, 1, buf, sizeof buf, &n), 1);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "Feb");
  // Months run 0 to 11.
  EXPECT_EQ(comn_intl_month(&ctx_, nullptr, 7340, 12, buf, sizeof buf, &n), 0);
  // Day 0 is Sunday because the French file sets first day 7.
  EXPECT_EQ(comn_intl_day(&ctx_, nullptr, 0, 0, buf, sizeof buf, &n), 1);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "Sunday");
  // The seven bytes of the name do not fit in three.
  EXPECT_EQ(comn_intl_month(&ctx_, nullptr, 7340, 1, buf, 3, &n), COMN_ETRUNCATED);
  // A locale of its own date format.
  const int fmt = 111;
  // Points all six categories at a copy of the French entry that carries format 111; fr and its
  // cached record stay as they were.
  ASSERT_EQ(comn_intl_set_dtfmt(&ctx_, nullptr, &fmt), 1);
  EXPECT_NE(loc.cat[5], fr);
  EXPECT_EQ(loc.cat[0], loc.cat[5]);
  EXPECT_EQ(comn_intl_get_dtfmt(&ctx_, nullptr), 111);
  EXPECT_EQ(loc.cat[5]->dtinfo->fmtset, 1);
  EXPECT_STREQ(loc.cat[5]->dtinfo->months[1], "f\xC3\xA9vrier");
  EXPECT_EQ(fr->dtinfo->dtfmt, 3);  // the original keeps its own
  // The copied record belongs to the caller and is in no list, so it is freed here.
  comn_loccache copy{};
  ASSERT_EQ(com__copy_common_info(fr, &copy), 1);
  EXPECT_STREQ(copy.dtinfo->months[7], "ao\xC3\xBBt");
  comn__free_dtinfo(copy.dtinfo);
  ctx_.deflocale = nullptr;
}

// Day names, first day, date order and clock of a locale's time category,
// else the built-in English values.
TEST_F(LocHome, DaysFirstDayOrderAndClock) {
  COMN_CONTEXT zero{};
  // Without a locale the first day is 7 and the clock is 12-hour; the date order has no entry to
  // read, so it returns 0.
  EXPECT_EQ(com_intl_days(&zero, nullptr), com__get_days());
  EXPECT_EQ(com_intl_firstday(&zero, nullptr), 7);
  EXPECT_EQ(comn_intl_is12hour(&zero, nullptr), 1);
  char buf[16];
  int n = -1;
  EXPECT_EQ(comn_intl_dateorder(&zero, nullptr, buf, sizeof buf, &n), 0);

  ASSERT_EQ(comn_intl_init(&ctx_, nullptr, 0), 1);
  struct {
    const char* locale;
    int firstday;
    const char* firstname;  // the day names start at the first day
    const char* order;
    int twelve;
  } cases[] = {
      {"default", 1, "Mon", "ydm", 0},  // timeformat 24
      {"fr_FR", 7, "Sun", "dmy", 1},
  };
  for (auto& c : cases) {
    comn_loccache* e = load(c.locale);
    comn_locale loc = locale_of(e);
    ctx_.deflocale = &loc;
    EXPECT_EQ(com_intl_firstday(&ctx_, nullptr), c.firstday) << c.locale;
    EXPECT_EQ(std::string(com_intl_days(&ctx_, nullptr)[0]).substr(0, 3), c.firstname)
        << c.locale;
    EXPECT_EQ(comn_intl_is12hour(&ctx_, nullptr), c.twelve) << c.locale;
    // An explicit locale gives the same answer as the context's default.
    EXPECT_EQ(comn_intl_is12hour(&ctx_, &loc), c.twelve) << c.locale;
    n = -1;
    EXPECT_EQ(comn_intl_dateorder(&ctx_, nullptr, buf, sizeof buf, &n), 1) << c.locale;
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.order);
    // A three-letter order does not fit in two bytes.
    EXPECT_EQ(comn_intl_dateorder(&ctx_, &loc, buf, 2, &n), COMN_ETRUNCATED);
    // A data format's locale comes before the context's.
    COMN_DATAFORMAT fmt{};
    fmt.locale = &loc;
    // With the context default cleared, only the format's locale can supply the first day.
    ctx_.deflocale = nullptr;
    EXPECT_EQ(com_intl_firstday(&ctx_, &fmt), c.firstday);
  }
  // The money and numeric records are not kept: their drops take anything.
  int untouched = 5;
  comn__free_moninfo(&untouched);
  comn__free_numinfo(nullptr);
  EXPECT_EQ(untouched, 5);
}

TEST_F(LocHome, ConvertsBetweenLocales) {
  ASSERT_EQ(comn_intl_init(&ctx_, nullptr, 0), 1);
  // default and fr_FR are both iso_1; fr_PC is cp850.
  comn_locale iso = locale_of(load("default"));
  comn_locale fr = locale_of(load("fr_FR"));
  comn_locale pc = locale_of(load("fr_PC"));
  struct Case {
    comn_locale* from;
    comn_locale* to;
    Bytes src;
    int room;
    int status;
    Bytes out;
  } cases[] = {
      {&iso, &fr, {'a', 0xE9, 'b'}, 2, COMN_OK, {'a', 0xE9}},       // one set: bounded copy
      {&iso, &pc, {'a', 0xE9}, 8, COMN_OK, {'a', 0x82}},            // built-in routine
      {&pc, &iso, {'a', 0x82}, 8, COMN_OK, {'a', 0xE9}},            // through utf8
      {&pc, &iso, {'a', 0x83}, 8, COMN_EREPLACED, {'a', '?'}},      // unmapped
      {&pc, &iso, {'a', 'b', 0x82}, 2, COMN_ETRUNCATED, {'a', 'b'}},
  };
  // Case by case: iso_1 to iso_1 copies only as many bytes as the target allows and still returns
  // COMN_OK, and iso_1 to cp850 uses the built-in routine. cp850 to iso_1 goes 82, C3 A9, E9. 83
  // has no entry in the cp850-to-utf8 table, so it becomes the replacement. Three bytes into two
  // stop after 'a' and 'b'.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    COMN_DATAFORMAT sf{}, df{};
    // The source length is passed as the source format's maxlength.
    sf.maxlength = static_cast<int>(c.src.size());
    sf.locale = c.from;
    df.maxlength = c.room;
    df.locale = c.to;
    std::uint8_t out[16] = {};
    std::int32_t n = -1;
    EXPECT_EQ(comn_charset_convert(&ctx_, 2, &sf, c.src.data(), &df, out, &n), c.status) << i;
    // n stays -1 if nothing is written; the max keeps the range valid.
    EXPECT_EQ(Bytes(out, out + std::max(0, n)), c.out) << i;
  }
  std::int32_t mult = 0;
  // cp850 to iso_1 passes through utf8, and the cp850-to-utf8 table has multiplier 2. A conversion
  // within one set reports 1.
  EXPECT_EQ(comn_convert_max_multiplier(&ctx_, 2, &pc, &iso, &mult), 1);
  EXPECT_EQ(mult, 2);
  EXPECT_EQ(comn_convert_max_multiplier(&ctx_, 2, &iso, &fr, &mult), 1);
  EXPECT_EQ(mult, 1);
}

// A caller routine: copies as many bytes as both formats allow, upper-cased, and reports them all
// as converted.
int upper_conv(COMN_CONTEXT*, COMN_DATAFORMAT* sf, const void* src, COMN_DATAFORMAT* df,
               void* dst, std::int32_t* produced) {
  const int n = std::min(sf->maxlength, df->maxlength);
  for (int i = 0; i < n; ++i)
    static_cast<char*>(dst)[i] = static_cast<char>(std::toupper(static_cast<const char*>(src)[i]));
  *produced = n;
  return 1;
}

TEST_F(LocHome, CallerRoutinesAndVaryingTexts) {
  ASSERT_EQ(comn_intl_init(&ctx_, nullptr, 0), 1);
  comn_locale iso = locale_of(load("default"));
  comn_locale pc = locale_of(load("fr_PC"));
  COMN_USERCONVFN fn = upper_conv;
  std::int32_t mult = 3;
  // Registers upper_conv with multiplier 3 for cp850 to iso_1, so that pair no longer goes through
  // the tables.
  ASSERT_EQ(comn_set_user_charset_convert(&ctx_, 34, "cp850", -9, "iso_1", -9, &mult, &fn), 1);
  COMN_DATAFORMAT sf{}, df{};
  sf.maxlength = 3;
  sf.locale = &pc;
  df.maxlength = 8;
  df.locale = &iso;
  std::uint8_t out[260] = {};
  std::int32_t n = 0;
  // Only three source bytes are taken, because of sf.maxlength.
  EXPECT_EQ(comn_charset_convert(&ctx_, 2, &sf, "abc", &df, out, &n), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), "ABC");
  // The registered multiplier is reported back.
  EXPECT_EQ(comn_convert_max_multiplier(&ctx_, 2, &pc, &iso, &mult), 1);
  EXPECT_EQ(mult, 3);
  ASSERT_EQ(comn_set_user_charset_convert(&ctx_, 35, "cp850", -9, "iso_1", -9, nullptr, nullptr), 1);
  // A varying source: its own 16-bit length before the data; a varying
  // target: the data after its length field, which is left to the caller.
  std::uint8_t vsrc[260] = {};
  const std::int16_t len = 2;
  // The length is stored in native byte order.
  std::memcpy(vsrc, &len, 2);
  vsrc[2] = 'a';
  vsrc[3] = 0xE9;
  vsrc[4] = 'z';  // beyond the length: not converted
  sf = COMN_DATAFORMAT{};
  sf.datatype = COMN_DT_VARCHAR;
  sf.maxlength = 258;
  sf.locale = &iso;
  df = COMN_DATAFORMAT{};
  df.datatype = COMN_DT_VARCHAR;
  df.maxlength = 258;
  df.locale = &pc;
  std::memset(out, 0, sizeof out);
  // iso_1 to cp850 turns E9 into 82. n counts only data bytes, and out[0], in the target's length
  // field, stays zero.
  EXPECT_EQ(comn_charset_convert(&ctx_, 2, &sf, vsrc, &df, out, &n), 1);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(out[2], 'a');
  EXPECT_EQ(out[3], 0x82);
  EXPECT_EQ(out[0], 0);
}

TEST_F(LocHome, MnemonicsForUnmappedCharacters) {
  ASSERT_EQ(comn_intl_init(&ctx_, nullptr, 0), 1);
  comn_loccache* pc = load("fr_PC");
  comn_loccache u{};
  // Fills u as a utf8 entry, the source side of the look-ups below.
  comn__utf8_lcache(&ctx_, &u);
  comn_convconfig* cfg = nullptr;
  comn__get_convert_config(&ctx_, u.chardesc, pc->chardesc, &cfg);
  ASSERT_NE(cfg, nullptr);
  struct Case {
    Bytes src;
    int status;
    std::string out;
  } cases[] = {
      {{0xC3, 0xA9}, COMN_OK, "\x82"},
      {{0xE2, 0x82, 0xAC}, COMN_EREPLACED, "?"},  // the walk stops early: replacement
      {{0xC5, 0x93}, COMN_EREPLACED, "oe"},
      {{0xC5, 0x92}, COMN_EREPLACED, "U152"},
  };
  // C5 92 (U+0152) has no mnemonic in mnemonic.dat and comes out as U152; C5 93 (U+0153) has one
  // and comes out as oe.
  for (const auto& c : cases) {
    COMN_DATAFORMAT df{};
    df.maxlength = 16;
    std::uint8_t out[16];
    std::int32_t n = 0;
    EXPECT_EQ(comn__convt_from_utf8(&ctx_, 0, c.src.data(), static_cast<int>(c.src.size()), &df,
                                    pc, out, &n),
              c.status);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), c.out);
  }
  EXPECT_EQ(cfg->tabmult, 2);  // the longest mnemonic over one source byte

  // One character by the table, and the mnemonic alone, by match mode.
  struct One {
    Bytes ch;
    int mode, room, status;
    std::string out;
  } ones[] = {
      {{0xC3, 0xA9}, 3, 16, COMN_OK, "\x82"},
      {{0xC3, 0xA9}, 3, 0, COMN_ETRUNCATED, ""},
      {{0xC5, 0x93}, 3, 16, COMN_EREPLACED, "oe"},    // mnemonic mode: the mnemonic
      {{0xC5, 0x93}, 1, 16, COMN_EREPLACED, "?"},     // match mode: the replacement
      {{0xC5, 0x93}, 3, 1, COMN_ETRUNCATED, ""},      // the mnemonic does not fit
      {{0xE2, 0x82, 0xAC}, 3, 16, COMN_EREPLACED, "?"},
  };
  // Room 0 leaves no space even for the one-byte 82, and room 1 none for the two-byte oe.
  for (const auto& c : ones) {
    std::uint8_t out[16] = {};
    std::int32_t w = -1;
    EXPECT_EQ(comn__convt_one_char_by_table(&ctx_, c.mode, cfg, &u, pc, c.ch.data(),
                                            static_cast<int>(c.ch.size()), out, c.room, &w),
              c.status)
        << c.mode << " " << c.out;
    if (c.status != COMN_ETRUNCATED) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(w)), c.out);
    }
  }
  struct Mnem {
    Bytes ch;
    int room, status;
    std::string out;
  } mnems[] = {
      {{0xC5, 0x93}, 16, COMN_OK, "oe"},
      {{0xC5, 0x92}, 16, COMN_OK, "U152"},  // not in the database: its code
      {{0xC5, 0x92}, 2, COMN_ETRUNCATED, ""},
  };
  // The mnemonic routine alone reports COMN_OK where the full conversion reports COMN_EREPLACED.
  // U152 needs four bytes, so room 2 truncates.
  for (const auto& c : mnems) {
    std::uint8_t out[16] = {};
    std::int32_t w = 0;
    EXPECT_EQ(comn__use_mnemonic(&ctx_, cfg, &u, pc, c.ch.data(), static_cast<int>(c.ch.size()),
                                 out, c.room, &w),
              c.status)
        << c.out;
    if (c.status == COMN_OK) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(w)), c.out);
    }
  }
}

TEST_F(LocHome, LocaleQueriesAndVariants) {
  ASSERT_EQ(comn_intl_init(&ctx_, nullptr, 0), 1);
  comn_loccache* def = load("default");
  comn_locale a = locale_of(def);
  char buf[32];
  int n = 0;
  // With selector 4 the test expects the language and set joined by a dot.
  EXPECT_EQ(com_intl_getstr(&a, 2, 4, buf, sizeof buf, &n), 1);
  EXPECT_STREQ(buf, "us_english.iso_1");
  // us_english needs 10 bytes; when it does not fit, n reports that length.
  EXPECT_EQ(com_intl_getstr(&a, 2, 2, buf, 9, &n), 0);  // one byte short
  EXPECT_EQ(n, 10);
  // iso_1 fills the five bytes exactly with no NUL, so only five bytes are compared.
  EXPECT_EQ(com_intl_getstr(&a, 2, 1, buf, 5, &n), 1);
  EXPECT_EQ(std::string(buf, 5), "iso_1");

  ctx_.deflocale = &a;
  // The name is UTF-8 fée, four bytes, returned in iso_1 as three.
  EXPECT_EQ(com_intl_get_locname(&ctx_, "f\xC3\xA9" "e", 4, buf, sizeof buf, &n), 1);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "f\xE9" "e");
  EXPECT_EQ(com_intl_get_locname(&ctx_, "", 0, buf, sizeof buf, &n), 1);
  EXPECT_EQ(n, 0);
  ctx_.deflocale = nullptr;

  comn_loccache* v = nullptr;
  // A variant of default in cp850 has no locale name, yet it has a date record.
  ASSERT_EQ(comn_intl_load_mertypes(&ctx_, 9, "cp850", -9, nullptr, 0, def, &v), 1);
  EXPECT_STREQ(v->csname, "cp850");
  EXPECT_EQ(v->locname, nullptr);
  EXPECT_NE(v->dtinfo, nullptr);
  comn_loccache* again = nullptr;
  // Asking again for the same set over the same entry returns the cached variant.
  EXPECT_EQ(comn_intl_load_mertypes(&ctx_, 9, "cp850", -9, nullptr, 0, def, &again), 1);
  EXPECT_EQ(again, v);
  EXPECT_EQ(comn_intl_load_mertypes(&ctx_, 8, "klingon", -9, nullptr, 0, def, &again),
            COMN_ENOID);
  comn_locale b = locale_of(v);
  // The test expects the two locales to differ for 1 and 3, and to compare equal for 9; for 2, a
  // is compared with itself.
  EXPECT_EQ(com_intl_loccmp(2, 1, &a, &b), 1);
  EXPECT_EQ(com_intl_loccmp(2, 2, &a, &a), 0);
  EXPECT_EQ(com_intl_loccmp(2, 3, &a, &b), 1);  // sort orders of different sets
  EXPECT_EQ(com_intl_loccmp(2, 9, &a, &b), 0);
  // Without a format the call gives the built-in character attributes; with one, those of its
  // locale's set.
  EXPECT_EQ(com_intl_charattr(nullptr, nullptr), com_get_charattrib());
  COMN_DATAFORMAT f{};
  f.locale = &b;
  EXPECT_EQ(com_intl_charattr(&ctx_, &f), v->chardesc->attr);

  const char* saved_ctype = std::getenv("LC_CTYPE");
  const char* saved_lang = std::getenv("LANG");
  // The values are copied before setenv or unsetenv can change the strings that getenv returned.
  std::string keep_ctype = saved_ctype ? saved_ctype : "", keep_lang = saved_lang ? saved_lang : "";
  ::unsetenv("LC_CTYPE");
  ::setenv("LANG", "fr_FR", 1);
  // LANG alone names the locale.
  EXPECT_EQ(com_intl_envloc(&ctx_, 2, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "fr_FR");
  ::unsetenv("LANG");
  // With neither variable set, the name is default.
  EXPECT_EQ(com_intl_envloc(&ctx_, 2, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "default");
  ::setenv("LC_CTYPE", "a_rather_long_locale_name", 1);
  // A name longer than the 8-byte buffer fails with COMN_EINTL.
  EXPECT_EQ(com_intl_envloc(&ctx_, 2, buf, 8), COMN_EINTL);
  // Restores both variables as they were, or unsets them.
  if (saved_ctype) {
    ::setenv("LC_CTYPE", keep_ctype.c_str(), 1);
  } else {
    ::unsetenv("LC_CTYPE");
  }
  if (saved_lang) {
    ::setenv("LANG", keep_lang.c_str(), 1);
  } else {
    ::unsetenv("LANG");
  }
}

}  // namespace

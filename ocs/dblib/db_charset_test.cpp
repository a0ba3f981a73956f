// Tests of character-set attribute records built from definitions.
#include <gtest/gtest.h>

#include <vector>

#include "comnlib/com_types.h"
#include "db_internal.h"

namespace {

// Stores `v` big-endian in the four bytes starting at `at`; for example, put32(def, 12, 44) leaves
// bytes 12 to 15 as 0, 0, 0, 44. The caller must keep at + 3 below d.size().
void put32(std::vector<BYTE>& d, int at, uint32_t v) {
  d[static_cast<size_t>(at)] = static_cast<BYTE>(v >> 24);
  d[static_cast<size_t>(at) + 1] = static_cast<BYTE>(v >> 16);
  d[static_cast<size_t>(at) + 2] = static_cast<BYTE>(v >> 8);
  d[static_cast<size_t>(at) + 3] = static_cast<BYTE>(v);
}

// A class-1001 definition has its type map at offset 0 and its Soundex table at 1028. The record
// points into the caller's bytes rather than copying them, so `def` must outlive `rec`.
TEST(DbCharset, SingleByteDefinition) {
  std::vector<BYTE> def(1028 + 256, 0);
  com_charattrib* rec = com_alloc_char_attrib();
  ASSERT_EQ(com_build_char_attrib(1001, 9, "cp850", def.data(), static_cast<long>(def.size()), rec), 1);
  EXPECT_EQ(rec->cs_class, 1);
  EXPECT_EQ(rec->id, 9);
  EXPECT_EQ(rec->namelen, 5);
  EXPECT_EQ(rec->typemap, def.data());
  EXPECT_EQ(rec->soundex, def.data() + 1028);
  EXPECT_EQ(rec->lentab, nullptr);
  EXPECT_EQ(rec->flags[2], 0);
  // At 1000 bytes the definition cannot reach offset 1028 for its Soundex table, so the build
  // returns 0.
  EXPECT_EQ(com_build_char_attrib(1001, 9, "short", def.data(), 1000, rec), 0);  // too short
  com_free_char_attrib(rec);
}

// The size is 1644 bytes: a 44-byte header, a 256-byte length table at 44, a 1024-byte type map at
// 300, a Soundex table at 1324 (300 + 1024) and 64 spare bytes.
TEST(DbCharset, MultibyteDefinitionAndBounds) {
  std::vector<BYTE> def(44 + 256 + 1024 + 256 + 64, 0);
  // Byte 1 becomes the status (7). Bytes 3 to 7 hold 3 to 7, so each flag shows which byte it came
  // from.
  def[0] = 0; def[1] = 7; def[2] = 2;
  for (int i = 3; i < 8; ++i) def[static_cast<size_t>(i)] = static_cast<BYTE>(i);
  put32(def, 12, 44); put32(def, 16, 256);            // character lengths
  put32(def, 20, 0); put32(def, 24, 0);               // no multibyte map
  put32(def, 28, 300); put32(def, 36, 1324);          // type map, Soundex
  com_charattrib* rec = com_alloc_char_attrib();
  ASSERT_EQ(com_build_char_attrib(1002, 3, "sjis", def.data(), static_cast<long>(def.size()), rec), 1);
  EXPECT_EQ(rec->status, 7);
  EXPECT_EQ(rec->cs_class, 2);
  EXPECT_EQ(rec->id, 3);
  EXPECT_EQ(rec->flags[0], 3);
  EXPECT_EQ(rec->flags[2], 6);  // bytes 3, 4, 6, 5, 7 in that order
  EXPECT_EQ(rec->flags[3], 5);
  EXPECT_EQ(rec->lentab, def.data() + 44);
  EXPECT_EQ(rec->mbmap, nullptr);
  EXPECT_EQ(rec->typemap, def.data() + 300);
  // A table pointing past the definition is refused, never pointed at.
  put32(def, 36, 0xFFFFFF00u);
  EXPECT_EQ(com_build_char_attrib(1002, 3, "sjis", def.data(), static_cast<long>(def.size()), rec), 0);
  // Class 1003 is not one the builder knows, so it fails even on a definition that class 1002
  // accepts.
  EXPECT_EQ(com_build_char_attrib(1003, 3, "x", def.data(), static_cast<long>(def.size()), rec), 0);
  com_free_char_attrib(rec);
}

}  // namespace

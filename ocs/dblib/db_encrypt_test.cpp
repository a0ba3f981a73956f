// Tests of the password encryption: FEAL-8 against its published test
// vector, padding, determinism and the round trip; the inverse operations
// against their forward twins on random passwords and keys.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "db_internal.h"
#include "dblib/db_encrypt.h"

namespace {

// The schedule built from the key enciphers an all-zero block to the expected bytes, and the
// inverse turns those bytes back into zeros.
TEST(Encrypt, Feal8PublishedVector) {
  const unsigned char key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  const unsigned char plain[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  const unsigned char cipher[8] = {0xCE, 0xEF, 0x2C, 0x86, 0xF2, 0x49, 0x07, 0x52};
  unsigned char sched[32], out[8], back[8];
  com__charbuf_activate(key, sched);
  com__charbuf_initialize(plain, out, sched);
  EXPECT_EQ(std::memcmp(out, cipher, 8), 0);
  com__charbuf_uninitialize(out, back, sched);
  EXPECT_EQ(std::memcmp(back, plain, 8), 0);
}

TEST(Encrypt, PaddingFollowsTheKeysFirstByte) {
  // With key[0] = 30, password byte i lands at (30 + i) % 32. So 'a' goes to 30, 'b' to 31 and 'c'
  // wraps to 0, while every other byte keeps the 0x5C filler.
  const unsigned char key[8] = {30, 1, 2, 3, 4, 5, 6, 7};
  unsigned char buf[32];
  com__pad("", 0, key, buf);
  for (unsigned char b : buf) EXPECT_EQ(b, 0x5C);
  com__pad("abc", 3, key, buf);
  EXPECT_EQ(buf[30], 'a');
  EXPECT_EQ(buf[31], 'b');
  EXPECT_EQ(buf[0], 'c');
  EXPECT_EQ(buf[1], 0x5C);
}

TEST(Encrypt, DeterministicCutToThirtyAndReversible) {
  const unsigned char key[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  unsigned char a[33], b[33];
  int alen = 0, blen = 0;
  // The same key and password give identical 33 bytes, and byte 32 carries the password length.
  ASSERT_EQ(com__string_initialize(key, 8, "secret", 6, a, &alen), 1);
  ASSERT_EQ(com__string_initialize(key, 8, "secret", 6, b, &blen), 1);
  EXPECT_EQ(alen, 33);
  EXPECT_EQ(std::memcmp(a, b, 33), 0);
  EXPECT_EQ(a[32], 6);
  char pwd[31];
  int plen = 0;
  ASSERT_EQ(com__string_uninitialize(key, 8, a, 33, pwd, &plen), 1);
  EXPECT_STREQ(pwd, "secret");
  std::string longpw(35, 'z');
  // A 35-byte password is cut to 30: the length byte says 30 and decryption gives back thirty
  // 'z's.
  ASSERT_EQ(com__string_initialize(key, 8, longpw.c_str(), 35, a, &alen), 1);
  EXPECT_EQ(a[32], 30);
  ASSERT_EQ(com__string_uninitialize(key, 8, a, 33, pwd, &plen), 1);
  EXPECT_EQ(std::string(pwd), std::string(30, 'z'));
  // Another key gives other bytes; a key of another length fails.
  const unsigned char key2[8] = {1, 8, 7, 6, 5, 4, 3, 2};
  ASSERT_EQ(com__string_initialize(key2, 8, "secret", 6, b, &blen), 1);
  // Only the 32 enciphered bytes are compared, leaving out the length byte. A key length other
  // than 8 returns 0, and outlen is still reset to 0 first.
  EXPECT_NE(std::memcmp(a, b, 32), 0);
  EXPECT_EQ(com__string_initialize(key, 7, "secret", 6, b, &blen), 0);
  EXPECT_EQ(blen, 0);
}

// A password of random bytes (NUL among them) of random length up to 35.
std::string random_password(std::mt19937& rng) {
  // rng() % 36 gives lengths 0 to 35, so empty passwords, passwords within 30 bytes and passwords
  // past the cut all occur.
  std::string p(rng() % 36, '\0');
  for (char& c : p) c = static_cast<char>(rng() & 0xff);
  return p;
}

TEST(Encrypt, InversesGiveBackWhatTheirTwinsTook) {
  // A fixed seed makes any failing round reproducible.
  std::mt19937 rng(20261214);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    unsigned char key[8];
    for (unsigned char& b : key) b = static_cast<unsigned char>(rng() & 0xff);
    const std::string pwd = random_password(rng);
    // Only the first 30 bytes survive the cut, so this is what every inverse should return.
    const std::string kept = pwd.substr(0, 30);
    const int len = static_cast<int>(pwd.size());

    unsigned char padded[32];
    com__pad(pwd.data(), len, key, padded);
    char back[31];
    // com__trunc is given the kept length, so it reads back only the positions com__pad wrote.
    com__trunc(padded, static_cast<int>(kept.size()), key, back);
    EXPECT_EQ(std::string(back, kept.size()), kept);
    EXPECT_EQ(back[kept.size()], '\0');

    BYTE wire[33];
    int wirelen = -1;
    // The test expects the wire form to succeed with 33 bytes for any key and password here.
    ASSERT_EQ(com_initialize_wire_strings(nullptr, pwd.data(), len, key, 8, wire, &wirelen), 1);
    ASSERT_EQ(wirelen, 33);
    char text[31];
    int textlen = -1;
    ASSERT_EQ(com_uninitialize_wire_text(nullptr, wire, wirelen, key, 8, text, &textlen), 1);
    // The text is built from textlen rather than a terminator, so NUL bytes inside the password
    // are compared too.
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(textlen)), kept);
  }
}

TEST(Encrypt, WireTextRefusesWhatNoEncryptionMakes) {
  // Three inputs are refused: a key length of 7, a wire length of 32, and a length byte of 31,
  // which is above 30. textlen is set to -1 before each call, so seeing 0 afterwards shows the
  // call reset it.
  const unsigned char key[8] = {7, 6, 5, 4, 3, 2, 1, 0};
  BYTE wire[33];
  int wirelen = 0;
  ASSERT_EQ(com_initialize_wire_strings(nullptr, "zor_pw", 6, key, 8, wire, &wirelen), 1);
  char text[31];
  int textlen = -1;
  EXPECT_EQ(com_uninitialize_wire_text(nullptr, wire, wirelen, key, 7, text, &textlen), 0);
  EXPECT_EQ(textlen, 0);
  textlen = -1;
  EXPECT_EQ(com_uninitialize_wire_text(nullptr, wire, 32, key, 8, text, &textlen), 0);
  EXPECT_EQ(textlen, 0);
  wire[32] = 31;
  textlen = -1;
  EXPECT_EQ(com_uninitialize_wire_text(nullptr, wire, 33, key, 8, text, &textlen), 0);
  EXPECT_EQ(textlen, 0);
}

// One block enciphered as the chain goes, by hand from the net-key rows:
// key j of row 2 + k0 mod 254, then of rows 2 + 3 (ki + i) mod 254.
TEST(Encrypt, NetKeyRowsAreTheKeysOfTheChain) {
  // Out-of-range rows give null. Rows lie 33 bytes apart, so rows 2 and 255 are 253 * 33 bytes
  // apart.
  EXPECT_EQ(comb_get_Netkey(-1), nullptr);
  EXPECT_EQ(comb_get_Netkey(256), nullptr);
  ASSERT_NE(comb_get_Netkey(0), nullptr);
  EXPECT_EQ(comb_get_Netkey(255) - comb_get_Netkey(2), 253 * 33);
  std::mt19937 rng(5113);
  for (int round = 0; round < 50; ++round) {
    unsigned char key[8], block[8];
    for (unsigned char& b : key) b = static_cast<unsigned char>(rng() & 0xff);
    for (unsigned char& b : block) b = static_cast<unsigned char>(rng() & 0xff);
    const int j = static_cast<int>(rng() % 4);
    unsigned char sched[32], cur[8], next[8];
    // The chain is rebuilt by hand with key j of row 2 + key[0] % 254, then eight more passes
    // under rows 2 + 3(key[i] + i) % 254. For example, key[0] = 5 selects row 7, and key[1] = 0 at
    // i = 1 selects row 5.
    com__charbuf_activate(comb_get_Netkey(2 + key[0] % 254) + 8 * j, sched);
    com__charbuf_initialize(block, cur, sched);
    for (int i = 0; i < 8; ++i) {
      com__charbuf_activate(comb_get_Netkey(2 + (3 * (key[i] + i)) % 254) + 8 * j, sched);
      com__charbuf_initialize(cur, next, sched);
      std::memcpy(cur, next, 8);
    }
    unsigned char got[8];
    // The library's chained encryption must match the hand-built result byte for byte.
    com__char_initialize(block, key, got, j);
    EXPECT_EQ(std::memcmp(got, cur, 8), 0) << "round " << round;
  }
}

}  // namespace

// The built-in iso_1 character tables, byte classification and unsigned
// comparison of names.
#include "comnlib/com_charclass.h"

#include <array>
#include <cctype>

namespace {

using Map = ComCharMap;

// Builds the current character map from its ranges.
constexpr Map make_charmap() {
  // Each row holds the upper form in column 0, the lower form in column 1 and class bits in column
  // 3; column 2 stays zero from the value-initialised map.
  Map m{};
  for (int b = 0; b < 256; ++b) {
    m[b][0] = m[b][1] = static_cast<std::uint8_t>(b);
    std::uint8_t cls = 0;
    // Bytes no branch reaches, such as 0x00 to 0x08, 0x10 to 0x1F, 0x7F and most of 0x80 to 0x9F,
    // keep class 0, so every com_is* test is false for them.
    if (b >= 0x09 && b <= 0x0F) cls = COM_CL_SPACE;
    else if (b == 0x20) cls = COM_CL_PRINT | COM_CL_SPACE;
    else if ((b >= 0x21 && b <= 0x2F) || (b >= 0x3A && b <= 0x40) ||
             (b >= 0x5B && b <= 0x60) || (b >= 0x7B && b <= 0x7E))
      cls = COM_CL_PRINT | COM_CL_PUNCT;
    else if (b >= 0x30 && b <= 0x39) cls = COM_CL_PRINT | COM_CL_XDIGIT | COM_CL_DIGIT;
    else if (b >= 0x41 && b <= 0x46) cls = COM_CL_PRINT | COM_CL_XDIGIT | COM_CL_UPPER;
    else if (b >= 0x47 && b <= 0x5A) cls = COM_CL_PRINT | COM_CL_UPPER;
    else if (b >= 0x61 && b <= 0x66) cls = COM_CL_PRINT | COM_CL_XDIGIT | COM_CL_LOWER;
    else if (b >= 0x67 && b <= 0x7A) cls = COM_CL_PRINT | COM_CL_LOWER;
    else if (b == 0x8E || b == 0x8F) cls = COM_CL_UPPER;
    else if (b >= 0xA0 && b <= 0xDF) cls = COM_CL_PRINT | COM_CL_UPPER;
    else if (b >= 0xE0 && b <= 0xFF)
      cls = (b == 0xF7) ? COM_CL_PRINT | COM_CL_UPPER : COM_CL_PRINT | COM_CL_LOWER;
    m[b][3] = cls;
    // Case pairs differ by 0x20: 0xC0 lowers to 0xE0 and 0xE0 uppers to 0xC0, while 0xD7, 0xF7,
    // 0xDF and 0xFF have no partner and map to themselves in both columns.
    bool upper_pair = (b >= 0x41 && b <= 0x5A) || (b >= 0xC0 && b <= 0xDE && b != 0xD7);
    bool lower_pair = (b >= 0x61 && b <= 0x7A) || (b >= 0xE0 && b <= 0xFE && b != 0xF7);
    if (upper_pair) m[b][1] = static_cast<std::uint8_t>(b + 0x20);
    if (lower_pair) m[b][0] = static_cast<std::uint8_t>(b - 0x20);
  }
  return m;
}

// Builds the iso_1 type map.
constexpr Map make_typemap() {
  // Keeps the case columns of the character map but rewrites columns 2 and 3, so its classes carry
  // no print bit and can differ from Com_Iso1_charmap: 0xA0 is space here but upper there.
  Map m = make_charmap();
  for (int b = 0; b < 256; ++b) {
    std::uint8_t tok = COM_TK_IDENT, cls = 0;
    auto in = [b](int lo, int hi) { return b >= lo && b <= hi; };
    // Branch order matters: 0x8E, 0x8F, 0xA0, 0xAD and 0xA3 to 0xA5 are tested before the wider
    // 0x80 to 0x9F and 0xA1 to 0xBF ranges that contain them.
    if (in(0x00, 0x08) || in(0x10, 0x1F)) { tok = COM_TK_BLANK; cls = 0; }
    else if (in(0x09, 0x0F) || b == 0x20) { tok = COM_TK_BLANK; cls = COM_CL_SPACE; }
    else if (b == 0x22 || b == 0x27) { tok = COM_TK_QUOTE; cls = COM_CL_PUNCT; }
    else if (b == 0x23 || b == 0x40 || b == 0x5F) { tok = COM_TK_IDENT; cls = COM_CL_PUNCT; }
    else if (b == 0x24) { tok = COM_TK_CURRENCY; cls = COM_CL_PUNCT; }
    else if (b == 0x21 || in(0x25, 0x26) || in(0x28, 0x2F) || in(0x3A, 0x3F) ||
             in(0x5B, 0x5E) || b == 0x60 || in(0x7B, 0x7E)) {
      tok = COM_TK_PUNCT;
      cls = COM_CL_PUNCT;
    }
    else if (in(0x30, 0x39)) { tok = COM_TK_DIGIT; cls = COM_CL_XDIGIT | COM_CL_DIGIT; }
    else if (in(0x41, 0x46)) { tok = COM_TK_IDENT; cls = COM_CL_XDIGIT | COM_CL_UPPER; }
    else if (in(0x47, 0x5A)) { tok = COM_TK_IDENT; cls = COM_CL_UPPER; }
    else if (in(0x61, 0x66)) { tok = COM_TK_IDENT; cls = COM_CL_XDIGIT | COM_CL_LOWER; }
    else if (in(0x67, 0x7A)) { tok = COM_TK_IDENT; cls = COM_CL_LOWER; }
    else if (b == 0x7F) { tok = COM_TK_PUNCT; cls = 0; }
    else if (b == 0x8E || b == 0x8F || b == 0xA0 || b == 0xAD) {
      tok = COM_TK_IDENT;
      cls = COM_CL_SPACE;
    }
    else if (in(0x80, 0x9F)) { tok = COM_TK_IDENT; cls = 0; }
    else if (in(0xA3, 0xA5)) { tok = COM_TK_CURRENCY; cls = COM_CL_PUNCT; }
    else if (in(0xA1, 0xBF) || b == 0xD7 || b == 0xF7) { tok = COM_TK_IDENT; cls = COM_CL_PUNCT; }
    else if (in(0xC0, 0xDF)) { tok = COM_TK_IDENT; cls = COM_CL_UPPER; }
    else if (in(0xE0, 0xFF)) { tok = COM_TK_IDENT; cls = COM_CL_LOWER; }
    m[b][2] = tok;
    m[b][3] = cls;
  }
  return m;
}

// Builds the Soundex table.
constexpr std::array<std::uint8_t, 256> make_soundex() {
  std::array<std::uint8_t, 256> s{};
  // Both cases of a letter take the same code; every other byte stays 0.
  const char* codes = "01230120022455012623010202";  // A..Z
  for (int i = 0; i < 26; ++i) {
    s['A' + i] = static_cast<std::uint8_t>(codes[i]);
    s['a' + i] = static_cast<std::uint8_t>(codes[i]);
  }
  return s;
}

constexpr Map kTypemap = make_typemap();
constexpr std::array<std::uint8_t, 256> kSoundex = make_soundex();

// The type map is passed as its first byte, so field k of byte b lies at offset 4*b+k.
const COM_CHARATTRIB kIso1Attrib = {
    0, 1, 1, 5, {'i', 's', 'o', '_', '1'}, {1, 1, 0, 1, 1},
    nullptr, nullptr, &kTypemap[0][0], kSoundex.data()};

// Masking keeps any int inside the 256 rows: -1 reads row 0xFF, and 'q'+256 reads row 'q'.
inline std::uint8_t cls(int c) { return Com_Iso1_charmap[c & 0xFF][3]; }

}  // namespace

// constinit forces constant initialisation, so the com_* functions work even from other units'
// static initialisers.
constinit const ComCharMap Com_Iso1_charmap = make_charmap();
const ComCharMap* const Com_charmap = &Com_Iso1_charmap;

int com_toupper(int c) { return Com_Iso1_charmap[c & 0xFF][0]; }
int com_tolower(int c) { return Com_Iso1_charmap[c & 0xFF][1]; }
// Each test returns the masked bits, not 1; com_isgraph tests the print bit, which the space byte
// also has.
int com_isalpha(int c) { return cls(c) & (COM_CL_UPPER | COM_CL_LOWER); }
int com_isupper(int c) { return cls(c) & COM_CL_UPPER; }
int com_islower(int c) { return cls(c) & COM_CL_LOWER; }
int com_isdigit(int c) { return cls(c) & COM_CL_DIGIT; }
int com_isxdigit(int c) { return cls(c) & COM_CL_XDIGIT; }
int com_isspace(int c) { return cls(c) & COM_CL_SPACE; }
int com_isgraph(int c) { return cls(c) & COM_CL_PRINT; }

// Bytes compare unsigned, so 0xE9 sorts above 'a'; the result is the difference of the first
// unequal bytes, and only a shared NUL ends the loop.
int com_unsignstrcmp(const void* a, const void* b) {
  auto p = static_cast<const unsigned char*>(a);
  auto q = static_cast<const unsigned char*>(b);
  for (;; ++p, ++q) {
    if (*p != *q) return static_cast<int>(*p) - static_cast<int>(*q);
    if (*p == 0) return 0;
  }
}

// A NUL is no end here: exactly n bytes are compared, and n of zero or below reads nothing.
int com_unsignstrncmp(const void* a, const void* b, int n) {
  auto p = static_cast<const unsigned char*>(a);
  auto q = static_cast<const unsigned char*>(b);
  for (int i = 0; i < n; ++i)
    if (p[i] != q[i]) return static_cast<int>(p[i]) - static_cast<int>(q[i]);
  return 0;
}

// Folding uses std::tolower, which follows the C locale rather than the iso_1 map, so by default
// only ASCII letters fold.
int com_unsignstricmp(const void* a, const void* b) {
  auto p = static_cast<const unsigned char*>(a);
  auto q = static_cast<const unsigned char*>(b);
  for (;; ++p, ++q) {
    int x = std::tolower(*p), y = std::tolower(*q);
    if (x != y) return x - y;
    if (*p == 0) return 0;
  }
}

int com_unsignstrnicmp(const void* a, const void* b, int n) {
  auto p = static_cast<const unsigned char*>(a);
  auto q = static_cast<const unsigned char*>(b);
  for (int i = 0; i < n; ++i) {
    int x = std::tolower(p[i]), y = std::tolower(q[i]);
    if (x != y) return x - y;
  }
  return 0;
}

const std::uint8_t* com_get_typemap() { return &kTypemap[0][0]; }
const COM_CHARATTRIB* com_get_charattrib() { return &kIso1Attrib; }

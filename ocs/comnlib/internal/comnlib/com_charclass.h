// Character classes of the current character map (iso_1) and comparisons of
// names as unsigned byte strings.
#pragma once

#include "comnlib/com_types.h"

#include <array>

// Class bits (byte 3 of an entry of a character map or a type map).
enum : std::uint8_t {
  COM_CL_UPPER = 1,    // upper-case letter
  COM_CL_LOWER = 2,    // lower-case letter
  COM_CL_DIGIT = 4,    // decimal digit
  COM_CL_SPACE = 8,    // white space
  COM_CL_XDIGIT = 16,  // hexadecimal digit
  COM_CL_PUNCT = 32,   // punctuation
  COM_CL_PRINT = 64,   // printable (character maps only)
  COM_CL_LEAD = 128,   // first byte of a two-byte character (type maps of multibyte sets)
};
// Token classes (byte 2 of an entry of a type map).
enum : std::uint8_t {
  COM_TK_IDENT = 1,      // character of an identifier
  COM_TK_DIGIT = 2,      // digit
  COM_TK_BLANK = 8,      // control character or blank
  COM_TK_QUOTE = 16,     // quote
  COM_TK_PUNCT = 32,     // punctuation or operator
  COM_TK_CURRENCY = 64,  // currency symbol
};

// A character map: 256 entries of {upper, lower, 0, class bits}.
using ComCharMap = std::array<std::array<std::uint8_t, 4>, 256>;
extern const ComCharMap Com_Iso1_charmap;
// The current character map; always the iso_1 map.
extern const ComCharMap* const Com_charmap;

int com_toupper(int c);
int com_tolower(int c);
int com_isalpha(int c);
int com_isupper(int c);
int com_islower(int c);
int com_isdigit(int c);
int com_isxdigit(int c);
int com_isspace(int c);
int com_isgraph(int c);

int com_unsignstrcmp(const void* a, const void* b);
int com_unsignstrncmp(const void* a, const void* b, int n);
int com_unsignstricmp(const void* a, const void* b);
int com_unsignstrnicmp(const void* a, const void* b, int n);

// The iso_1 type map (256 x 4 bytes: upper, lower, token class, class bits).
const std::uint8_t* com_get_typemap();
// The built-in iso_1 attribute record.
const COM_CHARATTRIB* com_get_charattrib();

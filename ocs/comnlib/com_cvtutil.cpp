// Helpers shared by the conversion-matrix routines: padding, copying,
// hexadecimal digits and the float text format.
#include <cstring>

#include "comnlib/com_charclass.h"
#include "comnlib/com_cvt.h"
#include "comnlib/com_types.h"

namespace {

// The float format in force: a copy of the caller's, or none.
char g_fltfmt_text[COM_FLTFMT_MAX + 1];
bool g_fltfmt_set = false;

// True when `f` is text with exactly one conversion of a double: "%",
// flags, a width and a precision in digits, an optional "l" and one of
// e, E, f, F, g, G, a, A ("%%" stands for itself).
bool one_double_conversion(const char* f) {
  int conversions = 0;
  for (const char* p = f; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p && std::strchr("-+ #0", *p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    if (*p == 'l') ++p;
    if (!*p || !std::strchr("eEfFgGaA", *p)) return false;
    ++conversions;
  }
  return conversions == 1;
}

}  // namespace

void com__padchar(char* target, int dstlen, int n) {
  for (int i = n; i < dstlen; ++i) target[i] = ' ';
}

void com__padntbstring(char* target, int n) {
  while (n > 1 && target[n - 1] == ' ') --n;
  target[n] = '\0';
}

const char* com_bmove(const char* source, char* target, int n) {
  for (int i = 0; i < n; ++i) target[i] = source[i];
  return n > 0 ? source + n : source;
}

char* com__bzero(char* target, unsigned n) {
  for (unsigned i = 0; i < n; ++i) target[i] = 0;
  return target + n;
}

void com__shift1(char* area, int n) {
  for (int i = n; i >= 1; --i) area[i] = area[i - 1];
}

void com_prhex(int byte, char* target) {
  static const char digits[] = "0123456789abcdef";
  target[0] = digits[(byte >> 4) & 0xF];
  target[1] = digits[byte & 0xF];
}

int com__bin2hex(const unsigned char* source, int srclen, char* target, int limit) {
  bool bounded = !(limit == 0 || limit == -1);
  int room = limit;
  for (int i = 0; i < srclen; ++i) {
    if (bounded && room < 2) return -1;
    com_prhex(source[i], target + 2 * i);
    room -= 2;
  }
  return 2 * srclen;
}

int com__hex2binbytes(const char** text, int* length) {
  const char* p = *text;
  int n = *length;
  while (n > 0 && com_isspace(static_cast<unsigned char>(p[n - 1]))) --n;
  while (n > 0 && com_isspace(static_cast<unsigned char>(p[0]))) {
    ++p;
    --n;
  }
  if (n >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    n -= 2;
  }
  *text = p;
  *length = n;
  return (n + 1) / 2;
}

int com_setfltfmt(const char* format) {
  if (format == nullptr) {
    g_fltfmt_set = false;
    return COMN_OK;
  }
  if (std::strlen(format) > COM_FLTFMT_MAX || !one_double_conversion(format)) return COMN_REFUSED;
  std::strcpy(g_fltfmt_text, format);
  g_fltfmt_set = true;
  return COMN_OK;
}
const char* com_getfltfmt() { return g_fltfmt_set ? g_fltfmt_text : nullptr; }

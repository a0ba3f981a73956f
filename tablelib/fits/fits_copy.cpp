// Copies of a FITS table's stored rows into a new FITS table made as its
// copy (StorageOps::copy_stored): the bytes of the rows moved in blocks,
// as CFITSIO's own copy of an HDU moves them, for every column that the
// copy stores as the input does and whose values of the block the copy
// cell by cell would read and write back unchanged; the core copies the
// other columns of each block by ranges of rows.
//
// A column copied as bytes (a plan) is one whose output column has the
// input's CFITSIO type, repeat, width, TSCAL and TZERO, and whose null
// is the input's (or, of an integer column without TNULL, the library's
// undefined value, which the input cannot hold as a value: such a value
// is refused where it is read).  Of its kinds:
//   D, E (unscaled)   every value but a NaN is written back as it is, and
//                     a NaN (a null) as CFITSIO writes a null, all bits
//                     set: the block's NaNs are given those bytes.  A value
//                     that is the library's undefined value is refused by
//                     the cell copy: the block goes by ranges.
//   J, I (unscaled)   a value that is the library's undefined value and not
//                     the column's TNULL is refused: the block by ranges.
//   J, I unsigned     (TZERO 2^31, 32768): every stored value is written back.
//   K (TZERO 0, 2^63) a value that no double holds is refused: the block
//                     by ranges.
//   L                 bytes T, F and 0 (null) are written back; another
//                     byte reads as T: the block by ranges.
//   A                 a string of at most vos::kMaxLine characters and no
//                     NUL is written back (blanks after it, as stored); one
//                     with a NUL is cut there: the block by ranges.
//   X                 the bytes are written back as they are.
// Every other column (B, whose copy is an I column, scaled columns, a
// column refused, ...) goes by ranges.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <numeric>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "fits_cells.h"
#include "fits_io_copy.h"
#include "fits_nulls.h"
#include "fits_table.h"
#include "tablelib/core/tbcore.h"
#include "tablelib/fits/tbfits.h"
#include "vos/indef.h"
#include "vos/strings.h"

using namespace tbfio;
using tbl::Column;
using tbl::Table;

namespace tbfits {
namespace {

// Bytes of rows moved at once (at most kBlockRows rows, at least one).
constexpr long long kBlockBytes = 1LL << 20;
constexpr long long kBlockRows = 8192;
constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo63 = 9223372036854775808.0;
constexpr int kNullByte = 0xFF;  // every byte of a null float or double as CFITSIO writes it
constexpr std::uint64_t kDoubleExponent = 0x7FF0000000000000ULL;
constexpr std::uint32_t kFloatExponent = 0x7F800000U;
// The exponents from which a double or a float may be the library's
// undefined value (1.6e38, 1.6e308) or a NaN: the others need no look.
constexpr std::uint64_t kDoubleLarge = 0x47D0000000000000ULL;  // 2^126
constexpr std::uint32_t kFloatLarge = 0x7E800000U;             // 2^126

// How the values of a column copied as bytes are looked at.
enum class Look : unsigned char { kNone, kDouble, kFloat, kInt, kShort, kWide, kLogical, kString };

struct Plan {
  int pair = 0;                       // icols[pair], ocols[pair]
  Look look = Look::kNone;
  long long in_at = 0, out_at = 0;    // the cell's offsets in the rows
  long long bytes = 0;                // the cell's bytes
  long long elems = 0;                // its elements looked at (of a string: bytes)
  long long width = 0;                // a string's characters
  long long undef = 0;                // J, I: the library's undefined value
  bool tnull_undef = false;           //   which is the column's TNULL
  bool has_tnull = false;             // K: its TNULL
  long long tnull = 0;
  bool offset63 = false;              // K: TZERO 2^63
};

// A run of bytes of a row copied as it is.
struct Run {
  long long in_at, out_at, bytes;
};

std::uint64_t load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}
std::uint32_t load32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}
std::int16_t load16(const unsigned char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return static_cast<std::int16_t>(__builtin_bswap16(v));
}

// The null of an integer output column is the input's, or the library's
// undefined value where the input has none (and reads no cell as null).
bool same_null(const StoredColumn& a, const StoredColumn& b, long long undef) {
  if (a.has_null) return b.has_null && a.tnull == b.tnull;
  return !b.has_null || b.tnull == undef;
}

// The plan of copying column pair k as bytes; false where it goes by ranges.
bool plan_column(Table* in, Table* out, const Column* ci, const Column* co, int k, Plan& p) {
  const FitsColumn* ni = column_note(ci);
  const FitsColumn* no = column_note(co);
  if ((ni != nullptr && !ni->refusal.empty()) || (no != nullptr && !no->refusal.empty())) return false;
  if (ci->dtype != co->dtype || ci->nelem != co->nelem) return false;
  StoredColumn a, b;
  int status = 0;
  fsgstc(fptr(in), ci->number, a, status);
  fsgstc(fptr_waiting(out), co->number, b, status);
  if (status != 0) {
    ftcmsg();
    return false;
  }
  if (a.typecode != b.typecode || a.repeat != b.repeat || a.width != b.width || a.bytes != b.bytes ||
      a.bytes <= 0 || a.scale != b.scale || a.zero != b.zero)
    return false;
  p.pair = k;
  p.in_at = a.offset;
  p.out_at = b.offset;
  p.bytes = a.bytes;
  p.elems = a.typecode == TSTRING || a.typecode == TBIT ? a.bytes : a.repeat;
  const bool plain = a.scale == 1.0 && a.zero == 0.0;
  switch (a.typecode) {
    case TDOUBLE:
      p.look = Look::kDouble;
      return plain;
    case TFLOAT:
      p.look = Look::kFloat;
      return plain;
    case TLONG:
    case TSHORT: {
      const bool wide = a.typecode == TLONG;
      const long long undef = wide ? tbl::kIndefI : tbl::kIndefS;
      const long long most = wide ? 2147483647LL : 32767LL;
      if (a.has_null && (a.tnull < -most - 1 || a.tnull > most)) return false;
      if (plain && ci->dtype == (wide ? tbl::kTyInt : tbl::kTyShort)) {
        p.look = wide ? Look::kInt : Look::kShort;
        p.undef = undef;
        p.tnull_undef = a.has_null && a.tnull == undef;
        return same_null(a, b, undef);
      }
      // Unsigned: every stored value reads as a value of the type read.
      const bool unsigned_form = a.scale == 1.0 && a.zero == (wide ? kTwo31 : 32768.0) &&
                                 (ci->dtype == tbl::kTyDouble || (!wide && ci->dtype == tbl::kTyInt));
      p.look = Look::kNone;
      return unsigned_form && a.has_null == b.has_null && (!a.has_null || a.tnull == b.tnull);
    }
    case TLONGLONG:
      p.look = Look::kWide;
      p.has_tnull = a.has_null;
      p.tnull = a.tnull;
      p.offset63 = a.zero == kTwo63;
      return a.scale == 1.0 && (a.zero == 0.0 || p.offset63) && ci->dtype == tbl::kTyDouble &&
             a.has_null == b.has_null && (!a.has_null || a.tnull == b.tnull);
    case TLOGICAL:
      p.look = Look::kLogical;
      return ci->dtype == tbl::kTyBool;
    case TSTRING:
      p.look = Look::kString;
      p.width = a.width;
      return ci->dtype < 0 && a.width >= 1 && a.width <= vos::kMaxLine && a.repeat % a.width == 0;
    case TBIT:
      p.look = Look::kNone;
      return ci->dtype == tbl::kTyShort;
    default:
      return false;
  }
}

// True when a double of a K column holds the stored integer `raw` (TZERO
// 2^63 where `offset63`) exactly, as the rules' double get asks it
// (wide_holds): a double get refuses any other.
bool wide_held(std::uint64_t raw, bool offset63) {
  if (offset63) return wide_holds(raw ^ (1ULL << 63));
  return wide_holds(static_cast<long long>(raw));
}

// Looks at the element of the plan's cell at `e`, whose bytes the sieve
// flagged: true when the copy of it as it stands (a NaN given the bytes of
// a null) keeps what the cell copy keeps.
bool element_kept(const Plan& p, unsigned char* e) {
  switch (p.look) {
    case Look::kDouble: {
      const std::uint64_t bits = load64(e);
      if ((bits & ~(1ULL << 63)) > kDoubleExponent) {  // a NaN: a null
        std::memset(e, kNullByte, 8);
        return true;
      }
      double d;
      std::memcpy(&d, &bits, 8);
      return !vos::is_indef(d);
    }
    case Look::kFloat: {
      const std::uint32_t bits = load32(e);
      if ((bits & ~(1U << 31)) > kFloatExponent) {
        std::memset(e, kNullByte, 4);
        return true;
      }
      float f;
      std::memcpy(&f, &bits, 4);
      return !vos::is_indef(f);
    }
    case Look::kInt: return p.tnull_undef || static_cast<std::int32_t>(load32(e)) != p.undef;
    case Look::kShort: return p.tnull_undef || load16(e) != p.undef;
    case Look::kWide: {
      const std::uint64_t raw = load64(e);
      return (p.has_tnull && static_cast<long long>(raw) == p.tnull) || wide_held(raw, p.offset63);
    }
    case Look::kString: return false;  // a NUL, where the cell copy cuts the string
    default: return true;
  }
}

// Looks at the values of the plan's cells in rows 0..n-1 of `rows` (each
// of `len` bytes): true when the copy of each as it stands (a NaN given
// the bytes of a null) keeps what the cell copy keeps.
bool keeps(const Plan& p, unsigned char* rows, long long n, long long len) {
  const long long elems = p.elems;
  for (long long r = 0; r < n; ++r) {
    unsigned char* c = rows + r * len + p.in_at;
    switch (p.look) {
      case Look::kNone: return true;
      case Look::kDouble:
        for (long long j = 0; j < elems; ++j) {
          unsigned char* e = c + 8 * j;
          const std::uint64_t v = load64(e) & ~(1ULL << 63);
          if (v < kDoubleLarge) continue;
          if (v > kDoubleExponent) {  // a NaN: a null
            std::memset(e, kNullByte, 8);
            continue;
          }
          double d;
          const std::uint64_t bits = load64(e);
          std::memcpy(&d, &bits, 8);
          if (vos::is_indef(d)) return false;
        }
        break;
      case Look::kFloat:
        for (long long j = 0; j < elems; ++j) {
          unsigned char* e = c + 4 * j;
          const std::uint32_t v = load32(e) & ~(1U << 31);
          if (v < kFloatLarge) continue;
          if (v > kFloatExponent) {
            std::memset(e, kNullByte, 4);
            continue;
          }
          float f;
          const std::uint32_t bits = load32(e);
          std::memcpy(&f, &bits, 4);
          if (vos::is_indef(f)) return false;
        }
        break;
      case Look::kInt:
        for (long long j = 0; j < elems; ++j)
          if (static_cast<std::int32_t>(load32(c + 4 * j)) == p.undef && !p.tnull_undef) return false;
        break;
      case Look::kShort:
        for (long long j = 0; j < elems; ++j)
          if (load16(c + 2 * j) == p.undef && !p.tnull_undef) return false;
        break;
      case Look::kWide:
        for (long long j = 0; j < elems; ++j) {
          const std::uint64_t raw = load64(c + 8 * j);
          if (p.has_tnull && static_cast<long long>(raw) == p.tnull) continue;
          if (!wide_held(raw, p.offset63)) return false;
        }
        break;
      case Look::kLogical:
        for (long long j = 0; j < elems; ++j)
          if (c[j] != 'T' && c[j] != 'F' && c[j] != 0) return false;
        break;
      case Look::kString:
        if (std::memchr(c, 0, static_cast<std::size_t>(p.bytes)) != nullptr) return false;
        break;
    }
  }
  return true;
}

// The tests of the bytes of 64 bytes of rows (a group): for each byte b,
// flagged where (b & mask) + add (modulo 256) is at most `most`.
struct alignas(32) Group {
  unsigned char mask[64], add[64], most[64];
};

// Where a group of 64 bytes (from byte `at`) has flagged bytes: bit i of
// `bits` for byte at + i.
struct Flagged {
  long long at;
  std::uint64_t bits;
};

#if defined(__SSE2__)
// The groups of whole periods of `rows` (`total` bytes, a multiple of the
// period of `groups`), 16 bytes at a time.
inline __m128i flags16(const unsigned char* k, const Group& g, int q) {
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + q));
  const __m128i t = _mm_add_epi8(_mm_and_si128(b, _mm_load_si128(reinterpret_cast<const __m128i*>(g.mask + q))),
                                 _mm_load_si128(reinterpret_cast<const __m128i*>(g.add + q)));
  return _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_load_si128(reinterpret_cast<const __m128i*>(g.most + q))), t);
}

inline std::uint64_t bits16(__m128i f) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(f)));
}

void sift_sse2(const unsigned char* rows, long long total, const Group* groups, std::size_t count,
               std::vector<Flagged>& out) {
  for (long long at = 0; at < total;) {
    for (std::size_t i = 0; i < count; ++i, at += 64) {
      const unsigned char* k = rows + at;
      const Group& g = groups[i];
      const __m128i f0 = flags16(k, g, 0), f1 = flags16(k, g, 16), f2 = flags16(k, g, 32), f3 = flags16(k, g, 48);
      if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(f0, f1), _mm_or_si128(f2, f3))) == 0) continue;
      out.push_back({at, bits16(f0) | bits16(f1) << 16 | bits16(f2) << 32 | bits16(f3) << 48});
    }
  }
}

// The same 32 bytes at a time, where the processor has AVX2.
[[gnu::target("avx2"), gnu::always_inline]] inline void flags32(const unsigned char* k, const Group& g,
                                                                int q, __m256i& f) {
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k + q));
  const __m256i t = _mm256_add_epi8(_mm256_and_si256(b, _mm256_load_si256(reinterpret_cast<const __m256i*>(g.mask + q))),
                                    _mm256_load_si256(reinterpret_cast<const __m256i*>(g.add + q)));
  f = _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_load_si256(reinterpret_cast<const __m256i*>(g.most + q))), t);
}

[[gnu::target("avx2")]] void sift_avx2(const unsigned char* rows, long long total, const Group* groups,
                                       std::size_t count, std::vector<Flagged>& out) {
  for (long long at = 0; at < total;) {
    for (std::size_t i = 0; i < count; ++i, at += 64) {
      const unsigned char* k = rows + at;
      const Group& g = groups[i];
      __m256i f0, f1;
      flags32(k, g, 0, f0);
      flags32(k, g, 32, f1);
      const __m256i any = _mm256_or_si256(f0, f1);
      if (_mm256_testz_si256(any, any)) continue;
      const auto low = static_cast<unsigned>(_mm256_movemask_epi8(f0));
      const auto high = static_cast<unsigned>(_mm256_movemask_epi8(f1));
      out.push_back({at, static_cast<std::uint64_t>(low) | static_cast<std::uint64_t>(high) << 32});
    }
  }
}
#endif

// The bytes of a block's rows that may begin a value the copy as bytes
// would not keep, found many bytes at a time (SSE2, or AVX2 where the
// processor has it): each byte b of a row is flagged where (b & mask) +
// add (modulo 256) is at most `most`, its test.  A column's test flags
// every value that `keeps` might judge otherwise than "kept as it stands"
// (and more: a double of 2^113 or more, say), so that only the cells of
// the flagged bytes are looked at exactly.  Logical columns are not
// sifted (their bytes T, F and 0 are no range): keeps() looks at each of
// them.
class Sieve {
 public:
  // For the plans' cells in rows of `len` bytes.  Not usable() where the
  // tests of a row repeat over more than kPeriodBytes.
  Sieve(const std::vector<Plan>& plans, long long len) : len_(len) {
    period_ = len / std::gcd(len, kGroup) * kGroup;
    if (period_ > kPeriodBytes) return;
    groups_.resize(static_cast<std::size_t>(period_ / kGroup));
    for (Group& g : groups_) {
      std::memset(g.mask, 0, sizeof g.mask);
      std::memset(g.add, kNever, sizeof g.add);
      std::memset(g.most, 0, sizeof g.most);
    }
    owner_.assign(static_cast<std::size_t>(len), -1);
    for (std::size_t i = 0; i < plans.size(); ++i) {
      const Plan& p = plans[i];
      for (long long b = 0; b < p.bytes; ++b) owner_[static_cast<std::size_t>(p.in_at + b)] = static_cast<int>(i);
      switch (p.look) {
        case Look::kDouble: each(p, 8, 0, 0x7F, 0xB9, 0x38); break;  // |v| >= 2^113, NaN
        case Look::kFloat: each(p, 4, 0, 0x7F, 0x82, 0x01); break;   // |v| >= 2^125, NaN
        case Look::kInt:
          if (!p.tnull_undef) each(p, 4, 0, 0xFF, 0x80, 0x00);      // first byte 0x80
          break;
        case Look::kShort:
          if (!p.tnull_undef) each(p, 2, 0, 0xFF, 0x80, 0x00);
          break;
        case Look::kWide:
          // The first byte not that of an integer within 2^56 of 0 (of
          // 2^63, offset), the second's top bits not those of one within
          // 2^53.
          each(p, 8, 0, 0xFF, p.offset63 ? 0x7F : 0xFF, p.offset63 ? 0xFE : 0xFD);
          each(p, 8, 1, 0xFF, 0xE0, p.offset63 ? 0xDF : 0xBF);
          break;
        case Look::kString: each(p, 1, 0, 0xFF, 0x00, 0x00); break;  // a NUL
        default: break;
      }
    }
#if defined(__SSE2__)
    avx2_ = __builtin_cpu_supports("avx2");
#endif
  }
  bool usable() const { return !owner_.empty(); }

  // Calls flagged(row, at, i) for each flagged byte of rows 0..n-1 of
  // `rows` (from 0), `at` its place in the row, i the index among the
  // plans of the cell it is in (-1: none).
  template <class F>
  void sift(const unsigned char* rows, long long n, F flagged) {
    const long long total = n * len_;
    const long long whole = total / period_ * period_;
    found_.clear();
#if defined(__SSE2__)
    if (avx2_) sift_avx2(rows, whole, groups_.data(), groups_.size(), found_);
    else sift_sse2(rows, whole, groups_.data(), groups_.size(), found_);
#else
    scalar(rows, 0, whole);
#endif
    scalar(rows, whole, total);
    for (const Flagged& f : found_)
      for (std::uint64_t bits = f.bits; bits != 0; bits &= bits - 1) {
        const long long pos = f.at + std::countr_zero(bits);
        const long long at = pos % len_;
        flagged(pos / len_, at, owner_[static_cast<std::size_t>(at)]);
      }
  }

 private:
  static constexpr long long kPeriodBytes = 1LL << 20;
  static constexpr long long kGroup = 64;
  static constexpr unsigned char kNever = 0xFF;  // with mask 0 and most 0: never flagged

  // Bytes from..to of `rows` (from a multiple of the group's bytes) one
  // at a time.
  void scalar(const unsigned char* rows, long long from, long long to) {
    for (long long at = from; at < to; at += kGroup) {
      const Group& g = groups_[static_cast<std::size_t>((at % period_) / kGroup)];
      std::uint64_t bits = 0;
      for (long long k = at; k < std::min(to, at + kGroup); ++k) {
        const unsigned t = ((rows[k] & g.mask[k - at]) + g.add[k - at]) & 0xFFU;
        if (t <= g.most[k - at]) bits |= 1ULL << (k - at);
      }
      if (bits != 0) found_.push_back({at, bits});
    }
  }

  // The test of byte `first` of each `size` bytes of the plan's cell, in
  // every row of the period.
  void each(const Plan& p, long long size, long long first, unsigned char mask, unsigned char add,
            unsigned char most) {
    for (long long row = 0; row < period_; row += len_)
      for (long long b = first; b < p.bytes; b += size) {
        const long long at = row + p.in_at + b;
        if (at >= period_) continue;
        Group& g = groups_[static_cast<std::size_t>(at / kGroup)];
        const std::size_t i = static_cast<std::size_t>(at % kGroup);
        g.mask[i] = mask;
        g.add[i] = add;
        g.most[i] = most;
      }
  }

  long long len_ = 0, period_ = 0;
  std::vector<Group> groups_;      // the tests of the bytes of a period
  std::vector<int> owner_;         // of each byte of a row: its plan, or -1
  std::vector<Flagged> found_;     // the groups of the block sifted with flagged bytes
  bool avx2_ = false;
};

// The runs of bytes of the plans, joined where they follow each other in
// both rows.
std::vector<Run> runs_of(std::vector<Plan> plans) {
  std::sort(plans.begin(), plans.end(), [](const Plan& a, const Plan& b) { return a.in_at < b.in_at; });
  std::vector<Run> runs;
  for (const Plan& p : plans) {
    if (!runs.empty() && runs.back().in_at + runs.back().bytes == p.in_at &&
        runs.back().out_at + runs.back().bytes == p.out_at)
      runs.back().bytes += p.bytes;
    else
      runs.push_back(Run{p.in_at, p.out_at, p.bytes});
  }
  return runs;
}

// Whether every logical of the plan's cells in rows 0..n-1 is T, F or
// 0 (null), which the copy as bytes keeps: keeps() of a logical plan.
bool logicals_kept(const Plan& p, const unsigned char* rows, long long n, long long len) {
  static constexpr auto kOther = [] {
    std::array<unsigned char, 256> t{};
    t.fill(1);
    t[0] = t['T'] = t['F'] = 0;
    return t;
  }();
  unsigned other = 0;
  const unsigned char* c = rows + p.in_at;
  if (p.elems == 1) {
    long long r = 0;
    for (; r + 4 <= n; r += 4, c += 4 * len)
      other |= kOther[c[0]] | kOther[c[len]] | kOther[c[2 * len]] | kOther[c[3 * len]];
    for (; r < n; ++r, c += len) other |= kOther[*c];
  } else {
    for (long long r = 0; r < n; ++r, c += len)
      for (long long j = 0; j < p.elems; ++j) other |= kOther[c[j]];
  }
  return other == 0;
}

// Whether each plan's cells of rows 0..n-1 of `rows` are kept as they
// stand (kept[i], NaNs given a null's bytes): the flagged cells looked at
// exactly, the logical ones each.
void look_at(const std::vector<Plan>& plans, Sieve& sieve, unsigned char* rows, long long n,
             long long len, std::vector<char>& kept) {
  std::fill(kept.begin(), kept.end(), 1);
  if (!sieve.usable()) {
    for (std::size_t i = 0; i < plans.size(); ++i) kept[i] = keeps(plans[i], rows, n, len);
    return;
  }
  sieve.sift(rows, n, [&](long long row, long long at, int i) {
    if (i < 0 || kept[static_cast<std::size_t>(i)] == 0) return;
    const Plan& p = plans[static_cast<std::size_t>(i)];
    const long long size = p.elems > 0 ? p.bytes / p.elems : 1;
    kept[static_cast<std::size_t>(i)] =
        element_kept(p, rows + row * len + p.in_at + (at - p.in_at) / size * size);
  });
  for (std::size_t i = 0; i < plans.size(); ++i)
    if (plans[i].look == Look::kLogical) kept[i] = logicals_kept(plans[i], rows, n, len);
}

long long row_length(Table* tp, fitsfile* f, long long& heap) {
  long long len = 0;
  int status = 0;
  fsgrwl(f, len, heap, status);
  tbferr(tp, status);
  return len;
}

}  // namespace
}  // namespace tbfits

namespace tbl {

using namespace tbfits;

void tbfcpy(Table* in, Table* out, Column* const* icols, Column* const* ocols, int ncols, int nrows,
            const CopyRest& rest) {
  if (nrows <= 0) return;
  std::vector<Plan> plans;
  long long in_len = 0, out_len = 0, heap = 0, out_heap = 0;
  if (in->subtype == kFitsBinary && out->subtype == kFitsBinary) {
    in_len = row_length(in, fptr(in), heap);
    out_len = row_length(out, fptr_waiting(out), out_heap);
    for (int k = 0; k < ncols; ++k) {
      Plan p;
      if (plan_column(in, out, icols[k], ocols[k], k, p)) plans.push_back(p);
    }
  }
  const std::size_t count = static_cast<std::size_t>(std::max(ncols, 1));
  std::unique_ptr<bool[]> done(new bool[count]());
  if (plans.empty() || out_len <= 0 || out_heap != 0) {
    // Nothing goes as bytes: the rows are made as the core makes them.
    tbfwer(out, 0, nrows);
    rest(1, nrows, done.get());
    return;
  }
  const std::vector<Run> runs = runs_of(plans);
  Sieve sieve(plans, in_len);
  std::vector<char> kept(plans.size());
  const bool whole = in_len == out_len && runs.size() == 1 && runs[0].in_at == 0 &&
                     runs[0].out_at == 0 && runs[0].bytes == in_len;
  const long long per =
      std::min<long long>(nrows, std::clamp(kBlockBytes / std::max(in_len, out_len), 1LL, kBlockRows));
  // The bytes of the output's rows that no plan fills are zeros, until
  // the core copies those columns.
  const auto inbuf = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(per * in_len));
  const auto outbuf = std::make_unique<unsigned char[]>(whole ? 0 : static_cast<std::size_t>(per * out_len));
  fitsfile* fi = fptr(in);
  fitsfile* fo = fptr_waiting(out);
  for (long long first = 1; first <= nrows; first += per) {
    const long long n = std::min(per, nrows - first + 1);
    int status = 0;
    fsgtbb(fi, first, 1, n * in_len, inbuf.get(), status);
    tbferr(in, status);
    std::fill(done.get(), done.get() + count, false);
    look_at(plans, sieve, inbuf.get(), n, in_len, kept);
    for (std::size_t i = 0; i < plans.size(); ++i) done[static_cast<std::size_t>(plans[i].pair)] = kept[i] != 0;
    const unsigned char* bytes = inbuf.get();
    if (!whole) {
      for (long long r = 0; r < n; ++r)
        for (const Run& run : runs)
          std::memcpy(outbuf.get() + r * out_len + run.out_at, inbuf.get() + r * in_len + run.in_at,
                      static_cast<std::size_t>(run.bytes));
      bytes = outbuf.get();
    }
    fsptbb(fo, first, 1, n * out_len, bytes, status);
    tbferr(out, status);
    rest(static_cast<int>(first), static_cast<int>(first + n - 1), done.get());
  }
}

}  // namespace tbl

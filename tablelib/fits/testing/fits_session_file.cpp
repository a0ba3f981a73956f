// The files of the random session test: a case's table written through
// CFITSIO, and what the judges read of files (astropy's program, the
// fitsverify counts, the bytes of an HDU, the CONTINUE cards).
#include "tablelib/fits/testing/fits_session_file.h"

#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tablelib/fits/testing/fits_session_model.h"
#include "tablelib/fits/testing/fits_testutil.h"

namespace fitsession {

namespace {

// Builds pieces + 1 copies of one phrase, numbered 0 to pieces, so a value of 2 gives three
// phrases; the text is long enough that the keyword holding it spreads over CONTINUE cards.
std::string long_string(int pieces) {
  std::string v;
  for (int p = 0; p <= pieces; ++p) v += "zor piece " + std::to_string(p) + " of a long text that goes on ";
  return v;
}

// The bytes of one element of a binary column of `kind` (a string: its
// characters).
int element_bytes(const Column& c) {
  // Bytes per element as CFITSIO stores them. The default of 8 covers the remaining kinds, such as
  // K, Ku and D. A string element is its whole width, so an 8-character string gives 8.
  switch (c.kind) {
    case Kind::B: case Kind::Bs: case Kind::L: case Kind::X: return 1;
    case Kind::I: case Kind::Iu: return 2;
    case Kind::J: case Kind::Js: case Kind::E: return 4;
    case Kind::A: return c.width;
    default: return 8;
  }
}

// Writes the column keywords that the cells depend on, before ffrdef makes CFITSIO read them. An
// ASCII TNULL is written as text, because its shapes (a number, *, N/A, blanks) must appear
// verbatim; a binary TNULL is written as an integer.
void put_keywords(fitsfile* f, const Layout& s, int& status) {
  for (std::size_t i = 0; i < s.cols.size(); ++i) {
    const Column& c = s.cols[i];
    const std::string n = std::to_string(i + 1);
    if (c.has_tnull && s.ascii) ffpkys(f, ("TNULL" + n).c_str(), c.tnull_text.c_str(), "", &status);
    else if (c.has_tnull) ffpkyj(f, ("TNULL" + n).c_str(), c.tnull, "", &status);
    if (!c.tdim().empty()) ffpkys(f, ("TDIM" + n).c_str(), c.tdim().c_str(), "", &status);
    // The FITS offsets for unsigned 16-bit and signed 8-bit columns: a stored short of 0 reads as
    // 32768, and a stored byte of 0 reads as -128.
    if (c.kind == Kind::Iu) ffpkyj(f, ("TZERO" + n).c_str(), 32768, "", &status);
    if (c.kind == Kind::Bs) ffpkyj(f, ("TZERO" + n).c_str(), -128, "", &status);
    // Gives a scaled 32-bit column a physical value of stored * 2 + 10, so a stored 3 reads as 16.
    // The astropy judge's session_token computes the same thing.
    if (c.kind == Kind::Js) {
      ffpkyj(f, ("TSCAL" + n).c_str(), 2, "", &status);
      ffpkyj(f, ("TZERO" + n).c_str(), 10, "", &status);
    }
    // 2^63 does not fit in the signed integer that ffpkyj takes, so this card is written as raw
    // text.
    if (c.kind == Kind::Ku) ffprec(f, fitstest::card_of("TZERO" + n, "9223372036854775808").c_str(), &status);
  }
  // ffpkls splits the value over CONTINUE cards, and ffplsw adds the LONGSTRN keyword that
  // announces that convention.
  if (s.longstring > 0) {
    ffpkls(f, "ZORLONG", long_string(s.longstring).c_str(), "the long one", &status);
    ffplsw(f, &status);
  }
}

// Writes element e of a binary cell as stored (scaling and nulls off).
void put_element(fitsfile* f, const Column& c, int col, long row, int e, long offset, int& status) {
  // Rows are 1-based and elements 0-based here, so CFITSIO's element number is e + 1.
  const Elem& v = c.rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(e)];
  switch (c.kind) {
    case Kind::E: {
      float x = static_cast<float>(v.d);
      ffpcle(f, col, row, e + 1, 1, &x, &status);
      break;
    }
    case Kind::D: {
      double x = v.d;
      ffpcld(f, col, row, e + 1, 1, &x, &status);
      break;
    }
    case Kind::L: {
      // A null logical is written through CFITSIO's set-undefined call, not as a value.
      if (v.null) ffpclu(f, col, row, e + 1, 1, &status);
      else {
        char x = static_cast<char>(v.i);
        ffpcll(f, col, row, e + 1, 1, &x, &status);
      }
      break;
    }
    case Kind::A: {
      // Each string of the cell in its own characters, blanks after it.
      std::string s = v.s;
      // Pads to exactly the element width and writes raw bytes at the column's byte offset. With
      // width 8 and offset 10, element 2 starts at byte 10 + 1 + 16 = 27. This way no string
      // conversion by CFITSIO changes the trailing blanks.
      s.resize(static_cast<std::size_t>(c.width), ' ');
      ffptbb(f, row, offset + 1 + static_cast<long>(e) * c.width, c.width,
             reinterpret_cast<unsigned char*>(s.data()), &status);
      break;
    }
    case Kind::X: {
      unsigned char x = static_cast<unsigned char>(v.i);
      ffpclb(f, col, row, e + 1, 1, &x, &status);
      break;
    }
    default: {
      // Every integer kind goes through the 64-bit call. Because put_cells sets the scaling to 1
      // and 0, v.i is written as the stored integer itself.
      LONGLONG x = static_cast<LONGLONG>(v.i);
      ffpcljj(f, col, row, e + 1, 1, &x, &status);
      break;
    }
  }
}

// offset is the byte in a row where the current binary column starts; each column adds its size
// after its cells are written. Every loop stops as soon as status is nonzero.
void put_cells(fitsfile* f, const Layout& s, int& status) {
  long offset = 0;
  for (std::size_t i = 0; i < s.cols.size() && status == 0; ++i) {
    const Column& c = s.cols[i];
    const int col = static_cast<int>(i + 1);
    // Turns off TSCAL/TZERO (and, for binary tables, TNULL checks), so the put calls store the
    // model's stored values and not physical ones.
    fftscl(f, col, 1.0, 0.0, &status);
    if (!s.ascii) fftnul(f, col, 0, &status);
    long tbcol = 0;
    if (s.ascii) {
      char name[FLEN_VALUE], unit[FLEN_VALUE], form[FLEN_VALUE], nul[FLEN_VALUE], disp[FLEN_VALUE];
      double sc = 1, ze = 0;
      // For an ASCII table, the only thing needed is TBCOL, the byte where this column's field
      // starts in a row. Each field is written there as raw text.
      ffgacl(f, col, name, &tbcol, unit, form, &sc, &ze, nul, disp, &status);
    }
    for (long row = 1; row <= static_cast<long>(c.rows.size()) && status == 0; ++row) {
      if (!s.ascii) {
        for (int e = 0; e < c.repeat; ++e) put_element(f, c, col, row, e, offset, status);
        continue;
      }
      const Elem& v = c.rows[static_cast<std::size_t>(row - 1)][0];
      std::string field;
      // An ASCII string field is padded with blanks to its width. Other fields take the text that
      // field_text makes from the element.
      if (c.kind == Kind::AA) {
        field = v.s;
        field.resize(static_cast<std::size_t>(c.width), ' ');
      } else {
        field = field_text(c, v);
      }
      ffptbb(f, row, tbcol, static_cast<long>(field.size()), reinterpret_cast<unsigned char*>(field.data()), &status);
    }
    offset += c.kind == Kind::X ? c.repeat : static_cast<long>(c.repeat) * element_bytes(c);
  }
}

}  // namespace

// The old file is removed first, because ffinit will not create over an existing file. The steps
// run in this order: an empty primary image, the table "T" with zero rows, its keywords, ffrdef,
// then the cells, which extend the rows. Each CFITSIO call does nothing once status is nonzero, so
// the returned status is the first failure.
int write_file(const Layout& s, const std::string& path) {
  std::remove(path.c_str());
  fitsfile* f = nullptr;
  int status = 0;
  ffinit(&f, path.c_str(), &status);
  ffcrim(f, SHORT_IMG, 0, nullptr, &status);
  std::vector<std::string> forms;
  // forms is filled completely before pointers into its strings are taken, so those pointers stay
  // valid for ffcrtb.
  for (const Column& c : s.cols) forms.push_back(c.tform());
  std::vector<char*> tt, tf;
  for (std::size_t i = 0; i < s.cols.size(); ++i) {
    tt.push_back(const_cast<char*>(s.cols[i].name.c_str()));
    tf.push_back(forms[i].data());
  }
  ffcrtb(f, s.ascii ? ASCII_TBL : BINARY_TBL, 0, static_cast<int>(s.cols.size()), tt.data(), tf.data(), nullptr, "T",
         &status);
  put_keywords(f, s, status);
  ffrdef(f, &status);
  put_cells(f, s, status);
  // Another table after it, to be kept byte for byte.
  char* ot[] = {const_cast<char*>("N")};
  char* of[] = {const_cast<char*>("1J")};
  // The second table holds one 1J column with the three rows 7, 8 and 9.
  ffcrtb(f, BINARY_TBL, 0, 1, ot, of, nullptr, "OTHER", &status);
  int n[3] = {7, 8, 9};
  ffpclk(f, 1, 1, 1, 3, n, &status);
  // The checksum goes on HDU 2, the table "T", after all its cells are written, so the checksum
  // covers the final data.
  if (s.checksum) {
    int type = 0;
    ffmahd(f, 2, &type, &status);
    ffpcks(f, &status);
  }
  ffclos(f, &status);
  return status;
}

int continue_cards(const std::string& path) {
  int n = 0;
  // The rfind(..., 0) == 0 test checks the prefix: it counts the cards of HDU 1 of cards_of that
  // start with CONTINUE.
  for (const std::string& card : fitstest::cards_of(path, 1)) n += card.rfind("CONTINUE", 0) == 0;
  return n;
}

// Returns errors first and warnings second, which is the reverse of the report's order. If the
// summary line is missing, both counts are 1000 so the result cannot pass as clean; a field that
// sscanf does not parse stays 0.
std::pair<int, int> verify_counts(const std::string& path) {
  const std::string report = fitstest::verify(path);
  const std::size_t at = report.find("Verification found ");
  if (at == std::string::npos) return {1000, 1000};
  int w = 0, e = 0;
  std::sscanf(report.c_str() + at, "Verification found %d warning(s) and %d error(s)", &w, &e);
  return {e, w};
}

// Keeps only the report lines that contain "*** ", each on its own indented line.
std::string verify_lines(const std::string& path) {
  std::string lines;
  std::istringstream report(fitstest::verify(path));
  for (std::string l; std::getline(report, l);)
    if (l.find("*** ") != std::string::npos) lines += "\n  " + l;
  return lines;
}

std::string hdu_bytes(const std::string& path, int hdu) {
  const std::vector<std::string> all = fitstest::hdu_bytes(path);
  // An HDU index past the end gives an empty string.
  return hdu < static_cast<int>(all.size()) ? all[static_cast<std::size_t>(hdu)] : std::string();
}

// For each argument "S path" (a session's file) or "C path" (a copy
// back into FITS), "F path" and the lines expected_lines or copy_lines
// make, as astropy reads the stored values, and a line "WARNING ..." of
// each warning.
const char* const kJudge = R"PY(
import re, sys, warnings, struct
import numpy as np
from astropy.io import fits

def bits(x):
    return struct.pack('>d', float(x)).hex()

def strings(cell):
    return [bytes(x).split(b'\0')[0].rstrip(b' ') for x in np.atleast_1d(cell)]

def ascii_lines(name, field, form, tnull, r, lines):
    if form.startswith('A'):
        tok = 's:' + field.rstrip(' ').encode().hex()
    elif tnull is not None and field.strip() == str(tnull).strip():
        tok = 'null'
    elif form.startswith('I'):
        tok = 'i:%d' % int(field)
    else:
        tok = 'f:' + bits(float(field.replace('D', 'E')))
    lines.append('c %s %d 1 %s' % (name, r + 1, tok))

def session_token(letter, x, tnull, scal, zero):
    if letter in 'ED':
        return 'null' if np.isnan(x) else 'f:' + bits(x)
    if letter == 'L':
        return {84: 'i:1', 70: 'i:0'}.get(int(x), 'null')
    if isinstance(tnull, int) and int(x) == tnull:
        return 'null'
    return 'i:%d' % (int(x) * int(scal) + int(zero))

def copy_token(letter, x, tnull, scal, zero):
    if letter == 'L':
        return {84: 'i:1', 70: 'i:0'}.get(int(x), 'null')
    if letter in 'ED':
        if np.isnan(x):
            return 'null'
        return 'v:' + bits(float(x) if (scal, zero) == (1, 0) else float(x) * scal + zero)
    if isinstance(tnull, int) and int(x) == tnull:
        return 'null'
    if isinstance(scal, int) and isinstance(zero, int):
        return 'v:' + bits(int(x) * scal + zero)
    return 'v:' + bits(float(x) * scal + zero)

def table_lines(h, copy):
    hdr = h[1].header
    ascii = hdr['XTENSION'].strip() == 'TABLE'
    data = h[1].data
    raw = None if data is None else data._get_raw_data() if ascii else data.base
    rows = hdr['NAXIS2']
    lines = ['N %d' % rows]
    for n in range(1, hdr['TFIELDS'] + 1):
        name = hdr['TTYPE%d' % n]
        form = hdr['TFORM%d' % n].strip()
        tnull = hdr.get('TNULL%d' % n)
        scal = hdr.get('TSCAL%d' % n, 1)
        zero = hdr.get('TZERO%d' % n, 0)
        letter = re.match(r'[0-9]*([A-Z])', form).group(1)
        for r in range(rows):
            if ascii:
                ascii_lines(name, bytes(raw[name][r]).decode('ascii'), form, tnull, r, lines)
                continue
            cell = raw[name][r]
            if letter == 'X':
                b = ''.join('1' if x else '0' for x in data[name][r])
                lines.append('c %s %d 1 x:%s' % (name, r + 1, b))
                continue
            if letter == 'A':
                for e, s in enumerate(strings(cell)):
                    s = b'' if copy and s == b'INDEF' else s
                    lines.append('c %s %d %d s:%s' % (name, r + 1, e + 1, s.hex()))
                continue
            token = copy_token if copy else session_token
            for e, x in enumerate(np.atleast_1d(cell)):
                lines.append('c %s %d %d %s' % (name, r + 1, e + 1, token(letter, x, tnull, scal, zero)))
    if not copy:
        for card in hdr.cards:
            if card.keyword.startswith('ZOR'):
                lines.append('H %s %s' % (card.keyword, str(card.value).encode().hex()))
    return lines

for arg in sys.argv[1:]:
    path = arg[2:]
    print('F', path)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter('always')
        try:
            h = fits.open(path, checksum=True)
            lines = table_lines(h, arg[0] == 'C')
            h.close()
        except Exception as e:
            lines = ['ERROR %s %s' % (type(e).__name__, e)]
    for w in caught:
        lines.append('WARNING %s %s' % (w.category.__name__, w.message))
    for l in sorted(lines):
        print(l)
)PY";

// Each file is passed as "mode:path"; the script takes the mode from arg[0] and the path from
// arg[2:]. stderr is merged into the output, so a Python traceback is captured too.
std::map<std::string, std::vector<std::string>> astropy_lines(const std::vector<std::pair<char, std::string>>& files) {
  std::string args;
  for (const auto& [mode, path] : files) args += " " + quorel_testing::shell_word(std::string(1, mode) + ":" + path);
  const std::string out = fitstest::run("/usr/bin/python3 -c " + quorel_testing::shell_word(kJudge) + args + " 2>&1");
  std::map<std::string, std::vector<std::string>> read;
  std::string at;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // Lines are grouped under the most recent "F path" line. Anything printed before the first one
    // goes under "".
    if (line.rfind("F ", 0) == 0) at = line.substr(2);
    else read[at].push_back(line);
  }
  // If the output has fewer groups than files, for example because the script failed early, its
  // first 2000 characters are kept under "" so the failure can be seen.
  if (read.size() < files.size()) read[""].push_back(out.substr(0, 2000));
  return read;
}

// ---- CFITSIO's reading ----------------------------------------------------------------------------

namespace {

// The text a string element holds: up to its first NUL, its trailing
// blanks no part of it.
std::string string_held(std::string s) {
  // If there is no NUL, find returns npos and the whole string is kept. Leading blanks stay; "ab
  // \0x" gives "ab".
  s = s.substr(0, s.find('\0'));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A double as its 15 significant digits read back: CFITSIO reads the text
// of an ASCII field to within a unit of its last bit, not always the
// nearest double (fifteen digits hold every field's digits), and a
// field's -0 as 0.
double fifteen_digits(double d) {
  // Returning 0 here turns -0 into +0. Other values are printed with %.15g and parsed again, so
  // two reads of one field that differ only in the last bit end up as the same double.
  if (d == 0) return 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return std::strtod(buf, nullptr);
}

// One column of the table CFITSIO reads: its name, type code, repeat,
// width, the byte of its first element in a row, whether an ASCII one.
struct Read {
  // One Read is built per column. lines refers to cfitsio_lines' vector, and status is copied back
  // to the caller after the column is read.
  fitsfile* f = nullptr;
  bool copy = false;
  bool ascii = false;
  int col = 0, type = 0;
  long repeat = 1, width = 1, offset = 0;
  std::string name;
  int status = 0;
  std::vector<std::string>& lines;
  void line(long row, long e, const std::string& token) {
    lines.push_back("c " + name + " " + std::to_string(row) + " " + std::to_string(e) + " " + token);
  }
};

// A binary string column's elements, each `width` characters (its TDIM's
// first axis, or the whole cell), read as the row's bytes.
void read_strings(Read& r, long rows) {
  // With TDIM (8,3) on a 24A column, axes[0] is 8, so the cell gives three elements of width 8.
  // Without a TDIM, naxis is below 2 and the whole cell is one element.
  int naxis = 0;
  long axes[2] = {r.repeat, 1};
  ffgtdm(r.f, r.col, 2, &naxis, axes, &r.status);
  const long w = naxis >= 2 ? axes[0] : r.repeat;
  for (long row = 1; row <= rows && r.status == 0; ++row)
    for (long e = 0; e < r.repeat / w; ++e) {
      std::string s(static_cast<std::size_t>(w), ' ');
      // Reads raw bytes, like put_element writes them, so no string conversion by CFITSIO alters
      // the text.
      ffgtbb(r.f, row, r.offset + 1 + e * w, w, reinterpret_cast<unsigned char*>(s.data()), &r.status);
      // A copy's undefined string reads as the text INDEF (as astropy's
      // judge takes it too).
      s = string_held(s);
      r.line(row, e + 1, "s:" + hex_text(r.copy && s == "INDEF" ? "" : s));
    }
}

// A column of numbers or logicals, each element read by CFITSIO's own
// call of its type, its scaling and its null flags.
void read_values(Read& r, long rows) {
  // The buffers are sized to the repeat count once and reused for every row.
  const long n = r.repeat;
  std::vector<char> nul(static_cast<std::size_t>(n)), lg(static_cast<std::size_t>(n));
  std::vector<double> d(static_cast<std::size_t>(n));
  std::vector<LONGLONG> j(static_cast<std::size_t>(n));
  std::vector<ULONGLONG> u(static_cast<std::size_t>(n));
  for (long row = 1; row <= rows && r.status == 0; ++row) {
    int any = 0;
    const bool reals = r.type == TFLOAT || r.type == TDOUBLE;
    // Reads TZERO as a string, because 2^63 does not fit in a signed integer. The call uses its
    // own status, so a missing keyword does not fail the column.
    const bool unsigned64 = r.type == TLONGLONG && !r.ascii && [&] {
      char zero[FLEN_VALUE] = "";
      int st = 0;
      ffgkys(r.f, ("TZERO" + std::to_string(r.col)).c_str(), zero, nullptr, &st);
      return st == 0 && std::string(zero).find("9223372036854775808") != std::string::npos;
    }();
    // The read call follows the type. A copy reads its numbers as doubles with null flags, and
    // 2^63-offset columns use the unsigned 64-bit call.
    if (r.type == TLOGICAL) ffgcfl(r.f, r.col, row, 1, n, lg.data(), nul.data(), &any, &r.status);
    // A NaN is undefined; an infinity a value (CFITSIO's null check of a
    // float would take it for one): no null check of floats.
    else if (reals && !r.ascii) ffgcvd(r.f, r.col, row, 1, n, 0, d.data(), &any, &r.status);
    else if (reals || r.copy) ffgcfd(r.f, r.col, row, 1, n, d.data(), nul.data(), &any, &r.status);
    else if (unsigned64) ffgcfujj(r.f, r.col, row, 1, n, u.data(), nul.data(), &any, &r.status);
    else ffgcfjj(r.f, r.col, row, 1, n, j.data(), nul.data(), &any, &r.status);
    for (long e = 0; e < n && r.status == 0; ++e) {
      const std::size_t k = static_cast<std::size_t>(e);
      std::string tok;
      // The tokens mirror the astropy judge: "i:" and "f:" for session values, "v:" for a copy's,
      // and "null" for an undefined element.
      if (r.type == TLOGICAL) tok = nul[k] != 0 ? "null" : lg[k] != 0 ? "i:1" : "i:0";
      else if (reals && !r.ascii) tok = std::isnan(d[k]) ? "null" : (r.copy ? "v:" : "f:") + double_bits(d[k]);
      else if (nul[k] != 0) tok = "null";
      else if (reals) tok = "f:" + double_bits(fifteen_digits(d[k]));
      else if (r.copy) tok = "v:" + double_bits(d[k]);
      else tok = "i:" + integer_text(unsigned64 ? static_cast<__int128>(u[k]) : static_cast<__int128>(j[k]));
      r.line(row, e + 1, tok);
    }
  }
}

void read_column(Read& r, long rows) {
  // The buffer is one character longer than the field to hold the terminator. The null value is
  // the empty text.
  if (r.type == TSTRING && r.ascii) {
    for (long row = 1; row <= rows && r.status == 0; ++row) {
      std::string s(static_cast<std::size_t>(r.width) + 1, '\0');
      char* p = s.data();
      int any = 0;
      ffgcvs(r.f, r.col, row, 1, 1, const_cast<char*>(""), &p, &any, &r.status);
      r.line(row, 1, "s:" + hex_text(string_held(s)));
    }
  } else if (r.type == TSTRING) {
    read_strings(r, rows);
  } else if (r.type == TBIT) {
    // Each bit comes back as a char of 0 or nonzero, so a 3X cell holding 1,0,1 gives "x:101", one
    // token per cell.
    for (long row = 1; row <= rows && r.status == 0; ++row) {
      std::vector<char> bits(static_cast<std::size_t>(r.repeat));
      ffgcx(r.f, r.col, row, 1, r.repeat, bits.data(), &r.status);
      std::string x;
      for (char b : bits) x += b != 0 ? '1' : '0';
      r.line(row, 1, "x:" + x);
    }
  } else {
    read_values(r, rows);
  }
}

}  // namespace

// Reads the first extension (HDU 2) the way the astropy script does, producing lines in the same
// form for CFITSIO. A column stops at its first nonzero status, and that error is reported as an
// ERROR line.
std::vector<std::string> cfitsio_lines(const std::string& path, bool copy) {
  std::vector<std::string> lines;
  fitsfile* f = nullptr;
  int status = 0, hdutype = 0, ncols = 0;
  long rows = 0, offset = 0;
  ffopen(&f, path.c_str(), READONLY, &status);
  ffmahd(f, 2, &hdutype, &status);
  ffgnrw(f, &rows, &status);
  ffgncl(f, &ncols, &status);
  lines.push_back("N " + std::to_string(rows));
  for (int c = 1; c <= ncols && status == 0; ++c) {
    // r takes the offset where this column starts, before the next line adds the column's size.
    Read r{f, copy, hdutype == ASCII_TBL, c, 0, 1, 1, offset, "", 0, lines};
    char name[FLEN_VALUE] = "";
    ffgkys(f, ("TTYPE" + std::to_string(c)).c_str(), name, nullptr, &status);
    r.name = name;
    ffgtcl(f, c, &r.type, &r.repeat, &r.width, &status);
    r.type = std::abs(r.type);
    // A bit column takes whole bytes, so 20X takes (20 + 7) / 8 = 3. A string column takes its
    // repeat count, and any other column takes repeat times the width that ffgtcl reports.
    offset += r.type == TBIT ? (r.repeat + 7) / 8 : r.type == TSTRING ? r.repeat : r.repeat * r.width;
    if (status != 0) break;
    read_column(r, rows);
    status = r.status;
  }
  // The ZOR keywords are listed only for session files, as in the astropy script. ffgkls joins the
  // CONTINUE cards back together, and its buffer is freed with fffree.
  if (!copy && status == 0) {
    int keys = 0, more = 0;
    ffghsp(f, &keys, &more, &status);
    for (int k = 1; k <= keys && status == 0; ++k) {
      char key[FLEN_KEYWORD] = "", value[FLEN_VALUE] = "";
      ffgkyn(f, k, key, value, nullptr, &status);
      if (std::string(key).rfind("ZOR", 0) != 0) continue;
      char* text = nullptr;
      ffgkls(f, key, &text, nullptr, &status);
      if (status == 0) lines.push_back(std::string("H ") + key + " " + hex_text(text));
      if (text != nullptr) fffree(text, &status);
    }
  }
  if (status != 0) {
    char msg[FLEN_ERRMSG] = "";
    ffgerr(status, msg);
    lines.push_back("ERROR CFITSIO status " + std::to_string(status) + " " + msg);
  }
  // ffclos gets a separate status that is never read, so closing the file cannot add lines or
  // change them.
  int closed = 0;
  if (f != nullptr) ffclos(f, &closed);
  // The lines are sorted, as the astropy script prints its lines sorted.
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace fitsession

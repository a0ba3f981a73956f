// The files of the random session test: a case's table written through
// CFITSIO, and what the judges read of files (astropy's program, the
// fitsverify counts, the bytes of an HDU, the CONTINUE cards).
#include "tablelib/fits/testing/fits_session_file.h"

#include <fitsio.h>

#include <cstdio>
#include <sstream>

#include "tablelib/fits/testing/fits_session_model.h"
#include "tablelib/fits/testing/fits_testutil.h"

namespace fitsession {

namespace {

std::string long_string(int pieces) {
  std::string v;
  for (int p = 0; p <= pieces; ++p) v += "zor piece " + std::to_string(p) + " of a long text that goes on ";
  return v;
}

// The bytes of one element of a binary column of `kind` (a string: its
// characters).
int element_bytes(const Column& c) {
  switch (c.kind) {
    case Kind::B: case Kind::Bs: case Kind::L: case Kind::X: return 1;
    case Kind::I: case Kind::Iu: return 2;
    case Kind::J: case Kind::Js: case Kind::E: return 4;
    case Kind::A: return c.width;
    default: return 8;
  }
}

void put_keywords(fitsfile* f, const Spec& s, int& status) {
  for (std::size_t i = 0; i < s.cols.size(); ++i) {
    const Column& c = s.cols[i];
    const std::string n = std::to_string(i + 1);
    if (c.has_tnull && s.ascii) ffpkys(f, ("TNULL" + n).c_str(), c.tnull_text.c_str(), "", &status);
    else if (c.has_tnull) ffpkyj(f, ("TNULL" + n).c_str(), c.tnull, "", &status);
    if (!c.tdim().empty()) ffpkys(f, ("TDIM" + n).c_str(), c.tdim().c_str(), "", &status);
    if (c.kind == Kind::Iu) ffpkyj(f, ("TZERO" + n).c_str(), 32768, "", &status);
    if (c.kind == Kind::Bs) ffpkyj(f, ("TZERO" + n).c_str(), -128, "", &status);
    if (c.kind == Kind::Js) {
      ffpkyj(f, ("TSCAL" + n).c_str(), 2, "", &status);
      ffpkyj(f, ("TZERO" + n).c_str(), 10, "", &status);
    }
    if (c.kind == Kind::Ku) ffprec(f, fitstest::card_of("TZERO" + n, "9223372036854775808").c_str(), &status);
  }
  if (s.longstring > 0) {
    ffpkls(f, "ZORLONG", long_string(s.longstring).c_str(), "the long one", &status);
    ffplsw(f, &status);
  }
}

// Writes element e of a binary cell as stored (scaling and nulls off).
void put_element(fitsfile* f, const Column& c, int col, long row, int e, long offset, int& status) {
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
      LONGLONG x = static_cast<LONGLONG>(v.i);
      ffpcljj(f, col, row, e + 1, 1, &x, &status);
      break;
    }
  }
}

void put_cells(fitsfile* f, const Spec& s, int& status) {
  long offset = 0;
  for (std::size_t i = 0; i < s.cols.size() && status == 0; ++i) {
    const Column& c = s.cols[i];
    const int col = static_cast<int>(i + 1);
    fftscl(f, col, 1.0, 0.0, &status);
    if (!s.ascii) fftnul(f, col, 0, &status);
    long tbcol = 0;
    if (s.ascii) {
      char name[FLEN_VALUE], unit[FLEN_VALUE], form[FLEN_VALUE], nul[FLEN_VALUE], disp[FLEN_VALUE];
      double sc = 1, ze = 0;
      ffgacl(f, col, name, &tbcol, unit, form, &sc, &ze, nul, disp, &status);
    }
    for (long row = 1; row <= static_cast<long>(c.rows.size()) && status == 0; ++row) {
      if (!s.ascii) {
        for (int e = 0; e < c.repeat; ++e) put_element(f, c, col, row, e, offset, status);
        continue;
      }
      const Elem& v = c.rows[static_cast<std::size_t>(row - 1)][0];
      std::string field;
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

int write_file(const Spec& s, const std::string& path) {
  std::remove(path.c_str());
  fitsfile* f = nullptr;
  int status = 0;
  ffinit(&f, path.c_str(), &status);
  ffcrim(f, SHORT_IMG, 0, nullptr, &status);
  std::vector<std::string> forms;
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
  ffcrtb(f, BINARY_TBL, 0, 1, ot, of, nullptr, "OTHER", &status);
  int n[3] = {7, 8, 9};
  ffpclk(f, 1, 1, 1, 3, n, &status);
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
  for (const std::string& card : fitstest::cards_of(path, 1)) n += card.rfind("CONTINUE", 0) == 0;
  return n;
}

std::pair<int, int> verify_counts(const std::string& path) {
  const std::string report = fitstest::verify(path);
  const std::size_t at = report.find("Verification found ");
  if (at == std::string::npos) return {1000, 1000};
  int w = 0, e = 0;
  std::sscanf(report.c_str() + at, "Verification found %d warning(s) and %d error(s)", &w, &e);
  return {e, w};
}

std::string verify_lines(const std::string& path) {
  std::string lines;
  std::istringstream report(fitstest::verify(path));
  for (std::string l; std::getline(report, l);)
    if (l.find("*** ") != std::string::npos) lines += "\n  " + l;
  return lines;
}

std::string hdu_bytes(const std::string& path, int hdu) {
  const std::vector<std::string> all = fitstest::hdu_bytes(path);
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

std::map<std::string, std::vector<std::string>> astropy_lines(const std::vector<std::pair<char, std::string>>& files) {
  std::string args;
  for (const auto& [mode, path] : files) args += " " + quorel_testing::shell_word(std::string(1, mode) + ":" + path);
  const std::string out = fitstest::run("/usr/bin/python3 -c " + quorel_testing::shell_word(kJudge) + args + " 2>&1");
  std::map<std::string, std::vector<std::string>> read;
  std::string at;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("F ", 0) == 0) at = line.substr(2);
    else read[at].push_back(line);
  }
  if (read.size() < files.size()) read[""].push_back(out.substr(0, 2000));
  return read;
}

}  // namespace fitsession

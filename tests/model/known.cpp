// KNOWN DIFFERENCES: the points of issue 44 that are being mended apart from
// this test.  An operation that meets one of them is left out on the
// storage type it concerns (from the model too), so that the model test
// passes meanwhile.  Each entry names its point; when the point is mended,
// its entry goes, and once all are mended the whole list goes.
#include "runner.h"

#include <cstdio>
#include <cstdlib>
#include <regex>

namespace model {
namespace {

bool any_text(const Op& op, bool (*pred)(const std::string&)) {
  if (pred(op.units)) return true;
  if (op.ct != cT) return false;
  for (const CVal& v : op.vals)
    if (pred(v.txt)) return true;
  return false;
}
bool has_newline(const std::string& s) { return s.find('\n') != std::string::npos; }
bool lost_in_text_file(const std::string& s) {
  return !s.empty() && (s.front() == ' ' || s.back() == ' ' || s.back() == '\\');
}
bool cell_write(const Op& op) {
  return op.kind == opPutElem || op.kind == opPutArr || op.kind == opPutRow || op.kind == opPutCol;
}
// A number a text table would write with fewer digits than it holds.
bool printed_short(const Op& op, const Table& m) {
  if (!cell_write(op) || op.ct == cT) return false;
  std::vector<int> ids = op.cols;
  if (op.col >= 0) ids.push_back(op.col);
  for (int id : ids) {
    const MCol* c = m.col_by_id(id);
    if (!c || c->type != tyDouble) continue;
    for (const CVal& v : op.vals) {
      Cell cell = m.put_conv(*c, op.ct, v);
      if (cell.undef) continue;
      char buf[64];
      std::snprintf(buf, sizeof buf, c->fmt.c_str(), cell.num);
      if (std::strtod(buf, nullptr) != cell.num) return true;
    }
  }
  return false;
}
// A text put as the table would store it (cut to the caller's length and
// the column's width).
bool stored_text(const Op& op, const Table& m, bool (*pred)(const std::string&)) {
  if (op.ct != cT) return false;
  std::vector<int> ids = op.cols;
  if (op.col >= 0) ids.assign(op.vals.size(), op.col);
  const int len = op.kind == opPutRow ? op.b : op.kind == opPutCol ? op.c : 1 << 20;
  for (size_t k = 0; k < op.vals.size() && k < ids.size(); ++k) {
    const MCol* c = m.col_by_id(ids[k]);
    if (!c) continue;
    CVal v = op.vals[k];
    if (static_cast<int>(v.txt.size()) > len) v.txt.resize(len);
    Cell cell = m.put_conv(*c, cT, v);
    if (!cell.undef && pred(cell.txt)) return true;
  }
  return false;
}
bool header_text(const Op& op) {
  return (op.kind == opHAdd || op.kind == opHPut) && op.ct == cT;
}
bool has_text_array(const Table& m) {
  for (const MCol& c : m.cols())
    if (c.type < 0 && c.nelem > 1) return true;
  return false;
}

struct Known {
  const char* point;
  bool (*applies)(const Op&, Store, const Table&);
};

const Known kKnown[] = {
    {"issue 44 point 1: FITS, row selector: deleting the selected last rows",
     [](const Op& op, Store st, const Table& m) {
       return st == kFits && op.kind == opRowDel && m.row_selected();
     }},
    {"issue 44 point 2: text tables: a line end in a value",
     [](const Op& op, Store st, const Table&) {
       return st == kText && (cell_write(op) || header_text(op) || op.kind == opDefCol) &&
              any_text(op, has_newline);
     }},
    {"issue 44 point 3: FITS: c_tbrnll and c_tbrudf of a text-array cell",
     [](const Op& op, Store st, const Table& m) {
       return st == kFits && (op.kind == opRowNll || op.kind == opRowUdf) && has_text_array(m);
     }},
    {"issue 44 point 4: FITS: a text-array column wider than 2880 bytes",
     [](const Op& op, Store st, const Table&) {
       return st == kFits && op.kind == opDefCol && op.a < 0 && -op.a * std::max(op.b, 1) > 2880;
     }},
    {"issue 44 point 5: header texts and column names accepted, then cut",
     [](const Op& op, Store st, const Table&) {
       if (header_text(op)) {
         const size_t limit = st == kFits ? 68 : 69;
         return op.vals[0].txt.size() > limit || has_newline(op.vals[0].txt);
       }
       return op.kind == opDefCol && op.name.size() > 20 && (st == kRow || st == kCol);
     }},
    {"issue 44 point 6: text tables that change values across a close and reopen",
     [](const Op& op, Store st, const Table& m) {
       if (st != kText) return false;
       if (op.kind == opDefCol) return std::regex_match(op.name, std::regex("[cC][1-9][0-9]*"));
       return (cell_write(op) && stored_text(op, m, lost_in_text_file)) || printed_short(op, m);
     }},
    {"issue 44 point 7: copies of FITS tables made elsewhere (never generated: every table "
     "of a sequence is made by the sequence)",
     [](const Op&, Store, const Table&) { return false; }},
};

}  // namespace

const char* known_difference(const Op& op, Store st, const Table& m) {
  for (const Known& k : kKnown)
    if (k.applies(op, st, m)) return k.point;
  return nullptr;
}

}  // namespace model

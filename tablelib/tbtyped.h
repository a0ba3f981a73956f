// The back-end routines of each caller type other than text, in one table:
// the row (tbrgt?, tbrpt?) and column range (tbcgt?, tbcpt?) routines are
// each one template over the caller type that takes its routines from here.
#pragma once

#include "tablelib/tbbackend.h"
#include "tablelib/tbtypes.h"

namespace tbl::typed {

// The undefined value of a cell read as type C.
template <class C>
constexpr C indef();
template <>
constexpr double indef<double>() { return kIndefD; }
template <>
constexpr float indef<float>() { return kIndefR; }
template <>
constexpr int indef<int>() { return kIndefI; }
template <>
constexpr short indef<short>() { return kIndefS; }

// The routines of one caller type, S the letter that ends their names,
// Cell the type a FITS cell is read as, whose undefined value is kIndef
// (bools are read as ints, so theirs is the undefined int).
template <char S, class Cell,                                   // the type
          auto XRowGet, auto YRowGet, auto XRowPut, auto YRowPut,  // whole rows, binary
          auto XRangeGet, auto YRangeGet, auto ZRangeGet,          // column ranges
          auto XRangePut, auto YRangePut, auto ZRangePut,
          auto ZCellGet, auto ZCellPut,  // one text table cell
          auto FitsGet, auto FitsPut>    // FITS cell elements
struct Family {
  static constexpr Cell kIndef = indef<Cell>();
  static constexpr auto xrg = XRowGet, yrg = YRowGet, xrp = XRowPut, yrp = YRowPut;
  static constexpr auto xcg = XRangeGet, ycg = YRangeGet, zcg = ZRangeGet;
  static constexpr auto xcp = XRangePut, ycp = YRangePut, zcp = ZRangePut;
  static constexpr auto zg = ZCellGet, zp = ZCellPut, fg = FitsGet, fp = FitsPut;
  // Names for the errors.
  static constexpr char kRowGet[] = {'t', 'b', 'r', 'g', 't', S, '\0'};
  static constexpr char kRowPut[] = {'t', 'b', 'r', 'p', 't', S, '\0'};
  static constexpr char kRangeGet[] = {'t', 'b', 'c', 'g', 't', S, '\0'};
  static constexpr char kRangePut[] = {'t', 'b', 'c', 'p', 't', S, '\0'};
};

template <class V>
struct Ops;
template <>
struct Ops<double> : Family<'d', double, tbxrgd, tbyrgd, tbxrpd, tbyrpd, tbxcgd, tbycgd, tbzcgd,
                            tbxcpd, tbycpd, tbzcpd, tbzgtd, tbzptd, tbfagd, tbfapd> {};
template <>
struct Ops<float> : Family<'r', float, tbxrgr, tbyrgr, tbxrpr, tbyrpr, tbxcgr, tbycgr, tbzcgr,
                           tbxcpr, tbycpr, tbzcpr, tbzgtr, tbzptr, tbfagr, tbfapr> {};
template <>
struct Ops<int> : Family<'i', int, tbxrgi, tbyrgi, tbxrpi, tbyrpi, tbxcgi, tbycgi, tbzcgi,
                         tbxcpi, tbycpi, tbzcpi, tbzgti, tbzpti, tbfagi, tbfapi> {};
template <>
struct Ops<short> : Family<'s', short, tbxrgs, tbyrgs, tbxrps, tbyrps, tbxcgs, tbycgs, tbzcgs,
                           tbxcps, tbycps, tbzcps, tbzgts, tbzpts, tbfags, tbfaps> {};
template <>
struct Ops<bool> : Family<'b', int, tbxrgb, tbyrgb, tbxrpb, tbyrpb, tbxcgb, tbycgb, tbzcgb,
                          tbxcpb, tbycpb, tbzcpb, tbzgtb, tbzptb, tbfagi, tbfapb> {};

}  // namespace tbl::typed

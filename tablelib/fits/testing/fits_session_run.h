// The runner of the random change session test of FITS tables: writes a
// case's table through CFITSIO, runs its sessions through the c_ entry
// points holding each call against the model (fits_session_model.h),
// copies the table through every storage type where the case asks, and
// judges the files left by astropy (checksum=True), fitsverify and the
// bytes of the table after it; a failing case is shrunk to the case to
// keep (its seed, generator and the columns, rows and calls left).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tablelib/fits/testing/fits_session_case.h"

namespace fitsession {

// The problems of the cases of `seeds` drawn by `draw`, all judged at
// once; a failing seed is shrunk (QUOREL_FITS_SESSION_SHRINK=0: not) and
// its case given, to be kept in fits_session_kept/.  Each problem begins
// with "s<seed>".
std::vector<std::string> run_seeds(const std::vector<std::uint64_t>& seeds, Draw draw, const std::string& dir);

// The problems of the kept cases whose texts `kept` holds (name, text),
// all judged at once, each problem after its case's name.
std::vector<std::string> run_kept(const std::vector<std::pair<std::string, std::string>>& kept, const std::string& dir);

}  // namespace fitsession

// The files of the random change session test of FITS tables: a case's
// table as another program writes it (CFITSIO), and what the judges read
// of a file.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tablelib/fits/testing/fits_session_case.h"

namespace fitsession {

// Writes a new file of an empty primary array, the layout's table (its
// stored values, TNULL, TZERO, TSCAL and TDIM cards, the long string
// ZORLONG) and another table after it (CHECKSUM on both where the layout
// asks).  CFITSIO's status.
int write_file(const Layout& s, const std::string& path);

// The CONTINUE cards of the header of HDU 1 as CFITSIO reads it.
int continue_cards(const std::string& path);
// fitsverify's counts of errors and warnings of a file, and its lines
// naming them.
std::pair<int, int> verify_counts(const std::string& path);
std::string verify_lines(const std::string& path);
// The bytes of HDU `hdu` (from 0) of a file ("" where there is none).
std::string hdu_bytes(const std::string& path, int hdu);

// astropy's reading (checksum=True) of the table of HDU 1 of each file
// (mode 'S': a session's file, the lines expected_lines makes; 'C': a
// copy back into FITS, the lines copy_lines makes), by path, each warning
// a line "WARNING ...".  Under "" the output when a file was read at all.
std::map<std::string, std::vector<std::string>> astropy_lines(const std::vector<std::pair<char, std::string>>& files);

// CFITSIO's reading of the table of HDU 1 of a file, each element by
// CFITSIO's own call of its column's type (its scaling, its TNULL and its
// null flags; a float's NaN undefined, an infinity a value; strings and
// bits as their bytes and bits), in the lines expected_lines (copy false:
// and the ZOR keywords, a long string whole) or copy_lines (copy true)
// make, sorted; a line "ERROR ..." where CFITSIO fails.
std::vector<std::string> cfitsio_lines(const std::string& path, bool copy);

}  // namespace fitsession

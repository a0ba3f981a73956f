// The generators of the random change session test of FITS tables: from
// a seed, a table (its columns, TNULLs and cells) and the calls of its
// two sessions.  They choose what is tried, never what it should do (the
// model's part, fits_session_model.h).
#pragma once

#include <cstdint>

#include "tablelib/fits/testing/fits_session_case.h"

namespace fitsession {

// The case of `seed` as generator `draw` draws it: the same case for the
// same seed and generator, always (kept cases name a seed and a
// generator, fits_session_run.h).
//
// Draw::kFirst: a binary or ASCII table of one-element columns of every
// kind, a 9X and a 3J column, ASCII I8, F12.4 and A8 fields; puts of one
// element of every caller type, array puts, cells set undefined, rows
// deleted, reads, columns added, the long string replaced, keywords
// added.
//
// Draw::kCalls: besides those, array columns of every type (3B, 3I, 3J,
// 2K, 3E, 2D, 3L, 20X, three strings of 8; scaled: unsigned 3I and 2K, a
// scaled 2J, a signed 3B), a signed byte column, scaled columns with a
// TNULL of their stored integers and without; ASCII
// I, F and E fields of two widths whose TNULL texts take every shape (a
// number, *, N/A, a text with blanks inside or before it); column-range
// and row puts of every caller type, texts with fractions, signs,
// exponents and blanks among their values, array puts of every caller
// type, and in many of them a value the column cannot take in the middle
// of the call (a session now and then of such calls only); a case in four
// is a binary table copied through every storage type after its sessions.
Case make_case(std::uint64_t seed, Draw draw);

}  // namespace fitsession

// The size keywords of a table HDU's header, judged before CFITSIO reads
// the header: CFITSIO sizes its column descriptors from TFIELDS, and when
// NAXIS1 or NAXIS2 holds no whole number it goes on to allocate from a
// count it never set.  Used by fits_io.cpp and fits_io_hdus.cpp only.
#pragma once

#include "fits_io.h"

namespace tbfio {

// The largest row of a table, in bytes, and the most rows and columns.
inline constexpr long long kMaxRowBytes = 2000000000LL;
inline constexpr long long kMaxRows = 2147483647LL;
inline constexpr long long kMaxFields = 999;

// A table header (XTENSION of BINTABLE, A3DTABLE or TABLE) is refused,
// with the CFITSIO status for it (BAD_NAXES, BAD_PCOUNT, BAD_GCOUNT,
// BAD_TFIELDS, BAD_TFORM), unless its NAXIS1, NAXIS2, PCOUNT, GCOUNT and
// TFIELDS are whole numbers (no sign but `+', no point) within their bounds
// and each TFORMn takes no more bytes than NAXIS1.  A header that is no
// table's, or that lacks a size keyword, is left to CFITSIO.
//
// Judges so the header of HDU `index` (from 0) of f when it is the HDU
// after the last one CFITSIO has read (any other is left alone): a
// refusal sets `status` and puts its text on CFITSIO's message stack.
// The header is judged by its cards up to its END card, or up to where it
// cannot be read further (the end of the file, say), since CFITSIO
// allocates from the size keywords before it looks for the END card; a
// header whose first block cannot be read is left to CFITSIO.  Values are
// taken as CFITSIO takes them (one that is not a string ends at the first
// blank or `/').  Returns status.
//
// The same pass over the cards leaves them, up to the END card, for the
// reads that follow CFITSIO's (fsrecs: the open's keyword searches), with
// the column keywords of the plain form it found among them (fscols: the
// open's column descriptors), so that the open reads the header once.  A
// file open for reading is read past CFITSIO's buffers, and CFITSIO's own
// reads of the header are answered from the blocks read
// (hold_past_buffers).
int check_sizes(Handle f, int index, int& status);

// Judges, as check_sizes, each HDU up to number `hdunum` (from 1) that
// CFITSIO has not read yet, moving to each but the last for the place of
// the next.  A move that fails is left to the caller's own.
int check_sizes_up_to(Handle f, int hdunum, int& status);

}  // namespace tbfio

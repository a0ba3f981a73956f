// The codes of the errors the table library raises (vos::error(code,
// message)).  The message says what failed and why; the code tells the kind
// of failure, so that a caller may act on it.  The host binding hands the
// same codes to its callers (c_voserr; c_tables.h names them TBL_ERR_*),
// except that it reports code 0 as 99.
//
// Errors of the layers below pass through with their own codes: the file
// layer's (vos::SYS_*, vos/error.h) and, for FITS tables, CFITSIO's status.
#pragma once

namespace tbl {

// FITS: the file has no table where the name points (the extension asked
// for is missing, is not a table, or is not the number the file's count
// gives a new one).  The host binding reports it as 99.
inline constexpr int kErrNoExtension = 0;

// The general failure: a bad argument, table name, value or row number, a
// file whose content the library cannot read, an operation the table's
// storage type does not offer.  The message says which.
inline constexpr int kErrGeneral = 1;

// tbtopn: an open mode that is not one of the table open modes.
inline constexpr int kErrOpenMode = 2;

// A change of a table opened read-only (or a flush of one).
inline constexpr int kErrReadOnly = 3;

// tbpset: the storage type set once the table's file exists.
inline constexpr int kErrTypeAfterOpen = 31;

// An operation that needs the table's file open: flush, I/O advice, buffer
// size, a file option.
inline constexpr int kErrNotOpen = 32;

// tbpset: a parameter code that cannot be set.
inline constexpr int kErrSetCode = 33;

// tbpsta, tbcigi, tbcigt: a parameter or column information code that
// the routine does not answer.
inline constexpr int kErrGetCode = 34;

// A column data type, or a type word of a column definition, that no
// column may have (a text wider than 1022 characters included).
inline constexpr int kErrColumnType = 42;

// A row beyond the last row (the last selected row under a row selector).
inline constexpr int kErrBeyondEnd = 51;

// A header parameter read or replaced by keyword that the table lacks.
inline constexpr int kErrNoKeyword = 61;

// tbhptt of a comment-like keyword (comment, history): such keywords are
// only added, with tbhadt.
inline constexpr int kErrCommentReplace = 62;

// A value that is not text put under a comment-like keyword.
inline constexpr int kErrCommentValue = 63;

// A storage type the routine does not know, or a binary table file whose
// size record makes no sense: the descriptor or the file is damaged.
inline constexpr int kErrTableType = 81;

// A column data type the routine does not know: the descriptor or the
// table's file is damaged.
inline constexpr int kErrDataType = 82;

// A binary table file too short to hold its size record.
inline constexpr int kErrEmptyFile = 83;

// A binary table file whose column records are cut short or make no
// sense.
inline constexpr int kErrColumnRecords = 84;

}  // namespace tbl

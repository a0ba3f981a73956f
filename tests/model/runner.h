// Runs sequences through the c_ entry points on each storage type, holds
// every read against the model, reads the final files with CFITSIO, with a
// reader of the binary layout and by the lines of a text or csv file, kills
// change sessions, and shrinks a failing sequence.
#ifndef QUOREL_TESTS_MODEL_RUNNER_H
#define QUOREL_TESTS_MODEL_RUNNER_H

#include <cstdint>
#include <optional>
#include <string>

#include "model.h"

namespace model {

struct Stats {
  long long sequences = 0;
  long long calls = 0;  // c_ entry points called
  long long kills = 0;
};

struct Difference {
  Store store = kRow;
  size_t op = 0;  // index of the operation (ops.size(): the final checks)
  std::string what;
};

// Runs one sequence on one storage type in a fresh directory under dir.
std::optional<Difference> run_sequence(const Sequence& s, Store st, const std::string& dir,
                                       Stats& stats);
// Runs it on all five types; the first difference.
std::optional<Difference> run_all(const Sequence& s, const std::string& dir, Stats& stats);

// A random sequence of about `length` operations.
Sequence generate(uint64_t seed, int length);

// The sequence with as few operations as keep a difference on the same
// storage type.
Sequence shrink(const Sequence& s, Store st, const std::string& dir, Stats& stats);

// File checks, independent of the library: the FITS file read with
// CFITSIO, the binary file read by its documented layout, the text file by
// its lines.  "" when the file holds what the model holds.
std::string check_fits_file(const std::string& path, const Table& m);
std::string check_binary_file(const std::string& path, const Table& m);
std::string check_text_file(const std::string& path, const Table& m);
std::string check_csv_file(const std::string& path, const Table& m);
// Rewrites a FITS file's columns of several strings (TFORM "rAw") as
// another writer may have written them: TFORM "rA" and TDIM "(w,n)", the
// same bytes.  "" when done.
std::string dress_fits_file(const std::string& path);

std::string scratch_dir(const std::string& base);

}  // namespace model

#endif

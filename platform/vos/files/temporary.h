// Internal: the temporary names of new files, where a new file cannot be
// made without a name (a file system without O_TMPFILE, or a system that
// could not give an unnamed file its name: see fio_host.h, Link): how one
// is named and made, how the next writer of the same name tells one its
// writer left behind, and how that one goes.  The rules are told in
// docs/locking.md, "New tables"; the file is published (linked at its own
// name) by its descriptor where the system allows, in fio_host.cpp.
//
// A temporary name is "<stem>.new-<tag>": the tag is 16 lower-case hex
// digits drawn at random and 8 more, its mark: a hash of the stem, ".new-"
// and the 16 drawn (so a name of that shape that this library did not
// draw is, but for one in 2^32, no temporary name, and no table is ever
// taken for one).  The stem is the file's own name, or, where the whole
// would pass the directory's limit on a name (NAME_MAX) or the name
// itself ends in "~" and 16 lower-case hex digits, the name's first bytes
// (as many as leave room), "~" and 16 hex digits of a hash of the whole
// name.  So a name that is its own stem never ends as a stem of a hash
// does, and two stems of a hash are one only for names of the same first
// bytes and hash: each name has its own temporaries (a long name's stem
// is a name a table may have, but not that table's stem), every name the
// directory takes has them within its limit, and nobody can tell one
// before it is made.
//
// Its writer holds the writer's lock (lock.h, RESERVED) on the temporary
// from its making to its close: that lock is the one sign of a live
// writer (a process id says nothing across pid namespaces), and whoever
// takes it first owns the name: the writer, or a program removing it.
// A temporary is its writer's alone (mode 0600) until its close gives it
// the mode it was made with just before it is published.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "place.h"

namespace vos::fio {

inline constexpr std::string_view kNewMark = ".new-";
inline constexpr std::size_t kDrawnDigits = 16;  // the tag's digits drawn at random
inline constexpr std::size_t kMarkDigits = 8;    // the tag's mark
inline constexpr std::size_t kTagDigits = kDrawnDigits + kMarkDigits;
// A temporary's mode until its close gives it its own: its writer's alone.
inline constexpr mode_t kTemporaryMode = 0600;

// The longest name the directory open on `dir` takes (NAME_MAX where it
// does not say).
long name_limit(int dir);

// The stem of every temporary name of the new file `name` in a directory
// whose names may be `limit` bytes long: `name`, or a stem of its hash
// (above).
std::string temporary_stem(std::string_view name, long limit);

// The temporary name of stem `stem` whose tag has the drawn digits of
// `drawn`, and their mark.
std::string temporary_name(std::string_view stem, std::uint64_t drawn);

// True when `entry` is a temporary name of stem `stem`: the stem, ".new-"
// and a tag of 24 lower-case hex digits whose last 8 are the mark of the
// rest, nothing more.
bool is_temporary(std::string_view stem, std::string_view entry);

// True when `name` is a temporary name of any stem (the part before its
// last ".new-"): no new file is made at such a name, which a writer of
// the stem would take for a temporary its writer left.
bool is_any_temporary(std::string_view name);

// Makes an empty file under a fresh temporary name of `place`'s file,
// open for reading and writing (through the write seam), holding its
// writer's lock, mode 0600, and still at that name once it holds it;
// `temp` is the name and `mode` the mode the file was made with (0666
// less the umask, or as the directory's default ACL says), for its close
// to give it.  A name taken meanwhile (EEXIST) gives way to another, and
// so does one a remover took between its making and its lock.  -1, errno
// set, when no such file can be made.
int make_temporary(const Place& place, std::string& temp, mode_t& mode);

// Removes the temporaries of `place`'s name that writers which are gone
// left: regular files of this user, looked at without following a link,
// whose writer's lock this program takes (no writer holds it), and that
// have one name (never published) or are a second name of the file at
// `place`'s name (published, its writer could not remove the temporary
// name).  Anything else at such a name is left as it is, and so is what
// cannot be removed: the next writer tries again.  Reads the directory.
void remove_dead_temporaries(const Place& place);

}  // namespace vos::fio

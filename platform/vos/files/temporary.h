// Internal: the temporary names of new files, on a file system that makes
// no file without a name (no O_TMPFILE): how one is named and made, how
// the next writer of the same name tells one its writer left behind, and
// how that one goes.  The rules are told in docs/locking.md, "New tables";
// the file is published (linked at its own name) by its descriptor, in
// fio_host.cpp.
//
// A temporary name is "<stem>.new-<tag>": the tag is 16 lower-case hex
// digits drawn at random, the stem is the file's own name, or, where the
// whole would pass the directory's limit on a name (NAME_MAX), the name's
// first bytes, "~" and 16 hex digits of a hash of the whole name.  So each
// name has its own temporaries, every name the directory takes has them
// within its limit, and nobody can tell one before it is made.
//
// Its writer holds the writer's lock (lock.h, RESERVED) on the temporary
// from its making to its close: that lock is the one sign of a live
// writer (a process id says nothing across pid namespaces), and whoever
// takes it first owns the name: the writer, or a program removing it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "place.h"

namespace vos::fio {

inline constexpr std::string_view kNewMark = ".new-";
inline constexpr std::size_t kTagDigits = 16;

// The longest name the directory open on `dir` takes (NAME_MAX where it
// does not say).
long name_limit(int dir);

// The stem of every temporary name of the new file `name` in a directory
// whose names may be `limit` bytes long.
std::string temporary_stem(std::string_view name, long limit);

// True when `entry` is a temporary name of stem `stem`: the stem, ".new-"
// and 16 lower-case hex digits, nothing more.
bool is_temporary(std::string_view stem, std::string_view entry);

// Makes an empty file under a fresh temporary name of `place`'s file,
// open for reading and writing (through the write seam), holding its
// writer's lock, and still at that name once it holds it; `temp` is the
// name.  A name taken meanwhile (EEXIST) gives way to another, and so does
// one a remover took between its making and its lock.  -1, errno set, when
// no such file can be made.
int make_temporary(const Place& place, std::string& temp);

// Removes the temporaries of `place`'s name that writers which are gone
// left: regular files of this user, looked at without following a link,
// whose writer's lock this program takes (no writer holds it), and that
// have one name (never published) or are a second name of the file at
// `place`'s name (published, its writer could not remove the temporary
// name).  Anything else at such a name is left as it is, and so is what
// cannot be removed: the next writer tries again.  Reads the directory.
void remove_dead_temporaries(const Place& place);

}  // namespace vos::fio

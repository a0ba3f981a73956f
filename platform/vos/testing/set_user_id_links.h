// Test support: what the close of a new file made by a set-user-ID program
// of the super-user, which then drops to its user, finds refused, on the
// system the tests run on.  Which way of linking a new file its making
// finds open depends on the system as well as on what a test asks of the
// fault layer: a file system may make no unnamed file (O_TMPFILE), and a
// system may let only the privileged link a file by its descriptor (Linux
// before 6.10 without CAP_DAC_READ_SEARCH in the first user namespace, as
// in a container).  A test asks the system once (system_links) and
// expects what the file layer then does (made_as, refused_links).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vos_test {

// What the system offers a process of the test's credentials in a folder.
struct SystemLinks {
  bool unnamed_files = false;  // the file system makes files without a name
  bool by_descriptor = false;  // and lets this process link one by its descriptor
};

// Asks the system as the file layer does (an unnamed file, and a link of
// it by its descriptor aimed at ".", which only a link the system allows
// meets as EEXIST).
inline SystemLinks system_links(const std::string& dir) {
  SystemLinks s;
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return s;
  s.unnamed_files = true;
  s.by_descriptor = ::linkat(fd, "", AT_FDCWD, (dir + "/.").c_str(), AT_EMPTY_PATH) != 0 && errno == EEXIST;
  ::close(fd);
  return s;
}

// What a test lets the file layer do as it makes a new file: make it
// without a name, and link it by its descriptor (each where the system
// lets it), and a tag for a folder's name.
struct Ways {
  const char* what;
  const char* tag;
  bool unnamed;
  bool by_descriptor;
};
inline constexpr Ways kWays[] = {{"unnamed files", "u", true, true},
                                 {"unnamed files, no link by descriptor", "v", true, false},
                                 {"temporary names", "n", false, true}};

// How such a file was made: without a name (linked by its descriptor, or
// else through /proc), or under a temporary name.
struct Made {
  bool unnamed = false;
  bool by_descriptor = false;
};

// How the file is made where a test lets the file layer do as `ways` says,
// the writer finds /proc or not (`proc`), on the system `sys`: without a
// name only where it can then be linked some way.
inline Made made_as(const SystemLinks& sys, const Ways& ways, bool proc) {
  const bool descriptor = ways.by_descriptor && sys.by_descriptor;
  Made m;
  m.unnamed = ways.unnamed && sys.unnamed_files && (descriptor || proc);
  m.by_descriptor = m.unnamed && descriptor;
  return m;
}

// What the close of a new file says of the link by its descriptor that
// the system refused once the writer's credentials changed.
inline constexpr char kRefusedByDescriptor[] =
    "the system refused to link it by its descriptor (No such file or directory: the process's credentials "
    "changed after the file was made)";

// What the close of such a file says the system refused once its writer
// dropped to its user, after "cannot give it its name: ": the link by its
// descriptor (its credentials changed) and through /proc (the super-user's
// file), where no proc file system is there saying so; or, for a file
// under a temporary name, the mode the file is given before its link.
inline std::string refused_links(const Made& m, bool proc) {
  if (!m.unnamed) return "the system refused to give it its mode (Operation not permitted)";
  const std::string through_proc = "through /proc (Operation not permitted)";
  if (!m.by_descriptor) return "the system refused to link it " + through_proc;
  return kRefusedByDescriptor +
         (proc ? " and " + through_proc : ", and no proc file system is at /proc to link it through");
}

}  // namespace vos_test

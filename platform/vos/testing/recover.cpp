// Rollback and the journal's presence asked from outside a change (see
// recover.h), through the file layer's internal entries.
#include "recover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "fio_impl.h"
#include "lock.h"
#include "vos/error.h"
#include "vos/files.h"

namespace vos_test {

void recover(std::string_view name) {
  if (name == "STDIN" || name == "STDOUT" || name == "STDERR") return;
  const std::string path = vos::osfn(name);
  if (path.empty()) return;
  bool through_link = false;
  const int fd = vos::fio::open_following(path, O_RDONLY | O_NONBLOCK, through_link);
  if (fd < 0) return;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  // A change whose writer is at work (in another program or here) is left
  // to it.
  try {
    (void)vos::fio::begin_reading(name, path, through_link, fd, st);
  } catch (const vos::Error& e) {
    if (e.code() != vos::SYS_FLOCKED) throw;
  }
}

bool has_journal(std::string_view name) {
  const std::string path = vos::osfn(name);
  char real[PATH_MAX];
  struct stat st;
  return !path.empty() && ::realpath(path.c_str(), real) != nullptr &&
         ::lstat((std::string(real) + "-journal").c_str(), &st) == 0;
}

}  // namespace vos_test

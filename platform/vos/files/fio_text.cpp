// Text lines and single characters.
#include <cstring>
#include <string_view>

#include "fio_impl.h"
#include "vos/error.h"
#include "vos/files.h"
#include "vos/format.h"

namespace vos {

// Reads one line, newline kept, into `line` and returns its length, or EOF_ when nothing was read,
// so a last line without a newline still counts. Raises SYS_FREAD on a write-only or append file,
// or when a byte cannot be read.
long getline(int fd, std::string& line) {
  fio::File& f = fio::file(fd);
  if (f.mode == WRITE_ONLY || f.mode == APPEND)
    error(SYS_FREAD, "Cannot read file opened write-only (" + f.name + ")");
  line.clear();
  for (;;) {
    // Pushed-back characters must come first, so the window is read directly only when none wait;
    // otherwise get_byte takes bytes one at a time.
    if (f.kind == fio::Kind::Host && f.pushback.empty()) {
      // The file's own bytes: taken from its window up to the newline at
      // once; the next byte read alone only where the window ends.
      for (;;) {
        const std::string_view ahead = f.host.held_ahead();
        if (!ahead.empty()) {
          const auto* nl = static_cast<const char*>(std::memchr(ahead.data(), '\n', ahead.size()));
          // k counts the newline too: with "ab\ncd" ahead, nl is at index 2 and k is 3.
          const std::size_t k = nl == nullptr ? ahead.size() : static_cast<std::size_t>(nl - ahead.data()) + 1;
          line.append(ahead.data(), k);
          // The position has to move past the bytes taken before the window is looked at again.
          f.host.pass(k);
          if (nl != nullptr) break;
          continue;
        }
        const int c = f.host.getc();
        if (c == -2) error(SYS_FREAD, "Cannot read file (" + f.name + ")");
        // Values below zero other than -2 mean the end of the file.
        if (c < 0) break;
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
      }
      break;
    }
    int c = fio::get_byte(f);
    if (c == -2) error(SYS_FREAD, "Cannot read file (" + f.name + ")");
    if (c < 0) break;
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return line.empty() ? EOF_ : static_cast<long>(line.size());
}

void putline(int fd, std::string_view text) {
  fio::put_bytes(fio::file(fd), text.data(), text.size());
}

int getc(int fd) {
  fio::File& f = fio::file(fd);
  int c = fio::get_byte(f);
  if (c == -2) error(SYS_FREAD, "Cannot read file (" + f.name + ")");
  return c < 0 ? static_cast<int>(EOF_) : c;
}

void ungetc(int fd, int ch) {
  // A negative value such as EOF_ pushes nothing; any other value keeps only its low byte, so
  // 0x141 is pushed as 0x41.
  if (ch < 0) return;
  fio::file(fd).pushback.push_back(ch & 0xff);
}

void putc(int fd, char ch) { fio::put_bytes(fio::file(fd), &ch, 1); }

void fprintf_text(int fd, std::string_view text) {
  fio::put_bytes(fio::file(fd), text.data(), text.size());
}

}  // namespace vos

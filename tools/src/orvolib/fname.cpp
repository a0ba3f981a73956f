// File-name splitting, logical-name translation and the data root.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "loadfile/strfn.h"
#include "orvolib/catalog.h"
#include "orvolib/orvo_error.h"

namespace {

const int kMaxDepth = 8;

std::string root_override;
bool root_overridden = false;
alist* dircat = nullptr;  // loaded by the first translation

// Name characters of a file name: letters, digits, "*", "-", "?", "_", and
// (our choice) every byte of 128 and above, so that names in a multi-byte
// encoding stay whole.
bool is_name_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '?' || c == '_' || c >= 128;
}

// Copies name[from, to) into out, cut to maxch; out may be null.
void put_part(char* out, const char* name, int from, int to, int maxch) {
  if (out == nullptr) return;
  int len = to > from ? to - from : 0;
  if (len > maxch) len = maxch < 0 ? 0 : maxch;
  std::memcpy(out, name + from, static_cast<std::size_t>(len));
  out[len] = '\0';
}

}  // namespace

const char* orvo_root() { return root_overridden ? root_override.c_str() : orvo_default_root(); }

void orvo_set_root(const char* root) {
  root_overridden = root != nullptr;
  root_override = root ? root : "";
  free_alist(dircat);
  dircat = nullptr;
}

std::string thrucat_path() { return std::string(orvo_root()) + "tools/data/thrucat.dat"; }
std::string directory_path() { return std::string(orvo_root()) + "tools/data/directory.dat"; }

void breakfname(const char* name, char* directory, char* root, char* extension, int maxch) {
  int n = static_cast<int>(std::strlen(name));
  int d = 0, p = -1, v = -1;  // d is 0 also when there is no delimiter
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '.') p = i;
    else if (c == ';') v = i;
    else if (!is_name_char(c)) d = i;
  }
  if (!(v > d && v > p)) v = n;
  if (!(p >= 0 && p > d && p + 1 != v)) p = n;
  int dir_end = d > 0 ? d + 1 : 0;
  int root_end = p < v ? p : v;
  put_part(directory, name, 0, dir_end, maxch);
  put_part(root, name, dir_end, root_end, maxch);
  put_part(extension, name, p, v, maxch);
}

int addsubdir(const char* base, const char* subdirectories, std::string& out) {
  // Every component is taken, however many: a directory short of its last
  // components would be another directory.  A component per "/" at most.
  std::string copy(subdirectories);
  const std::size_t most = static_cast<std::size_t>(std::count(copy.begin(), copy.end(), '/')) + 1;
  std::vector<char*> parts(most);
  strsplit('/', copy.data(), parts.data(), static_cast<int>(most));
  out = base;
  if (!out.empty() && out.back() == '/') out.pop_back();
  int taken = 0;
  for (; static_cast<std::size_t>(taken) < most && parts[static_cast<std::size_t>(taken)][0] != '\0';
       ++taken) {
    const char* part = parts[static_cast<std::size_t>(taken)];
    if (std::strcmp(part, "..") == 0) {
      const std::size_t slash = out.rfind('/');
      if (slash != std::string::npos) out.resize(slash);
    } else {
      out += '/';
      out += part;
    }
  }
  out += '/';
  return taken;
}

namespace {

// The directory addsubdir made last, of the data root `base` and the
// directory part `directory`: a run translates the names of a few
// directories over and over.  Never destroyed (a name may be translated
// in an exit handler).
struct KeptDirectory {
  std::string base, directory, path;
  bool valid = false;
};

KeptDirectory& kept_directory() {
  static auto* kept = new KeptDirectory;
  return *kept;
}

}  // namespace

std::string xlate_fname(const char* name) {
  if (dircat == nullptr) dircat = xlate_init(directory_path().c_str());
  // Taken whole at every step, however long: a cut name would name another
  // file, or a directory's.
  std::string work(name);
  orvo_debug("xlate_fname: after safecopy: name1,fname = %s,%s", work.c_str(), name);
  for (int depth = 0;; ++depth) {
    const std::size_t dollar = work.find('$');
    if (dollar == std::string::npos) break;
    if (depth == kMaxDepth) orvo_error(ORVO_RECURSIVE, "%s", name);
    const std::string logical = work.substr(0, dollar);
    const char* value = find_alist(dircat, logical.c_str());
    if (value == nullptr) orvo_error(ORVO_NOLOGICAL, "%s", logical.c_str());
    work.replace(0, dollar + 1, value);
  }
  if (!work.empty() && work[0] == '/') return work;
  // The directory, root and extension parts side by side in one buffer.
  const std::size_t size = work.size() + 1;
  std::string parts(3 * size, '\0');
  char* dir = parts.data();
  char* root = dir + size;
  char* ext = root + size;
  breakfname(work.c_str(), dir, root, ext, static_cast<int>(work.size()));
  KeptDirectory& kept = kept_directory();
  const char* base = orvo_root();
  if (!kept.valid || kept.directory != dir || kept.base != base) {
    kept.valid = false;
    addsubdir(base, dir, kept.path);
    kept.base = base;
    kept.directory = dir;
    kept.valid = true;
  }
  const std::size_t root_len = std::strlen(root), ext_len = std::strlen(ext);
  std::string path;
  path.reserve(kept.path.size() + root_len + ext_len);
  path.append(kept.path).append(root, root_len).append(ext, ext_len);
  return path;
}

int is_fitsname(const char* name) {
  const std::size_t n = std::strlen(name);
  std::vector<char> ext(n + 1);
  breakfname(name, nullptr, nullptr, ext.data(), static_cast<int>(n));
  if (std::strcmp(ext.data(), ".fits") == 0 || std::strcmp(ext.data(), ".fit") == 0) return 1;
  return std::strlen(ext.data()) == 4 && ext[3] == 'f' ? 1 : 0;
}

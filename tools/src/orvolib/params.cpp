// Positional arguments and their wildcard expansion.
#include <dirent.h>

#include <cstring>
#include <string>
#include <vector>

#include "loadfile/strfn.h"
#include "orvolib/catalog.h"
#include "orvolib/options.h"

char* param[ORVO_MAXPARAM + 1] = {};
int nparam = 0;

void wild_expand(const char* arg, int max, int* count, char** array) {
  if (std::strpbrk(arg, "?*") == nullptr) {
    if (*count < max) array[(*count)++] = strclone(arg);
    return;
  }
  // The parts are taken whole, however long: a cut directory would name
  // another directory, and a cut pattern match other names.
  const int n = static_cast<int>(std::strlen(arg));
  std::vector<char> dir(static_cast<std::size_t>(n) + 1), root(dir.size()), ext(dir.size());
  breakfname(arg, dir.data(), root.data(), ext.data(), n);
  const std::string pattern = std::string(root.data()) + ext.data();
  // An entry is named through the directory it was found in, as the
  // argument names it (out/*.fits gives out/complist.fits); a directory
  // part that ends in another delimiter than "/" is the directory's own
  // name, followed by one.
  std::string prefix = dir.data();
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  bool appended = false;
  if (DIR* d = opendir(dir.data())) {
    while (dirent* e = readdir(d)) {
      if (patmatch(pattern.c_str(), e->d_name) && *count < max) {
        array[(*count)++] = strclone((prefix + e->d_name).c_str());
        appended = true;
      }
    }
    closedir(d);
  }
  if (!appended && *count < max) array[(*count)++] = strclone(arg);
}

void free_param() {
  for (int i = 0; i < nparam; ++i) {
    delete[] param[i];
    param[i] = nullptr;
  }
  nparam = 0;
}

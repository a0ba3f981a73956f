// A scratch directory for one test, removed with its files afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vos/error.h"
#include "testbed/scratch/scratch_dir.h"

namespace tbl::testing {

// The message of the VOS error `fn` raises (its code into *code), or
// "(no error)" when it raises none.
inline std::string message_of(auto&& fn, int* code = nullptr) {
  try {
    fn();
  } catch (const vos::Error& e) {
    if (code) *code = e.code();
    return e.message();
  }
  return "(no error)";
}

class ScratchDir : public quorel_testing::ScratchDir {
 public:
  ScratchDir() : quorel_testing::ScratchDir("tbcore") {}
  using quorel_testing::ScratchDir::path;

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path(name), std::ios::binary);
    out << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string dir_;
};

}  // namespace tbl::testing

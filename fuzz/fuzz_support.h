// What the fuzz targets share: streams into files, and a scratch folder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture_file.h"

namespace quop_fuzz {

using quop::CaptureFile;

// A folder of its own under /tmp for the run of one fuzz target.
inline const std::string& scratch_folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/quop-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    return std::string(pattern);
  }();
  return folder;
}

inline void fail(const char* what, const std::string& detail) {
  fprintf(stderr, "invariant broken: %s\n%s\n", what, detail.c_str());
  abort();
}

}  // namespace quop_fuzz

// What the fuzz targets share: output into memory, and a scratch folder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quop_fuzz {

// A stream into memory; text() is what was written to it.
class MemoryStream {
 public:
  MemoryStream() : stream_(open_memstream(&data_, &size_)) {
    if (stream_ == nullptr) abort();
  }
  ~MemoryStream() {
    fclose(stream_);
    free(data_);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  FILE* stream() { return stream_; }
  std::string text() {
    fflush(stream_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  FILE* stream_;
};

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

// A stdio stream into memory, for tests and fuzz targets that read back what
// the program wrote.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quop {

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

  // Everything written so far.
  std::string text() {
    fflush(stream_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  FILE* stream_;
};

}  // namespace quop

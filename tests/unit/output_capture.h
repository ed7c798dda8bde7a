// Points the program's standard output at memory for the length of a test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "output.h"
#include "platform.h"

namespace quop {

class OutputCapture {
 public:
  OutputCapture() : stream_(open_memstream(&data_, &size_)) {
    use_standard_streams(stdin, stream_, stderr);
  }
  ~OutputCapture() {
    output_flush();
    use_standard_streams(stdin, stdout, stderr);
    fclose(stream_);
    free(data_);
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Everything written so far; the buffer is flushed first.
  std::string text() {
    output_flush();
    fflush(stream_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  FILE* stream_;
};

}  // namespace quop

// Points the program's standard output at memory for the length of a test.
#pragma once

#include <cstdio>
#include <string>

#include "memory_stream.h"
#include "output.h"
#include "platform.h"

namespace quop {

class OutputCapture {
 public:
  OutputCapture() { use_standard_streams(stdin, memory_.stream(), stderr); }
  ~OutputCapture() {
    output_flush();
    use_standard_streams(stdin, stdout, stderr);
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Everything written so far; the output buffer is flushed first.
  std::string text() {
    output_flush();
    return memory_.text();
  }

 private:
  MemoryStream memory_;
};

}  // namespace quop

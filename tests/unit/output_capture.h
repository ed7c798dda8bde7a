// Points the program's standard output at a file for the length of a test.
#pragma once

#include <unistd.h>

#include <string>

#include "capture_file.h"
#include "output.h"
#include "platform.h"

namespace quop {

class OutputCapture {
 public:
  OutputCapture() { use_standard_streams(STDIN_FILENO, file_.descriptor(), STDERR_FILENO); }
  ~OutputCapture() {
    output_flush();
    use_standard_streams(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Everything written so far; the output buffer is flushed first.
  std::string text() {
    output_flush();
    return file_.text();
  }

 private:
  CaptureFile file_;
};

}  // namespace quop

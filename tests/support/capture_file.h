// A temporary file that stands in for a standard stream, for tests and fuzz
// targets that read back what the program wrote.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quop {

class CaptureFile {
 public:
  CaptureFile() : file_(tmpfile()) {
    if (file_ == nullptr) abort();
  }
  ~CaptureFile() { fclose(file_); }
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  int descriptor() const { return fileno(file_); }

  // Everything written so far.
  std::string text() const {
    std::string contents;
    char buffer[65536];
    off_t at = 0;
    ssize_t got;
    while ((got = pread(descriptor(), buffer, sizeof buffer, at)) > 0) {
      contents.append(buffer, static_cast<size_t>(got));
      at += got;
    }
    return contents;
  }

  // Empties the file for the next run.
  void clear() {
    if (ftruncate(descriptor(), 0) != 0 || lseek(descriptor(), 0, SEEK_SET) != 0) abort();
  }

 private:
  FILE* file_;
};

}  // namespace quop

// A temporary file that stands in for a standard stream, for tests and fuzz
// targets that read back what the program wrote. The file is binary: what
// it holds is exactly what was written to it.
#pragma once

#ifdef _WIN32
#include <windows.h>
// windows.h first: the C runtime's headers below rely on its types.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quop {

#ifdef _WIN32

// Windows has no pread, and its tmpfile() creates the file in the root of
// the drive, which an ordinary user may not write; the file goes into the
// user's temporary folder and is deleted when closed.
class CaptureFile {
 public:
  CaptureFile() {
    char folder[MAX_PATH + 1];
    char path[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > sizeof folder || GetTempFileNameA(folder, "qp", 0, path) == 0) {
      abort();
    }
    descriptor_ =
        _open(path, _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
    if (descriptor_ < 0) abort();
  }
  ~CaptureFile() { _close(descriptor_); }
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  int descriptor() const { return descriptor_; }

  // Everything written so far; the writing position is kept.
  std::string text() const {
    const __int64 position = _lseeki64(descriptor_, 0, SEEK_CUR);
    if (position < 0 || _lseeki64(descriptor_, 0, SEEK_SET) != 0) abort();
    std::string contents;
    char buffer[65536];
    int got;
    while ((got = _read(descriptor_, buffer, sizeof buffer)) > 0) {
      contents.append(buffer, static_cast<size_t>(got));
    }
    if (_lseeki64(descriptor_, position, SEEK_SET) != position) abort();
    return contents;
  }

  // Empties the file for the next run.
  void clear() {
    if (_chsize_s(descriptor_, 0) != 0 || _lseeki64(descriptor_, 0, SEEK_SET) != 0) abort();
  }

 private:
  int descriptor_;
};

#else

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

#endif

}  // namespace quop

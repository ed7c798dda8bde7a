// What the fuzz targets share: a scratch folder, the fixed-layout reading of
// an input's control bytes, and the report of a broken invariant.
#pragma once

#include <ftw.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quop_fuzz {

inline int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

// A folder of its own for the run of one fuzz target, removed when it ends
// normally; in memory where the system has /dev/shm, since the targets
// rewrite their input files for every input.
inline const std::string& scratch_folder() {
  static const std::string folder = [] {
    struct stat shm;
    char pattern[] = "/dev/shm/quop-fuzz-XXXXXX";
    char* made = stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? mkdtemp(pattern) : nullptr;
    char fallback[] = "/tmp/quop-fuzz-XXXXXX";
    if (made == nullptr) made = mkdtemp(fallback);
    if (made == nullptr) abort();
    // Its own copy of the path: the string is destroyed before exit handlers run.
    static char removed_at_exit[sizeof fallback + 8];
    snprintf(removed_at_exit, sizeof removed_at_exit, "%s", made);
    atexit([] { nftw(removed_at_exit, remove_entry, 16, FTW_DEPTH | FTW_PHYS); });
    return std::string(made);
  }();
  return folder;
}

// QUOP_FUZZ_SHOW=1 in the environment: each input's meaning and expected
// output go to standard error, to read what a seed or a finding does.
inline bool showing() {
  static const bool show = getenv("QUOP_FUZZ_SHOW") != nullptr;
  return show;
}

[[noreturn]] inline void fail(const char* what, const std::string& detail) {
  fprintf(stderr, "invariant broken: %s\n%s\n", what, detail.c_str());
  abort();
}

// Reads little-endian numbers from the front of an input; past its end
// every byte reads as 0, so that a short input still means something.
class Controls {
 public:
  Controls(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t take(int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i, ++at_) {
      if (at_ < size_) value |= static_cast<uint32_t>(data_[at_]) << (8 * i);
    }
    return value;
  }
  // What follows the control bytes.
  std::string rest() const {
    return at_ < size_ ? std::string(reinterpret_cast<const char*>(data_ + at_), size_ - at_)
                       : std::string();
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Where two texts part, with a little of each around it, printable.
inline std::string difference(const std::string& expected, const std::string& actual) {
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  const auto around = [at](const std::string& text) {
    const size_t from = at < 80 ? 0 : at - 80;
    std::string shown;
    for (size_t i = from; i < text.size() && i < at + 80; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == '\n') {
        shown += "\\n\n";
      } else if (c < 0x20 || c >= 0x7F) {
        char escaped[8];
        snprintf(escaped, sizeof escaped, "\\x%02x", c);
        shown += escaped;
      } else {
        shown += static_cast<char>(c);
      }
    }
    return shown;
  };
  return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(actual.size()) +
         ", first difference at byte " + std::to_string(at) + "\n--- expected:\n" +
         around(expected) + "\n--- actual:\n" + around(actual) + "\n";
}

}  // namespace quop_fuzz

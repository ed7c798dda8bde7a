// What the fuzz targets share: a scratch folder, the fixed-layout reading of
// an input's control bytes, and the report of a broken invariant.
#pragma once

#include <dirent.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quop_fuzz {

inline int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

inline void remove_tree(const char* path) {
  nftw(path, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// The scratch folders are named quop-fuzz-<process id>-XXXXXX. A target
// that is killed (libFuzzer ends by _Exit on SIGTERM, SIGINT and its own
// time limits) cannot remove its folder, so each new run removes those of
// processes that are gone.
inline void remove_folders_of_gone_runs(const char* parent) {
  DIR* folder = opendir(parent);
  if (folder == nullptr) return;
  while (const struct dirent* entry = readdir(folder)) {
    long owner = 0;
    int name_end = 0;
    if (sscanf(entry->d_name, "quop-fuzz-%ld-%*6c%n", &owner, &name_end) != 1 || owner <= 0 ||
        entry->d_name[name_end] != '\0') {
      continue;
    }
    if (kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", parent, entry->d_name);
    remove_tree(path);
  }
  closedir(folder);
}

// A folder of its own for the run of one fuzz target, removed when it ends
// normally; in memory where the system has /dev/shm, since the targets
// rewrite their input files for every input. QUOP_FUZZ_SCRATCH names the
// folder to make it in instead: fuzz/run.sh gives one that it removes
// however the target ends.
inline const std::string& scratch_folder() {
  static const std::string folder = [] {
    struct stat shm;
    const char* given = getenv("QUOP_FUZZ_SCRATCH");
    const char* parent = given != nullptr && given[0] != '\0'                  ? given
                         : stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm"
                                                                               : "/tmp";
    remove_folders_of_gone_runs(parent);
    // Its own copy of the path: the string is destroyed before exit handlers run.
    static char removed_at_exit[4096];
    const int length = snprintf(removed_at_exit, sizeof removed_at_exit, "%s/quop-fuzz-%ld-XXXXXX",
                                parent, static_cast<long>(getpid()));
    if (length <= 0 || static_cast<size_t>(length) >= sizeof removed_at_exit ||
        mkdtemp(removed_at_exit) == nullptr) {
      abort();
    }
    atexit([] { remove_tree(removed_at_exit); });
    return std::string(removed_at_exit);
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

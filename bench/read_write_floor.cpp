// The floor under any lister: reads a file and writes exactly BYTES bytes,
// filled by memset, spread over the reads as a listing's output follows
// its input. Given the size of quop's own listing of the file, it does all
// the reading and writing quop does and no formatting: what is left of
// quop's time above this is its own. Its output goes out as quop's does:
// into a pipe enlarged to 1 MiB where the system allows it, in writes of
// WRITE bytes or the pipe's size if smaller, at least 16 KiB.
//
//   read_write_floor --bytes BYTES [--read READ] [--write WRITE] FILE > output
//
// READ and WRITE default to 128 KiB, the sizes of quop's reads and writes
// (its input and output buffers); both may be up to 16 MiB, so that other
// sizes can be measured against them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t largest_buffer = size_t{1} << 24;
constexpr size_t smallest_write = size_t{1} << 14;

unsigned char input[largest_buffer];
char output[largest_buffer];

// The pipe's capacity, once asked to grow, or 0 when standard output is no
// pipe or the system cannot tell.
size_t prepare_pipe() {
  struct stat status;
  if (fstat(STDOUT_FILENO, &status) != 0 || !S_ISFIFO(status.st_mode)) return 0;
#ifdef F_SETPIPE_SZ
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);  // a refusal leaves the pipe as it is
#endif
#ifdef F_GETPIPE_SZ
  const int capacity = fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
  if (capacity > 0) return static_cast<size_t>(capacity);
#endif
  return 0;
}

size_t write_size_for(size_t wanted, size_t pipe_capacity) {
  if (pipe_capacity == 0 || pipe_capacity >= wanted) return wanted;
  return pipe_capacity < smallest_write ? smallest_write : pipe_capacity;
}

bool write_all(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(STDOUT_FILENO, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// A count in decimal; false unless it is one, within `largest`.
bool parse_count(const char* text, uint64_t largest, uint64_t& count) {
  if (*text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > largest) return false;
  count = value;
  return true;
}

int usage() {
  fprintf(stderr,
          "usage: read_write_floor --bytes BYTES [--read READ] [--write WRITE] FILE\n"
          "  READ and WRITE from 1 to %zu bytes\n",
          largest_buffer);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t total = 0, read_size = uint64_t{1} << 17, wanted_write = uint64_t{1} << 17;
  bool total_given = false;
  const char* path = nullptr;
  for (int a = 1; a < argc; ++a) {
    const bool has_value = a + 1 < argc;
    if (strcmp(argv[a], "--bytes") == 0 && has_value) {
      if (!parse_count(argv[++a], UINT64_MAX, total)) return usage();
      total_given = true;
    } else if (strcmp(argv[a], "--read") == 0 && has_value) {
      if (!parse_count(argv[++a], largest_buffer, read_size) || read_size == 0) return usage();
    } else if (strcmp(argv[a], "--write") == 0 && has_value) {
      if (!parse_count(argv[++a], largest_buffer, wanted_write) || wanted_write == 0)
        return usage();
    } else if (path == nullptr && argv[a][0] != '-') {
      path = argv[a];
    } else {
      return usage();
    }
  }
  if (!total_given || path == nullptr) return usage();

  const int file = open(path, O_RDONLY);
  struct stat status;
  if (file < 0 || fstat(file, &status) != 0) {
    perror(path);
    return 1;
  }
  // Output keeps pace with the input read, in proportion to the file's
  // size; whatever is left when the file ends goes out then.
  const double per_input_byte =
      status.st_size > 0 ? static_cast<double>(total) / static_cast<double>(status.st_size) : 0;
  const size_t write_size = write_size_for(wanted_write, prepare_pipe());
  uint64_t taken = 0, owed_so_far = 0;
  size_t fill = 0;
  for (bool ended = false; !ended;) {
    const ssize_t got = read(file, input, read_size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      perror(path);
      return 1;
    }
    taken += static_cast<uint64_t>(got);
    ended = got == 0;
    uint64_t due =
        ended ? total : static_cast<uint64_t>(per_input_byte * static_cast<double>(taken));
    if (due > total) due = total;
    uint64_t owed = due > owed_so_far ? due - owed_so_far : 0;
    owed_so_far += owed;
    while (owed > 0) {
      const size_t part = owed < write_size - fill ? static_cast<size_t>(owed) : write_size - fill;
      memset(output + fill, ' ', part);
      fill += part;
      owed -= part;
      if (fill == write_size) {
        if (!write_all(output, fill)) return 1;
        fill = 0;
      }
    }
  }
  return write_all(output, fill) ? 0 : 1;
}

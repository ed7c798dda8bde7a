// The floor under any lister: reads a file in 64 KiB blocks and, for each,
// writes 77/16 of its size (what a listing of the block takes), filled by
// memset. No formatting at all: what is left of a lister's time above this
// is its own. Its output goes out as quop's does: into a pipe enlarged to
// 1 MiB where the system allows it, in writes of 128 KiB or the pipe's
// size if smaller, at least 16 KiB.
//
//   read_write_floor FILE > output
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t read_size = 1 << 16;
constexpr size_t largest_write = 1 << 17, smallest_write = 1 << 14;
constexpr size_t line_bytes = 16, line_characters = 77;  // a dump line of a short position

unsigned char input[read_size];
char output[largest_write];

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

size_t write_size_for(size_t pipe_capacity) {
  if (pipe_capacity == 0 || pipe_capacity > largest_write) return largest_write;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: read_write_floor FILE\n");
    return 2;
  }
  const int file = open(argv[1], O_RDONLY);
  if (file < 0) {
    perror(argv[1]);
    return 1;
  }
  const size_t write_size = write_size_for(prepare_pipe());
  size_t fill = 0;
  for (;;) {
    const ssize_t got = read(file, input, read_size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      perror(argv[1]);
      return 1;
    }
    if (got == 0) break;
    size_t owed = static_cast<size_t>(got) * line_characters / line_bytes;
    while (owed > 0) {
      const size_t part = owed < write_size - fill ? owed : write_size - fill;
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

// The floor under any lister: reads a file in 64 KiB blocks and, for each,
// writes 77/16 of its size (what a listing of the block takes) in 128 KiB
// writes, filled by memset. No formatting at all: what is left of a lister's
// time above this is its own.
//
//   read_write_floor FILE > output
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t read_size = 1 << 16;
constexpr size_t write_size = 1 << 17;
constexpr size_t line_bytes = 16, line_characters = 77;  // a dump line of a short position

unsigned char input[read_size];
char output[write_size];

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

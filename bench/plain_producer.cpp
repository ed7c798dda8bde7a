// A producer that does nothing but write: the bytes of FILE, mapped, in
// 128 KiB writes to standard output, into whatever pipe it is given at its
// default size. Given quop's own output, it shows what a pipe costs a writer
// that neither formats nor enlarges the pipe.
//
//   plain_producer FILE | cat > /dev/null
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: plain_producer FILE\n");
    return 2;
  }
  const int file = open(argv[1], O_RDONLY);
  struct stat status;
  if (file < 0 || fstat(file, &status) != 0) {
    perror(argv[1]);
    return 1;
  }
  size_t size = static_cast<size_t>(status.st_size);
  if (size == 0) return 0;
  const void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
  if (mapped == MAP_FAILED) {
    perror(argv[1]);
    return 1;
  }
  constexpr size_t write_size = 1 << 17;
  const char* data = static_cast<const char*>(mapped);
  while (size > 0) {
    const ssize_t written = write(STDOUT_FILENO, data, size < write_size ? size : write_size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return 1;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

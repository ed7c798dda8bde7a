// The platform on POSIX systems: Linux, macOS and the BSDs. Only POSIX.1-2008
// interfaces, except where a system-specific one is guarded by its own macro.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform.h"

namespace quop {

static_assert(sizeof(off_t) >= 8, "positions past 2 GiB need a 64-bit off_t");

namespace {

int standard_input = STDIN_FILENO;
int standard_output = STDOUT_FILENO;
int standard_error = STDERR_FILENO;
bool standard_input_closed = false;  // set once standard input has been listed or found closed
size_t output_block = 0;             // capacity of the pipe standard output is, 0 for anything else

bool is_pipe(int descriptor) {
  struct stat status;
  return fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode);
}

// Waits until `descriptor` can be read or written; for descriptors that a
// parent left non-blocking.
void wait_for(int descriptor, short events) {
  pollfd entry = {descriptor, events, 0};
  while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
  }
}

// The capacity of the pipe `descriptor` is, 0 for anything else or where
// the system does not tell.
size_t pipe_capacity(int descriptor) {
  if (!is_pipe(descriptor)) return 0;
#ifdef F_GETPIPE_SZ
  const int capacity = fcntl(descriptor, F_GETPIPE_SZ);
  if (capacity > 0) return static_cast<size_t>(capacity);
#endif
  return 0;
}

}  // namespace

void prepare_process_streams() {
  standard_input_closed = fcntl(STDIN_FILENO, F_GETFD) == -1;
#ifdef F_SETPIPE_SZ
  // Linux: a larger pipe takes more output per wake-up of the reader. The
  // system may refuse; the pipe then keeps the size it has.
  if (is_pipe(STDOUT_FILENO)) fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif
  output_block = pipe_capacity(STDOUT_FILENO);
}

void use_standard_streams(int input, int output, int error) {
  standard_input = input;
  standard_output = output;
  standard_error = error;
  standard_input_closed = false;
  output_block = pipe_capacity(output);
}

int open_standard_input() {
  if (standard_input_closed) {
    errno = EBADF;
    return no_descriptor;
  }
  return standard_input;
}

int open_input_file(const char* name) {
  int input;
  while ((input = open(name, O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (input < 0) return no_descriptor;
  struct stat status;
  if (fstat(input, &status) == 0 && S_ISDIR(status.st_mode)) {
    close(input);
    errno = EISDIR;
    return no_descriptor;
  }
  return input;
}

int seek_input(int input, int64_t position) {
  if (lseek(input, static_cast<off_t>(position), SEEK_SET) < 0) {
    if (errno == ESPIPE) return input_cannot_seek;
    return errno != 0 ? errno : EIO;
  }
  // A file that shows no size (procfs, sysfs) may hold bytes all the same,
  // and some (the integers under /proc/sys) end every read that starts past
  // byte 0. Where such a file has nothing at the position, it is set at its
  // start and read up to there instead; one that fails there keeps the seek
  // (/proc/PID/mem, whose unmapped pages fail), so that the failure names
  // the byte.
  struct stat status;
  if (position > 0 && fstat(input, &status) == 0 && S_ISREG(status.st_mode) &&
      status.st_size == 0) {
    unsigned char probe;
    ssize_t got;
    while ((got = pread(input, &probe, 1, static_cast<off_t>(position))) < 0 && errno == EINTR) {
    }
    if (got == 0 && lseek(input, 0, SEEK_SET) == 0) return input_cannot_seek;
  }
  return 0;
}

bool input_ready(int input) {
  pollfd entry = {input, POLLIN, 0};
  int ready;
  while ((ready = poll(&entry, 1, 0)) < 0 && errno == EINTR) {
  }
  // A regular file always polls ready; so does a pipe that has ended. Where
  // poll cannot take the input (a terminal on macOS), it counts as not ready.
  return ready > 0 && (entry.revents & POLLNVAL) == 0;
}

bool input_never_waits(int input) {
  struct stat status;
  if (fstat(input, &status) != 0) return false;
  return S_ISBLK(status.st_mode) || (S_ISREG(status.st_mode) && status.st_size > 0);
}

bool input_is_own_output(int input, int64_t start, bool to_the_end, int64_t end) {
  // An input given standard output's descriptor found standard output closed.
  if (input == standard_output) return false;
  struct stat in, out;
  if (fstat(input, &in) != 0 || fstat(standard_output, &out) != 0) return false;
  if (!S_ISREG(in.st_mode) || !S_ISREG(out.st_mode)) return false;
  if (in.st_dev != out.st_dev || in.st_ino != out.st_ino) return false;
  // Where the writes go: the file's end when appending, else the offset.
  off_t offset = in.st_size;
  const int flags = fcntl(standard_output, F_GETFL);
  if (flags == -1 || (flags & O_APPEND) == 0) {
    offset = lseek(standard_output, 0, SEEK_CUR);
    if (offset < 0) return true;  // where the writes go is not known: they may meet the reads
  }
  if (!to_the_end && offset > end) return false;
  // Writes inside the file go over bytes still to be read; writes from its
  // end on are met only by reads that start before that end.
  return offset < in.st_size || start < in.st_size;
}

long read_input(int input, unsigned char* buffer, size_t size, int* error_number) {
  for (;;) {
    const ssize_t delivered = read(input, buffer, size);
    if (delivered >= 0) return static_cast<long>(delivered);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      wait_for(input, POLLIN);
      continue;
    }
    *error_number = errno != 0 ? errno : EIO;
    return -1;
  }
}

void close_input(int input) {
  if (input == standard_input) standard_input_closed = true;
  close(input);
}

size_t standard_output_block() {
  return output_block;
}

int write_standard_output(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(standard_output, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        wait_for(standard_output, POLLOUT);
        continue;
      }
      return errno != 0 ? errno : EIO;
    }
    // A device or a FUSE file system may take nothing without an error;
    // trying again would spin for ever.
    if (written == 0) return ENOSPC;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

void write_standard_error(const char* text, size_t size) {
  while (size > 0) {
    const ssize_t written = write(standard_error, text, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait_for(standard_error, POLLOUT);
      continue;
    }
    if (written <= 0) return;
    text += written;
    size -= static_cast<size_t>(written);
  }
}

bool read_local_time(std::tm* local) {
  const time_t now = time(nullptr);
  // A failed time() gives -1, which would show as the last second of 1969:
  // a clock that cannot be read gets the stand-in stamp instead.
  if (now == static_cast<time_t>(-1)) return false;
  return localtime_r(&now, local) != nullptr;
}

int close_standard_output() {
  // Interrupted, the descriptor is closed all the same, but what the close
  // was still writing (NFS) may not have reached the file: a failure too.
  if (close(standard_output) == 0) return 0;
  return errno != 0 ? errno : EIO;
}

void exit_process(int status) {
  exit(status > 255 ? 255 : status);
}

}  // namespace quop

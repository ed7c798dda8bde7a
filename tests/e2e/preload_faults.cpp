// Preloaded into quop by the end-to-end tests, to make the system fail
// where a test cannot make it fail for real:
//   QUOP_FAULT_CLOSE_ERROR        ENOSPC or EINTR: closing standard output
//                                 closes it, then fails so, as on a file
//                                 system that reports a failed write only
//                                 at the close (NFS, FUSE)
//   QUOP_FAULT_REFUSE_PIPE_SIZE   set: resizing a pipe fails, as it does for
//                                 a user past the system's pipe limits
//   QUOP_FAULT_MARK               a file made when the library loads, so
//                                 that a test can tell a quop that takes no
//                                 preloaded library (static, emulated)
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Function>
Function next_definition(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using Close = int (*)(int);
using Fcntl = int (*)(int, int, ...);

Close real_close() {
  static const Close found = next_definition<Close>("close");
  return found;
}

int close_error() {
  const char* name = getenv("QUOP_FAULT_CLOSE_ERROR");
  if (name == nullptr) return 0;
  if (strcmp(name, "EINTR") == 0) return EINTR;
  return ENOSPC;
}

__attribute__((constructor)) void mark_loaded() {
  const char* mark = getenv("QUOP_FAULT_MARK");
  if (mark == nullptr) return;
  const int file = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (file >= 0) real_close()(file);
}

// fcntl's third argument is an int or a pointer; a long carries either.
int forward_fcntl(Fcntl real, int descriptor, int command, long argument) {
#ifdef F_SETPIPE_SZ
  if (command == F_SETPIPE_SZ && getenv("QUOP_FAULT_REFUSE_PIPE_SIZE") != nullptr) {
    errno = EPERM;
    return -1;
  }
#endif
  return real(descriptor, command, argument);
}

}  // namespace

extern "C" int close(int descriptor) {
  const int result = real_close()(descriptor);
  const int error = close_error();
  if (descriptor != 1 || result != 0 || error == 0) return result;
  errno = error;
  return -1;
}

extern "C" int fcntl(int descriptor, int command, ...) {
  static const Fcntl real = next_definition<Fcntl>("fcntl");
  va_list rest;
  va_start(rest, command);
  const long argument = va_arg(rest, long);
  va_end(rest);
  return forward_fcntl(real, descriptor, command, argument);
}

// glibc's name for fcntl where off_t is 64 bits wide by request.
extern "C" int fcntl64(int descriptor, int command, ...) {
  static const Fcntl real = next_definition<Fcntl>("fcntl64");
  va_list rest;
  va_start(rest, command);
  const long argument = va_arg(rest, long);
  va_end(rest);
  return forward_fcntl(real, descriptor, command, argument);
}

// Preloaded into quop by the end-to-end tests: closing standard output
// fails, as it does on a file system that reports a failed write only when
// the file is closed.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdlib>

namespace {

using Close = int (*)(int);

Close real_close() {
  static const Close found = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
  return found;
}

// Tells the test that the preload took: a static quop takes none.
__attribute__((constructor)) void mark_loaded() {
  const char* mark = getenv("QUOP_CLOSE_SHIM_MARK");
  if (mark == nullptr) return;
  const int file = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (file >= 0) real_close()(file);
}

}  // namespace

extern "C" int close(int descriptor) {
  const int result = real_close()(descriptor);
  if (descriptor != 1 || result != 0) return result;
  errno = ENOSPC;
  return -1;
}

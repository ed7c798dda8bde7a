// A write(2) that takes no byte and reports no error, as a device driver or
// a FUSE file system may: standard output must fail, not spin. The test
// executable's own write() stands in for the C library's, and takes nothing
// on the one descriptor the test picks; every other write goes through.
#ifdef __linux__

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "capture_file.h"
#include "platform.h"

namespace {

int refused_descriptor = -1;
int refused_writes = 0;

}  // namespace

extern "C" ssize_t write(int descriptor, const void* data, size_t size) {
  if (descriptor == refused_descriptor) {
    // Enough to show a retry loop; then an error, so that a spinning writer
    // fails the test instead of hanging it.
    if (++refused_writes > 1000) {
      errno = EIO;
      return -1;
    }
    return 0;
  }
  return syscall(SYS_write, descriptor, data, size);
}

namespace quop {
namespace {

TEST(platform_write_test, a_write_that_takes_nothing_fails_as_a_full_device) {
  CaptureFile out, err;
  use_standard_streams(0, out.descriptor(), err.descriptor());
  refused_descriptor = out.descriptor();
  refused_writes = 0;
  const int result = write_standard_output("line\n", 5);
  refused_descriptor = -1;
  use_standard_streams(0, 1, 2);
  EXPECT_EQ(result, ENOSPC);
  EXPECT_EQ(refused_writes, 1);
  EXPECT_EQ(out.text(), "");
}

TEST(platform_write_test, standard_error_gives_up_on_a_write_that_takes_nothing) {
  CaptureFile out, err;
  use_standard_streams(0, out.descriptor(), err.descriptor());
  refused_descriptor = err.descriptor();
  refused_writes = 0;
  write_standard_error("report\n", 7);
  refused_descriptor = -1;
  use_standard_streams(0, 1, 2);
  EXPECT_EQ(refused_writes, 1);
}

}  // namespace
}  // namespace quop

#endif

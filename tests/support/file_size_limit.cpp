// Linked into every test executable: a cap on the size of every file the
// test process writes, and its children unless they set their own, so
// that a fault that writes without end fails at once instead of filling
// the disk. QUOP_TEST_FILE_SIZE_LIMIT, in bytes, is set by each
// executable's build: far above what its tests write, or make by seeking
// (a sparse file past 2 GiB).
#ifndef _WIN32

#include "file_size_limit.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace quop_test {

namespace {

char passed_message[160];

// A write past the cap raises SIGXFSZ, whose default ends the process
// without a word, and which, ignored, would leave a failed write that a
// test may not look at: the test process ends with a report instead.
void report_passed_limit(int) {
  const ssize_t written = write(STDERR_FILENO, passed_message, strlen(passed_message));
  static_cast<void>(written);
  _exit(125);
}

}  // namespace

void limit_file_sizes(unsigned long long bytes) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < bytes) bytes = limit.rlim_max;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  snprintf(passed_message, sizeof passed_message,
           "\nA test wrote past the file size limit of %llu bytes: the test process ends.\n",
           bytes);
  struct sigaction report {};
  report.sa_handler = report_passed_limit;
  sigaction(SIGXFSZ, &report, nullptr);
}

namespace {

// Before main, so that GoogleTest's environments and every test are capped;
// libFuzzer, where it runs, takes SIGXFSZ over with a report of its own.
const bool file_sizes_limited = (limit_file_sizes(QUOP_TEST_FILE_SIZE_LIMIT), true);

}  // namespace

}  // namespace quop_test

#endif

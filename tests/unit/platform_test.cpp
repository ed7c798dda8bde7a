// The platform file against the promises of platform.h, on every system;
// what only Windows does (text streams, TZ as its C runtime reads it) is
// checked there.
#include "platform.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// windows.h first: the C runtime's headers below rely on its types.
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "capture_file.h"
#include "output.h"

namespace quop {
namespace {

namespace fs = std::filesystem;

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

Pipe make_pipe() {
  int ends[2];
#ifdef _WIN32
  if (_pipe(ends, 1 << 16, _O_BINARY) != 0) abort();
#else
  if (pipe(ends) != 0) abort();
#endif
  return Pipe{ends[0], ends[1]};
}

void write_to(int descriptor, const std::string& bytes) {
#ifdef _WIN32
  const int written = _write(descriptor, bytes.data(), static_cast<unsigned int>(bytes.size()));
#else
  const ssize_t written = write(descriptor, bytes.data(), bytes.size());
#endif
  ASSERT_EQ(written, static_cast<long>(bytes.size()));
}

void close_descriptor(int descriptor) {
#ifdef _WIN32
  _close(descriptor);
#else
  close(descriptor);
#endif
}

// Reads `input` to its end through read_input().
std::string read_all(int input) {
  std::string bytes;
  unsigned char buffer[4096];
  int error_number = 0;
  long delivered;
  while ((delivered = read_input(input, buffer, sizeof buffer, &error_number)) > 0) {
    bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(delivered));
  }
  EXPECT_EQ(delivered, 0) << "read error " << error_number;
  return bytes;
}

class platform_test : public testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("quop-platform-" + std::to_string(std::random_device()()));
    ASSERT_TRUE(fs::create_directory(folder_));
  }
  void TearDown() override {
    use_standard_streams(0, 1, 2);
    fs::remove_all(folder_);
  }

  std::string make_file(const std::string& name, const std::string& bytes) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  fs::path folder_;
};

TEST_F(platform_test, a_missing_file_is_not_found) {
  errno = 0;
  EXPECT_EQ(open_input_file((folder_ / "missing.bin").string().c_str()), no_descriptor);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(platform_test, a_directory_is_reported_as_one) {
  fs::create_directory(folder_ / "folder");
  errno = 0;
  EXPECT_EQ(open_input_file((folder_ / "folder").string().c_str()), no_descriptor);
  EXPECT_EQ(errno, EISDIR);
}

// CR LF, a lone CR and Ctrl-Z are data: a text-mode read would change them.
TEST_F(platform_test, a_file_reads_as_its_bytes) {
  const std::string bytes("a\r\nb\rc\x1a\nd\0e", 11);
  const int input = open_input_file(make_file("bytes.bin", bytes).c_str());
  ASSERT_NE(input, no_descriptor);
  EXPECT_TRUE(input_ready(input));
  EXPECT_TRUE(input_never_waits(input));
  EXPECT_EQ(read_all(input), bytes);
  close_input(input);
}

TEST_F(platform_test, a_file_is_positioned_from_its_start) {
  const int input = open_input_file(make_file("sixteen.bin", "0123456789abcdef").c_str());
  ASSERT_NE(input, no_descriptor);
  EXPECT_EQ(seek_input(input, 10), 0);
  EXPECT_EQ(read_all(input), "abcdef");
  EXPECT_EQ(seek_input(input, 3), 0);
  EXPECT_EQ(read_all(input), "3456789abcdef");
  // Positions are 64-bit: 4 GiB + 8 is past the end, not byte 8.
  EXPECT_EQ(seek_input(input, (int64_t{1} << 32) + 8), 0);
  EXPECT_EQ(read_all(input), "");
  close_input(input);
}

TEST_F(platform_test, a_pipe_cannot_be_positioned_and_keeps_its_bytes) {
  const Pipe pipe = make_pipe();
  write_to(pipe.write_end, "0123456789");
  close_descriptor(pipe.write_end);
  EXPECT_EQ(seek_input(pipe.read_end, 4), input_cannot_seek);
  EXPECT_EQ(read_all(pipe.read_end), "0123456789");
  close_input(pipe.read_end);
}

TEST_F(platform_test, a_pipe_is_ready_once_it_holds_data_or_has_ended) {
  const Pipe pipe = make_pipe();
  EXPECT_FALSE(input_never_waits(pipe.read_end));
  EXPECT_FALSE(input_ready(pipe.read_end));
  write_to(pipe.write_end, "abc");
  EXPECT_TRUE(input_ready(pipe.read_end));
  // What the pipe holds is delivered without waiting for the rest.
  unsigned char buffer[1 << 16];
  int error_number = 0;
  EXPECT_EQ(read_input(pipe.read_end, buffer, sizeof buffer, &error_number), 3);
  EXPECT_FALSE(input_ready(pipe.read_end));
  close_descriptor(pipe.write_end);
  EXPECT_TRUE(input_ready(pipe.read_end));
  EXPECT_EQ(read_input(pipe.read_end, buffer, sizeof buffer, &error_number), 0);
  close_input(pipe.read_end);
}

TEST_F(platform_test, standard_input_is_listed_once) {
  const Pipe pipe = make_pipe();
  close_descriptor(pipe.write_end);
  use_standard_streams(pipe.read_end, 1, 2);
  const int input = open_standard_input();
  EXPECT_EQ(input, pipe.read_end);
  close_input(input);
  errno = 0;
  EXPECT_EQ(open_standard_input(), no_descriptor);
  EXPECT_EQ(errno, EBADF);
}

// A binary stream gets the bytes as they are; only standard error, where it
// is a text stream (on Windows), has its line ends changed.
TEST_F(platform_test, a_binary_stream_gets_the_bytes_unchanged) {
  CaptureFile out, err;
  use_standard_streams(0, out.descriptor(), err.descriptor());
  const std::string text = "line\n\f\a\r\n\n";
  EXPECT_EQ(write_standard_output(text.data(), text.size()), 0);
  write_standard_error(text.data(), text.size());
  EXPECT_EQ(out.text(), text);
  EXPECT_EQ(err.text(), text);
}

// Output goes out in blocks that standard output takes whole: a pipe's
// capacity, but never less than the smallest limit, and the whole buffer
// for anything without such a limit.
TEST_F(platform_test, output_is_written_in_blocks_that_standard_output_takes) {
  struct Row {
    const char* what;
    long pipe_size;  // 0: a file
    size_t block, limit;
  };
  const size_t saved_limit = output_buffer.limit;
  for (const Row& row : {Row{"a file", 0, 0, output_capacity},
#ifdef F_SETPIPE_SZ
                         Row{"a 4 KiB pipe", 4096, 4096, output_smallest_limit},
                         Row{"a 64 KiB pipe", 65536, 65536, 65536},
                         Row{"a 1 MiB pipe", 1 << 20, 1 << 20, output_capacity}
#endif
       }) {
    CaptureFile file;
    Pipe pipe{-1, -1};
    int output = file.descriptor();
    if (row.pipe_size != 0) {
      pipe = make_pipe();
#ifdef F_SETPIPE_SZ
      if (fcntl(pipe.write_end, F_SETPIPE_SZ, row.pipe_size) != row.pipe_size) {
        close_descriptor(pipe.read_end);
        close_descriptor(pipe.write_end);
        continue;  // beyond what this system lets a pipe have
      }
#endif
      output = pipe.write_end;
    }
    use_standard_streams(0, output, 2);
#ifndef _WIN32
    EXPECT_EQ(standard_output_block(), row.block) << row.what;
#endif
    fit_output_to_standard_output();
    EXPECT_EQ(output_buffer.limit, row.limit) << row.what;
    use_standard_streams(0, 1, 2);
    if (pipe.read_end >= 0) {
      close_descriptor(pipe.read_end);
      close_descriptor(pipe.write_end);
    }
  }
  output_buffer.limit = saved_limit;
}

// A reservation leaves its room within the limit, which may lie below the
// capacity: past it, a run planned into the room would overrun the block.
TEST_F(platform_test, a_reservation_stays_within_the_limit) {
  CaptureFile file;
  use_standard_streams(0, file.descriptor(), 2);
  const size_t saved_limit = output_buffer.limit;
  output_buffer.limit = output_smallest_limit;
  const std::string first(output_smallest_limit - 10, 'a');
  output_bytes(first.data(), first.size());
  char* const room = output_reserve(100);
  EXPECT_LE(room + 100, output_buffer.data + output_buffer.limit);
  memset(room, 'b', 100);
  output_commit(room + 100);
  output_flush();
  output_buffer.limit = saved_limit;
  use_standard_streams(0, 1, 2);
  EXPECT_EQ(file.text(), first + std::string(100, 'b'));
}

#ifndef _WIN32

// A regular file that shows no size (procfs, sysfs, FUSE) may wait for its
// bytes, so it is asked before each read as a pipe is.
TEST_F(platform_test, a_file_that_shows_no_size_may_wait) {
  const int input = open_input_file("/proc/self/status");
  if (input == no_descriptor) GTEST_SKIP() << "no /proc here";
  EXPECT_FALSE(input_never_waits(input));
  close_input(input);
}

// Drains the pipe whose reading end it is given, when the timer fires.
int pipe_to_drain = -1;
void drain_pipe(int) {
  char buffer[4096];
  while (read(pipe_to_drain, buffer, sizeof buffer) > 0) {
  }
}

// A standard output that a parent left non-blocking is waited for when
// full, asleep: waiting must cost no processor time. A timer drains the
// pipe in the meantime, so that one thread does it all, as an emulator
// runs it best.
TEST_F(platform_test, a_full_nonblocking_stdout_is_waited_for_asleep) {
  const Pipe pipe = make_pipe();
  fcntl(pipe.write_end, F_SETFL, O_NONBLOCK);
  fcntl(pipe.read_end, F_SETFL, O_NONBLOCK);  // the drain ends where the pipe is empty
  const std::string filler(4096, 'f');
  while (write(pipe.write_end, filler.data(), filler.size()) > 0) {
  }
  pipe_to_drain = pipe.read_end;
  struct sigaction drain {};
  drain.sa_handler = drain_pipe;
  struct sigaction previous {};
  sigaction(SIGALRM, &drain, &previous);
  constexpr int pause_milliseconds = 500;
  const itimerval once = {{0, 0}, {0, pause_milliseconds * 1000}};
  use_standard_streams(0, pipe.write_end, 2);
  timespec before{}, after{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
  setitimer(ITIMER_REAL, &once, nullptr);
  const int result = write_standard_output(filler.data(), filler.size());
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
  use_standard_streams(0, 1, 2);
  sigaction(SIGALRM, &previous, nullptr);
  close_descriptor(pipe.read_end);
  close_descriptor(pipe.write_end);
  EXPECT_EQ(result, 0);
  const double busy_milliseconds =
      (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
  // Asleep, the wait costs next to nothing; a poll that does not wait
  // would keep a processor busy for most of the pause.
  EXPECT_LT(busy_milliseconds, pause_milliseconds / 5) << "the wait kept the processor busy";
}

#endif

#ifdef _WIN32

int open_text_file(const fs::path& path) {
  return _open(path.string().c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_TEXT, 0600);
}

std::string file_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Standard output's lines come with their CR LF already, so a text stream
// there gets the bytes as they are, a lone LF too. Reports on standard
// error end their lines in LF, and a text stream there gets each as CR LF.
TEST_F(platform_test, text_streams_take_output_as_written_and_reports_with_cr_lf) {
  const int out = open_text_file(folder_ / "out.txt");
  const int err = open_text_file(folder_ / "err.txt");
  ASSERT_GE(out, 0);
  ASSERT_GE(err, 0);
  use_standard_streams(0, out, err);
  // The form feed and the bell pass; so does a CR already there.
  const std::string text = "line\n\f\a\r\n\n";
  EXPECT_EQ(write_standard_output(text.data(), text.size()), 0);
  write_standard_error(text.data(), text.size());
  // More than one buffer's worth: standard error's translation goes on
  // across its pieces.
  const std::string long_text(3 * output_capacity + 5, '\n');
  EXPECT_EQ(write_standard_output(long_text.data(), long_text.size()), 0);
  write_standard_error(long_text.data(), long_text.size());
  use_standard_streams(0, 1, 2);
  _close(out);
  _close(err);
  EXPECT_EQ(file_bytes(folder_ / "out.txt"), text + long_text);
  std::string expected = "line\r\n\f\a\r\r\n\r\n";
  for (size_t i = 0; i < long_text.size(); ++i) expected += "\r\n";
  EXPECT_EQ(file_bytes(folder_ / "err.txt"), expected);
}

// The C runtime reads TZ in its own form: a name, the hours west of UTC,
// and an optional daylight name.
TEST_F(platform_test, the_local_time_follows_tz) {
  const char* saved = getenv("TZ");
  const std::string previous = saved != nullptr ? saved : "";
  _putenv("TZ=XYZ-9");
  const __time64_t before = _time64(nullptr);
  std::tm local{};
  ASSERT_TRUE(read_local_time(&local));
  const __time64_t after = _time64(nullptr);
  _putenv(("TZ=" + previous).c_str());
  _tzset();
  bool matches = false;
  for (__time64_t t = before; t <= after; ++t) {
    const __time64_t shifted = t + 9 * 3600;
    std::tm expected{};
    ASSERT_EQ(_gmtime64_s(&expected, &shifted), 0);
    matches = matches || (expected.tm_hour == local.tm_hour && expected.tm_min == local.tm_min &&
                          expected.tm_mday == local.tm_mday);
  }
  EXPECT_TRUE(matches) << "local time " << local.tm_hour << ":" << local.tm_min;
}

// A parent can start a program without standard input; the C runtime then
// keeps descriptor 0 open, without a handle. The test runs itself as that
// child.
TEST(platform_process_test, a_standard_input_without_a_handle_counts_as_closed) {
  constexpr char child_variable[] = "QUOP_TEST_CHILD_WITHOUT_STDIN";
  if (getenv(child_variable) != nullptr) {
    prepare_process_streams();
    errno = 0;
    const bool closed = open_standard_input() == no_descriptor && errno == EBADF;
    _exit(closed ? 0 : 1);
  }
  std::wstring self(32768, L'\0');  // a checkout's path may pass MAX_PATH
  const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  ASSERT_TRUE(length > 0 && length < self.size());
  self.resize(length);
  // CreateProcess takes no program path past MAX_PATH, so the child runs
  // from a copy in the temporary folder.
  char folder[MAX_PATH + 1];
  const DWORD folder_length = GetTempPathA(sizeof folder, folder);
  ASSERT_TRUE(folder_length > 0 && folder_length < sizeof folder);
  const std::string copy =
      std::string(folder) + "quop-child-" + std::to_string(GetCurrentProcessId()) + ".exe";
  const std::wstring long_self = self.rfind(L"\\\\", 0) == 0 ? self : L"\\\\?\\" + self;
  ASSERT_TRUE(CopyFileW(long_self.c_str(), std::wstring(copy.begin(), copy.end()).c_str(), FALSE))
      << "cannot copy the test to " << copy << ": " << GetLastError();
  std::string command = "\"" + copy +
                        "\" --gtest_filter=platform_process_test."
                        "a_standard_input_without_a_handle_counts_as_closed";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // and every handle left out
  PROCESS_INFORMATION child{};
  _putenv((std::string(child_variable) + "=1").c_str());
  const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &child);
  _putenv((std::string(child_variable) + "=").c_str());
  if (started == 0) DeleteFileA(copy.c_str());
  ASSERT_TRUE(started) << "CreateProcess failed with " << GetLastError();
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 30000), WAIT_OBJECT_0);
  DWORD status = 255;
  GetExitCodeProcess(child.hProcess, &status);
  EXPECT_EQ(status, 0u) << "the child did not find standard input closed";
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  DeleteFileA(copy.c_str());
}

#endif

}  // namespace
}  // namespace quop

// Failures of the streams and the file system: read and write errors, a
// failing close, full and non-blocking streams, descriptors run short.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "case_table.h"
#include "expectations.h"

namespace quop_test {
namespace {

// /proc/self/mem opens like a file, but a read at address 0 fails with EIO, which gives a read
// error without a faulty disk. The good input after it shows that a read error ends its own
// listing and not the run.
TEST(faults_test, a_read_error_ends_the_listing_with_a_report) {
  Invocation quop;
  quop.arguments = {"/proc/self/mem", "sixteen.bin"};
  const Result result = run_quop(quop);
  // The header and the empty line for position 0 are already in the output when the read fails.
  // Two newlines then close the listing, where one that reaches its end has the three of the
  // trailer.
  EXPECT_EQ(mask_date_stamps(result.out),
            header("/proc/self/mem", 0, 0, 0) + blank_line("000000") + "\n\n" + sixteen);
  EXPECT_EQ(result.err, "error reading byte 0 of /proc/self/mem\a: Input/output error\n");
  // The exit status is the errno of the failure, here EIO (5), and the successful listing of
  // sixteen.bin after it does not reset it to 0.
  EXPECT_EQ(result.exit_status, 5);
}

// The report keeps the end of a name of the longest length, bell included.
TEST(faults_test, a_read_error_report_keeps_a_long_name_whole) {
  // 80 characters is the longest name quop keeps; a longer one is cut there. The name therefore
  // has to match the link made with the fixtures in its length as well as its letter.
  const std::string name(80, 'R');  // a link to /proc/self/mem among the fixtures
  Invocation quop;
  quop.arguments = {name};
  const Result result = run_quop(quop);
  EXPECT_EQ(mask_date_stamps(result.out), header(name, 0, 0, 0) + blank_line("000000") + "\n\n");
  EXPECT_EQ(result.err, "error reading byte 0 of " + name + "\a: Input/output error\n");
  EXPECT_EQ(result.exit_status, 5);
}

// Byte 4100 lies in column 4 of the line at 4096. The output shows the position of the line,
// 004096, while the report has to name the byte itself, 4100.
TEST(faults_test, a_read_error_inside_a_line_names_the_byte) {
  Invocation quop;
  quop.arguments = {"/proc/self/mem,4100"};
  const Result result = run_quop(quop);
  EXPECT_EQ(mask_date_stamps(result.out),
            header("/proc/self/mem", 4100, 0, 0) + blank_line("004096") + "\n\n");
  EXPECT_EQ(result.err, "error reading byte 4100 of /proc/self/mem\a: Input/output error\n");
  EXPECT_EQ(result.exit_status, 5);
}

using quop_test::PrintTo;  // rows print by their names

// One run whose standard output cannot be written. The output field selects what stdout is
// connected to, and err and exit_status are what the run must then give. The name also becomes the
// test's name, so it must be unique and made of letters, digits and underscores.
struct WriteCase {
  std::string name;
  std::vector<std::string> arguments;
  Output output;
  std::string err;
  int exit_status;
};

class write_failure_test : public testing::TestWithParam<WriteCase> {};

// What reached stdout is not compared, since these outputs cannot take it; stderr and the exit
// status carry the whole result.
TEST_P(write_failure_test, is_reported_and_ends_the_run) {
  Invocation quop;
  quop.arguments = GetParam().arguments;
  quop.output = GetParam().output;
  const Result result = run_quop(quop);
  EXPECT_EQ(result.err, GetParam().err);
  EXPECT_EQ(result.exit_status, GetParam().exit_status);
}

// The texts of ENOSPC (28) and EBADF (9), the same numbers the rows below expect as exit status.
const std::string no_space = "error writing to stdout: No space left on device\n";
const std::string bad_descriptor = "error writing to stdout: Bad file descriptor\n";

INSTANTIATE_TEST_SUITE_P(
    streams, write_failure_test,
    testing::Values(
        WriteCase{.name = "full_device",
                  .arguments = {"sixteen.bin"},
                  .output = Output::full_device,
                  .err = no_space,
                  .exit_status = 28},
        WriteCase{.name = "full_device_usage",
                  .arguments = {"-h"},
                  .output = Output::full_device,
                  .err = no_space,
                  .exit_status = 28},
        WriteCase{.name = "full_device_after_a_failure",
                  .arguments = {"missing.bin"},
                  .output = Output::full_device,
                  .err = "error opening file missing.bin: No such file or directory\n" + no_space,
                  .exit_status = 28},
        // The report of a failure still appears when the output before it cannot be written.
        WriteCase{.name = "full_device_while_a_failure_is_reported",
                  .arguments = {"sixteen.bin", "missing.bin"},
                  .output = Output::full_device,
                  .err = "error opening file missing.bin: No such file or directory\n" + no_space,
                  .exit_status = 28},
        // After the failed write nothing more is reported: the run has ended.
        WriteCase{.name = "full_device_then_nothing_more",
                  .arguments = {"sixteen.bin", "missing.bin", "missing2.bin"},
                  .output = Output::full_device,
                  .err = "error opening file missing.bin: No such file or directory\n" + no_space,
                  .exit_status = 28},
        WriteCase{
            .name = "closed_stdout_while_a_failure_is_reported",
            .arguments = {"sixteen.bin", "missing.bin"},
            .output = Output::closed,
            .err = "error opening file missing.bin: No such file or directory\n" + bad_descriptor,
            .exit_status = 9},
        // Stops at the first full buffer instead of listing all 2 GiB.
        WriteCase{.name = "full_device_long_input",
                  .arguments = {"sparse_2g.bin", "sixteen.bin"},
                  .output = Output::full_device,
                  .err = no_space,
                  .exit_status = 28},
        WriteCase{.name = "closed_stdout",
                  .arguments = {"sixteen.bin"},
                  .output = Output::closed,
                  .err = bad_descriptor,
                  .exit_status = 9},
        WriteCase{.name = "closed_stdout_long_input",
                  .arguments = {"sparse_2g.bin"},
                  .output = Output::closed,
                  .err = bad_descriptor,
                  .exit_status = 9}),
    case_name);

// As on a file system that reports a failed write only when the file is
// closed (NFS, FUSE): a preloaded close() fails for standard output, also
// when it is interrupted, which may have cut the close's own writing short.
TEST(faults_test, an_error_at_the_close_of_stdout_is_reported) {
  struct CloseCase {
    const char* error;
    std::string err;
    int exit_status;
  };
  for (const CloseCase& c :
       {CloseCase{"ENOSPC", "error writing to stdout: No space left on device\n", 28},
        CloseCase{"EINTR", "error writing to stdout: Interrupted system call\n", 4}}) {
    Invocation quop;
    quop.arguments = {"sixteen.bin"};
    quop.environment = preloaded_faults({std::string("QUOP_FAULT_CLOSE_ERROR=") + c.error});
    const Result result = run_quop(quop);
    if (!preloaded_faults_loaded() && testing_another_build()) {
      GTEST_SKIP() << "the quop under test takes no preloaded library (static or emulated)";
    }
    EXPECT_EQ(mask_date_stamps(result.out), sixteen) << c.error;
    EXPECT_EQ(result.err, c.err) << c.error;
    EXPECT_EQ(result.exit_status, c.exit_status) << c.error;
  }
}

// A reader of standard error that drains it late still gets the report.
TEST(faults_test, a_report_waits_for_room_on_a_full_nonblocking_stderr) {
  Invocation quop;
  quop.arguments = {"missing.bin", "sixteen.bin"};
  quop.full_error_pipe = true;
  const Result result = run_quop(quop);
  // The two newlines of the failed argument and the full listing after them show that the run went
  // on once the report was written.
  EXPECT_EQ(mask_date_stamps(result.out), "\n\n" + sixteen);
  EXPECT_EQ(result.err, "error opening file missing.bin: No such file or directory\n");
  EXPECT_EQ(result.exit_status, 2);
}

// A parent may leave standard output non-blocking: a full pipe is waited
// for, and a write that took part of its bytes goes on from there.
TEST(faults_test, a_nonblocking_stdout_with_a_slow_reader_gets_everything) {
  Invocation quop;
  // 400,000 bytes make 25,000 lines of 77 characters, close to 2 MB and far more than a pipe
  // holds, so quop is sure to meet a full pipe. The two inputs also take the wait across a change
  // of file.
  quop.arguments = {"-p", "counting_1000.bin", "sparse_2g.bin,0,400000"};
  // A run with the ordinary output supplies the expected text, so the two runs must differ in
  // nothing but the kind of stdout.
  const Result expected = run_quop(quop);
  quop.output = Output::nonblocking_pipe;
  const Result result = run_quop(quop);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  // Compared with == because EXPECT_EQ would print both texts, megabytes of them, on a mismatch.
  EXPECT_TRUE(mask_date_stamps(result.out) == mask_date_stamps(expected.out))
      << "the listing differs: " << result.out.size() << " bytes, not " << expected.out.size();
}

// Every input is closed after every way a listing can end: more of each
// than quop may have open at once, then a listing that needs one more.
TEST(faults_test, every_input_is_closed_after_each_kind_of_ending) {
  // Each kind comes more often than the limit allows open files, so a single kind that left its
  // input open would run out of descriptors within its own 70 arguments.
  constexpr int limit = 64, each = 70;
  struct Kind {
    std::string argument, out, err;
  };
  // The endings differ in how far a listing gets: a seek refused before the header, a read that
  // fails after the header, an open that fails, and a listing that reaches its end.
  const Kind kinds[] = {
      {"sixteen.bin,-5", "\n\n", "error reading byte -5 of sixteen.bin\a: Invalid argument\n"},
      {"/proc/self/mem", header("/proc/self/mem", 0, 0, 0) + blank_line("000000") + "\n\n",
       "error reading byte 0 of /proc/self/mem\a: Input/output error\n"},
      {"folder", "\n\n", "error opening file folder: Is a directory\n"},
      {"sixteen.bin", sixteen, ""}};
  Invocation quop;
  quop.descriptor_limit = limit;
  std::string out, err;
  for (const Kind& kind : kinds) {
    for (int i = 0; i < each; ++i) {
      quop.arguments.push_back(kind.argument);
      out += kind.out;
      err += kind.err;
    }
  }
  quop.arguments.push_back("seventeen.bin");
  out += header("seventeen.bin", 0, 0, 0) + line_0 +
         "000016 | 10                                               |.               |\n" + trailer;
  const Result result = run_quop(quop);
  EXPECT_TRUE(mask_date_stamps(result.out) == out) << "the listings differ";
  EXPECT_EQ(result.err, err);
  // EISDIR (21) comes from the folder, the last kind that fails. The 71 good listings after it
  // leave the status alone.
  EXPECT_EQ(result.exit_status, 21);
}

// The input must be far too large for the pipe to absorb. With a short one quop could finish
// writing before the reader went away, and would then exit normally.
TEST(faults_test, a_reader_that_stops_ends_the_run_by_sigpipe) {
  Invocation quop;
  quop.arguments = {"sparse_2g.bin"};
  quop.read_limit = 100;
  const Result result = run_quop(quop);
  // Death by the signal is the expected ending; quop neither catches it nor turns it into a write
  // error with a report.
  EXPECT_EQ(result.signal, SIGPIPE);
  EXPECT_EQ(result.err, "");
}

// Both streams go into one pipe, so the text shows their true order. Output still buffered when
// the report is written would come out after it and fail the comparison.
TEST(faults_test, reports_appear_where_they_happened) {
  Invocation quop;
  // The shell takes the word after its script as $0 and the rest as "$@", which makes $0 the
  // program. With exec quop replaces the shell, so the exit status read is quop's own.
  quop.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
  quop.arguments = {"sixteen.bin", "missing.bin", "sixteen.bin"};
  const Result result = run_quop(quop);
  // Of the three newlines after the report, the first ends the report and the other two are what a
  // failed argument leaves on stdout.
  EXPECT_EQ(mask_date_stamps(result.out),
            sixteen + "error opening file missing.bin: No such file or directory\n\n\n" + sixteen);
  EXPECT_EQ(result.exit_status, 2);
}

// Inputs are only read: a file that cannot be written lists all the same,
// the running test program (which not even root may open for writing) and
// a file without write permission.
TEST(faults_test, files_that_cannot_be_written_are_listed) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  const std::string running = fixture_folder() + "/running_program";
  unlink(running.c_str());
  ASSERT_EQ(symlink(self, running.c_str()), 0);
  const std::string first_bytes = read_fixture("running_program").substr(0, 16);
  ASSERT_EQ(first_bytes.size(), 16u);
  make_fixture("read_only.bin", "readable");
  ASSERT_EQ(chmod((fixture_folder() + "/read_only.bin").c_str(), 0444), 0);
  Invocation quop;
  quop.arguments = {"running_program,0,16", "read_only.bin"};
  const Result result = run_quop(quop);
  EXPECT_EQ(mask_date_stamps(result.out),
            header("running_program", 0, 16, 15) + dump_line(0, first_bytes) + trailer +
                header("read_only.bin", 0, 0, 0) + dump_line(0, "readable") + trailer);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

}  // namespace
}  // namespace quop_test

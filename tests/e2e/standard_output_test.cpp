// Standard output of every kind quop meets: a pipe, which it enlarges for
// large writes where the system lets it, and a file, which may be the very
// file it lists.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "case_table.h"
#include "expectations.h"

namespace quop_test {
namespace {

#ifdef F_SETPIPE_SZ

constexpr long enlarged_pipe = 1 << 20;

// Whether this process may give a pipe `size` bytes: the system's limits
// bind quop as they bind the test.
bool pipes_take(long size) {
  int ends[2];
  if (pipe(ends) != 0) return false;
  const bool taken = fcntl(ends[1], F_SETPIPE_SZ, size) >= size;
  close(ends[0]);
  close(ends[1]);
  return taken;
}

TEST(standard_output_test, a_pipe_is_enlarged_for_large_writes) {
  if (!pipes_take(enlarged_pipe)) GTEST_SKIP() << "this system gives no pipe 1 MiB";
  Invocation quop;
  quop.arguments = {"sixteen.bin"};
  const Result result = run_quop(quop);
  EXPECT_EQ(mask_date_stamps(result.out), sixteen);
  EXPECT_EQ(result.output_pipe_size, enlarged_pipe);
}

// Where the system refuses to enlarge the pipe, quop writes in the pieces
// the pipe takes whole; its listings stay the same, paginated or not.
TEST(standard_output_test, a_pipe_that_cannot_be_enlarged_gets_every_listing_whole) {
  // An emulator resizes the guest's pipes by calls of its own.
  if (!target().runner.empty()) GTEST_SKIP() << "the preloaded library reaches the emulator";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"sparse_2g.bin,0,400000", "counting_1000.bin"},
        {"-p", "counting_1000.bin", "sparse_2g.bin,0,400000", "counting_1000.bin"}}) {
    Invocation quop;
    quop.arguments = arguments;
    const Result expected = run_quop(quop);
    quop.environment = preloaded_faults({"QUOP_FAULT_REFUSE_PIPE_SIZE=1"});
    const Result result = run_quop(quop);
    if (!preloaded_faults_loaded() && testing_another_build()) {
      GTEST_SKIP() << "the quop under test takes no preloaded library (static or emulated)";
    }
    EXPECT_LT(result.output_pipe_size, enlarged_pipe) << "the pipe was enlarged all the same";
    EXPECT_TRUE(mask_date_stamps(result.out) == mask_date_stamps(expected.out))
        << "the listing differs: " << result.out.size() << " bytes, not " << expected.out.size();
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
  }
}

#endif

struct FileCase : NamedRow {
  std::vector<std::string> arguments;
  Input input;
  Output output;
  std::string file;  // standard output's file, holding `before` when quop starts
  std::string before;
  std::string written;  // what that file holds after what it kept of `before` (dates masked)
  std::string err;
  int exit_status;
  std::vector<std::string> wrapper = {};
};

class own_output_test : public testing::TestWithParam<FileCase> {};

// A listing whose input is standard output's own file would read back its
// own output for ever (quop f >> f): it is refused, as cat refuses, and
// nothing is written for it. Where the writes cannot reach what is read,
// it lists.
TEST_P(own_output_test, a_file_is_not_listed_into_itself) {
  const FileCase& c = GetParam();
  make_fixture(c.file, c.before);
  Invocation quop;
  quop.arguments = c.arguments;
  quop.input = c.input;
  quop.stdin_bytes = c.before;
  quop.output = c.output;
  quop.output_file = c.file;
  quop.wrapper = c.wrapper;
  const Result result = run_quop(quop);
  EXPECT_EQ(result.out, "");
  // What the file held stays as it was; what was written comes with the
  // target's line ends.
  const std::string kept = c.output == Output::truncated_file ? "" : c.before;
  const std::string file = read_fixture(c.file);
  EXPECT_EQ(file.substr(0, kept.size()), kept);
  EXPECT_EQ(mask_date_stamps(as_compared(file.substr(kept.size()), c.file.c_str())), c.written);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.exit_status, c.exit_status);
}

// Ends in a line end, so that a header appended after it starts a line.
const std::string text = "listed into itself?\n";
std::string refused(const std::string& name) {
  return "error listing " + name + " into itself: Invalid argument\n";
}

INSTANTIATE_TEST_SUITE_P(
    files, own_output_test,
    testing::Values(FileCase{"appended_to",
                             {"own.txt"},
                             Input::pipe,
                             Output::appending_file,
                             "own.txt",
                             text,
                             "",
                             refused("own.txt"),
                             22},
                    FileCase{"appended_to_with_a_range",
                             {"own.txt,0,4"},
                             Input::pipe,
                             Output::appending_file,
                             "own.txt",
                             text,
                             "",
                             refused("own.txt"),
                             22},
                    // Appending goes past whatever offset the file's descriptor shows,
                    // here the end of what the shell wrote before.
                    FileCase{"appended_to_after_other_output",
                             {"own.txt,0,4"},
                             Input::pipe,
                             Output::appending_file,
                             "own.txt",
                             text,
                             "x",
                             refused("own.txt"),
                             22,
                             {"sh", "-c", "printf x; exec \"$0\" \"$@\""}},
                    // The run goes on with the next listing, into the same file.
                    FileCase{"appended_to_then_another_file",
                             {"own.txt", "sixteen.bin"},
                             Input::pipe,
                             Output::appending_file,
                             "own.txt",
                             text,
                             sixteen,
                             refused("own.txt"),
                             22},
                    FileCase{"as_standard_input",
                             {},
                             Input::file,
                             Output::appending_file,
                             "stdin.bin",
                             text,
                             "",
                             refused("(stdin)"),
                             22},
                    // 1<> writes from the start, over what is still to be read.
                    FileCase{"opened_for_reading_and_writing",
                             {"own.txt"},
                             Input::pipe,
                             Output::read_write_file,
                             "own.txt",
                             text,
                             "",
                             refused("own.txt"),
                             22},
                    // > empties the file before quop starts: there is nothing to read back.
                    FileCase{"truncated",
                             {"own.txt"},
                             Input::pipe,
                             Output::truncated_file,
                             "own.txt",
                             text,
                             header("own.txt", 0, 0, 0) + blank_line("000000") + trailer,
                             "",
                             0},
                    FileCase{"another_file_appended_to",
                             {"other.txt"},
                             Input::pipe,
                             Output::appending_file,
                             "own.txt",
                             text,
                             header("other.txt", 0, 0, 0) + dump_line(0, "other") + trailer,
                             "",
                             0}),
    case_name);

}  // namespace
}  // namespace quop_test

// Standard output of every kind quop meets: a pipe, which it enlarges for
// large writes where the system lets it, and a file, which may be the very
// file it lists.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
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

using quop_test::PrintTo;  // rows print by their names

struct FileCase {
  std::string name;
  std::vector<std::string> arguments;
  Input input;
  Output output;
  std::string file;  // standard output's file, holding `before` when quop starts
  std::string before;
  std::string written;  // what that file holds after what it kept of `before` (dates masked)
  std::string err;
  int exit_status;
  std::vector<std::string> wrapper = {};
  int descriptor_limit = 0;
};

// Bytes a file may grow to in these tests: a quop that lists a file into
// itself is stopped at once (SIGXFSZ), not when the disk is full. Far more
// than any listing here writes, and than a Wine server that starts under
// it saves (its registry, some MiB).
constexpr rlim_t file_size_cap = rlim_t{64} << 20;

class own_output_test : public testing::TestWithParam<FileCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before_), 0);
    rlimit capped = before_;
    if (capped.rlim_max == RLIM_INFINITY || capped.rlim_max > file_size_cap) {
      capped.rlim_cur = file_size_cap;
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
  }
  void TearDown() override { setrlimit(RLIMIT_FSIZE, &before_); }

 private:
  rlimit before_;
};

// A listing whose input is standard output's own file would read back its
// own output for ever (quop f >> f): it is refused, as cat refuses, and
// nothing is written for it. Where the writes cannot reach what is read,
// it lists: the writes go from the file's end when appending, else from
// the offset, and a listing meets them only where its range reaches there
// and either they go over bytes still in the file or the listing starts
// before the file's end.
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
  quop.descriptor_limit = c.descriptor_limit;
  const Result result = run_quop(quop);
  EXPECT_EQ(result.signal, 0) << "the file passed " << file_size_cap << " bytes";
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
const std::string text = "listed into itself?\n";  // 20 bytes
// For writes from an offset, as sh -c 'printf 01234; exec quop ...' 1<>f
// leaves it: the wrapper writes the file's own first bytes over them.
const std::string digits = "0123456789";
std::vector<std::string> writing_first(const std::string& bytes) {
  return {"sh", "-c", "printf " + bytes + "; exec \"$0\" \"$@\""};
}
std::string refused(const std::string& name) {
  return "error listing " + name + " into itself: Invalid argument\n";
}
std::string repeated(int n, const std::string& text) {
  std::string all;
  for (int i = 0; i < n; ++i) all += text;
  return all;
}

INSTANTIATE_TEST_SUITE_P(
    files, own_output_test,
    testing::Values(
        FileCase{.name = "appended_to",
                 .arguments = {"own.txt"},
                 .input = Input::pipe,
                 .output = Output::appending_file,
                 .file = "own.txt",
                 .before = text,
                 .written = "",
                 .err = refused("own.txt"),
                 .exit_status = 22},
        // An end just past the last byte would read the first byte written.
        FileCase{.name = "appended_to_with_a_range_past_its_end",
                 .arguments = {"own.txt,0,,20"},
                 .input = Input::pipe,
                 .output = Output::appending_file,
                 .file = "own.txt",
                 .before = text,
                 .written = "",
                 .err = refused("own.txt"),
                 .exit_status = 22},
        // A range that ends by the file's last byte reads nothing written.
        FileCase{.name = "appended_to_with_a_range_to_its_last_byte",
                 .arguments = {"own.txt,0,,19"},
                 .input = Input::pipe,
                 .output = Output::appending_file,
                 .file = "own.txt",
                 .before = text,
                 .written = header("own.txt", 0, 20, 19) + dump_line(0, text.substr(0, 16)) +
                            dump_line(16, text.substr(16)) + trailer,
                 .err = "",
                 .exit_status = 0},
        FileCase{.name = "appended_to_from_its_last_byte",
                 .arguments = {"own.txt,19"},
                 .input = Input::pipe,
                 .output = Output::appending_file,
                 .file = "own.txt",
                 .before = text,
                 .written = "",
                 .err = refused("own.txt"),
                 .exit_status = 22},
        // From the end on there is nothing to read before the writes begin.
        FileCase{.name = "appended_to_from_its_end",
                 .arguments = {"own.txt,20"},
                 .input = Input::pipe,
                 .output = Output::appending_file,
                 .file = "own.txt",
                 .before = text,
                 .written = header("own.txt", 20, 0, 0) + blank_line("000016") + trailer,
                 .err = "",
                 .exit_status = 0},
        FileCase{.name = "appended_to_from_past_its_end",
                 .arguments = {"own.txt,200000"},
                 .input = Input::pipe,
                 .output = Output::appending_file,
                 .file = "own.txt",
                 .before = text,
                 .written = header("own.txt", 200000, 0, 0) + blank_line("200000") + trailer,
                 .err = "",
                 .exit_status = 0},
        // As cat lists it: an empty file has nothing to read back.
        FileCase{.name = "appended_to_when_empty",
                 .arguments = {"own.txt"},
                 .input = Input::pipe,
                 .output = Output::appending_file,
                 .file = "own.txt",
                 .before = "",
                 .written = header("own.txt", 0, 0, 0) + blank_line("000000") + trailer,
                 .err = "",
                 .exit_status = 0},
        // The start cannot be reached, whatever the output is.
        FileCase{.name = "appended_to_from_a_negative_start",
                 .arguments = {"own.txt,-5"},
                 .input = Input::pipe,
                 .output = Output::appending_file,
                 .file = "own.txt",
                 .before = text,
                 .written = "\n\n",
                 .err = "error reading byte -5 of own.txt\a: Invalid argument\n",
                 .exit_status = 22},
        // The file's size counts what was appended before quop started.
        FileCase{.name = "appended_to_after_other_output",
                 .arguments = {"own.txt,0,,21"},
                 .input = Input::pipe,
                 .output = Output::appending_file,
                 .file = "own.txt",
                 .before = text,
                 .written = "x",
                 .err = refused("own.txt"),
                 .exit_status = 22,
                 .wrapper = writing_first("x")},
        // The run goes on with the next listing, into the same file.
        FileCase{.name = "appended_to_then_another_file",
                 .arguments = {"own.txt", "sixteen.bin"},
                 .input = Input::pipe,
                 .output = Output::appending_file,
                 .file = "own.txt",
                 .before = text,
                 .written = sixteen,
                 .err = refused("own.txt"),
                 .exit_status = 22},
        // Each refused input is closed: more refusals than quop may hold
        // inputs open, then a listing that needs one more.
        FileCase{.name = "appended_to_again_and_again",
                 .arguments =
                     [] {
                       std::vector<std::string> arguments(70, "own.txt");
                       arguments.push_back("sixteen.bin");
                       return arguments;
                     }(),
                 .input = Input::pipe,
                 .output = Output::appending_file,
                 .file = "own.txt",
                 .before = text,
                 .written = sixteen,
                 .err = repeated(70, refused("own.txt")),
                 .exit_status = 22,
                 .wrapper = {},
                 .descriptor_limit = 64},
        FileCase{.name = "as_standard_input",
                 .arguments = {},
                 .input = Input::file,
                 .output = Output::appending_file,
                 .file = "stdin.bin",
                 .before = text,
                 .written = "",
                 .err = refused("(stdin)"),
                 .exit_status = 22},
        // 1<> writes from the start, over what is still to be read.
        FileCase{.name = "opened_for_reading_and_writing",
                 .arguments = {"own.txt"},
                 .input = Input::pipe,
                 .output = Output::read_write_file,
                 .file = "own.txt",
                 .before = text,
                 .written = "",
                 .err = refused("own.txt"),
                 .exit_status = 22},
        // Nothing is read, but the header would go over the file's bytes.
        FileCase{.name = "opened_for_reading_and_writing_listed_from_past_its_end",
                 .arguments = {"own.txt,100"},
                 .input = Input::pipe,
                 .output = Output::read_write_file,
                 .file = "own.txt",
                 .before = digits,
                 .written = "",
                 .err = refused("own.txt"),
                 .exit_status = 22},
        // A range of one byte, at or after where the writes start.
        FileCase{.name = "opened_for_reading_and_writing_for_one_byte",
                 .arguments = {"own.txt,3,1"},
                 .input = Input::pipe,
                 .output = Output::read_write_file,
                 .file = "own.txt",
                 .before = digits,
                 .written = "",
                 .err = refused("own.txt"),
                 .exit_status = 22},
        // The writes start at byte 5, the range's last byte.
        FileCase{.name = "opened_for_reading_and_writing_at_the_range_end",
                 .arguments = {"own.txt,0,6"},
                 .input = Input::pipe,
                 .output = Output::read_write_file,
                 .file = "own.txt",
                 .before = digits,
                 .written = "",
                 .err = refused("own.txt"),
                 .exit_status = 22,
                 .wrapper = writing_first("01234")},
        // At the end the writes act as appending does: a listing to the end
        // would read them back, one from the end reads nothing.
        FileCase{.name = "opened_for_reading_and_writing_at_its_end",
                 .arguments = {"own.txt"},
                 .input = Input::pipe,
                 .output = Output::read_write_file,
                 .file = "own.txt",
                 .before = digits,
                 .written = "",
                 .err = refused("own.txt"),
                 .exit_status = 22,
                 .wrapper = writing_first(digits)},
        FileCase{.name = "opened_for_reading_and_writing_at_its_end_from_its_end",
                 .arguments = {"own.txt,10"},
                 .input = Input::pipe,
                 .output = Output::read_write_file,
                 .file = "own.txt",
                 .before = digits,
                 .written = header("own.txt", 10, 0, 0) + blank_line("000000") + trailer,
                 .err = "",
                 .exit_status = 0,
                 .wrapper = writing_first(digits)},
        // > empties the file before quop starts: there is nothing to read back.
        FileCase{.name = "truncated",
                 .arguments = {"own.txt"},
                 .input = Input::pipe,
                 .output = Output::truncated_file,
                 .file = "own.txt",
                 .before = text,
                 .written = header("own.txt", 0, 0, 0) + blank_line("000000") + trailer,
                 .err = "",
                 .exit_status = 0},
        FileCase{.name = "another_file_appended_to",
                 .arguments = {"other.txt"},
                 .input = Input::pipe,
                 .output = Output::appending_file,
                 .file = "own.txt",
                 .before = text,
                 .written = header("other.txt", 0, 0, 0) + dump_line(0, "other") + trailer,
                 .err = "",
                 .exit_status = 0}),
    case_name);

}  // namespace
}  // namespace quop_test

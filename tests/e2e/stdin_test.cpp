// Standard input through a pipe lists exactly as the same bytes in a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "case_table.h"
#include "expectations.h"

namespace quop_test {
namespace {

// Checks how quop treats standard input: what it lists, how much it consumes, and what it reports
// when reading fails. The first table takes its expectations from a run on a named file, so it
// pins agreement between the two ways in, while the later tests compare with fixed text and exit
// statuses. Tests of consumption wrap quop in a shell, whose `wc -c` then counts what is left on
// the same descriptor. Runs go through run_quop(), and date stamps are masked before listings are
// compared.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

using quop_test::PrintTo;  // rows print by their names

struct RangeCase {
  // Becomes both the test's name and part of a fixture's file name, so it must be unique and hold
  // just letters, digits and underscores, as GoogleTest requires.
  std::string name;
  std::string range;  // appended to the empty file name
  size_t input_size;
};

// The instantiated suite is called "ranges/stdin_test", so the plain TESTs below can share the
// name stdin_test without a clash of fixture classes.
class stdin_test : public testing::TestWithParam<RangeCase> {};

TEST_P(stdin_test, a_pipe_lists_as_a_file_does) {
  const RangeCase& c = GetParam();
  const std::string bytes = counting_bytes(c.input_size);
  const std::string file = make_fixture("stdin_twin_" + c.name + ".bin", bytes);

  Invocation by_name;
  by_name.arguments = {file + c.range};
  const Result named = run_quop(by_name);
  // The file name is swapped for the one quop shows for standard input; the rest, error text
  // included, must already agree.
  const std::string expected_out = replace_all(mask_date_stamps(named.out), file, "(stdin)");
  const std::string expected_err = replace_all(named.err, file, "(stdin)");

  // A pipe cannot seek, so a start offset has to be reached by reading; a file on descriptor 0 can
  // seek. Both must give the same listing.
  for (const Input input : {Input::pipe, Input::file}) {
    Invocation from_stdin;
    // A range without a name selects standard input. For "whole" this is one empty argument, not
    // an empty argument list.
    from_stdin.arguments = {c.range};
    from_stdin.stdin_bytes = bytes;
    from_stdin.input = input;
    const Result listed = run_quop(from_stdin);
    const char* kind = input == Input::pipe ? "pipe" : "file";
    EXPECT_EQ(mask_date_stamps(listed.out), expected_out) << kind;
    EXPECT_EQ(listed.err, expected_err) << kind;
    // Compared with the named run rather than with 0, because some ranges, such as the negative
    // start, are expected to fail.
    EXPECT_EQ(listed.exit_status, named.exit_status) << kind;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ranges, stdin_test,
    testing::Values(
        RangeCase{.name = "whole", .range = "", .input_size = 1000},
        RangeCase{.name = "start_5_count_3", .range = ",5,3", .input_size = 1000},
        RangeCase{.name = "start_17", .range = ",17", .input_size = 1000},
        RangeCase{.name = "blank_line_only", .range = ",100,5,97", .input_size = 1000},
        RangeCase{.name = "start_at_the_end", .range = ",1000", .input_size = 1000},
        RangeCase{.name = "start_past_the_end", .range = ",5000", .input_size = 1000},
        RangeCase{.name = "start_past_the_end_of_an_empty_input", .range = ",33", .input_size = 0},
        RangeCase{.name = "negative_start", .range = ",-5", .input_size = 1000},
        RangeCase{.name = "across_blocks", .range = ",500,0,600", .input_size = 1000},
        RangeCase{.name = "last_byte", .range = ",999", .input_size = 1000},
        RangeCase{.name = "negative_count", .range = ",600,-1", .input_size = 1000},
        RangeCase{.name = "skip_many_blocks", .range = ",150001,40", .input_size = 200000},
        RangeCase{
            .name = "skip_to_a_multiple_of_the_block", .range = ",131072", .input_size = 140000},
        RangeCase{.name = "skip_past_a_large_input", .range = ",300000", .input_size = 200000}),
    case_name);

// A file that shows no size (procfs) is positioned by reading, from its
// start: the integers under /proc/sys end every read that starts past byte
// 0, so a seek would list nothing. Named or as standard input, it lists
// the bytes it holds.
TEST(stdin_test, a_file_that_shows_no_size_lists_from_any_start) {
  const std::string path = "/proc/sys/kernel/ngroups_max";  // "65536\n" on Linux
  std::string bytes;
  if (FILE* file = fopen(path.c_str(), "rb")) {
    char buffer[256];
    bytes.assign(buffer, fread(buffer, 1, sizeof buffer, file));
    fclose(file);
  }
  if (bytes.size() < 6 || bytes.size() > 16) GTEST_SKIP() << "no " << path << " of one line here";
  struct Range {
    std::string argument;
    int start, count, end, last;  // as the header shows them; the last byte listed
  };
  for (const Range& range : {Range{",1", 1, 0, 0, static_cast<int>(bytes.size()) - 1},
                             Range{",2,2", 2, 2, 3, 3}, Range{",5,,100", 5, 96, 100, 100}}) {
    Invocation named;
    named.arguments = {path + range.argument};
    Invocation redirected;
    redirected.arguments = {range.argument};
    redirected.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" < " + path};
    for (const Invocation& quop : {named, redirected}) {
      const bool as_stdin = !quop.wrapper.empty();
      const std::string label = (as_stdin ? "standard input " : "named ") + range.argument;
      const std::string listed = bytes.substr(static_cast<size_t>(range.start),
                                              static_cast<size_t>(range.last - range.start + 1));
      const Result result = run_quop(quop);
      EXPECT_EQ(mask_date_stamps(result.out),
                header(as_stdin ? "(stdin)" : path, range.start, range.count, range.end) +
                    dump_line(0, listed, range.start) + trailer)
          << label;
      EXPECT_EQ(result.err, "") << label;
      EXPECT_EQ(result.exit_status, 0) << label;
    }
  }
}

struct SharedCase {
  std::string name;
  std::string range;
  size_t input_size;
  size_t left;  // bytes the next reader of the same input gets
};

class shared_stdin_test : public testing::TestWithParam<SharedCase> {};

// As with `{ quop ,0,16; wc -c; } < file`: a listing with an end reads no
// byte past it, and a skip of a pipe no byte past the start.
TEST_P(shared_stdin_test, keeps_what_was_not_listed_for_the_next_reader) {
  const SharedCase& c = GetParam();
  for (const Input input : {Input::pipe, Input::file}) {
    const char* kind = input == Input::pipe ? "pipe" : "file";
    const std::string count_file = "left_" + c.name + "_" + kind + ".txt";
    Invocation quop;
    // The first word after the script becomes `$0`: quop, or the runner that starts it. quop and
    // wc inherit the same descriptor 0 in turn, so wc counts what quop did not consume. Saving the
    // status keeps wc's own from hiding quop's.
    quop.wrapper = {"sh", "-c",
                    "\"$0\" \"$@\"; status=$?; wc -c >" + count_file + "; exit $status"};
    quop.arguments = {c.range};
    quop.stdin_bytes = counting_bytes(c.input_size);
    quop.input = input;
    const Result result = run_quop(quop);
    EXPECT_EQ(result.exit_status, 0) << kind;
    // stoul skips the padding some versions of wc print before the number and stops at the
    // newline.
    EXPECT_EQ(std::stoul(read_fixture(count_file)), c.left) << kind;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ranges, shared_stdin_test,
    testing::Values(
        SharedCase{.name = "first_line", .range = ",0,16", .input_size = 1000, .left = 984},
        SharedCase{.name = "inside_a_line", .range = ",5,3", .input_size = 1000, .left = 992},
        SharedCase{.name = "past_many_reads",
                   .range = ",150001,40",
                   .input_size = 200000,
                   .left = 200000 - 150041},
        SharedCase{
            .name = "end_before_the_start", .range = ",100,5,97", .input_size = 1000, .left = 900},
        SharedCase{.name = "end_before_the_first_line",
                   .range = ",60,1,40",
                   .input_size = 1000,
                   .left = 940},
        SharedCase{
            .name = "end_past_the_input", .range = ",10,5000", .input_size = 1000, .left = 0},
        SharedCase{.name = "to_the_end", .range = ",10", .input_size = 100000, .left = 0}),
    case_name);

// A pipe whose writer pauses delivers in pieces: the reads that follow the
// first still stop at the end.
TEST(stdin_test, a_pipe_in_pieces_is_not_read_past_the_end) {
  Invocation quop;
  quop.wrapper = {"sh", "-c", "\"$0\" \"$@\" >/dev/null; status=$?; wc -c >left.txt; exit $status"};
  quop.arguments = {",0,10"};
  // The first piece gives 5 of the 10 bytes wanted, so the next read may take just 5 more,
  // although 95 arrive: 100 - 10 = 90 remain.
  quop.stdin_pieces = {std::string(5, '\0'), std::string(95, '\0')};
  const Result result = run_quop(quop);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(std::stoul(read_fixture("left.txt")), 90u);
}

// Each piece ends a kernel's call where it ends: on a page's last line, on
// page 2 or later next to a header, on one line between headers.
TEST(stdin_test, pieces_that_end_next_to_a_header_list_as_one_piece) {
  // Each row must add up to the 4096 bytes expected below, as in 1920 + 16 + 2160, and each size
  // is a multiple of 16, so no piece splits a line. The first row spells out its type because the
  // others, bare braces, give nothing to deduce it from.
  for (const std::vector<size_t>& sizes : {std::vector<size_t>{976, 3120},
                                           {1920, 2176},
                                           {1920, 16, 2160},
                                           {1936, 2160},
                                           {1904, 32, 2160}}) {
    Invocation quop;
    quop.arguments = {"-p"};
    std::string label;
    for (const size_t size : sizes) {
      quop.stdin_pieces.push_back(std::string(size, '\0'));
      label.append(" ").append(std::to_string(size));
    }
    const Result result = run_quop(quop);
    // Comparing inside EXPECT_TRUE keeps a failure to the piece sizes and the actual listing,
    // without the expected one.
    EXPECT_TRUE(mask_date_stamps(result.out) == paginated_zeros("(stdin)", 0, 4096))
        << "pieces of" << label << ":\n"
        << mask_date_stamps(result.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
  }
}

// A pipe's skip to the start stops at the start, wherever the writer's
// pieces end: just before it, on it, just after it.
TEST(stdin_test, a_skip_through_pieces_stops_at_the_start) {
  const std::string bytes = counting_bytes(1000);
  const std::string expected = header("(stdin)", 100, 20, 119) +
                               dump_line(96, bytes.substr(100, 12), 4) +
                               dump_line(112, bytes.substr(112, 8)) + trailer;
  for (const std::vector<size_t>& sizes :
       {std::vector<size_t>{99, 901}, {100, 900}, {101, 899}, {1, 98, 1, 900}}) {
    Invocation quop;
    quop.arguments = {",100,20"};
    std::string label;
    size_t at = 0;
    for (const size_t size : sizes) {
      quop.stdin_pieces.push_back(bytes.substr(at, size));
      at += size;
      label.append(" ").append(std::to_string(size));
    }
    const Result result = run_quop(quop);
    EXPECT_EQ(mask_date_stamps(result.out), expected) << "pieces of" << label;
    EXPECT_EQ(result.err, "") << "pieces of" << label;
    EXPECT_EQ(result.exit_status, 0) << "pieces of" << label;
  }
}

// A terminal's end of file comes once: a skip that it ended early ends the
// listing too, without a second Ctrl-D.
TEST(stdin_test, one_end_of_file_from_a_terminal_ends_a_skip) {
  Invocation invocation;
  invocation.input = Input::terminal;
  invocation.arguments = {",100"};
  RunningQuop quop = start_quop(invocation);
  const std::string typed = "abc\n\x04";
  ASSERT_EQ(write(quop.input, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  const std::string expected = header("(stdin)", 100, 0, 0) + blank_line("000096") + trailer;
  const bool ended = read_output_until(quop, blank_line("000096") + trailer, 30);
  EXPECT_TRUE(ended) << "the listing did not end after one end of file; got: " << quop.out;
  if (!ended) {
    stop_quop(quop);
    return;
  }
  const Result result = finish_quop(quop, "");
  EXPECT_EQ(mask_date_stamps(result.out), expected);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

struct UnreadableCase {
  std::string name;
  Input input;
  std::vector<std::string> arguments;
  std::string out;
  std::string err;
};

class unreadable_stdin_test : public testing::TestWithParam<UnreadableCase> {};

// The read's own error is reported, with the byte reached: a skip that
// cannot read names the byte it stopped at, not the start.
TEST_P(unreadable_stdin_test, reports_the_read_error) {
  Invocation quop;
  quop.arguments = GetParam().arguments;
  quop.input = GetParam().input;
  const Result result = run_quop(quop);
  EXPECT_EQ(mask_date_stamps(result.out), GetParam().out);
  EXPECT_EQ(result.err, GetParam().err);
  // The exit status is the error's errno value: 9 is EBADF on Linux.
  EXPECT_EQ(result.exit_status, 9);
}

INSTANTIATE_TEST_SUITE_P(
    inputs, unreadable_stdin_test,
    testing::Values(
        UnreadableCase{.name = "write_only",
                       .input = Input::write_only,
                       .arguments = {},
                       .out = header("(stdin)", 0, 0, 0) + blank_line("000000") + "\n\n",
                       .err = "error reading byte 0 of (stdin)\a: Bad file descriptor\n"},
        UnreadableCase{.name = "skip_on_the_writing_end_of_a_pipe",
                       .input = Input::write_end,
                       .arguments = {",5"},
                       .out = "\n\n",
                       .err = "error reading byte 0 of (stdin)\a: Bad file descriptor\n"}),
    case_name);

// The table above only requires pipe and file to agree; this pins the message itself and the
// status 22, EINVAL on Linux.
TEST(stdin_test, negative_start_reports_invalid_argument_for_a_pipe) {
  Invocation quop;
  quop.arguments = {",-5"};
  quop.stdin_bytes = "abc";
  const Result result = run_quop(quop);
  EXPECT_EQ(result.out, "\n\n");
  EXPECT_EQ(result.err, "error reading byte -5 of (stdin)\a: Invalid argument\n");
  EXPECT_EQ(result.exit_status, 22);
}

TEST(stdin_test, closed_at_start_fails_the_switch_to_binary_mode) {
  struct Row {
    std::vector<std::string> arguments;
    std::string out;
  };
  // The file opened first gets descriptor 0; standard input must still count as closed.
  for (const Row& row : {Row{{}, "\n\n"}, Row{{"sixteen.bin", ""}, sixteen + "\n\n"},
                         Row{{"", "sixteen.bin"}, "\n\n" + sixteen}}) {
    Invocation quop;
    quop.arguments = row.arguments;
    quop.input = Input::closed;
    const Result result = run_quop(quop);
    EXPECT_EQ(mask_date_stamps(result.out), row.out);
    EXPECT_EQ(result.err, "error setting file mode on stdin: Bad file descriptor\n");
    EXPECT_EQ(result.exit_status, 9);
  }
}

// Descriptor 0 is open at the start here, yet the second use must fail just as if it had been
// closed, even though the input is a seekable file. The first listing stays intact and the failure
// adds two newlines.
TEST(stdin_test, listed_twice_from_a_file) {
  Invocation quop;
  quop.arguments = {",0,1", ""};
  quop.stdin_bytes = "A";
  quop.input = Input::file;
  const Result result = run_quop(quop);
  EXPECT_EQ(mask_date_stamps(result.out),
            header("(stdin)", 0, 1, 0) +
                "000000 | 41                                               |A               |\n" +
                trailer + "\n\n");
  EXPECT_EQ(result.err, "error setting file mode on stdin: Bad file descriptor\n");
  EXPECT_EQ(result.exit_status, 9);
}

}  // namespace
}  // namespace quop_test

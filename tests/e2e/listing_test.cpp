// Rows of arguments, standard input, expected stdout, stderr and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "case_table.h"
#include "expectations.h"

namespace quop_test {
namespace {

// Seventeen bytes, 00 to 10, are one full line and one byte more, so a row that reads them shows
// both a complete line and a padded one.
const std::string stdin_17 = counting_bytes(17);
// Positions are decimal while bytes are hexadecimal: byte 16 has the value 0x10. It is a control
// character, so the text column shows a dot, and the blanks after it keep both columns at full
// width.
const std::string line_16_one_byte =
    "000016 | 10                                               |.               |\n";

// The whole of counting_256.bin from byte 5: the first line starts at column 5.
const std::string from_5 =
    "000000 |                05 06 07  08 09 0a 0b 0c 0d 0e 0f |     ...........|\n" + line_16 +
    "000032 | 20 21 22 23 24 25 26 27  28 29 2a 2b 2c 2d 2e 2f | !\"#$%&'()*+,-./|\n"
    "000048 | 30 31 32 33 34 35 36 37  38 39 3a 3b 3c 3d 3e 3f |0123456789:;<=>?|\n"
    "000064 | 40 41 42 43 44 45 46 47  48 49 4a 4b 4c 4d 4e 4f |@ABCDEFGHIJKLMNO|\n"
    "000080 | 50 51 52 53 54 55 56 57  58 59 5a 5b 5c 5d 5e 5f |PQRSTUVWXYZ[\\]^_|\n"
    "000096 | 60 61 62 63 64 65 66 67  68 69 6a 6b 6c 6d 6e 6f |`abcdefghijklmno|\n"
    "000112 | 70 71 72 73 74 75 76 77  78 79 7a 7b 7c 7d 7e 7f |pqrstuvwxyz{|}~.|\n"
    "000128 | 80 81 82 83 84 85 86 87  88 89 8a 8b 8c 8d 8e 8f |................|\n"
    "000144 | 90 91 92 93 94 95 96 97  98 99 9a 9b 9c 9d 9e 9f |................|\n"
    "000160 | a0 a1 a2 a3 a4 a5 a6 a7  a8 a9 aa ab ac ad ae af | !\"#$%&'()*+,-./|\n"
    "000176 | b0 b1 b2 b3 b4 b5 b6 b7  b8 b9 ba bb bc bd be bf |0123456789:;<=>?|\n"
    "000192 | c0 c1 c2 c3 c4 c5 c6 c7  c8 c9 ca cb cc cd ce cf |@ABCDEFGHIJKLMNO|\n"
    "000208 | d0 d1 d2 d3 d4 d5 d6 d7  d8 d9 da db dc dd de df |PQRSTUVWXYZ[\\]^_|\n"
    "000224 | e0 e1 e2 e3 e4 e5 e6 e7  e8 e9 ea eb ec ed ee ef |`abcdefghijklmno|\n"
    "000240 | f0 f1 f2 f3 f4 f5 f6 f7  f8 f9 fa fb fc fd fe ff |pqrstuvwxyz{|}~.|\n" +
    blank_line("000256");

// Bytes 5 to 40 of counting_256.bin.
const std::string bytes_5_to_40 =
    "000000 |                05 06 07  08 09 0a 0b 0c 0d 0e 0f |     ...........|\n" + line_16 +
    "000032 | 20 21 22 23 24 25 26 27  28                      | !\"#$%&'(       |\n";

// A listing under -p ends without the trailer that an unpaginated one gets. The blank line at
// 000016 is there because the sixteen bytes end exactly on a line boundary, so the end of the file
// is met at the start of the next line.
const std::string sixteen_paginated =
    header("sixteen.bin", 0, 0, 0) + line_0 + blank_line("000016");

// The system's text for ENOENT, with the colon before it and the line end after it, so that a row
// only has to put the file name in front. The rows whose last failure is this one expect exit
// status 2, the value of ENOENT.
const std::string not_found = ": No such file or directory\n";

// Adds nothing to GoogleTest's parameter class. It ties the three tables below to one test body,
// so a new case is a new row and needs no new code.
class listing_test : public testing::TestWithParam<Case> {};

// Runs once for each row of each table. GoogleTest builds the test's name from the table's prefix
// and what case_name returns, so row names must be unique within a table and hold only letters,
// digits and underscores.
TEST_P(listing_test, writes_exactly) {
  check_case(GetParam());
}

// Arguments take effect from left to right. A switch that is not understood writes the usage and
// the run goes on, so -h, a file and -? give usage, listing, usage. Standard input is listed when
// the arguments are empty or hold just a -p switch, but not once a usage or a file has been
// written; those rows pass "unread" to show it. The character after -p decides: nothing or + turns
// pagination on, while - or another letter turns it off, so -p followed by -pfoo lists with the
// trailer. An empty name before the comma also means standard input.
INSTANTIATE_TEST_SUITE_P(
    switches, listing_test,
    testing::Values(
        Case{.name = "h_shows_usage_only",
             .arguments = {"-h"},
             .stdin_bytes = "unread",
             .out = usage("quop")},
        // More than a pipe holds: quop ends with the pipe to it full.
        Case{.name = "usage_leaves_a_large_input_unread",
             .arguments = {"-h"},
             .stdin_bytes = std::string(1 << 20, 'u'),
             .out = usage("quop")},
        Case{.name = "question_mark",
             .arguments = {"-?"},
             .stdin_bytes = "unread",
             .out = usage("quop")},
        Case{.name = "lone_dash_is_a_switch",
             .arguments = {"-"},
             .stdin_bytes = "unread",
             .out = usage("quop")},
        Case{.name = "double_dash",
             .arguments = {"--"},
             .stdin_bytes = "unread",
             .out = usage("quop")},
        Case{.name = "capital_p_is_not_pagination",
             .arguments = {"-P", "sixteen.bin"},
             .out = usage("quop") + sixteen},
        Case{.name = "unknown_switch",
             .arguments = {"-x"},
             .stdin_bytes = "unread",
             .out = usage("quop")},
        Case{.name = "usage_does_not_end_the_run",
             .arguments = {"-h", "sixteen.bin", "-?"},
             .out = usage("quop") + sixteen + usage("quop")},
        Case{.name = "no_arguments_lists_stdin",
             .arguments = {},
             .stdin_bytes = stdin_17,
             .out = header("(stdin)", 0, 0, 0) + line_0 + line_16_one_byte + trailer},
        Case{.name = "lone_p_lists_stdin_paginated",
             .arguments = {"-p"},
             .stdin_bytes = stdin_17,
             .out = header("(stdin)", 0, 0, 0) + line_0 + line_16_one_byte},
        Case{.name = "p_minus_lists_stdin_unpaginated",
             .arguments = {"-p-"},
             .stdin_bytes = stdin_17,
             .out = header("(stdin)", 0, 0, 0) + line_0 + line_16_one_byte + trailer},
        Case{.name = "p_plus_with_more",
             .arguments = {"-p+x", "sixteen.bin"},
             .out = sixteen_paginated},
        Case{.name = "p_foo_is_off", .arguments = {"-p", "-pfoo", "sixteen.bin"}, .out = sixteen},
        Case{.name = "p_after_the_file_changes_nothing",
             .arguments = {"sixteen.bin", "-p"},
             .stdin_bytes = "unread",
             .out = sixteen},
        Case{.name = "empty_argument_lists_stdin",
             .arguments = {""},
             .stdin_bytes = stdin_17,
             .out = header("(stdin)", 0, 0, 0) + line_0 + line_16_one_byte + trailer},
        Case{.name = "comma_range_on_stdin",
             .arguments = {",0,16"},
             .stdin_bytes = stdin_17,
             .out = header("(stdin)", 0, 16, 15) + line_0 + trailer}),
    case_name);

// The fields are name, start, count and end; a count or end that is zero or left out follows from
// the other: 5,3 gives end 7, and 5,,40 gives count 36. If both are given and disagree, the end
// decides. Lines start at multiples of 16, so start 61 is listed from 48. With an end before the
// start, a negative count, given as -3 or derived as 230 - 240 + 1 = -9, lists to the end of the
// file. A positive count gives a blank line if the end lies in the start's line, and otherwise
// just the trailer.
INSTANTIATE_TEST_SUITE_P(
    ranges, listing_test,
    testing::Values(
        Case{.name = "sixteen_bytes_end_with_a_blank_line",
             .arguments = {"sixteen.bin"},
             .out = sixteen},
        Case{.name = "seventeen_bytes",
             .arguments = {"seventeen.bin"},
             .out = header("seventeen.bin", 0, 0, 0) + line_0 + line_16_one_byte + trailer},
        Case{.name = "empty_file",
             .arguments = {"empty.bin"},
             .out = header("empty.bin", 0, 0, 0) + blank_line("000000") + trailer},
        Case{.name = "end_at_the_last_byte",
             .arguments = {"thirty_two.bin,0,0,31"},
             .out = header("thirty_two.bin", 0, 32, 31) + line_0 + line_16 + trailer},
        Case{.name = "end_beyond_the_last_byte",
             .arguments = {"thirty_two.bin,0,0,40"},
             .out = header("thirty_two.bin", 0, 41, 40) + line_0 + line_16 + blank_line("000032") +
                    trailer},
        Case{.name = "start_5_count_3",
             .arguments = {"counting_256.bin,5,3"},
             .out =
                 header("counting_256.bin", 5, 3, 7) +
                 "000000 |                05 06 07                          |     ...        |\n" +
                 trailer},
        Case{.name = "start_5_end_40",
             .arguments = {"counting_256.bin,5,,40"},
             .out = header("counting_256.bin", 5, 36, 40) + bytes_5_to_40 + trailer},
        Case{.name = "count_1_lists_byte_0",
             .arguments = {"counting_256.bin,0,1"},
             .out =
                 header("counting_256.bin", 0, 1, 0) +
                 "000000 | 00                                               |.               |\n" +
                 trailer},
        Case{.name = "start_61_end_62",
             .arguments = {"counting_256.bin,61,0,62"},
             .out =
                 header("counting_256.bin", 61, 2, 62) +
                 "000048 |                                         3d 3e    |             => |\n" +
                 trailer},
        Case{.name = "end_before_start_within_the_line",
             .arguments = {"counting_256.bin,100,5,97"},
             .out = header("counting_256.bin", 100, 5, 97) + blank_line("000096") + trailer},
        Case{.name = "end_before_the_line_writes_no_header",
             .arguments = {"counting_256.bin,60,1,40"},
             .out = trailer},
        Case{.name = "negative_end", .arguments = {"counting_256.bin,0,5,-1"}, .out = trailer},
        Case{.name = "end_before_start_without_count",
             .arguments = {"counting_256.bin,240,0,230"},
             .out =
                 header("counting_256.bin", 240, -9, 230) +
                 "000240 | f0 f1 f2 f3 f4 f5 f6 f7  f8 f9 fa fb fc fd fe ff |pqrstuvwxyz{|}~.|\n" +
                 blank_line("000256") + trailer},
        Case{.name = "negative_count_lists_to_the_end",
             .arguments = {"counting_256.bin,5,-3"},
             .out = header("counting_256.bin", 5, -3, 1) + from_5 + trailer},
        Case{.name = "count_and_end_disagree",
             .arguments = {"counting_256.bin,5,3,40"},
             .out = header("counting_256.bin", 5, 3, 40) + bytes_5_to_40 + trailer},
        Case{.name = "start_past_the_end",
             .arguments = {"counting_256.bin,1000"},
             .out = header("counting_256.bin", 1000, 0, 0) + blank_line("000992") + trailer},
        Case{.name = "negative_start",
             .arguments = {"counting_256.bin,-5"},
             .out = "\n\n",
             .err = "error reading byte -5 of counting_256.bin\a: Invalid argument\n",
             .exit_status = 22},
        Case{.name = "a_fifth_field_is_ignored",
             .arguments = {"counting_256.bin,1,2,3,4"},
             .out =
                 header("counting_256.bin", 1, 2, 3) +
                 "000000 |    01 02 03                                      | ...            |\n" +
                 trailer},
        Case{.name = "several_files_in_order",
             .arguments = {"sixteen.bin", "seventeen.bin,16"},
             .out = sixteen + header("seventeen.bin", 16, 0, 0) + line_16_one_byte + trailer}),
    case_name);

// The exit status is the errno of the last failure, 2, 21 or 9 here, and a good listing after it
// does not reset it. Each failure puts two line ends on stdout and its message on stderr, and the
// run goes on. Standard input can be listed once: the second attempt finds a bad descriptor. A
// name is cut at 80 characters, so 79 letters and ".bin" leave just the dot. Bytes from a0 up
// appear in the text column as the character 0x80 below them: c3 a9 becomes 43 29, which is "C)".
INSTANTIATE_TEST_SUITE_P(
    failures, listing_test,
    testing::Values(
        Case{.name = "missing_then_good",
             .arguments = {"missing.bin", "sixteen.bin"},
             .out = "\n\n" + sixteen,
             .err = "error opening file missing.bin" + not_found,
             .exit_status = 2},
        Case{.name = "directory",
             .arguments = {"folder"},
             .out = "\n\n",
             .err = "error opening file folder: Is a directory\n",
             .exit_status = 21},
        Case{.name = "last_failure_wins",
             .arguments = {"folder", "missing.bin", "sixteen.bin"},
             .out = "\n\n\n\n" + sixteen,
             .err = "error opening file folder: Is a directory\nerror opening file missing.bin" +
                    not_found,
             .exit_status = 2},
        Case{.name = "last_failure_wins_reversed",
             .arguments = {"missing.bin", "folder"},
             .out = "\n\n\n\n",
             .err = "error opening file missing.bin" + not_found +
                    "error opening file folder: Is a directory\n",
             .exit_status = 21},
        Case{.name = "stdin_listed_twice",
             .arguments = {"", ",0,1"},
             .stdin_bytes = stdin_17,
             .out = header("(stdin)", 0, 0, 0) + line_0 + line_16_one_byte + trailer + "\n\n",
             .err = "error setting file mode on stdin: Bad file descriptor\n",
             .exit_status = 9},
        Case{.name = "blank_before_the_name_is_part_of_it",
             .arguments = {" sixteen.bin"},
             .out = "\n\n",
             .err = "error opening file  sixteen.bin" + not_found,
             .exit_status = 2},
        Case{.name = "name_cut_at_80_characters",
             .arguments = {std::string(79, 'm') + ".bin"},
             .out = "\n\n",
             .err = "error opening file " + std::string(79, 'm') + "." + not_found,
             .exit_status = 2},
        Case{.name = "names_are_data",
             .arguments = {"%n%s.bin", "%s%n%x"},
             .out =
                 header("%n%s.bin", 0, 0, 0) +
                 "000000 | 25 6e 25 73                                      |%n%s            |\n" +
                 trailer + "\n\n",
             .err = "error opening file %s%n%x" + not_found,
             .exit_status = 2},
        Case{.name = "blanks_and_non_ascii_in_names",
             .arguments = {"name with blanks.bin", "caf\xc3\xa9.bin"},
             .out =
                 header("name with blanks.bin", 0, 0, 0) +
                 "000000 | 62 6c 61 6e 6b                                   |blank           |\n" +
                 trailer + header("caf\xc3\xa9.bin", 0, 0, 0) +
                 "000000 | 63 61 66 c3 a9                                   |cafC)           |\n" +
                 trailer}),
    case_name);

#ifdef F_SETPIPE_SZ

// Standard output is written in blocks that it takes whole, each as large
// as it takes: the 128 KiB buffer into a pipe that quop enlarged, and a
// pipe's own capacity where the system refuses to enlarge it, whatever
// standard input's pipe is. So a listing takes as many writes as its
// blocks, give or take the room a kernel call keeps (8 KiB at most).
TEST(output_block_test, a_pipe_is_written_in_blocks_of_what_it_takes) {
  if (!target().runner.empty()) GTEST_SKIP() << "an emulator makes write calls of its own";
  // The first pass lets quop enlarge its pipe; the second refuses that through the preloaded
  // library. A skip in the second pass returns from the whole test, but a failure recorded in the
  // first still counts.
  for (const bool refused : {false, true}) {
    Invocation quop;
    quop.arguments = {"zeros_1312733.bin"};
    // The count has to be asked for before the run: finish_quop takes it from the system's
    // accounting after quop has ended but before it is waited for, when the process entry is gone.
    quop.count_writes = true;
    // The library answers the resize request with EPERM, so the pipe keeps the capacity it was
    // created with.
    if (refused) quop.environment = preloaded_faults({"QUOP_FAULT_REFUSE_PIPE_SIZE=1"});
    const Result result = run_quop(quop);
    // This can be known only after the run, because the library leaves its mark while it loads
    // into quop. Without the check, a quop that ignored the library would be measured as if it had
    // been refused.
    if (refused && !preloaded_faults_loaded()) {
      GTEST_SKIP() << "the quop under test takes no preloaded library";
    }
    // The count is -1 where the process's accounting file cannot be read or has no such entry.
    if (result.write_calls < 0) GTEST_SKIP() << "this system counts no write calls";
    // A run that failed may have stopped early, and its number of writes would then say nothing
    // about the blocks.
    ASSERT_EQ(result.exit_status, 0);
    // The smaller of the pipe's capacity and the 128 KiB buffer. The capacity is read from the
    // test's end of the pipe when quop's output ends, so it includes any enlarging by quop. A pipe
    // of 65,536 bytes gives that as the block; one of 1 MiB gives 131,072.
    const long block = result.output_pipe_size < (1 << 17) ? result.output_pipe_size : 1 << 17;
    const long size = static_cast<long>(result.out.size());
    const std::string where = std::to_string(size) + " bytes into a pipe of " +
                              std::to_string(result.output_pipe_size) + " bytes took " +
                              std::to_string(result.write_calls) + " writes";
    // Rounded up, since a last part of a block needs a write too. For 1,000,000 bytes in blocks of
    // 131,072 that is 8 writes at least; fewer would mean that a write was larger than a block.
    EXPECT_GE(result.write_calls, (size + block - 1) / block) << where;
    // Each write but the last may fall short of a block by up to 8,192 bytes, and the 1 allows for
    // that last one. For 1,000,000 bytes in blocks of 131,072 the divisor is 122,880, which allows
    // 9 writes; output in small pieces would go far beyond that.
    EXPECT_LE(result.write_calls, size / (block - 8192) + 1) << where;
  }
}

#endif

}  // namespace
}  // namespace quop_test

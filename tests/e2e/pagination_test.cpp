/*
 * Checks what -p does to a listing: where a new header comes, which headers follow a form feed,
 * and how the setting carries over from one file to the next. Each row of the table is one run of
 * quop, compared by a single parameterized test. Short listings are put together from headers and
 * dump lines, and long ones come from the expected-output folder, whole or cut to a range of
 * lines.
 */
#include <gtest/gtest.h>

#include "case_table.h"
#include "expectations.h"

namespace quop_test {
namespace {

// Dump lines alone, without header or trailer, because both of these depend on the pagination in
// force and are added by each row.
const std::string sixteen_lines = line_0 + blank_line("000016");
const std::string seventeen_lines =
    line_0 + "000016 | 10                                               |.               |\n";

// Lines `first` to `first + count - 1` of an expected listing, each with its line end.
std::string lines_of(const std::string& listing, int first, int count) {
  // The listing must hold at least `first + count` line ends. Past the last one, find returns
  // npos, and adding 1 wraps that to 0, back to the start of the listing.
  size_t from = 0;
  for (int line = 0; line < first; ++line) from = listing.find('\n', from) + 1;
  // Counting goes on from the first wanted line, so a count of 0 gives an empty string.
  size_t to = from;
  for (int line = 0; line < count; ++line) to = listing.find('\n', to) + 1;
  return listing.substr(from, to - from);
}

// The dump lines of two_thousand.bin from position 0 on, without -p.
std::string two_thousand_lines(int count) {
  // The first three lines of the expected file are its header and are passed over. A count of 61
  // then covers bytes 0 to 975, since 61 * 16 = 976.
  return lines_of(expected_output("two_thousand.txt"), 3, count);
}

class pagination_test : public testing::TestWithParam<Case> {};

TEST_P(pagination_test, writes_exactly) {
  check_case(GetParam());
}

// A header with `true` as its last argument follows a form feed. The first header of a run has
// none, and a listing without lines, a failed open or a usage does not count as the first. After
// an unpaginated file, -p still puts a form feed before the next header; after -p-, the next
// header has none and the trailer comes back.
INSTANTIATE_TEST_SUITE_P(
    pages, pagination_test,
    testing::Values(
        Case{.name = "one_header_without_p",
             .arguments = {"two_thousand.bin"},
             .out = expected_output("two_thousand.txt")},
        Case{.name = "pages_of_61_lines",
             .arguments = {"-p", "two_thousand.bin"},
             .out = expected_output("two_thousand_paginated.txt")},
        Case{.name = "pages_of_61_lines_from_an_inner_start",
             .arguments = {"-p", "two_thousand.bin,5"},
             .out = expected_output("two_thousand_paginated_from_5.txt")},
        Case{.name = "second_file_after_a_form_feed",
             .arguments = {"-p", "sixteen.bin", "seventeen.bin"},
             .out = header("sixteen.bin", 0, 0, 0) + sixteen_lines +
                    header("seventeen.bin", 0, 0, 0, 1, true) + seventeen_lines},
        Case{.name = "p_between_files",
             .arguments = {"sixteen.bin", "-p", "seventeen.bin"},
             .out = header("sixteen.bin", 0, 0, 0) + sixteen_lines + trailer +
                    header("seventeen.bin", 0, 0, 0, 1, true) + seventeen_lines},
        Case{.name = "p_minus_between_files",
             .arguments = {"-p", "sixteen.bin", "-p-", "seventeen.bin"},
             .out = header("sixteen.bin", 0, 0, 0) + sixteen_lines +
                    header("seventeen.bin", 0, 0, 0) + seventeen_lines + trailer},
        Case{.name = "a_listing_without_lines_in_between",
             .arguments = {"-p", "sixteen.bin", "counting_256.bin,60,1,40", "seventeen.bin"},
             .out = header("sixteen.bin", 0, 0, 0) + sixteen_lines +
                    header("seventeen.bin", 0, 0, 0, 1, true) + seventeen_lines},
        Case{.name = "a_first_listing_without_lines_leaves_the_first_header_pending",
             .arguments = {"-p", "counting_256.bin,60,1,40", "missing.bin", "sixteen.bin"},
             .out = "\n\n" + header("sixteen.bin", 0, 0, 0) + sixteen_lines,
             .err = "error opening file missing.bin: No such file or directory\n",
             .exit_status = 2},
        Case{.name = "usage_writes_no_header",
             .arguments = {"-p", "-h", "sixteen.bin", "-h"},
             .out = usage("quop") + header("sixteen.bin", 0, 0, 0) + sixteen_lines + usage("quop")},
        Case{.name = "stdin_paginated_after_a_file",
             .arguments = {"-p", "sixteen.bin", ",16"},
             .stdin_bytes = counting_bytes(17),
             .out =
                 header("sixteen.bin", 0, 0, 0) + sixteen_lines +
                 header("(stdin)", 16, 0, 0, 1, true) +
                 "000016 | 10                                               |.               |\n"},
        // The page's last line is the listing's: no header follows it.
        Case{.name = "an_end_on_the_last_line_of_a_page",
             .arguments = {"-p", "two_thousand.bin,0,,975"},
             .out = header("two_thousand.bin", 0, 976, 975) + two_thousand_lines(61)},
        Case{.name = "pages_whole_to_the_end_of_a_long_file",
             .arguments = {"-p", "zeros_1312733.bin,1000"},
             .out = paginated_zeros("zeros_1312733.bin", 1000, 1312733)}),
    case_name);

}  // namespace
}  // namespace quop_test

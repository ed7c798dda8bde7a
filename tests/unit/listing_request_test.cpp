/*
 * Checks how one argument of comma-separated fields, a name followed by start, count and end,
 * becomes a ListingRequest. Each row of a table goes through one parameterised test, which parses
 * the row's argument and compares the name and the three numbers with the row's. The rows cover
 * which fields may be left out, how one bound is worked out from the other, how loosely numbers
 * are read and where they wrap at 32 bits. Separate tests take what such a row does not show: the
 * cut of a long argument, the stop at the terminator, and two parses in a row.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/request_parser.h"
#include "named_rows.h"

namespace quop {
namespace {

using quop_test::PrintTo;  // rows print by their names

// One row: the argument to parse and the request expected from it. The rows use designated
// initialisers, which C++ accepts only in the order of declaration, so moving a member here means
// reordering the rows too. The two pointers are given string literals, which outlive every copy
// that gtest makes of a row.
struct ParseCase {
  // Tells the rows apart in test names, so it must be unique in the table and hold only letters,
  // digits and underscores, as gtest asks of parameter names.
  std::string name;
  const char* argument;
  const char* file_name;
  // Exactly 32 bits wide, since several rows expect a wrapped value. The literal -2147483648 is a
  // negated constant of a wider type; the braces take it without a narrowing error because its
  // value fits.
  int32_t start, count, end;
};

// Adds nothing to its base: it only gives the test below GetParam() with a row, and its name ties
// that test to the table.
class listing_request_test : public testing::TestWithParam<ParseCase> {};

TEST_P(listing_request_test, parses_and_fills_defaults) {
  const ParseCase& c = GetParam();
  // The reference serves either way: it keeps a returned value alive to the end of the test, or
  // names a request that the parser itself holds, which no later parse changes here.
  const ListingRequest& request = parse_listing_request(c.argument);
  // Compares characters, where EXPECT_EQ would compare addresses. The name is what stands before
  // the first comma, blanks included: " f" keeps its blank and "a b,3" gives "a b". With nothing
  // before the comma the name is an empty string. The checks go on after a failure, so a wrong row
  // shows each field that differs.
  EXPECT_STREQ(request.name, c.file_name);
  // Numbers are expected to be read loosely: white space and one sign may lead, and the first
  // character that is no digit ends the number. So "12k" gives 12, "0x10" gives 0 because the x
  // stops it, and "--4" gives 0. Values too large keep their low 32 bits: 99999999999 less 23
  // times 2^32 is 1215752191, and 4294967295 becomes -1.
  EXPECT_EQ(request.start, c.start);
  // A count that is zero or left out follows from a non-zero end as end - start + 1, both bounds
  // included: "f,5,0,7" gives 3. An end before the start is not refused: 50 - 60 + 1 gives -9. The
  // sum wraps too: from -1 to 2147483647 it is 2147483649, which becomes -2147483647.
  EXPECT_EQ(request.count, c.count);
  // An end left out follows from a non-zero count as start + count - 1: "f,5,3" gives 7, and
  // "f,5,-3" gives 1. With neither given it stays 0, so "f,5" does not end at 4. A non-zero end is
  // kept even where it disagrees with the count, as in "f,5,3,40".
  EXPECT_EQ(request.end, c.end);
}

// The rows run from plain fields through derived bounds and odd spellings to wrapping at 32 bits.
// The last argument is the function from which gtest gets each row's test name. A new row needs
// its expected count and end written out as they stand after the defaults are filled in, not as
// typed.
INSTANTIATE_TEST_SUITE_P(
    arguments, listing_request_test,
    testing::Values(ParseCase{.name = "name_alone",
                              .argument = "f",
                              .file_name = "f",
                              .start = 0,
                              .count = 0,
                              .end = 0},
                    ParseCase{.name = "start_alone",
                              .argument = "f,5",
                              .file_name = "f",
                              .start = 5,
                              .count = 0,
                              .end = 0},
                    ParseCase{.name = "count_gives_the_end",
                              .argument = "f,5,3",
                              .file_name = "f",
                              .start = 5,
                              .count = 3,
                              .end = 7},
                    ParseCase{.name = "end_gives_the_count",
                              .argument = "f,5,0,7",
                              .file_name = "f",
                              .start = 5,
                              .count = 3,
                              .end = 7},
                    ParseCase{.name = "end_wins_over_the_count",
                              .argument = "f,5,3,40",
                              .file_name = "f",
                              .start = 5,
                              .count = 3,
                              .end = 40},
                    ParseCase{.name = "end_alone_counts_from_0",
                              .argument = "f,,,20",
                              .file_name = "f",
                              .start = 0,
                              .count = 21,
                              .end = 20},
                    ParseCase{.name = "one_line_from_a_line_start",
                              .argument = "f,16,16",
                              .file_name = "f",
                              .start = 16,
                              .count = 16,
                              .end = 31},
                    ParseCase{.name = "count_1_ends_at_the_start",
                              .argument = "f,0,1",
                              .file_name = "f",
                              .start = 0,
                              .count = 1,
                              .end = 0},
                    ParseCase{.name = "end_before_the_start_gives_a_negative_count",
                              .argument = "f,60,0,50",
                              .file_name = "f",
                              .start = 60,
                              .count = -9,
                              .end = 50},
                    ParseCase{.name = "negative_end_alone_gives_a_negative_count",
                              .argument = "f,5,,-3",
                              .file_name = "f",
                              .start = 5,
                              .count = -7,
                              .end = -3},
                    ParseCase{.name = "negative_count_gives_an_end_before_the_start",
                              .argument = "f,5,-3",
                              .file_name = "f",
                              .start = 5,
                              .count = -3,
                              .end = 1},
                    ParseCase{.name = "negative_count_stays_beside_an_end",
                              .argument = "f,5,-1,40",
                              .file_name = "f",
                              .start = 5,
                              .count = -1,
                              .end = 40},
                    ParseCase{.name = "negative_end_stays",
                              .argument = "f,0,5,-1",
                              .file_name = "f",
                              .start = 0,
                              .count = 5,
                              .end = -1},
                    ParseCase{.name = "negative_start",
                              .argument = "f,-5",
                              .file_name = "f",
                              .start = -5,
                              .count = 0,
                              .end = 0},
                    ParseCase{.name = "hex_prefix_reads_as_0",
                              .argument = "f,0x10",
                              .file_name = "f",
                              .start = 0,
                              .count = 0,
                              .end = 0},
                    ParseCase{.name = "leading_blank_is_skipped",
                              .argument = "f, 12",
                              .file_name = "f",
                              .start = 12,
                              .count = 0,
                              .end = 0},
                    ParseCase{.name = "leading_white_space_and_plus_are_skipped",
                              .argument = "f,\t\n\v\f\r+7",
                              .file_name = "f",
                              .start = 7,
                              .count = 0,
                              .end = 0},
                    ParseCase{.name = "suffix_is_ignored",
                              .argument = "f,12k,3",
                              .file_name = "f",
                              .start = 12,
                              .count = 3,
                              .end = 14},
                    ParseCase{.name = "lone_signs_read_as_0",
                              .argument = "f,-,+,- 4",
                              .file_name = "f",
                              .start = 0,
                              .count = 0,
                              .end = 0},
                    ParseCase{.name = "two_signs_read_as_0",
                              .argument = "f,--4",
                              .file_name = "f",
                              .start = 0,
                              .count = 0,
                              .end = 0},
                    ParseCase{.name = "leading_blank_belongs_to_the_name",
                              .argument = " f",
                              .file_name = " f",
                              .start = 0,
                              .count = 0,
                              .end = 0},
                    ParseCase{.name = "fifth_field_is_ignored",
                              .argument = "f,1,2,3,4",
                              .file_name = "f",
                              .start = 1,
                              .count = 2,
                              .end = 3},
                    ParseCase{.name = "trailing_comma_is_ignored",
                              .argument = "f,1,2,3,",
                              .file_name = "f",
                              .start = 1,
                              .count = 2,
                              .end = 3},
                    ParseCase{.name = "stdin_with_a_count",
                              .argument = ",0,16",
                              .file_name = "",
                              .start = 0,
                              .count = 16,
                              .end = 15},
                    ParseCase{.name = "stdin_with_a_start",
                              .argument = ",100",
                              .file_name = "",
                              .start = 100,
                              .count = 0,
                              .end = 0},
                    ParseCase{.name = "empty_argument_is_stdin",
                              .argument = "",
                              .file_name = "",
                              .start = 0,
                              .count = 0,
                              .end = 0},
                    ParseCase{.name = "lone_comma_is_stdin",
                              .argument = ",",
                              .file_name = "",
                              .start = 0,
                              .count = 0,
                              .end = 0},
                    ParseCase{.name = "blank_inside_the_name",
                              .argument = "a b,3",
                              .file_name = "a b",
                              .start = 3,
                              .count = 0,
                              .end = 0},
                    // 32-bit wrapping: in the conversion and in the defaults.
                    ParseCase{.name = "end_of_2_31_wraps_negative",
                              .argument = "f,2147483647,2",
                              .file_name = "f",
                              .start = 2147483647,
                              .count = 2,
                              .end = -2147483648},
                    ParseCase{.name = "start_of_2_32_wraps_to_0",
                              .argument = "f,4294967296",
                              .file_name = "f",
                              .start = 0,
                              .count = 0,
                              .end = 0},
                    ParseCase{.name = "start_below_2_32_wraps_to_minus_1",
                              .argument = "f,4294967295",
                              .file_name = "f",
                              .start = -1,
                              .count = 0,
                              .end = 0},
                    ParseCase{.name = "start_of_2_31_wraps_negative",
                              .argument = "f,2147483648",
                              .file_name = "f",
                              .start = -2147483648,
                              .count = 0,
                              .end = 0},
                    ParseCase{.name = "count_of_2_32_wraps_to_0",
                              .argument = "f,-2147483648,0,2147483647",
                              .file_name = "f",
                              .start = -2147483648,
                              .count = 0,
                              .end = 2147483647},
                    ParseCase{.name = "long_start_wraps_modulo_2_32",
                              .argument = "f,99999999999",
                              .file_name = "f",
                              .start = 1215752191,
                              .count = 0,
                              .end = 0},
                    ParseCase{.name = "count_past_2_31_wraps_negative",
                              .argument = "f,-1,0,2147483647",
                              .file_name = "f",
                              .start = -1,
                              .count = -2147483647,
                              .end = 2147483647}),
    quop_test::case_name);

// The limit covers the whole argument, not just the name. Here 78 letters and the comma make 79
// characters, so of "1234" only the 1 is still inside.
TEST(listing_request_cut_test, only_the_first_80_characters_count) {
  const std::string name(78, 'n');
  // The range starts at character 79, so its last digits fall beyond the cut.
  const std::string argument = name + ",1234";
  const ListingRequest& request = parse_listing_request(argument.c_str());
  EXPECT_EQ(std::string(request.name), name);
  // A parse without the cut would give 1234, and one that cut a character earlier would give 0.
  EXPECT_EQ(request.start, 1);

  // From here on the request above is no longer read, so further parses cannot disturb its checks.
  const std::string long_name(200, 'x');
  // The conversion to std::string reads up to the terminator, so this also checks that one follows
  // directly after the 80th character.
  EXPECT_EQ(std::string(parse_listing_request(long_name.c_str()).name), std::string(80, 'x'));
  // The comma is character 201, far behind the cut, so it must not change how the name ends.
  EXPECT_EQ(std::string(parse_listing_request((long_name + ",5").c_str()).name),
            std::string(80, 'x'));
}

// The parser gets only a pointer, so the terminator is all that tells it where the argument ends.
TEST(listing_request_cut_test, reads_nothing_beyond_the_argument) {
  // A terminator inside a larger buffer: the parse must stop there.
  const char buffer[] = {'f', ',', '3', '\0', ',', '9', ',', '9'};
  const ListingRequest& request = parse_listing_request(buffer);
  EXPECT_STREQ(request.name, "f");
  EXPECT_EQ(request.start, 3);
  // A parse that ran on past the terminator would find the 9s and could put them here or in the
  // end.
  EXPECT_EQ(request.count, 0);
  EXPECT_EQ(request.end, 0);
}

// The first parse sets each field to something the second must not show. Its name is also longer
// than "g", so a name copied without its terminator would come out as "girst".
TEST(listing_request_cut_test, each_parse_starts_from_a_clear_request) {
  parse_listing_request("first,1,2,3");
  const ListingRequest& request = parse_listing_request("g");
  EXPECT_STREQ(request.name, "g");
  EXPECT_EQ(request.start, 0);
  // Left over from the first parse this would be 2, and the end 3; zeros also show that no default
  // was worked out from old values.
  EXPECT_EQ(request.count, 0);
  EXPECT_EQ(request.end, 0);
}

}  // namespace
}  // namespace quop

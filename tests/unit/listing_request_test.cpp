#include <gtest/gtest.h>

#include <string>

#include "cli/request_parser.h"
#include "named_rows.h"

namespace quop {
namespace {

struct ParseCase : quop_test::NamedRow {
  const char* argument;
  const char* file_name;
  int32_t start, count, end;
};

class listing_request_test : public testing::TestWithParam<ParseCase> {};

TEST_P(listing_request_test, parses_and_fills_defaults) {
  const ParseCase& c = GetParam();
  const ListingRequest& request = parse_listing_request(c.argument);
  EXPECT_STREQ(request.name, c.file_name);
  EXPECT_EQ(request.start, c.start);
  EXPECT_EQ(request.count, c.count);
  EXPECT_EQ(request.end, c.end);
}

INSTANTIATE_TEST_SUITE_P(
    arguments, listing_request_test,
    testing::Values(
        ParseCase{"name_alone", "f", "f", 0, 0, 0}, ParseCase{"start_alone", "f,5", "f", 5, 0, 0},
        ParseCase{"count_gives_the_end", "f,5,3", "f", 5, 3, 7},
        ParseCase{"end_gives_the_count", "f,5,0,7", "f", 5, 3, 7},
        ParseCase{"end_wins_over_the_count", "f,5,3,40", "f", 5, 3, 40},
        ParseCase{"end_alone_counts_from_0", "f,,,20", "f", 0, 21, 20},
        ParseCase{"one_line_from_a_line_start", "f,16,16", "f", 16, 16, 31},
        ParseCase{"count_1_ends_at_the_start", "f,0,1", "f", 0, 1, 0},
        ParseCase{"end_before_the_start_gives_a_negative_count", "f,60,0,50", "f", 60, -9, 50},
        ParseCase{"negative_end_alone_gives_a_negative_count", "f,5,,-3", "f", 5, -7, -3},
        ParseCase{"negative_count_gives_an_end_before_the_start", "f,5,-3", "f", 5, -3, 1},
        ParseCase{"negative_count_stays_beside_an_end", "f,5,-1,40", "f", 5, -1, 40},
        ParseCase{"negative_end_stays", "f,0,5,-1", "f", 0, 5, -1},
        ParseCase{"negative_start", "f,-5", "f", -5, 0, 0},
        ParseCase{"hex_prefix_reads_as_0", "f,0x10", "f", 0, 0, 0},
        ParseCase{"leading_blank_is_skipped", "f, 12", "f", 12, 0, 0},
        ParseCase{"leading_white_space_and_plus_are_skipped", "f,\t\n\v\f\r+7", "f", 7, 0, 0},
        ParseCase{"suffix_is_ignored", "f,12k,3", "f", 12, 3, 14},
        ParseCase{"lone_signs_read_as_0", "f,-,+,- 4", "f", 0, 0, 0},
        ParseCase{"two_signs_read_as_0", "f,--4", "f", 0, 0, 0},
        ParseCase{"leading_blank_belongs_to_the_name", " f", " f", 0, 0, 0},
        ParseCase{"fifth_field_is_ignored", "f,1,2,3,4", "f", 1, 2, 3},
        ParseCase{"trailing_comma_is_ignored", "f,1,2,3,", "f", 1, 2, 3},
        ParseCase{"stdin_with_a_count", ",0,16", "", 0, 16, 15},
        ParseCase{"stdin_with_a_start", ",100", "", 100, 0, 0},
        ParseCase{"empty_argument_is_stdin", "", "", 0, 0, 0},
        ParseCase{"lone_comma_is_stdin", ",", "", 0, 0, 0},
        ParseCase{"blank_inside_the_name", "a b,3", "a b", 3, 0, 0},
        // 32-bit wrapping: in the conversion and in the defaults.
        ParseCase{"end_of_2_31_wraps_negative", "f,2147483647,2", "f", 2147483647, 2, -2147483648},
        ParseCase{"start_of_2_32_wraps_to_0", "f,4294967296", "f", 0, 0, 0},
        ParseCase{"start_below_2_32_wraps_to_minus_1", "f,4294967295", "f", -1, 0, 0},
        ParseCase{"start_of_2_31_wraps_negative", "f,2147483648", "f", -2147483648, 0, 0},
        ParseCase{"count_of_2_32_wraps_to_0", "f,-2147483648,0,2147483647", "f", -2147483648, 0,
                  2147483647},
        ParseCase{"long_start_wraps_modulo_2_32", "f,99999999999", "f", 1215752191, 0, 0},
        ParseCase{"count_past_2_31_wraps_negative", "f,-1,0,2147483647", "f", -1, -2147483647,
                  2147483647}),
    quop_test::case_name);

TEST(listing_request_cut_test, only_the_first_80_characters_count) {
  const std::string name(78, 'n');
  // The range starts at character 79, so its last digits fall beyond the cut.
  const std::string argument = name + ",1234";
  const ListingRequest& request = parse_listing_request(argument.c_str());
  EXPECT_EQ(std::string(request.name), name);
  EXPECT_EQ(request.start, 1);

  const std::string long_name(200, 'x');
  EXPECT_EQ(std::string(parse_listing_request(long_name.c_str()).name), std::string(80, 'x'));
  EXPECT_EQ(std::string(parse_listing_request((long_name + ",5").c_str()).name),
            std::string(80, 'x'));
}

TEST(listing_request_cut_test, reads_nothing_beyond_the_argument) {
  // A terminator inside a larger buffer: the parse must stop there.
  const char buffer[] = {'f', ',', '3', '\0', ',', '9', ',', '9'};
  const ListingRequest& request = parse_listing_request(buffer);
  EXPECT_STREQ(request.name, "f");
  EXPECT_EQ(request.start, 3);
  EXPECT_EQ(request.count, 0);
  EXPECT_EQ(request.end, 0);
}

TEST(listing_request_cut_test, each_parse_starts_from_a_clear_request) {
  parse_listing_request("first,1,2,3");
  const ListingRequest& request = parse_listing_request("g");
  EXPECT_STREQ(request.name, "g");
  EXPECT_EQ(request.start, 0);
  EXPECT_EQ(request.count, 0);
  EXPECT_EQ(request.end, 0);
}

}  // namespace
}  // namespace quop

#include "cli/listing_request.h"

#include <gtest/gtest.h>

#include <string>

namespace quop {
namespace {

struct ParseCase {
  const char* argument;
  const char* name;
  int32_t start, count, end;
};

class listing_request_test : public testing::TestWithParam<ParseCase> {};

TEST_P(listing_request_test, parses_and_fills_defaults) {
  const ParseCase& c = GetParam();
  const ListingRequest& request = parse_listing_request(c.argument);
  EXPECT_STREQ(request.name, c.name);
  EXPECT_EQ(request.start, c.start);
  EXPECT_EQ(request.count, c.count);
  EXPECT_EQ(request.end, c.end);
}

INSTANTIATE_TEST_SUITE_P(
    arguments, listing_request_test,
    testing::Values(ParseCase{"f", "f", 0, 0, 0}, ParseCase{"f,5", "f", 5, 0, 0},
                    ParseCase{"f,5,3", "f", 5, 3, 7}, ParseCase{"f,5,0,7", "f", 5, 3, 7},
                    ParseCase{"f,5,3,40", "f", 5, 3, 40}, ParseCase{"f,,,20", "f", 0, 21, 20},
                    ParseCase{"f,16,16", "f", 16, 16, 31}, ParseCase{"f,0,1", "f", 0, 1, 0},
                    ParseCase{"f,60,0,50", "f", 60, -9, 50}, ParseCase{"f,5,-3", "f", 5, -3, 1},
                    ParseCase{"f,5,-1,40", "f", 5, -1, 40}, ParseCase{"f,0,5,-1", "f", 0, 5, -1},
                    ParseCase{"f,-5", "f", -5, 0, 0}, ParseCase{"f,0x10", "f", 0, 0, 0},
                    ParseCase{"f, 12", "f", 12, 0, 0}, ParseCase{"f,\t\n\v\f\r+7", "f", 7, 0, 0},
                    ParseCase{"f,12k,3", "f", 12, 3, 14}, ParseCase{"f,-,+,- 4", "f", 0, 0, 0},
                    ParseCase{"f,--4", "f", 0, 0, 0}, ParseCase{" f", " f", 0, 0, 0},
                    ParseCase{"f,1,2,3,4", "f", 1, 2, 3}, ParseCase{"f,1,2,3,", "f", 1, 2, 3},
                    ParseCase{",0,16", "", 0, 16, 15}, ParseCase{",100", "", 100, 0, 0},
                    ParseCase{"", "", 0, 0, 0}, ParseCase{",", "", 0, 0, 0},
                    ParseCase{"a b,3", "a b", 3, 0, 0},
                    // 32-bit wrapping: in the conversion and in the defaults.
                    ParseCase{"f,2147483647,2", "f", 2147483647, 2, -2147483648},
                    ParseCase{"f,4294967296", "f", 0, 0, 0},
                    ParseCase{"f,4294967295", "f", -1, 0, 0},
                    ParseCase{"f,2147483648", "f", -2147483648, 0, 0},
                    ParseCase{"f,-2147483648,0,2147483647", "f", -2147483648, 0, 2147483647},
                    ParseCase{"f,99999999999", "f", 1215752191, 0, 0},
                    ParseCase{"f,-1,0,2147483647", "f", -1, -2147483647, 2147483647}));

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

// Many listings in one run: each its own, whatever came before it.
#include <gtest/gtest.h>

#include "case_table.h"
#include "expectations.h"

namespace quop_test {
namespace {

TEST(many_listings_test, ten_thousand_listing_arguments_in_one_run) {
  Invocation quop;
  std::string expected;
  for (int i = 0; i < 10000; ++i) {
    const int byte = i % 16;
    quop.arguments.push_back("sixteen.bin," + std::to_string(byte) + ",1");
    expected += header("sixteen.bin", byte, 1, byte) +
                dump_line(0, std::string(1, static_cast<char>(byte)), byte) + trailer;
  }
  quop.arguments.push_back("missing.bin");
  const Result result = run_quop(quop);
  EXPECT_TRUE(mask_date_stamps(result.out) == expected + "\n\n") << "the 10,000 listings differ";
  EXPECT_EQ(result.err, "error opening file missing.bin: No such file or directory\n");
  EXPECT_EQ(result.exit_status, 2);
}

// Each listing's whole line goes through the run planner, whose room in
// the output buffer must take the next header too, wherever the buffer
// stands after the listings before.
TEST(many_listings_test, a_thousand_listings_of_whole_lines_in_one_run) {
  Invocation quop;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    quop.arguments.push_back("sixteen.bin");
    expected += sixteen;
  }
  const Result result = run_quop(quop);
  EXPECT_TRUE(mask_date_stamps(result.out) == expected) << "the 1,000 listings differ";
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

}  // namespace
}  // namespace quop_test

// Positions past 2 GiB, in a sparse file.
#include <gtest/gtest.h>

#include "case_table.h"
#include "expectations.h"

namespace quop_test {
namespace {

// Lists ranges that start just below byte 2^31 and run up to or across it, each row giving the
// exact text expected, so a position cut to 32 bits would show in the comparison.
class sparse_file_test : public testing::TestWithParam<Case> {};

// Start 2147483632 is 2^31 - 16, which leaves 36 bytes: two full lines and one of four. Start
// 2147483640 with count 8 ends at 2147483647, the largest signed 32-bit value; start 2147483647
// with count 2 would end one past it, and only the trailer is expected.
TEST_P(sparse_file_test, positions_past_2_gib) {
  check_case(GetParam());
}

// sparse_2g.bin holds 2^31 + 20 zero bytes.
INSTANTIATE_TEST_SUITE_P(
    ranges, sparse_file_test,
    testing::Values(Case{.name = "positions_print_in_full",
                         .arguments = {"sparse_2g.bin,2147483632"},
                         .out = header("sparse_2g.bin", 2147483632, 0, 0) +
                                zero_line(2147483632, 0, 15) + zero_line(2147483648, 0, 15) +
                                zero_line(2147483664, 0, 3) + trailer},
                    Case{.name = "end_near_2_gib_is_honoured",
                         .arguments = {"sparse_2g.bin,2147483600,0,2147483647"},
                         .out = header("sparse_2g.bin", 2147483600, 48, 2147483647) +
                                zero_line(2147483600, 0, 15) + zero_line(2147483616, 0, 15) +
                                zero_line(2147483632, 0, 15) + trailer},
                    Case{.name = "last_bytes_below_2_gib",
                         .arguments = {"sparse_2g.bin,2147483640,8"},
                         .out = header("sparse_2g.bin", 2147483640, 8, 2147483647) +
                                zero_line(2147483632, 8, 15) + trailer},
                    Case{.name = "end_that_wraps_lists_nothing",
                         .arguments = {"sparse_2g.bin,2147483647,2"},
                         .out = trailer}),
    case_name);

}  // namespace
}  // namespace quop_test

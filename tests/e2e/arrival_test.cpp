// Lines appear as their bytes arrive: from a pipe or a terminal that stays
// open, each whole line is written before quop waits for more.
#include <gtest/gtest.h>
#include <unistd.h>

#include "case_table.h"
#include "expectations.h"

namespace quop_test {
namespace {

const std::string line_of_digits =
    "000000 | 30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66 |0123456789abcdef|\n";

// Far longer than a line can take; only a quop that holds lines back waits it out.
constexpr int patience_seconds = 30;

struct ArrivalCase : NamedRow {
  Input input;
  std::string first_bytes;  // a line and a half, written while the input stays open
  std::string last_bytes;   // the rest, then the end of the input
  std::string rest_of_output;
};

class arrival_test : public testing::TestWithParam<ArrivalCase> {};

TEST_P(arrival_test, a_whole_line_shows_before_the_input_ends) {
  const ArrivalCase& c = GetParam();
  Invocation invocation;
  invocation.input = c.input;
  RunningQuop quop = start_quop(invocation);
  ASSERT_EQ(write(quop.input, c.first_bytes.data(), c.first_bytes.size()),
            static_cast<ssize_t>(c.first_bytes.size()));
  const bool arrived = read_output_until(quop, line_of_digits, patience_seconds);
  EXPECT_TRUE(arrived) << "line 0 did not arrive while the input was open; got: " << quop.out;
  if (!arrived) {
    stop_quop(quop);
    return;
  }
  // The partial line waits for the rest of its bytes.
  EXPECT_EQ(mask_date_stamps(as_compared(quop.out, "stdout")),
            header("(stdin)", 0, 0, 0) + line_of_digits);
  const Result result = finish_quop(quop, c.last_bytes);
  EXPECT_EQ(mask_date_stamps(result.out),
            header("(stdin)", 0, 0, 0) + line_of_digits + c.rest_of_output + trailer);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    inputs, arrival_test,
    testing::Values(
        ArrivalCase{
            "pipe", Input::pipe, "0123456789abcdefXYZ", "!",
            "000016 | 58 59 5a 21                                      |XYZ!            |\n"},
        // Left non-blocking by a parent: quop waits for the bytes all the same.
        ArrivalCase{
            "nonblocking_pipe", Input::nonblocking_pipe, "0123456789abcdefXYZ", "!",
            "000016 | 58 59 5a 21                                      |XYZ!            |\n"},
        // A terminal delivers a line when Enter is typed; Ctrl-D at the start
        // of a line ends the input.
        ArrivalCase{
            "terminal", Input::terminal, "0123456789abcdefXYZ\n", "\x04",
            "000016 | 58 59 5a 0a                                      |XYZ.            |\n"}),
    case_name);

}  // namespace
}  // namespace quop_test

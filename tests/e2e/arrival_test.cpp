// Lines appear as their bytes arrive: from a pipe or a terminal that stays
// open, each whole line is written before quop waits for more.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>

#include "case_table.h"
#include "expectations.h"

namespace quop_test {
namespace {

const std::string line_of_digits =
    "000000 | 30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66 |0123456789abcdef|\n";

// Far longer than a line can take; only a quop that holds lines back waits it out.
constexpr int patience_seconds = 30;

using quop_test::PrintTo;  // rows print by their names

struct ArrivalCase {
  std::string name;
  Input input;
  std::string first_bytes;   // a line and a part, written while the input stays open
  std::string second_bytes;  // the next line's rest and a part, once the first line is out
  std::string second_line;   // the line they complete
  std::string last_bytes;    // the rest, then the end of the input
  std::string rest_of_output;
};

class arrival_test : public testing::TestWithParam<ArrivalCase> {};

// Writes `bytes` to quop's input and waits for `wanted` in its output.
bool arrives(RunningQuop& quop, const std::string& bytes, const std::string& wanted) {
  EXPECT_EQ(write(quop.input, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  return read_output_until(quop, wanted, patience_seconds);
}

TEST_P(arrival_test, a_whole_line_shows_before_the_input_ends) {
  const ArrivalCase& c = GetParam();
  Invocation invocation;
  invocation.input = c.input;
  RunningQuop quop = start_quop(invocation);
  const std::string head = header("(stdin)", 0, 0, 0);
  const bool first_arrived = arrives(quop, c.first_bytes, line_of_digits);
  EXPECT_TRUE(first_arrived) << "line 0 did not arrive while the input was open; got: " << quop.out;
  if (!first_arrived) {
    stop_quop(quop);
    return;
  }
  // The partial line waits for the rest of its bytes.
  EXPECT_EQ(mask_date_stamps(as_compared(quop.out, "stdout")), head + line_of_digits);
  // Once quop has gone back to waiting, the next bytes must wake it, with
  // the input still open: a wait that asks for the wrong event sleeps on
  // until the input ends. The pause makes no outcome depend on timing: it
  // only keeps these bytes from coming before quop waits again.
  const timespec pause = {0, 200 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  const bool second_arrived = arrives(quop, c.second_bytes, c.second_line);
  EXPECT_TRUE(second_arrived) << "line 16 did not arrive while the input was open; got: "
                              << quop.out;
  if (!second_arrived) {
    stop_quop(quop);
    return;
  }
  EXPECT_EQ(mask_date_stamps(as_compared(quop.out, "stdout")),
            head + line_of_digits + c.second_line);
  const Result result = finish_quop(quop, c.last_bytes);
  EXPECT_EQ(mask_date_stamps(result.out),
            head + line_of_digits + c.second_line + c.rest_of_output + trailer);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    inputs, arrival_test,
    testing::Values(ArrivalCase{.name = "pipe",
                                .input = Input::pipe,
                                .first_bytes = "0123456789abcdefXYZ",
                                .second_bytes = "ghijklmnopqrstu",
                                .second_line = dump_line(16, "XYZghijklmnopqrs"),
                                .last_bytes = "!",
                                .rest_of_output = dump_line(32, "tu!")},
                    // Left non-blocking by a parent: quop waits for the bytes all the same.
                    ArrivalCase{.name = "nonblocking_pipe",
                                .input = Input::nonblocking_pipe,
                                .first_bytes = "0123456789abcdefXYZ",
                                .second_bytes = "ghijklmnopqrstu",
                                .second_line = dump_line(16, "XYZghijklmnopqrs"),
                                .last_bytes = "!",
                                .rest_of_output = dump_line(32, "tu!")},
                    // A terminal delivers a line when Enter is typed; Ctrl-D at the
                    // start of a line ends the input.
                    ArrivalCase{.name = "terminal",
                                .input = Input::terminal,
                                .first_bytes = "0123456789abcdefXYZ\n",
                                .second_bytes = "ghijklmnopq\nt\n",
                                .second_line = dump_line(16, "XYZ\nghijklmnopq\n"),
                                .last_bytes = "\x04",
                                .rest_of_output = dump_line(32, "t\n")}),
    case_name);

}  // namespace
}  // namespace quop_test

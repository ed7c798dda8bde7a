// The usage screen, with the line end of standard output on this system.
#include "cli/usage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "expected_usage.h"
#include "named_rows.h"
#include "output_capture.h"
#include "platform.h"
#include "run_settings.h"

namespace quop {
namespace {

using quop_test::PrintTo;  // rows print by their names

struct UsageCase {
  std::string name;
  const char* program_name;
};

// `text` with each LF as this system's line end.
std::string with_line_ends(const std::string& text) {
  std::string ended;
  for (const char c : text) ended += c == '\n' ? std::string(line_end) : std::string(1, c);
  return ended;
}

class usage_test : public testing::TestWithParam<UsageCase> {};

TEST_P(usage_test, shows_the_documented_screen) {
  const UsageCase& c = GetParam();
  char saved[sizeof program_name];
  memcpy(saved, program_name, sizeof program_name);
  snprintf(program_name, sizeof program_name, "%s", c.program_name);
  std::string written;
  {
    OutputCapture capture;
    show_usage();
    written = capture.text();
  }
  memcpy(program_name, saved, sizeof program_name);
  EXPECT_EQ(written, with_line_ends(quop_test::usage(c.program_name)));
}

// A name is data: a parent on Windows can put an LF in argv[0], and that
// line ends as every other does.
INSTANTIATE_TEST_SUITE_P(names, usage_test,
                         testing::Values(UsageCase{"plain_name", "quop"},
                                         UsageCase{"empty_name", ""},
                                         UsageCase{"format_characters", "%s%n"},
                                         UsageCase{"line_feed_in_the_name", "odd\nname"},
                                         UsageCase{"carriage_return_in_the_name", "odd\rname"}),
                         quop_test::case_name);

}  // namespace
}  // namespace quop

// End-to-end cases as rows: arguments, standard input, and the exact
// stdout (date stamps masked), stderr and exit status.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "../support/named_rows.h"
#include "run_quop.h"

namespace quop_test {

// A row leaves out an empty standard input, an empty stderr and a status
// of 0.
struct Case {
  std::string name;
  std::vector<std::string> arguments;
  std::string stdin_bytes = "";
  std::string out;
  std::string err = "";
  int exit_status = 0;
};

inline void check_case(const Case& c) {
  Invocation quop;
  quop.arguments = c.arguments;
  quop.stdin_bytes = c.stdin_bytes;
  const Result result = run_quop(quop);
  EXPECT_EQ(mask_date_stamps(result.out), c.out);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.exit_status, c.exit_status);
}

}  // namespace quop_test

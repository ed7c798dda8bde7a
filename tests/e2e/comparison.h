// Output as the tests compare it.
#pragma once

#include <string>

namespace quop_test {

// Output as read, or, where the quop under test ends its lines in CR LF
// (QUOP_TEST_LINE_END=crlf), with every line end checked to be CR LF and
// given as LF.
std::string as_compared(const std::string& output, const char* stream);

// Checks line 1 of every page header for its exact shape and replaces each
// date stamp with "<date>", so that the rest can be compared exactly.
std::string mask_date_stamps(const std::string& out);

}  // namespace quop_test

// Parameterised tests are tables of rows, each named after what it shows:
// a row's name names its test and stands for it wherever GoogleTest prints
// the parameter (CTest's test names among them), instead of a byte dump.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

namespace quop_test {

// What every row derives from, first: its name, given as the row's first
// value.
struct NamedRow {
  NamedRow(const char* row_name) : name(row_name) {}  // NOLINT(google-explicit-constructor)
  NamedRow(std::string row_name)
      : name(std::move(row_name)) {}  // NOLINT(google-explicit-constructor)
  std::string name;
};

// Found for every row through its base, and chosen over GoogleTest's
// byte dump as the more constrained.
template <typename Row>
requires std::derived_from<Row, NamedRow>
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

// Names each parameterised test after its row, or after the thing a
// pointer parameter points to.
struct CaseName {
  template <typename Row>
  std::string operator()(const testing::TestParamInfo<Row>& info) const {
    if constexpr (std::is_pointer_v<Row>) {
      return info.param->name;
    } else {
      return info.param.name;
    }
  }
};
inline constexpr CaseName case_name{};

}  // namespace quop_test

// Parameterised tests are tables of rows, each named after what it shows:
// a row's name names its test and stands for it wherever GoogleTest prints
// the parameter (CTest's test names among them), instead of a byte dump.
//
// A row is a plain aggregate whose first member is `std::string name`, so
// that tables can name their fields: Row{.name = "...", .exit_status = 2}.
// GoogleTest finds PrintTo by argument-dependent lookup, in the row's own
// namespace only: a row declared outside quop_test (or in an unnamed
// namespace, in quop_test too) needs `using quop_test::PrintTo;` beside it.
// case_name refuses a row whose namespace lacks it.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>
#include <type_traits>

namespace quop_test {

// A row: whatever has a name that reads as a string.
template <typename Row>
concept NamedRow = requires(const Row& row) {
  { row.name } -> std::convertible_to<std::string>;
};

// Chosen over GoogleTest's byte dump as the more constrained.
template <NamedRow Row>
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

}  // namespace quop_test

namespace quop_test_lookup {

// Whether GoogleTest, calling PrintTo unqualified, finds one for the row:
// here no PrintTo is visible but through the row's namespace.
template <typename Row>
concept printed_by_name = requires(const Row& row, std::ostream* os) {
  PrintTo(row, os);
};

}  // namespace quop_test_lookup

namespace quop_test {

// A row, or a pointer to the thing a row stands for.
template <typename Parameter>
concept NamedParameter = NamedRow<Parameter> || NamedRow<std::remove_pointer_t<Parameter>>;

// Names each parameterised test after its row, or after the thing a
// pointer parameter points to.
struct CaseName {
  template <NamedParameter Row>
  std::string operator()(const testing::TestParamInfo<Row>& info) const {
    if constexpr (std::is_pointer_v<Row>) {
      return info.param->name;
    } else {
      static_assert(quop_test_lookup::printed_by_name<Row>,
                    "GoogleTest would print this row as bytes: declare "
                    "`using quop_test::PrintTo;` in the row's namespace");
      return info.param.name;
    }
  }
};
inline constexpr CaseName case_name{};

}  // namespace quop_test

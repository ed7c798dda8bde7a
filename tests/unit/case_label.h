// Parameterised cases are named after what they show: each case row holds a
// `label`, which names its test and stands for it wherever GoogleTest prints
// the parameter (CTest's test names among them), instead of a byte dump.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace quop {

template <typename Case>
std::string case_label(const testing::TestParamInfo<Case>& info) {
  return info.param.label;
}

}  // namespace quop

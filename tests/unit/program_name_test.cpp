#include <gtest/gtest.h>

#include <string>

#include "cli/driver.h"

namespace quop {
namespace {

struct NameCase {
  const char* path;
  const char* name;
};

class program_name_test : public testing::TestWithParam<NameCase> {};

TEST_P(program_name_test, derives_the_name_from_the_invocation_path) {
  EXPECT_STREQ(program_base_name(GetParam().path), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(paths, program_name_test,
                         testing::Values(NameCase{"C:\\BIN\\TOOL.EXE", "TOOL"},
                                         NameCase{"TOOL", "TOOL"},
                                         NameCase{"C:\\A.B\\TOOL", "TOOL"}, NameCase{"A.B.C", "A"},
                                         NameCase{"C:TOOL.EXE", "C:TOOL"}, NameCase{"", ""},
                                         // A slash ends the directory part too.
                                         NameCase{"./quop", "quop"}, NameCase{"build/quop", "quop"},
                                         NameCase{"/usr/bin/quop", "quop"},
                                         NameCase{"/opt/a.b/quop.sh", "quop"}, NameCase{"dir/", ""},
                                         NameCase{"mixed\\dir/quop", "quop"},
                                         NameCase{"mixed/dir\\quop.exe", "quop"},
                                         NameCase{".hidden", ""}, NameCase{"%n%s", "%n%s"}));

TEST(program_name_cut_test, looks_at_the_first_80_characters_only) {
  const std::string long_name(100, 'q');
  EXPECT_EQ(std::string(program_base_name(long_name.c_str())), std::string(80, 'q'));
  // A separator beyond the 80th character is never seen.
  const std::string hidden_separator = std::string(85, 'a') + "/quop";
  EXPECT_EQ(std::string(program_base_name(hidden_separator.c_str())), std::string(80, 'a'));
  const std::string dir_then_name = std::string(70, 'd') + "/" + std::string(20, 'n');
  EXPECT_EQ(std::string(program_base_name(dir_then_name.c_str())), std::string(9, 'n'));
}

}  // namespace
}  // namespace quop

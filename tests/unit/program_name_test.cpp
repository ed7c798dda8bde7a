/*
 * Checks how program_base_name turns the path a program was started by into the name it goes by.
 * The rows and the cut test together fix the order of its steps: the path is limited to its first
 * 80 characters, what stands up to the last slash or backslash is dropped, and the rest ends at
 * its first dot.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/driver.h"
#include "named_rows.h"

namespace quop {
namespace {

using quop_test::PrintTo;  // rows print by their names

// A path and the name expected from it, which may be empty.
struct NameCase {
  std::string name;
  const char* path;
  const char* program_name;
};

// Holds no state; both tables of rows below run through the one test defined on it.
class program_name_test : public testing::TestWithParam<NameCase> {};

// EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
TEST_P(program_name_test, derives_the_name_from_the_invocation_path) {
  EXPECT_STREQ(program_base_name(GetParam().path), GetParam().program_name);
}

// Dots count only after the last separator: "/opt/a.b/quop.sh" first becomes "quop.sh" and then
// "quop", where cutting at the first dot of the whole path would leave "/opt/a". A colon is no
// separator, so "C:" stays part of the name.
INSTANTIATE_TEST_SUITE_P(
    paths, program_name_test,
    testing::Values(NameCase{"windows_path_and_extension", "C:\\BIN\\TOOL.EXE", "TOOL"},
                    NameCase{"bare_name", "TOOL", "TOOL"},
                    NameCase{"dot_in_a_folder_name", "C:\\A.B\\TOOL", "TOOL"},
                    NameCase{"name_ends_at_the_first_dot", "A.B.C", "A"},
                    NameCase{"drive_letter_stays", "C:TOOL.EXE", "C:TOOL"},
                    NameCase{"empty_path", "", ""},
                    // A slash ends the directory part too.
                    NameCase{"dot_slash", "./quop", "quop"},
                    NameCase{"relative_folder", "build/quop", "quop"},
                    NameCase{"absolute_path", "/usr/bin/quop", "quop"},
                    NameCase{"dots_in_the_folder_and_the_name", "/opt/a.b/quop.sh", "quop"},
                    NameCase{"slash_at_the_end_leaves_nothing", "dir/", ""},
                    NameCase{"slash_after_a_backslash", "mixed\\dir/quop", "quop"},
                    NameCase{"backslash_after_a_slash", "mixed/dir\\quop.exe", "quop"},
                    NameCase{"leading_dot_leaves_nothing", ".hidden", ""},
                    NameCase{"format_characters_are_data", "%n%s", "%n%s"}),
    quop_test::case_name);

// A separator as the path's first character ends the directory part too.
INSTANTIATE_TEST_SUITE_P(separator_first, program_name_test,
                         testing::Values(NameCase{"slash", "/quop", "quop"},
                                         NameCase{"backslash", "\\TOOL.EXE", "TOOL"}),
                         quop_test::case_name);

// The limit applies to the path, not to the name found in it, which the last case shows.
TEST(program_name_cut_test, looks_at_the_first_80_characters_only) {
  const std::string long_name(100, 'q');
  EXPECT_EQ(std::string(program_base_name(long_name.c_str())), std::string(80, 'q'));
  // A separator beyond the 80th character is never seen.
  const std::string hidden_separator = std::string(85, 'a') + "/quop";
  EXPECT_EQ(std::string(program_base_name(hidden_separator.c_str())), std::string(80, 'a'));
  // The folder and its slash take 71 of the 80 characters, so 9 of the 20 letters of the name are
  // left. A limit on the name alone would keep all 20.
  const std::string dir_then_name = std::string(70, 'd') + "/" + std::string(20, 'n');
  EXPECT_EQ(std::string(program_base_name(dir_then_name.c_str())), std::string(9, 'n'));
}

}  // namespace
}  // namespace quop

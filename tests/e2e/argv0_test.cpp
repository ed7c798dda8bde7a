// The program name in the usage screen, taken from argv[0] as quop was started.
#include <gtest/gtest.h>

#include "case_table.h"
#include "expectations.h"

namespace quop_test {
namespace {

struct NameCase {
  std::string argv0;
  std::string program_name;
};

TEST(argv0_test, names_the_program_in_the_usage_screen) {
  for (const NameCase& c : {NameCase{"/usr/bin/quop", "quop"}, NameCase{"./quop", "quop"},
                            NameCase{"quop.exe", "quop"}, NameCase{"C:\\BIN\\TOOL.EXE", "TOOL"},
                            NameCase{"%n%s%x", "%n%s%x"}, NameCase{"a b/\xff\xfe.x", "\xff\xfe"},
                            NameCase{"/opt/my quop", "my quop"}, NameCase{"", ""},
                            // A separator first, at the root.
                            NameCase{"/quop", "quop"},
                            // Only the first 80 characters of the path are looked at.
                            NameCase{std::string(60, 'd') + "/quop", "quop"},
                            NameCase{std::string(85, 'd') + "/quop", std::string(80, 'd')}}) {
    Invocation quop;
    quop.argv0 = c.argv0;
    quop.arguments = {"-h"};
    const Result result = run_quop(quop);
    EXPECT_EQ(result.out, usage(c.program_name)) << c.argv0;
    EXPECT_EQ(result.exit_status, 0);
  }
}

}  // namespace
}  // namespace quop_test

// The quop under test, and the command that runs it.
#pragma once

#include <string>
#include <vector>

namespace quop_test {

// The quop under test: the build's own, the one QUOP_TEST_EXECUTABLE
// names (a cross-built quop), or the build's quop with the one kernel that
// QUOP_TEST_KERNEL names (see kernel_under_test.cpp), started through the
// words of QUOP_TEST_RUNNER (an emulator) when that is set; a runner word
// {argv0} stands for the argv[0] quop is to get. With QUOP_TEST_LINE_END=crlf
// every line stdout and stderr end must end in CR LF; results are given
// with LF.
struct Target {
  std::string executable;
  std::vector<std::string> runner;
  bool crlf = false;
};
const Target& target();

// Whether the quop under test is another build's, named by QUOP_TEST_EXECUTABLE
// or run through a runner, rather than this build's own.
bool testing_another_build();

// The command that runs quop with `arguments`: the `wrapper` (a host
// program, such as a shell), the target's runner, then quop itself. Run
// directly, quop is told `argv0`, so that nothing it shows depends on where
// the build sits; through a runner or a wrapper it gets the path, which
// they need.
std::vector<std::string> command_words(const std::vector<std::string>& wrapper,
                                       const std::string& argv0,
                                       const std::vector<std::string>& arguments);

// The program that command_words() starts: its first word, or quop itself.
std::string command_program(const std::vector<std::string>& wrapper,
                            const std::vector<std::string>& words);

}  // namespace quop_test

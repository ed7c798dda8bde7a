/*
 * Turns the QUOP_TEST_* variables into one constant, built on first use, and derives from it the
 * command for starting quop. The wrapper given to command_words() must also go to
 * command_program(), so that both agree on whether quop is started directly.
 */
#include "target.h"

#include <cstdlib>
#include <sstream>

namespace quop_test {

const Target& target() {
  static const Target chosen = [] {
    Target t;
    const char* executable = getenv("QUOP_TEST_EXECUTABLE");
    const char* kernel = getenv("QUOP_TEST_KERNEL");
    // An empty variable counts as unset, and QUOP_TEST_EXECUTABLE wins over QUOP_TEST_KERNEL.
    t.executable = executable != nullptr && *executable != '\0' ? executable
                   : kernel != nullptr && *kernel != '\0'
                       ? QUOP_WITH_KERNEL_PREFIX + std::string(kernel)
                       : QUOP_EXECUTABLE;
    std::istringstream runner(getenv("QUOP_TEST_RUNNER") != nullptr ? getenv("QUOP_TEST_RUNNER")
                                                                    : "");
    // Splits at whitespace only, without quoting: "qemu -0 {argv0}" gives three words.
    for (std::string word; runner >> word;) t.runner.push_back(word);
    const char* line_end = getenv("QUOP_TEST_LINE_END");
    t.crlf = line_end != nullptr && std::string(line_end) == "crlf";
    return t;
  }();
  return chosen;
}

bool testing_another_build() {
  const char* executable = getenv("QUOP_TEST_EXECUTABLE");
  // The variable is read again because target().executable does not tell which source its path
  // came from; a kernel choice alone gives false.
  return (executable != nullptr && *executable != '\0') || !target().runner.empty();
}

std::vector<std::string> command_words(const std::vector<std::string>& wrapper,
                                       const std::string& argv0,
                                       const std::vector<std::string>& arguments) {
  // The wrapper is a host program: it starts the runner, which starts quop.
  std::vector<std::string> words = wrapper;
  // A runner that can give quop its argv[0] (qemu's -0) names the place with {argv0}.
  for (std::string word : target().runner) {
    if (word == "{argv0}") word = argv0;
    words.push_back(word);
  }
  if (words.empty()) {
    words.push_back(argv0);
  } else {
    // With runner "qemu -0 {argv0}" and argv0 "quop", the words are qemu, -0, quop, this path,
    // then the arguments.
    words.push_back(target().executable);
  }
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

std::string command_program(const std::vector<std::string>& wrapper,
                            const std::vector<std::string>& words) {
  // Run directly, words[0] is only the argv0 to show, so the path to start comes from the target.
  return target().runner.empty() && wrapper.empty() ? target().executable : words[0];
}

}  // namespace quop_test

// The driver on arbitrary argument vectors over a few small files. The input
// is split at zero bytes into argv[0] and the arguments; a '/' becomes '_',
// so that only the fixtures in the scratch folder can be named. Standard
// input is a pipe holding a few bytes. Whatever the arguments, the run must
// not crash, and its exit status is 0 exactly when nothing was reported.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/driver.h"
#include "fuzz_support.h"
#include "output.h"
#include "platform.h"

namespace {

int original_folder =
    -1;  // the run happens in the scratch folder, everything else where libFuzzer started
int fixture_folder = -1;

void make_file(const std::string& name, const std::string& contents) {
  FILE* file = fopen((quop_fuzz::scratch_folder() + "/" + name).c_str(), "wb");
  if (file == nullptr) abort();
  fwrite(contents.data(), 1, contents.size(), file);
  fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  original_folder = open(".", O_RDONLY | O_DIRECTORY);
  fixture_folder = open(quop_fuzz::scratch_folder().c_str(), O_RDONLY | O_DIRECTORY);
  if (original_folder < 0 || fixture_folder < 0) abort();
  std::string counting;
  for (int i = 0; i < 3000; ++i) counting += static_cast<char>(i);
  make_file("a", counting);
  make_file("b", "0123456789abcdef");
  make_file("e", "");
  make_file("%s%n", "%n");
  if (mkdir((quop_fuzz::scratch_folder() + "/d").c_str(), 0755) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size && words.size() <= 64; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\0') {
      words.emplace_back();
    } else {
      words.back() += c == '/' ? '_' : c;
    }
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int ends[2];
  if (pipe(ends) != 0) abort();
  if (write(ends[1], "stdin bytes\n", 12) != 12) abort();
  close(ends[1]);
  quop_fuzz::CaptureFile out, err;
  quop::use_standard_streams(ends[0], out.descriptor(), err.descriptor());
  if (fchdir(fixture_folder) != 0) abort();
  const int status = quop::run_arguments(static_cast<int>(words.size()), argv.data());
  if (fchdir(original_folder) != 0) abort();
  quop::output_flush();
  // A listing of standard input closes it; otherwise it is still open here.
  if (quop::open_standard_input() != quop::no_descriptor) close(ends[0]);

  if ((status == 0) != err.text().empty()) {
    quop_fuzz::fail("exit status and reports disagree", err.text());
  }
  return 0;
}

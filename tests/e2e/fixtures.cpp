/*
 * Keeps the input files of the tests in one temporary folder per process, made at the first call
 * of fixture_folder() and deleted with its contents at normal exit. The standard set is written
 * before the first test runs, and tests add their own files beside it. The same folder holds the
 * preloaded library's copy and its mark file, which ties preloaded_faults() to the later question
 * whether the library was loaded.
 */
#include "fixtures.h"

#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quop_test {

namespace {

// A result other than 0 ends the nftw() walk, so the first entry that cannot be removed leaves the
// rest in place.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path);
}

struct FixtureFolder {
  std::string path;
  FixtureFolder() {
    char pattern[] = "/tmp/quop-e2e-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    path = pattern;
  }
  // FTW_DEPTH visits a folder after its contents, when it is empty enough to remove. FTW_PHYS
  // keeps the walk from following links, so a link is removed and its target stays.
  ~FixtureFolder() { nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }
};

}  // namespace

const std::string& fixture_folder() {
  static FixtureFolder folder;
  return folder.path;
}

std::string make_fixture(const std::string& name, const std::string& bytes) {
  std::ofstream file(fixture_folder() + "/" + name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return name;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_fixture(const std::string& name) {
  std::ifstream file(fixture_folder() + "/" + name, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

std::string counting_bytes(size_t size) {
  std::string bytes(size, '\0');
  // Values start again after 255: byte 256 is 00, and byte 999 is e7 (999 - 3 * 256 = 231).
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i & 0xFF);
  return bytes;
}

std::string expected_output(const std::string& name) {
  std::ifstream file(std::string(QUOP_EXPECTED_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file.good()) << "missing expected output " << name;
  std::ostringstream contents;
  contents << file.rdbuf();
  // The files hold <revision> for the build's revision, as they hold <date>
  // for the date stamps.
  std::string text = contents.str();
  const std::string placeholder = "<revision>";
  for (size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at)) {
    text.replace(at, placeholder.size(), QUOP_TEST_REVISION);
  }
  return text;
}

namespace {

const std::string& faults_mark() {
  static const std::string mark = fixture_folder() + "/preloaded_faults_loaded";
  return mark;
}

}  // namespace

std::vector<std::string> preloaded_faults(const std::vector<std::string>& settings) {
  static const std::string copy = [] {
    const std::string path = fixture_folder() + "/preload_faults.so";
    std::ifstream from(QUOP_PRELOAD_FAULTS, std::ios::binary);
    std::ofstream(path, std::ios::binary) << from.rdbuf();
    return path;
  }();
  // The mark of an earlier run would pass for one of the next run, so each call deletes it. Call
  // this before every run whose loading is to be checked, and preloaded_faults_loaded() after it.
  unlink(faults_mark().c_str());
  std::vector<std::string> environment = {"LD_PRELOAD=" + copy, "QUOP_FAULT_MARK=" + faults_mark()};
  environment.insert(environment.end(), settings.begin(), settings.end());
  return environment;
}

bool preloaded_faults_loaded() {
  return access(faults_mark().c_str(), F_OK) == 0;
}

namespace {

class Fixtures : public testing::Environment {
 public:
  // The large file of zeros is listed from the line at 992: 1,311,741 bytes make 81,983 full lines
  // and one of 13 bytes, which is 1,344 pages of 61 lines.
  void SetUp() override {
    make_fixture("empty.bin", "");
    make_fixture("sixteen.bin", counting_bytes(16));
    make_fixture("seventeen.bin", counting_bytes(17));
    make_fixture("thirty_two.bin", counting_bytes(32));
    make_fixture("counting_256.bin", counting_bytes(256));
    make_fixture("two_thousand.bin", counting_bytes(2000));
    make_fixture("counting_1000.bin", counting_bytes(1000));
    make_fixture("%n%s.bin", "%n%s");
    make_fixture("name with blanks.bin", "blank");
    make_fixture("caf\xc3\xa9.bin", "caf\xc3\xa9");
    make_fixture("other.txt", "other");
    mkdir((fixture_folder() + "/folder").c_str(), 0755);
    // A read error under a name as long as a name can be.
    if (symlink("/proc/self/mem", (fixture_folder() + "/" + std::string(80, 'R')).c_str()) != 0) {
      ADD_FAILURE() << "cannot make the link to /proc/self/mem";
    }
    // 1,344 pages from byte 1000 on, whole to their last line.
    make_fixture("zeros_1312733.bin", std::string(1312733, '\0'));
    // Sparse: takes no room on disk.
    make_fixture("sparse_2g.bin", "");
    // The last byte is at 2147483667, 20 past the largest 32-bit signed position. The shift needs
    // the 64-bit operand, as 2^31 does not fit an int.
    if (truncate((fixture_folder() + "/sparse_2g.bin").c_str(), (int64_t{1} << 31) + 20) != 0) {
      ADD_FAILURE() << "cannot make the sparse file";
    }
  }
};

// Registered during static initialization, before the tests are run; googletest owns the object
// and deletes it.
const testing::Environment* const fixtures = testing::AddGlobalTestEnvironment(new Fixtures);

}  // namespace
}  // namespace quop_test

// The small files the end-to-end tests list, each named after what it shows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run_quop.h"

namespace quop_test {
namespace {

class Fixtures : public testing::Environment {
 public:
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
    mkdir((fixture_folder() + "/folder").c_str(), 0755);
    // A read error under a name as long as a name can be.
    if (symlink("/proc/self/mem", (fixture_folder() + "/" + std::string(80, 'R')).c_str()) != 0) {
      ADD_FAILURE() << "cannot make the link to /proc/self/mem";
    }
    // 1,344 pages from byte 1000 on, whole to their last line.
    make_fixture("zeros_1312733.bin", std::string(1312733, '\0'));
    // Sparse: takes no room on disk.
    make_fixture("sparse_2g.bin", "");
    if (truncate((fixture_folder() + "/sparse_2g.bin").c_str(), (int64_t{1} << 31) + 20) != 0) {
      ADD_FAILURE() << "cannot make the sparse file";
    }
  }
};

const testing::Environment* const fixtures = testing::AddGlobalTestEnvironment(new Fixtures);

}  // namespace
}  // namespace quop_test

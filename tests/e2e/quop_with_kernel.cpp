// quop with one kernel of the table in place of the best one, or with none
// ("plain": every line through the column-by-column path), so that the
// end-to-end tables can run once for each.
#include <cstring>

#include "cli/driver.h"
#include "listing/whole_lines.h"

int main(int argc, char** argv) {
  quop::whole_lines_kernel = nullptr;
  for (int k = 0; k < quop::whole_lines_kernel_count; ++k) {
    if (strcmp(quop::whole_lines_kernels[k]->name, QUOP_TEST_KERNEL) == 0) {
      quop::whole_lines_kernel = quop::whole_lines_kernels[k];
    }
  }
  quop::run_driver(argc, argv);
}

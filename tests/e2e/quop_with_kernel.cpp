// quop with one kernel of the table in place of the best one, or with none
// ("plain": every line through the column-by-column path), so that the
// end-to-end tables can run once for each.
#include "cli/driver.h"
#include "listing/kernels/kernel_table.h"

int main(int argc, char** argv) {
  quop::whole_lines_kernel = quop::kernel_named(QUOP_TEST_KERNEL);
  quop::run_driver(argc, argv);
}

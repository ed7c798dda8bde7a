/*
 * Passes the arguments straight to run_driver(); should that return, the exit status is 0.
 */
#include "cli/driver.h"

int main(int argc, char** argv) {
  quop::run_driver(argc, argv);
}

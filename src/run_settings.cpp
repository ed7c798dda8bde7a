/*
 * Defines the run-wide values at their starting state.
 */
#include "run_settings.h"

namespace quop {

int paginate = 0;
int first_header_pending = 1;
int exit_status = 0;
// One byte past the capacity leaves room for the NUL.
char program_name[program_name_capacity + 1] = "";

}  // namespace quop

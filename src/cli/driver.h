// The command line: switches and listing arguments, acted on left to right.
#pragma once

namespace quop {

// Resets the run-wide values, walks the arguments, lists standard input if
// nothing was acted on, and returns the run's exit status.
int run_arguments(int argument_count, char** arguments);

// run_arguments(), then ends the process with its status.
[[noreturn]] void run_driver(int argument_count, char** arguments);

// The program name in an invocation path: what follows the last '\' or '/',
// up to its first '.'; cut to 80 characters. Valid until the next call.
const char* program_base_name(const char* path);

}  // namespace quop

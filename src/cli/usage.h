#pragma once

namespace quop {

// Writes the usage screen to standard output.
void show_usage();

}  // namespace quop

// The cap on the size of the files a test process writes (RLIMIT_FSIZE),
// set before main in every test executable; not on Windows, which has none.
#pragma once

namespace quop_test {

// What a quop started by the end-to-end tests may write into one file: far
// more than any listing they ask for into a file.
constexpr unsigned long long quop_file_size_limit = 1ull << 28;

// Caps the files this process and the children it starts write at `bytes`;
// a write past it ends the process with a report on standard error.
void limit_file_sizes(unsigned long long bytes);

}  // namespace quop_test

// Writes N MiB of pseudo-random bytes to stdout, the same bytes every time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const long mebibytes = argc > 1 ? atol(argv[1]) : 64;
  uint64_t state = 0x9E3779B97F4A7C15u;  // xorshift64*, fixed seed
  static uint64_t block[1 << 14];
  for (long written = 0; written < mebibytes * 8; ++written) {
    for (uint64_t& word : block) {
      state ^= state >> 12;
      state ^= state << 25;
      state ^= state >> 27;
      word = state * 0x2545F4914F6CDD1Du;
    }
    if (fwrite(block, sizeof block, 1, stdout) != 1) return 1;
  }
  return fflush(stdout) == 0 ? 0 : 1;
}

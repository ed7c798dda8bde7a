#include "listing/whole_lines.h"

#include "listing/whole_lines_kernels.h"

namespace quop {

PositionDigits whole_lines_position;

int64_t lines_sharing_layout(int64_t line_offset) {
  const uint64_t end = PositionDigits::layout_end(line_offset);
  return static_cast<int64_t>((end - static_cast<uint64_t>(line_offset) + line_width - 1) /
                              line_width);
}

// The same test as in whole_lines_neon.cpp, which defines it.
#if defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define QUOP_NEON 1
void write_whole_lines_neon(const ListingRequest& request, const unsigned char* bytes,
                            int64_t line_total, int64_t line_offset);
#endif

namespace {

// The portable tail: table lookups, byte by byte.
char* format_tail_scalar(char* out, const unsigned char* bytes) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  memset(out, ' ', tail_width);
  out[1] = '|';
  char* const hex = out + 2;
  char* const ascii = hex + hex_field_width + 2;
  for (int column = 0; column < line_width; ++column) {
    const unsigned char byte = bytes[column];
    hex[hex_position(column)] = hex_digits[byte >> 4];
    hex[hex_position(column) + 1] = hex_digits[byte & 15];
    ascii[column] = shown_character(byte);
  }
  ascii[-1] = '|';
  ascii[line_width] = '|';
  ascii[line_width + 1] = '\n';
  return out + tail_width;
}

}  // namespace

void write_whole_lines_scalar(const ListingRequest& request, const unsigned char* bytes,
                              int64_t line_total, int64_t line_offset) {
  write_lines_one_by_one<format_tail_scalar>(request, bytes, line_total, line_offset);
}

namespace {

WholeLinesWriter best_writer() {
#ifdef QUOP_X86
  __builtin_cpu_init();  // this runs from a static initializer, maybe before the library's own
  if (__builtin_cpu_supports("avx2")) return write_whole_lines_avx2;
  if (__builtin_cpu_supports("ssse3")) return write_whole_lines_ssse3;
#endif
#ifdef QUOP_NEON
  return write_whole_lines_neon;  // every aarch64 processor has NEON
#else
  return write_whole_lines_scalar;
#endif
}

}  // namespace

// best_writer() throws nothing; declaring it noexcept would pull in the C++ runtime.
WholeLinesWriter whole_lines_writer = best_writer();  // NOLINT(cert-err58-cpp)

int available_whole_lines_kernels(WholeLinesKernel* kernels, int capacity) {
  int count = 0;
  const auto add = [&](const char* name, WholeLinesWriter writer) {
    if (count < capacity) kernels[count++] = {name, writer};
  };
  add("scalar", write_whole_lines_scalar);
#ifdef QUOP_X86
  if (__builtin_cpu_supports("ssse3")) add("ssse3", write_whole_lines_ssse3);
  if (__builtin_cpu_supports("avx2")) add("avx2", write_whole_lines_avx2);
#endif
#ifdef QUOP_NEON
  add("neon", write_whole_lines_neon);
#endif
  return count;
}

}  // namespace quop

// The portable kernel: table lookups, byte by byte, on any processor.
#include <cstring>

#include "listing/kernels/kernel.h"

namespace quop {

namespace {

char* format_tail_scalar(char* out, const unsigned char* bytes) {
  // Blanks go in first, so the columns that no later store touches are already right.
  memset(out, ' ', tail_width);
  out[1] = out[tail_ascii_start - 1] = out[tail_line_end_start - 1] = '|';
  for (int column = 0; column < line_width; ++column) {
    const unsigned char byte = bytes[column];
    // Each byte value owns two characters in the table, so 0x41 copies those at offsets 130 and
    // 131.
    memcpy(out + tail_hex_start + hex_position(column), hex_pairs.digits + size_t{2} * byte, 2);
    out[tail_ascii_start + column] = shown_character(byte);
  }
  memcpy(out + tail_line_end_start, line_end, line_end_length);
  return out + tail_width;
}

bool always() {
  return true;
}

}  // namespace

// A const at namespace scope is otherwise local to its file; extern lets others link to it.
extern const WholeLinesKernel scalar_kernel =
    kernel_row("scalar", always, format_line_by_line<format_tail_scalar>, 1);

}  // namespace quop

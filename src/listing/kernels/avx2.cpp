// The AVX2 kernel: two lines a pass, one in each 128-bit lane.
#include "listing/kernels/x86_line_pieces.h"

namespace quop {

#if defined(QUOP_X86_64) && !defined(QUOP_WITHOUT_AVX2_KERNEL)

namespace {

using namespace x86;

__attribute__((target("avx2"))) inline __m256i load_256(const void* at) {
  return _mm256_load_si256(static_cast<const __m256i*>(at));
}

// A constant the compiler may no longer see through: left visible, it is
// rebuilt from immediates on every pass of the loop instead of staying in a
// register.
__attribute__((target("avx2"))) inline __m256i held(const Lanes& constant) {
  __m256i value = load_256(constant.bytes);
  asm("" : "+x"(value));
  return value;
}

struct PairConstants {
  // Printable is 0x20 to 0x7E: plus one, exactly those are above printable_above (0x20) as
  // signed bytes.
  __m256i hex_digits, nibble, seven_bits, ones, printable_above, dots;
  __m256i step, bias, to_ascii;
  __m256i first_fill;  // the layout's, with the high digits of the position
};

// Both lanes' position words moved on by two lines.
__attribute__((target("avx2"))) inline __m256i advance_two(__m256i position,
                                                           const PairConstants& k) {
  position = _mm256_add_epi64(position, k.step);
  // A byte that carried out wrapped round to its digit, below its biased
  // value: the bias lifts it back. Any other byte it would lower.
  return _mm256_max_epu8(position, _mm256_add_epi8(position, k.bias));
}

template <int window, bool wide>
__attribute__((target("avx2"))) inline __m256i blend(__m256i first, __m256i second) {
  constexpr int dwords = wide ? windows[window].wide_dwords : windows[window].narrow_dwords;
  return _mm256_blend_epi32(first, second, dwords | dwords << 4);
}

__attribute__((target("avx2"))) inline __m256i gather(__m256i source, const Lanes& shuffle,
                                                      __m256i fill) {
  return _mm256_max_epu8(_mm256_shuffle_epi8(source, load_256(shuffle.bytes)), fill);
}

// The low lane's window at `at` in the first line, the high lane's at `at`
// in the second, which starts `second` bytes after the first.
template <bool both>
__attribute__((target("avx2"))) inline void store(char* out, int64_t second, int64_t at,
                                                  __m256i window) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm256_castsi256_si128(window));
  if (both) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + second + at),
                     _mm256_extracti128_si256(window, 1));
  }
}

// The same for two windows side by side, as one 32-byte store a line: stores
// are what the kernel waits for, whatever their width.
template <bool both>
__attribute__((target("avx2"))) inline void store_two(char* out, int64_t second, int64_t at,
                                                      __m256i left, __m256i right) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at),
                      _mm256_inserti128_si256(left, _mm256_castsi256_si128(right), 1));
  if (both) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + second + at),
                        _mm256_permute2x128_si256(left, right, 0x31));
  }
}

// Formats the lines in `input`'s lanes and writes the first at `out`, the
// second, if `both`, `second` bytes after it: right after it, or after a
// page header between them.
template <bool wide, bool both>
__attribute__((target("avx2"))) inline void write_lane_lines(char* out, int64_t second,
                                                             int64_t length, __m256i input,
                                                             __m256i position,
                                                             const PairLayout& layout,
                                                             const PairConstants& k) {
  const __m256i seven = _mm256_and_si256(input, k.seven_bits);
  const __m256i high =
      _mm256_shuffle_epi8(k.hex_digits, _mm256_and_si256(_mm256_srli_epi16(input, 4), k.nibble));
  // A shuffle looks at the low four bits of an index whose top bit is clear.
  const __m256i low = _mm256_shuffle_epi8(k.hex_digits, seven);
  const __m256i near_half = _mm256_unpacklo_epi8(high, low);
  const __m256i far_half = _mm256_unpackhi_epi8(high, low);
  const __m256i printable = _mm256_cmpgt_epi8(_mm256_add_epi8(seven, k.ones), k.printable_above);
  const __m256i ascii = _mm256_blendv_epi8(k.dots, seven, printable);
  const __m256i digits = _mm256_add_epi8(position, k.to_ascii);

  const int64_t line = length + tail_width;
  store_two<both>(out, second, 0,
                  gather(blend<0, wide>(near_half, digits), layout.shuffle[0], k.first_fill),
                  gather(near_half, layout.shuffle[1], load_256(layout.fill[1].bytes)));
  store_two<both>(
      out, second, 32,
      gather(blend<2, wide>(far_half, near_half), layout.shuffle[2],
             load_256(layout.fill[2].bytes)),
      gather(blend<3, wide>(ascii, far_half), layout.shuffle[3], load_256(layout.fill[3].bytes)));
  if (wide) {
    store_two<both>(
        out, second, line - 32,
        gather(blend<4, wide>(ascii, far_half), layout.shuffle[4], load_256(layout.fill[4].bytes)),
        gather(ascii, layout.shuffle[5], load_256(layout.fill[5].bytes)));
  } else {
    store<both>(out, second, line - 16,
                gather(ascii, layout.shuffle[5], load_256(layout.fill[5].bytes)));
  }
}

// Writes the runs' lines from `bytes`, two per pass, and returns the end.
// The constants are loaded once for all the runs, so that they stay in
// registers without living across calls.
template <bool wide>
__attribute__((target("avx2"), always_inline)) inline char* write_runs(
    const LineRun* runs, int count, int64_t length, const unsigned char* bytes, __m256i& position,
    const PairLayout& layout, const Lanes& first_fill) {
  const PairConstants k = {
      held(hex_digit_table), held(splat(0x0F)), held(splat(0x7F)),
      held(splat(0x01)),     held(splat(0x20)), held(splat('.')),
      held(two_lines_step),  held(carry_bias),  held(splat(PositionDigits::biased_to_character)),
      held(first_fill)};
  const int64_t line_length = length + tail_width;
  const PairLayout* tables = &layout;
  char* out = nullptr;
  for (const LineRun* run = runs; run < runs + count; ++run) {
    out = run->out;
    const uint64_t lines = static_cast<uint64_t>(run->lines);
    if (lines >= 2) {
      // The second line of the first pair may stand after a page header.
      const int64_t second_start = line_length + run->gap;
      const unsigned char* const pairs_end = bytes + (lines & ~uint64_t{1}) * line_width;
      const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
      write_lane_lines<wide, true>(out, second_start, length, input, position, layout, k);
      position = advance_two(position, k);
      bytes += ptrdiff_t{2} * line_width;
      out += line_length + second_start;
      while (bytes != pairs_end) {
        // The tables are read where they are: hoisted out of the loop, they
        // would be copied to the stack on every run, for want of registers.
        asm("" : "+r"(tables));
        const __m256i pair = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
        write_lane_lines<wide, true>(out, line_length, length, pair, position, *tables, k);
        position = advance_two(position, k);
        bytes += ptrdiff_t{2} * line_width;
        out += 2 * line_length;
      }
    }
    if (lines % 2 != 0) {
      const __m256i input =
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
      write_lane_lines<wide, false>(out, 0, length, input, position, layout, k);
      // The high lane's line comes first now.
      position = _mm256_permute2x128_si256(position, advance_two(position, k), 0x21);
      bytes += line_width;
      out += line_length + (lines == 1 ? run->gap : 0);
    }
  }
  return out;
}

__attribute__((target("avx2"))) char* format_avx2(const LineRun* runs, int count,
                                                  const unsigned char* bytes,
                                                  PositionDigits& digits) {
  const int length = digits.length();
  if (length > longest_paired_position) {
    return format_line_by_line<format_tail_ssse3>(runs, count, bytes, digits);
  }
  const PairLayout& layout = pair_layouts.of_length[length - shortest_position];
  const __m256i high_digits = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits.high_digits())));
  Lanes first_fill;  // the layout's, with the high digits of the position
  _mm256_store_si256(reinterpret_cast<__m256i*>(first_fill.bytes),
                     _mm256_max_epu8(load_256(layout.fill[0].bytes), high_digits));
  const uint64_t first = digits.biased_low();
  __m256i position = _mm256_set_epi64x(
      static_cast<int64_t>(PositionDigits::advanced(first, PositionDigits::step(1))), 0,
      static_cast<int64_t>(first), 0);
  const int64_t lines = lines_in(runs, count);
  char* const end =
      is_wide(length) ? write_runs<true>(runs, count, length, bytes, position, layout, first_fill)
                      : write_runs<false>(runs, count, length, bytes, position, layout, first_fill);
  digits.moved_on(lines, static_cast<uint64_t>(_mm256_extract_epi64(position, 1)));
  return end;
}

bool runs_here() {
  __builtin_cpu_init();  // this may run from a static initializer, before the library's own
  return __builtin_cpu_supports("avx2");
}

}  // namespace

extern const WholeLinesKernel avx2_kernel = kernel_row("avx2", runs_here, format_avx2, 2);

#else

extern const WholeLinesKernel avx2_kernel = kernel_row("avx2", nullptr, nullptr, 2);

#endif

}  // namespace quop

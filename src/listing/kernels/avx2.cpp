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
  __m256i step, bias;
  // The layout's, with the high digits of the position and what turns the
  // low ones into characters, added to them.
  __m256i first_fill;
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

__attribute__((target("avx2"))) inline void store_256(char* at, __m256i both) {
  QUOP_X86_STORE(_mm256_storeu_si256, reinterpret_cast<__m256i*>(at), both, _mm256_set1_epi8(' '));
  then_store();
}

// One lane's line: its windows, the two it has that are side by side as
// one 32-byte store, and the lone one as a 16-byte store.
template <int lane>
__attribute__((target("avx2"))) inline void store_two(char* at, __m256i left, __m256i right) {
  store_256(at, lane == 0 ? _mm256_inserti128_si256(left, _mm256_castsi256_si128(right), 1)
                          : _mm256_permute2x128_si256(left, right, 0x31));
}
template <int lane>
__attribute__((target("avx2"))) inline void store_one(char* at, __m256i window) {
  store_128(at, lane == 0 ? _mm256_castsi256_si128(window) : _mm256_extracti128_si256(window, 1));
}

// The windows of a pass, the forms' own only where a line takes that form.
struct PairWindows {
  __m256i at[window_count];
};

// Writes lane `lane`'s line at `out` in its form, `open` or closing, its
// windows in ascending order.
template <int lane, bool wide, bool open>
__attribute__((target("avx2"))) inline void store_line(char* out, int64_t line,
                                                       const PairWindows& w) {
  store_two<lane>(out, w.at[0], w.at[1]);
  store_two<lane>(out + 32, w.at[2], w.at[3]);
  if constexpr (open && wide) {
    store_two<lane>(out + 64, w.at[open_last], w.at[open_wide]);
  } else if constexpr (open) {
    store_one<lane>(out + 64, w.at[open_last]);
  } else if constexpr (wide) {
    store_two<lane>(out + line - 32, w.at[closing_wide], w.at[closing_last]);
  } else {
    store_one<lane>(out + line - 16, w.at[closing_last]);
  }
}

// Formats the lines in `input`'s lanes and writes the first at `out`, in
// the form `first_open` tells, then the second, if `both`, `second` bytes
// after it (right after it, or after a page header between them), in the
// form `second_open` tells.
template <bool wide, bool flush, bool both, bool first_open, bool second_open>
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

  constexpr bool any_open = first_open || (both && second_open);
  constexpr bool any_closing = !first_open || (both && !second_open);
  const auto fill = [&](int w) __attribute__((target("avx2"))) {
    return load_256(layout.fill[w].bytes);
  };
  PairWindows w{};
  w.at[0] = _mm256_add_epi8(
      _mm256_shuffle_epi8(blend<0, wide>(near_half, position), load_256(layout.shuffle[0].bytes)),
      k.first_fill);
  w.at[1] = gather(near_half, layout.shuffle[1], fill(1));
  w.at[2] = gather(blend<2, wide>(far_half, near_half), layout.shuffle[2], fill(2));
  w.at[3] = gather(blend<3, wide>(ascii, far_half), layout.shuffle[3], fill(3));
  if constexpr (any_open) {
    w.at[open_last] = gather(ascii, layout.shuffle[open_last], fill(open_last));
    if constexpr (wide) w.at[open_wide] = gather(ascii, layout.shuffle[open_wide], fill(open_wide));
  }
  if constexpr (any_closing) {
    if constexpr (wide) {
      w.at[closing_wide] = gather(blend<closing_wide, wide>(ascii, far_half),
                                  layout.shuffle[closing_wide], fill(closing_wide));
    }
    w.at[closing_last] = gather(ascii, layout.shuffle[closing_last], fill(closing_last));
  }

  const int64_t line = length + tail_width;
  if constexpr (flush && both && first_open) {
    // Two 80-byte lines side by side are ten windows, five 32-byte stores:
    // the middle one joins the first line's last window and the second
    // line's first, each already in its lane.
    store_two<0>(out, w.at[0], w.at[1]);
    store_two<0>(out + 32, w.at[2], w.at[3]);
    store_256(out + 64, _mm256_blend_epi32(w.at[open_last], w.at[0], 0xF0));
    store_two<1>(out + 96, w.at[1], w.at[2]);
    store_two<1>(out + 128, w.at[3], w.at[open_last]);
    static_cast<void>(second);
  } else {
    store_line<0, wide, first_open>(out, line, w);
    if constexpr (both) store_line<1, wide, second_open>(out + second, line, w);
  }
}

// Writes the runs' lines from `bytes`, two per pass, and returns the end.
// The constants are loaded once for all the runs, so that they stay in
// registers without living across calls. Every line that another follows
// in its run, and no page header's gap, is written open.
template <bool wide, bool flush>
__attribute__((target("avx2"), always_inline)) inline char* write_runs(
    const LineRun* runs, int count, int64_t length, const unsigned char* bytes, __m256i& position,
    const PairLayout& layout, const Lanes& first_fill) {
  const PairConstants k = {held(hex_digit_table), held(splat(0x0F)), held(splat(0x7F)),
                           held(splat(0x01)),     held(splat(0x20)), held(splat('.')),
                           held(two_lines_step),  held(carry_bias),  held(first_fill)};
  const int64_t line_length = length + tail_width;
  const PairLayout* tables = &layout;
  char* out = nullptr;
  // A pair, its second line `second` bytes after the first.
  const auto pair = [&]<bool first_open, bool second_open>(int64_t second)
      __attribute__((target("avx2"), always_inline)) {
    // The tables are read where they are: hoisted out of the loop, they
    // would be copied to the stack on every run, for want of registers.
    asm("" : "+r"(tables));
    const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    write_lane_lines<wide, flush, true, first_open, second_open>(out, second, length, input,
                                                                 position, *tables, k);
    position = advance_two(position, k);
    bytes += ptrdiff_t{2} * line_width;
    out += line_length + second;
  };
  for (const LineRun* run = runs; run < runs + count; ++run) {
    out = run->out;
    const uint64_t lines = static_cast<uint64_t>(run->lines);
    const unsigned char* const pairs_end = bytes + (lines & ~uint64_t{1}) * line_width;
    if (lines >= 2 && run->gap != 0) {
      // The second line of the first pair stands after a page header.
      if (lines > 2) {
        pair.template operator()<false, true>(line_length + run->gap);
      } else {
        pair.template operator()<false, false>(line_length + run->gap);
      }
    }
    // The pairs that another line follows, then the last, if it ends the run.
    const unsigned char* const open_end = pairs_end - (lines % 2 == 0 ? 2 * line_width : 0);
    while (bytes < open_end) pair.template operator()<true, true>(line_length);
    if (bytes < pairs_end) pair.template operator()<true, false>(line_length);
    if (lines % 2 != 0) {
      const __m256i input =
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
      write_lane_lines<wide, flush, false, false, false>(out, 0, length, input, position, layout,
                                                         k);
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
    return format_line_runs<true>(runs, count, bytes, digits);
  }
  const PairLayout& layout = *pair_layouts.of_length[length - shortest_position];
  const __m256i high_digits = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits.high_digits())));
  // The first window's shuffle takes the low digits from the upper dwords.
  const __m256i low_digits = _mm256_and_si256(
      _mm256_cmpgt_epi8(load_256(layout.shuffle[0].bytes), _mm256_set1_epi8(position_byte - 1)),
      _mm256_set1_epi8(PositionDigits::biased_to_character));
  Lanes first_fill;
  _mm256_store_si256(
      reinterpret_cast<__m256i*>(first_fill.bytes),
      _mm256_add_epi8(_mm256_max_epu8(load_256(layout.fill[0].bytes), high_digits), low_digits));
  const uint64_t first = digits.biased_low();
  __m256i position = _mm256_set_epi64x(
      static_cast<int64_t>(PositionDigits::advanced(first, PositionDigits::step(1))), 0,
      static_cast<int64_t>(first), 0);
  const int64_t lines = lines_in(runs, count);
  char* const end =
      is_wide(length)
          ? write_runs<true, false>(runs, count, length, bytes, position, layout, first_fill)
      : is_flush(length)
          ? write_runs<false, true>(runs, count, length, bytes, position, layout, first_fill)
          : write_runs<false, false>(runs, count, length, bytes, position, layout, first_fill);
  digits.moved_on(lines, static_cast<uint64_t>(_mm256_extract_epi64(position, 1)));
  return end;
}

}  // namespace

extern const WholeLinesKernel QUOP_X86_ROW(avx2) = kernel_row(QUOP_X86_ROW_NAME(avx2),
                                                              x86_runs_here<X86Instructions::avx2>,
                                                              format_avx2, 2);

#else

extern const WholeLinesKernel QUOP_X86_ROW(avx2) = kernel_row(QUOP_X86_ROW_NAME(avx2), nullptr,
                                                              nullptr, 2);

#endif

}  // namespace quop

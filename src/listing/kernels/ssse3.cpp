// The SSSE3 kernel: a line a pass, from the AVX2 kernel's windows.
#include "listing/kernels/x86_line_pieces.h"

namespace quop {

#if defined(QUOP_X86_64) && !defined(QUOP_WITHOUT_SSSE3_KERNEL)

namespace {

using namespace x86;

// The SSSE3 kernel lists one line a pass from the AVX2 kernel's windows and
// tables (their low lanes), so it too keeps the position digits in a
// register and checks pages a run at a time. Having no blend, a window
// with two sources gathers from each by its own shuffle and joins them.
struct SplitShuffles {
  Lanes from_first[window_count], from_second[window_count];
};

constexpr SplitShuffles make_split_shuffles(int length) {
  SplitShuffles split{};
  const PairLayout& layout = pair_layouts.of_length[length - shortest_position];
  for (int w = 0; w < window_count; ++w) {
    for (int i = 0; i < 32; ++i) {
      const signed char index = layout.shuffle[w].bytes[i];  // negative: no byte
      const bool from_second = index >= 0 && (second_dwords(length, w) >> (index / 4) & 1) != 0;
      split.from_first[w].bytes[i] =
          static_cast<signed char>(index >= 0 && !from_second ? index : -128);
      split.from_second[w].bytes[i] = static_cast<signed char>(from_second ? index : -128);
    }
  }
  return split;
}

constexpr ByLength<SplitShuffles> split_shuffles = for_each_length(make_split_shuffles);

__attribute__((target("ssse3"))) inline __m128i held_128(const Lanes& constant) {
  __m128i value = load_128(constant.bytes);
  asm("" : "+x"(value));
  return value;
}

struct LineConstants {
  // printable_above as in the AVX2 kernel: 0x20.
  __m128i hex_digits, nibble, seven_bits, ones, printable_above, dots;
  __m128i step, bias, to_ascii, first_fill;
};

// The position word moved on by one line.
__attribute__((target("ssse3"))) inline __m128i advance_one(__m128i position,
                                                            const LineConstants& k) {
  position = _mm_add_epi64(position, k.step);
  // A byte that carried out wrapped round to its digit, below its biased
  // value: the bias lifts it back. Any other byte it would lower.
  return _mm_max_epu8(position, _mm_add_epi8(position, k.bias));
}

__attribute__((target("ssse3"))) inline __m128i gather_one(__m128i source, const Lanes& shuffle,
                                                           __m128i fill) {
  return _mm_or_si128(_mm_shuffle_epi8(source, load_128(shuffle.bytes)), fill);
}

template <int window>
__attribute__((target("ssse3"))) inline __m128i gather_two(__m128i first, __m128i second,
                                                           const SplitShuffles& split,
                                                           __m128i fill) {
  return _mm_or_si128(
      _mm_or_si128(_mm_shuffle_epi8(first, load_128(split.from_first[window].bytes)),
                   _mm_shuffle_epi8(second, load_128(split.from_second[window].bytes))),
      fill);
}

__attribute__((target("ssse3"))) inline void store_128(char* at, __m128i window) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), window);
}

template <bool wide>
__attribute__((target("ssse3"))) inline void write_line_128(char* out, int64_t line_length,
                                                            __m128i input, __m128i position,
                                                            const PairLayout& layout,
                                                            const SplitShuffles& split,
                                                            const LineConstants& k) {
  const __m128i seven = _mm_and_si128(input, k.seven_bits);
  const __m128i high =
      _mm_shuffle_epi8(k.hex_digits, _mm_and_si128(_mm_srli_epi16(input, 4), k.nibble));
  // A shuffle looks at the low four bits of an index whose top bit is clear.
  const __m128i low = _mm_shuffle_epi8(k.hex_digits, seven);
  const __m128i near_half = _mm_unpacklo_epi8(high, low);
  const __m128i far_half = _mm_unpackhi_epi8(high, low);
  const __m128i printable = _mm_cmpgt_epi8(_mm_add_epi8(seven, k.ones), k.printable_above);
  const __m128i ascii =
      _mm_or_si128(_mm_and_si128(printable, seven), _mm_andnot_si128(printable, k.dots));
  const __m128i digits = _mm_add_epi8(position, k.to_ascii);

  store_128(out, gather_two<0>(near_half, digits, split, k.first_fill));
  store_128(out + 16, gather_one(near_half, layout.shuffle[1], load_128(layout.fill[1].bytes)));
  store_128(out + 32, gather_two<2>(far_half, near_half, split, load_128(layout.fill[2].bytes)));
  store_128(out + 48, gather_two<3>(ascii, far_half, split, load_128(layout.fill[3].bytes)));
  if (wide) {
    store_128(out + line_length - 32,
              gather_two<4>(ascii, far_half, split, load_128(layout.fill[4].bytes)));
  }
  store_128(out + line_length - 16,
            gather_one(ascii, layout.shuffle[5], load_128(layout.fill[5].bytes)));
}

// Writes the runs' lines from `bytes`, a line a pass, and returns the end;
// the constants are loaded once for all the runs.
template <bool wide>
__attribute__((target("ssse3"), always_inline)) inline char* write_line_runs(
    const LineRun* runs, int count, int64_t length, const unsigned char* bytes, __m128i& position,
    const PairLayout& layout, const SplitShuffles& split, const Lanes& first_fill) {
  const LineConstants k = {held_128(hex_digit_table),
                           held_128(splat(0x0F)),
                           held_128(splat(0x7F)),
                           held_128(splat(0x01)),
                           held_128(splat(0x20)),
                           held_128(splat('.')),
                           held_128(one_line_step),
                           held_128(carry_bias),
                           held_128(splat(PositionDigits::biased_to_character)),
                           held_128(first_fill)};
  const int64_t line_length = length + tail_width;
  const PairLayout* tables = &layout;
  const SplitShuffles* split_tables = &split;
  char* out = nullptr;
  for (const LineRun* run = runs; run < runs + count; ++run) {
    out = run->out;
    for (int64_t line = 0; line < run->lines; ++line) {
      // Read where they are, as in the AVX2 loop.
      asm("" : "+r"(tables), "+r"(split_tables));
      const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
      write_line_128<wide>(out, line_length, input, position, *tables, *split_tables, k);
      position = advance_one(position, k);
      bytes += line_width;
      out += line_length;
      if (line == 0) out += run->gap;
    }
  }
  return out;
}

__attribute__((target("ssse3"))) char* format_ssse3(const LineRun* runs, int count,
                                                    const unsigned char* bytes,
                                                    PositionDigits& digits) {
  const int length = digits.length();
  if (length > longest_paired_position) {
    return format_line_by_line<format_tail_ssse3>(runs, count, bytes, digits);
  }
  const PairLayout& layout = pair_layouts.of_length[length - shortest_position];
  const SplitShuffles& split = split_shuffles.of_length[length - shortest_position];
  Lanes first_fill;  // the layout's, with the high digits of the position
  _mm_store_si128(
      reinterpret_cast<__m128i*>(first_fill.bytes),
      _mm_or_si128(load_128(layout.fill[0].bytes),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits.high_digits()))));
  __m128i position = _mm_set_epi64x(static_cast<int64_t>(digits.biased_low()), 0);
  const int64_t lines = lines_in(runs, count);
  char* const end =
      is_wide(length)
          ? write_line_runs<true>(runs, count, length, bytes, position, layout, split, first_fill)
          : write_line_runs<false>(runs, count, length, bytes, position, layout, split, first_fill);
  digits.moved_on(lines,
                  static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(position, position))));
  return end;
}

bool runs_here() {
  __builtin_cpu_init();  // this may run from a static initializer, before the library's own
  return __builtin_cpu_supports("ssse3");
}

}  // namespace

extern const WholeLinesKernel ssse3_kernel = kernel_row("ssse3", runs_here, format_ssse3, 1);

#else

extern const WholeLinesKernel ssse3_kernel = kernel_row("ssse3", nullptr, nullptr, 1);

#endif

}  // namespace quop

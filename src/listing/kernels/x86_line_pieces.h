// What the SSSE3 and AVX2 kernels share at run time: the stores, kept in
// the order they are written, and the loop that writes a line a pass from
// the windows of x86_shuffle_tables.h.
#pragma once

#include "listing/kernels/x86_shuffle_tables.h"
#include "listing/kernels/x86_store_variants.h"

#ifdef QUOP_X86_64

#include <immintrin.h>

namespace quop::x86 {
inline namespace QUOP_X86_BUILD {

__attribute__((target("ssse3"))) inline __m128i load_128(const void* at) {
  return _mm_load_si128(static_cast<const __m128i*>(at));
}

// Between two stores: the compiler, which sees no order among stores to
// different bytes, would otherwise schedule them as it likes.
inline void then_store() {
  asm volatile("" ::: "memory");
}

__attribute__((target("ssse3"))) inline void store_128(char* at, __m128i window) {
  QUOP_X86_STORE(_mm_storeu_si128, reinterpret_cast<__m128i*>(at), window, _mm_set1_epi8(' '));
  then_store();
}

__attribute__((target("ssse3"))) inline __m128i held_128(const Lanes& constant) {
  __m128i value = load_128(constant.bytes);
  asm("" : "+x"(value));
  return value;
}

struct LineConstants {
  // Printable is 0x20 to 0x7E: plus one, exactly those are above printable_above (0x20) as
  // signed bytes.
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

// The four sources of a line.
struct LineSources {
  __m128i position, near_half, far_half, ascii;
};

__attribute__((target("ssse3"))) inline __m128i source_of(const LineSources& sources,
                                                          Source source) {
  switch (source) {
    case Source::position:
      return sources.position;
    case Source::near_half:
      return sources.near_half;
    case Source::far_half:
      return sources.far_half;
    case Source::ascii:
      break;
  }
  return sources.ascii;
}

// With `joined`, a window of two sources shuffles their join, one palignr
// in place of a shuffle and an or.
template <int w, bool joined>
__attribute__((target("ssse3"))) inline __m128i split_window(const LineSources& sources,
                                                             const SplitShuffles& split,
                                                             __m128i fill) {
  if constexpr (joined && windows[w].join != 0) {
    const __m128i join = _mm_alignr_epi8(source_of(sources, windows[w].first),
                                         source_of(sources, windows[w].second), windows[w].join);
    return _mm_or_si128(_mm_shuffle_epi8(join, load_128(split.joined[w].bytes)), fill);
  }
  const __m128i first =
      _mm_shuffle_epi8(source_of(sources, windows[w].first), load_128(split.from_first[w].bytes));
  if constexpr (windows[w].first == windows[w].second) return _mm_or_si128(first, fill);
  return _mm_or_si128(_mm_or_si128(first, _mm_shuffle_epi8(source_of(sources, windows[w].second),
                                                           load_128(split.from_second[w].bytes))),
                      fill);
}

template <int w, bool joined>
__attribute__((target("ssse3"))) inline void store_split_window(char* out, int64_t line_length,
                                                                const LineSources& sources,
                                                                const PairLayout& layout,
                                                                const SplitShuffles& split) {
  const int64_t at = windows[w].start < 0 ? line_length + windows[w].start : windows[w].start;
  store_128(out + at, split_window<w, joined>(sources, split, load_128(layout.fill[w].bytes)));
}

// Writes one line in the form `open` tells. With `all_sources`, every
// window takes both its sources: past the AVX2 kernel's lengths the
// position reaches the window at 16, and the far half the one at 64.
template <bool wide, bool open, bool all_sources>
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
  const __m128i printable = _mm_cmpgt_epi8(_mm_add_epi8(seven, k.ones), k.printable_above);
  const LineSources sources = {
      _mm_add_epi8(position, k.to_ascii), _mm_unpacklo_epi8(high, low),
      _mm_unpackhi_epi8(high, low),
      _mm_or_si128(_mm_and_si128(printable, seven), _mm_andnot_si128(printable, k.dots))};

  store_128(out, split_window<0, !all_sources>(sources, split, k.first_fill));
  if constexpr (all_sources) {
    store_split_window<1, !all_sources>(out, line_length, sources, layout, split);
  } else {
    store_128(out + 16,
              _mm_or_si128(_mm_shuffle_epi8(sources.near_half, load_128(layout.shuffle[1].bytes)),
                           load_128(layout.fill[1].bytes)));
  }
  store_split_window<2, !all_sources>(out, line_length, sources, layout, split);
  store_split_window<3, !all_sources>(out, line_length, sources, layout, split);
  if constexpr (open) {
    if constexpr (all_sources) {
      store_split_window<open_last, !all_sources>(out, line_length, sources, layout, split);
    } else {
      store_128(out + 64, _mm_or_si128(_mm_shuffle_epi8(sources.ascii,
                                                        load_128(layout.shuffle[open_last].bytes)),
                                       load_128(layout.fill[open_last].bytes)));
    }
    if constexpr (wide)
      store_split_window<open_wide, !all_sources>(out, line_length, sources, layout, split);
  } else {
    if constexpr (wide)
      store_split_window<closing_wide, !all_sources>(out, line_length, sources, layout, split);
    store_split_window<closing_last, !all_sources>(out, line_length, sources, layout, split);
  }
}

// Writes the runs' lines from `bytes`, a line a pass, and returns the end;
// the constants are loaded once for all the runs. With `open_lines`, each
// line that another follows in its run is written open.
template <bool wide, bool all_sources, bool open_lines>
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
  const auto line = [&]<bool open>() __attribute__((target("ssse3"), always_inline)) {
    // The tables are read where they are: hoisted out of the loop, they
    // would be copied to the stack on every run, for want of registers.
    asm("" : "+r"(tables), "+r"(split_tables));
    const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    write_line_128<wide, open, all_sources>(out, line_length, input, position, *tables,
                                            *split_tables, k);
    position = advance_one(position, k);
    bytes += line_width;
    out += line_length;
  };
  for (const LineRun* run = runs; run < runs + count; ++run) {
    out = run->out;
    const unsigned char* const last = bytes + (run->lines - 1) * line_width;
    if (run->gap != 0 || !open_lines) {
      line.template operator()<false>();
      out += run->gap;
    }
    while (bytes < last) line.template operator()<open_lines>();
    if (bytes == last) line.template operator()<false>();
  }
  return out;
}

// The runs' lines a line a pass, from the tables of the position's length.
template <bool open_lines>
__attribute__((target("ssse3"))) inline char* format_line_runs(const LineRun* runs, int count,
                                                               const unsigned char* bytes,
                                                               PositionDigits& digits) {
  const int length = digits.length();
  const PairLayout& layout = *pair_layouts.of_length[length - shortest_position];
  const SplitShuffles& split = *split_shuffles.of_length[length - shortest_position];
  Lanes first_fill;  // the layout's, with the high digits of the position
  _mm_store_si128(
      reinterpret_cast<__m128i*>(first_fill.bytes),
      _mm_or_si128(load_128(layout.fill[0].bytes),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits.high_digits()))));
  __m128i position = _mm_set_epi64x(static_cast<int64_t>(digits.biased_low()), 0);
  const int64_t lines = lines_in(runs, count);
  char* const end = length > longest_paired_position
                        ? write_line_runs<true, true, open_lines>(
                              runs, count, length, bytes, position, layout, split, first_fill)
                    : is_wide(length)
                        ? write_line_runs<true, false, open_lines>(
                              runs, count, length, bytes, position, layout, split, first_fill)
                        : write_line_runs<false, false, open_lines>(
                              runs, count, length, bytes, position, layout, split, first_fill);
  digits.moved_on(lines,
                  static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(position, position))));
  return end;
}

}  // namespace QUOP_X86_BUILD
}  // namespace quop::x86

#endif

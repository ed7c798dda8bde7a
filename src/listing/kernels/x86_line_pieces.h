// What the SSSE3 and AVX2 kernels share: the 16-byte pieces a line is built
// from, their shuffle and fill tables for each digit count, and the SSSE3
// tail for positions that the tables do not lay out.
#pragma once

#include "listing/kernels/kernel.h"

#ifdef QUOP_X86_64

#include <immintrin.h>

#include <algorithm>
#include <iterator>

namespace quop::x86 {

// The tail of a line (line_layout.h) up to its ASCII field is four
// overlapping 16-byte windows, each gathered by one shuffle from the digit
// characters of bytes 0..7 (the near half) or 8..15 (the far half). The far
// half's layout is the near half's moved by 25, so the windows at 0 and 25
// share a shuffle, and so do those at 12 and 37.
constexpr int near_start = 0, far_start = 12, half_offset = 25;
static_assert(far_start + half_offset + 16 == tail_ascii_start);

// Which of the 16 digit characters of a half lands at tail_index; -1 where a
// blank or bar stands.
constexpr int digit_index(int tail_index, bool far_half) {
  const TailByte byte = tail_byte(tail_index);
  if (!is_hex_digit(byte) || (byte.index >= line_width / 2) != far_half) return -1;
  return 2 * (byte.index % (line_width / 2)) + (byte.kind == TailByte::low_digit ? 1 : 0);
}

struct Lanes {
  alignas(32) signed char bytes[32];  // the same 16 bytes twice, one copy per 128-bit lane
};

inline constexpr Lanes make_shuffle(int start) {
  Lanes shuffle{};
  for (int i = 0; i < 32; ++i) {
    const int index = digit_index(start + i % 16, false);
    shuffle.bytes[i] = static_cast<signed char>(index < 0 ? -128 : index);
  }
  return shuffle;
}

constexpr bool halves_share_shuffles() {
  for (int i = 0; i < 16; ++i) {
    if (digit_index(near_start + i, false) != digit_index(near_start + half_offset + i, true))
      return false;
    if (digit_index(far_start + i, false) != digit_index(far_start + half_offset + i, true))
      return false;
  }
  return true;
}
static_assert(halves_share_shuffles());

// What the windows hold where no digit stands: a blank, or a bar at `bar`.
// Merged by unsigned maximum, since every digit character lies between the
// blank and the bar.
inline constexpr Lanes make_fill(int bar) {
  Lanes fill{};
  for (int i = 0; i < 32; ++i) fill.bytes[i] = static_cast<signed char>(i % 16 == bar ? '|' : ' ');
  return fill;
}

inline constexpr Lanes near_shuffle = make_shuffle(near_start),
                       far_shuffle = make_shuffle(far_start);
inline constexpr Lanes first_window_fill = make_fill(1), last_window_fill = make_fill(15),
                       blank_fill = make_fill(-1);

inline constexpr Lanes splat(int byte) {
  Lanes lanes{};
  std::fill(std::begin(lanes.bytes), std::end(lanes.bytes), static_cast<signed char>(byte));
  return lanes;
}

inline constexpr Lanes hex_digit_table = {{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a',
                                           'b', 'c', 'd', 'e', 'f', '0', '1', '2', '3', '4', '5',
                                           '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'}};

__attribute__((target("ssse3"))) inline __m128i load_128(const void* at) {
  return _mm_load_si128(static_cast<const __m128i*>(at));
}

__attribute__((target("ssse3"))) inline __m128i shown_characters_128(__m128i input) {
  const __m128i seven = _mm_and_si128(input, _mm_set1_epi8(0x7F));
  const __m128i printable = _mm_andnot_si128(_mm_cmpeq_epi8(seven, _mm_set1_epi8(0x7F)),
                                             _mm_cmpgt_epi8(seven, _mm_set1_epi8(0x1F)));
  return _mm_or_si128(_mm_and_si128(printable, seven),
                      _mm_andnot_si128(printable, _mm_set1_epi8('.')));
}

__attribute__((target("ssse3"))) inline void store_window(char* at, __m128i half,
                                                          const Lanes& shuffle, const Lanes& fill) {
  const __m128i window =
      _mm_max_epu8(_mm_shuffle_epi8(half, load_128(shuffle.bytes)), load_128(fill.bytes));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), window);
}

__attribute__((target("ssse3"))) inline char* format_tail_ssse3(char* out,
                                                                const unsigned char* bytes) {
  const __m128i digits = load_128(hex_digit_table.bytes);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(input, 4), nibble));
  const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(input, nibble));
  const __m128i near_half = _mm_unpacklo_epi8(high, low), far_half = _mm_unpackhi_epi8(high, low);
  // In this order: the window at 25 blanks the last digit of byte 7, which the window at 12 writes
  // again.
  store_window(out + near_start, near_half, near_shuffle, first_window_fill);
  store_window(out + near_start + half_offset, far_half, near_shuffle, blank_fill);
  store_window(out + far_start, near_half, far_shuffle, blank_fill);
  store_window(out + far_start + half_offset, far_half, far_shuffle, last_window_fill);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + tail_ascii_start), shown_characters_128(input));
  out[tail_line_end_start - 1] = '|';
  memcpy(out + tail_line_end_start, line_end, line_end_length);
  return out + tail_width;
}

// The AVX2 kernel lists two lines per pass, one in each 128-bit lane, and
// builds each line, position digits included, from 16-byte windows: at 0,
// 16, 32 and 48, and the last 16 bytes of the line, with the 16 before them
// once the line is longer than 80 bytes (a position of ten digits or more,
// nine where lines end in CR LF); two windows side by side go out
// as one 32-byte store. Four sources hold a line's characters: the digits of
// the position (in the upper eight bytes), the hex digits of bytes 0..7 and
// of bytes 8..15, and the ASCII field. Where a window needs two sources,
// their bytes lie in different dwords, so that a blend joins them and one
// shuffle gathers the window. Each digit count has its own tables; past 12
// digits the dwords would differ again, and such positions (past 10^12) go
// a line at a time.
constexpr int longest_paired_position = 12;
constexpr int position_byte = 8;  // where the low digits' word starts in its lane

enum class Source { position, near_half, far_half, ascii };

// Which byte of `source` lands at index `at` of a line whose position has
// `length` digits; -1 where it provides nothing.
constexpr int source_index(int length, int at, Source source) {
  const int tail_index = at - length;
  switch (source) {
    case Source::position:  // units first
      return at < length && at >= length - low_digit_count ? position_byte + length - 1 - at : -1;
    case Source::near_half:
      return tail_index >= 0 ? digit_index(tail_index, false) : -1;
    case Source::far_half:
      return tail_index >= 0 ? digit_index(tail_index, true) : -1;
    case Source::ascii:
      return tail_index >= 0 && tail_byte(tail_index).kind == TailByte::shown_byte
                 ? tail_byte(tail_index).index
                 : -1;
  }
  return -1;
}

// What stands at `at` where no source writes: blanks, bars and the line end.
// Zero under every source and under the high digits, which are merged in at
// run time.
constexpr char fill_byte(int length, int at) {
  if (at < length) return 0;
  const TailByte byte = tail_byte(at - length);
  switch (byte.kind) {
    case TailByte::bar:
      return '|';
    case TailByte::line_end_byte:
      return line_end[byte.index];
    case TailByte::blank:
      return ' ';
    default:
      return 0;
  }
}

constexpr int line_length(int length) {
  return length + tail_width;
}

// Lines that the windows at 0 to 48 and the last 16 bytes do not cover
// need the window before the last.
constexpr bool is_wide(int length) {
  return line_length(length) > 80;
}

struct Window {
  int start;  // negative: counted back from the end of the line
  Source first, second;
  int narrow_dwords, wide_dwords;  // the dwords of each lane taken from `second`
};
constexpr Window windows[] = {{0, Source::near_half, Source::position, 0b1100, 0b1100},
                              {16, Source::near_half, Source::near_half, 0, 0},
                              {32, Source::far_half, Source::near_half, 0b1000, 0b1000},
                              {48, Source::ascii, Source::far_half, 0b1100, 0b1110},
                              {-32, Source::ascii, Source::far_half, 0b1100, 0b1100},
                              {-16, Source::ascii, Source::ascii, 0, 0}};
constexpr int window_count = 6, wide_window = 4;

constexpr int window_start(int length, int window) {
  return windows[window].start < 0 ? line_length(length) + windows[window].start
                                   : windows[window].start;
}
constexpr bool has_window(int length, int window) {
  return window != wide_window || is_wide(length);
}
constexpr int second_dwords(int length, int window) {
  return is_wide(length) ? windows[window].wide_dwords : windows[window].narrow_dwords;
}
// The source that stands at byte `index` of the blend of window `window`.
constexpr Source blended_source(int length, int window, int index) {
  return (second_dwords(length, window) >> (index / 4) & 1) != 0 ? windows[window].second
                                                                 : windows[window].first;
}

// Every byte of the line is written by some window, from a source the
// window's blend keeps, never by two sources at once and never over a fill.
constexpr bool windows_cover_lines(int length) {
  for (int at = 0; at < line_length(length); ++at) {
    bool covered = false;
    for (int w = 0; w < window_count; ++w) {
      const int start = window_start(length, w);
      if (!has_window(length, w) || at < start || at >= start + 16) continue;
      if (start < 0 || start + 16 > line_length(length)) return false;
      covered = true;
      int sources = 0;
      for (const Source source :
           {Source::position, Source::near_half, Source::far_half, Source::ascii}) {
        const int index = source_index(length, at, source);
        if (index < 0) continue;
        if (blended_source(length, w, index) != source) return false;
        ++sources;
      }
      if (sources > 1 || (sources == 1 && fill_byte(length, at) != 0)) return false;
    }
    if (!covered) return false;
  }
  return true;
}

constexpr bool windows_cover_every_length() {
  for (int length = shortest_position; length <= longest_paired_position; ++length) {
    if (!windows_cover_lines(length)) return false;
  }
  return true;
}
static_assert(windows_cover_every_length());

struct PairLayout {
  Lanes shuffle[window_count], fill[window_count];
};

constexpr PairLayout make_pair_layout(int length) {
  PairLayout layout{};
  for (int w = 0; w < window_count; ++w) {
    for (int i = 0; i < 32; ++i) {
      const int at = window_start(length, w) + i % 16;
      int index = -1;
      for (const Source source :
           {Source::position, Source::near_half, Source::far_half, Source::ascii}) {
        if (has_window(length, w) && source_index(length, at, source) >= 0)
          index = source_index(length, at, source);
      }
      layout.shuffle[w].bytes[i] = static_cast<signed char>(index < 0 ? -128 : index);
      layout.fill[w].bytes[i] =
          static_cast<signed char>(has_window(length, w) ? fill_byte(length, at) : 0);
    }
  }
  return layout;
}

// A table for each digit count the windows lay out, built by `make`.
template <typename Table>
struct ByLength {
  Table of_length[longest_paired_position - shortest_position + 1];
};
template <typename Table>
constexpr ByLength<Table> for_each_length(Table (*make)(int length)) {
  ByLength<Table> tables{};
  for (int length = shortest_position; length <= longest_paired_position; ++length) {
    tables.of_length[length - shortest_position] = make(length);
  }
  return tables;
}

inline constexpr ByLength<PairLayout> pair_layouts = for_each_length(make_pair_layout);

// `word` in the upper eight bytes of each lane.
inline constexpr Lanes in_position_bytes(uint64_t word) {
  Lanes lanes{};
  for (int i = 0; i < 32; ++i) {
    lanes.bytes[i] = static_cast<signed char>(
        i % 16 < position_byte ? 0 : word >> (8 * (i % 16 - position_byte)));
  }
  return lanes;
}

inline constexpr Lanes two_lines_step = in_position_bytes(PositionDigits::step(2));
inline constexpr Lanes one_line_step = in_position_bytes(PositionDigits::step(1));
inline constexpr Lanes carry_bias =
    in_position_bytes(0x0101010101010101u * PositionDigits::digit_bias);

}  // namespace quop::x86

#endif

// The 16-byte windows that the SSSE3 and AVX2 kernels build a line from,
// and their shuffle and fill tables for each digit count, laid out and
// checked at compile time.
#pragma once

#include "listing/kernels/x86_instructions.h"
#include "listing/kernels/x86_store_variants.h"

#ifdef QUOP_X86_64

#include <algorithm>
#include <iterator>
#include <utility>

namespace quop::x86 {
inline namespace QUOP_X86_BUILD {

// Which of the 16 digit characters of a half lands at tail_index; -1 where a
// blank or bar stands. The near half holds bytes 0..7, high digit first, the
// far half bytes 8..15.
constexpr int digit_index(int tail_index, bool far_half) {
  const TailByte byte = tail_byte(tail_index);
  if (!is_hex_digit(byte) || (byte.index >= line_width / 2) != far_half) return -1;
  return 2 * (byte.index % (line_width / 2)) + (byte.kind == TailByte::low_digit ? 1 : 0);
}

struct Lanes {
  alignas(32) signed char bytes[32];  // the same 16 bytes twice, one copy per 128-bit lane
};

inline constexpr Lanes splat(int byte) {
  Lanes lanes{};
  std::fill(std::begin(lanes.bytes), std::end(lanes.bytes), static_cast<signed char>(byte));
  return lanes;
}

inline constexpr Lanes hex_digit_table = {{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a',
                                           'b', 'c', 'd', 'e', 'f', '0', '1', '2', '3', '4', '5',
                                           '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'}};

// A line, position digits included, is built from 16-byte windows, each
// gathered by shuffles from one or two of four sources: the digits of the
// position (the low eight in the upper eight bytes), the hex digits of bytes
// 0..7 and of bytes 8..15, and the ASCII field. A line is written in one of
// two forms, each a window after the other in ascending order:
// - open, when the next line's first window follows it: at 0, 16, 32, 48
//   and 64, and at 80 once the line is longer than 80 bytes (a position of
//   ten digits or more, nine where lines end in CR LF). The last window runs
//   on past the line, and the next line's first overwrites what it left.
// - closing, for the last line of a run and a line before a page header's
//   gap: the last window ends with the line, at line - 16, and, once the
//   line is longer than 80 bytes, the one before it at line - 32. These
//   overlap the window at 48.
// No window of an open line overlaps another: a store over a store of the
// same line waits for it, and stores are what the kernels wait for.
constexpr int position_byte = 8;  // where the low digits' word starts in its lane

enum class Source { position, near_half, far_half, ascii };

constexpr int line_length(int length) {
  return length + tail_width;
}

// Which byte of `source` lands at index `at` of a line whose position has
// `length` digits; -1 where it provides nothing.
constexpr int source_index(int length, int at, Source source) {
  const int tail_index = at - length;
  if (at >= line_length(length)) return -1;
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
// Zero under every source, under the high digits, which are merged in at
// run time, and past the line.
constexpr char fill_byte(int length, int at) {
  if (at < length || at >= line_length(length)) return 0;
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

// Lines that the windows at 0 to 64 (open) or 0 to 48 and the last 16 bytes
// (closing) do not cover: they need one window more.
constexpr bool is_wide(int length) {
  return line_length(length) > 80;
}

// Lines of exactly five windows: a pair of them is five 32-byte stores.
constexpr bool is_flush(int length) {
  return line_length(length) == 80;
}

struct Window {
  int start;  // negative: counted back from the end of the line
  Source first, second;
  // For the AVX2 kernel's blend, which joins two sources in one register:
  // the dwords of each lane taken from `second`.
  int narrow_dwords, wide_dwords;
  // For the SSSE3 kernel, which joins two sources with one palignr: the
  // bytes of `second` from `join` on, then `first`'s. 0: one source.
  int join;
  bool open, closing;  // the forms that write it
  bool wide_only;
};
constexpr Window windows[] = {
    {0, Source::near_half, Source::position, 0b1100, 0b1100, 8, true, true, false},
    {16, Source::near_half, Source::position, 0, 0, 0, true, true, false},
    {32, Source::far_half, Source::near_half, 0b1000, 0b1000, 12, true, true, false},
    {48, Source::ascii, Source::far_half, 0b1100, 0b1110, 6, true, true, false},
    {64, Source::ascii, Source::far_half, 0, 0, 0, true, false, false},
    {80, Source::ascii, Source::ascii, 0, 0, 0, true, false, true},
    {-32, Source::ascii, Source::far_half, 0b1100, 0b1100, 6, false, true, true},
    {-16, Source::ascii, Source::ascii, 0, 0, 0, false, true, false}};
constexpr int window_count = 8;
constexpr int open_last = 4, open_wide = 5, closing_wide = 6, closing_last = 7;

constexpr int window_start(int length, int window) {
  return windows[window].start < 0 ? line_length(length) + windows[window].start
                                   : windows[window].start;
}
constexpr bool has_window(int length, int window) {
  return !windows[window].wide_only || is_wide(length);
}
constexpr int second_dwords(int length, int window) {
  return is_wide(length) ? windows[window].wide_dwords : windows[window].narrow_dwords;
}
// The source that stands at byte `index` of the blend of window `window`.
constexpr Source blended_source(int length, int window, int index) {
  return (second_dwords(length, window) >> (index / 4) & 1) != 0 ? windows[window].second
                                                                 : windows[window].first;
}

// Every byte of the line is written by some window of the form, from one of
// the window's two sources (from the one its blend keeps, if `blended`),
// never by two sources at once and never over a fill. A closing line stays
// within itself; an open one runs on less than a window past its end, into
// the next line's first window, and none of its windows overlap.
constexpr bool windows_cover_lines(int length, bool open, bool blended) {
  int end = 0;  // of the form's windows so far
  for (int w = 0; w < window_count; ++w) {
    if (!has_window(length, w) || (open ? !windows[w].open : !windows[w].closing)) continue;
    const int start = window_start(length, w);
    if (start < 0 || start >= line_length(length)) return false;
    if (open && (start < end || start + 16 - line_length(length) >= 16)) return false;
    if (!open && start + 16 > line_length(length)) return false;
    end = start + 16;
  }
  if (end < line_length(length)) return false;
  for (int at = 0; at < line_length(length); ++at) {
    bool covered = false;
    for (int w = 0; w < window_count; ++w) {
      const int start = window_start(length, w);
      if (!has_window(length, w) || (open ? !windows[w].open : !windows[w].closing) || at < start ||
          at >= start + 16)
        continue;
      covered = true;
      int sources = 0;
      for (const Source source :
           {Source::position, Source::near_half, Source::far_half, Source::ascii}) {
        const int index = source_index(length, at, source);
        if (index < 0) continue;
        if (blended ? blended_source(length, w, index) != source
                    : source != windows[w].first && source != windows[w].second)
          return false;
        ++sources;
      }
      if (sources > 1 || (sources == 1 && fill_byte(length, at) != 0)) return false;
    }
    if (!covered) return false;
  }
  return true;
}

// The AVX2 kernel's blends hold up to 12 digits: past them the dwords would
// differ again, and such positions (past 10^12) go a line at a time.
constexpr int longest_paired_position = 12;

// Each digit count checked and laid out in a constant of its own: all of
// them in one evaluation take more steps than a compiler allows it.
template <int length>
inline constexpr bool windows_cover_length = windows_cover_lines(length, false, false) &&
                                             windows_cover_lines(length, true, false) &&
                                             (length > longest_paired_position ||
                                              (windows_cover_lines(length, false, true) &&
                                               windows_cover_lines(length, true, true)));

template <int... offsets>
constexpr bool windows_cover_lengths(std::integer_sequence<int, offsets...>) {
  return (windows_cover_length<shortest_position + offsets> && ...);
}
constexpr int position_lengths = longest_position - shortest_position + 1;
static_assert(windows_cover_lengths(std::make_integer_sequence<int, position_lengths>{}));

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

// A table for each digit count, built by `make`.
template <typename Table, Table (*make)(int length), int length>
inline constexpr Table table_of_length = make(length);
template <typename Table>
struct ByLength {
  const Table* of_length[position_lengths];
};
template <typename Table, Table (*make)(int length), int... offsets>
constexpr ByLength<Table> for_each_length(std::integer_sequence<int, offsets...>) {
  return {{&table_of_length<Table, make, shortest_position + offsets>...}};
}

inline constexpr ByLength<PairLayout> pair_layouts = for_each_length<PairLayout, make_pair_layout>(
    std::make_integer_sequence<int, position_lengths>{});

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

// A line a pass, for the SSSE3 kernel and for the positions that the AVX2
// kernel's blends do not hold. Having no blend, a window gathers from each
// of its sources by its own shuffle and joins them; up to the AVX2
// kernel's lengths, it shuffles their join instead, by `joined`.
struct SplitShuffles {
  Lanes from_first[window_count], from_second[window_count], joined[window_count];
};

// Where byte `index` of window `w`'s first source or its second stands in
// their join; -1 where the join lacks it.
constexpr int joined_index(int w, bool first, int index) {
  const int join = windows[w].join;
  if (first) return index < join ? index + 16 - join : -1;
  return index >= join ? index - join : -1;
}

// Every byte that a two-source window takes stands in the join.
constexpr bool joins_hold(int length) {
  for (int w = 0; w < window_count; ++w) {
    if (!has_window(length, w) || windows[w].join == 0) continue;
    for (int i = 0; i < 16; ++i) {
      const int at = window_start(length, w) + i;
      const int first = source_index(length, at, windows[w].first);
      const int second = source_index(length, at, windows[w].second);
      if ((first >= 0 && joined_index(w, true, first) < 0) ||
          (second >= 0 && joined_index(w, false, second) < 0))
        return false;
    }
  }
  return true;
}
template <int... offsets>
constexpr bool joins_hold_to_paired(std::integer_sequence<int, offsets...>) {
  return (joins_hold(shortest_position + offsets) && ...);
}
static_assert(joins_hold_to_paired(
    std::make_integer_sequence<int, longest_paired_position - shortest_position + 1>{}));

constexpr SplitShuffles make_split_shuffles(int length) {
  SplitShuffles split{};
  for (int w = 0; w < window_count; ++w) {
    for (int i = 0; i < 32; ++i) {
      const int at = window_start(length, w) + i % 16;
      const int first = has_window(length, w) ? source_index(length, at, windows[w].first) : -1;
      const int second = has_window(length, w) ? source_index(length, at, windows[w].second) : -1;
      split.from_first[w].bytes[i] = static_cast<signed char>(first < 0 ? -128 : first);
      split.from_second[w].bytes[i] =
          static_cast<signed char>(second < 0 || first >= 0 ? -128 : second);
      const int joined = first >= 0    ? joined_index(w, true, first)
                         : second >= 0 ? joined_index(w, false, second)
                                       : -1;
      split.joined[w].bytes[i] = static_cast<signed char>(joined < 0 ? -128 : joined);
    }
  }
  return split;
}

inline constexpr ByLength<SplitShuffles> split_shuffles =
    for_each_length<SplitShuffles, make_split_shuffles>(
        std::make_integer_sequence<int, position_lengths>{});

}  // namespace QUOP_X86_BUILD
}  // namespace quop::x86

#endif

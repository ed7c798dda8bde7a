// The x86 kernels: SSSE3 and AVX2, chosen at run time.
#include "listing/whole_lines_kernels.h"

#ifdef QUOP_X86

#include <immintrin.h>

#include <algorithm>
#include <iterator>

namespace quop {

namespace {

// The tail of a line after the digits, 71 bytes (index: what it holds):
//   0 ' ', 1 '|', 2 ' ', then byte b's two digits at 3b+3 (b < 8) or 3b+4
//   (b >= 8) with blanks between, 51 ' ', 52 '|', 53..68 ASCII, 69 '|', 70 '\n'.
// Indices 0 to 52 are four overlapping 16-byte windows, each gathered by one
// shuffle from the digit characters of bytes 0..7 (the near half) or 8..15
// (the far half). The far half's layout is the near half's moved by 25, so
// the windows at 0 and 25 share a shuffle, and so do those at 12 and 37.
constexpr int near_start = 0, far_start = 12, half_offset = 25;
constexpr int ascii_start = 53;

// Which of the 16 digit characters of a half lands at tail_index; -1 where a
// blank or bar stands.
constexpr int digit_index(int tail_index, bool far_half) {
  for (int b = 0; b < 8; ++b) {
    const int column = far_half ? b + 8 : b;
    const int at = 3 + 3 * column + (column >= 8 ? 1 : 0);
    if (tail_index == at) return 2 * b;
    if (tail_index == at + 1) return 2 * b + 1;
  }
  return -1;
}

struct Lanes {
  alignas(32) signed char bytes[32];  // the same 16 bytes twice, one copy per 128-bit lane
};

constexpr Lanes make_shuffle(int start) {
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
constexpr Lanes make_fill(int bar) {
  Lanes fill{};
  for (int i = 0; i < 32; ++i) fill.bytes[i] = static_cast<signed char>(i % 16 == bar ? '|' : ' ');
  return fill;
}

constexpr Lanes near_shuffle = make_shuffle(near_start), far_shuffle = make_shuffle(far_start);
constexpr Lanes first_window_fill = make_fill(1), last_window_fill = make_fill(15),
                blank_fill = make_fill(-1);

constexpr Lanes splat(int byte) {
  Lanes lanes{};
  std::fill(std::begin(lanes.bytes), std::end(lanes.bytes), static_cast<signed char>(byte));
  return lanes;
}

constexpr Lanes hex_digit_table = {{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a',
                                    'b', 'c', 'd', 'e', 'f', '0', '1', '2', '3', '4', '5',
                                    '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'}};

__attribute__((target("ssse3"))) inline __m128i load_128(const void* at) {
  return _mm_load_si128(static_cast<const __m128i*>(at));
}

__attribute__((target("avx2"))) inline __m256i load_256(const void* at) {
  return _mm256_load_si256(static_cast<const __m256i*>(at));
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
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + ascii_start), shown_characters_128(input));
  out[ascii_start + line_width] = '|';
  out[ascii_start + line_width + 1] = '\n';
  return out + tail_width;
}

}  // namespace

namespace {

// The AVX2 kernel lists two lines per pass, one in each 128-bit lane, and
// builds each line, position digits included, from 16-byte windows: at 0,
// 16, 32 and 48, and the last 16 bytes of the line, with the 16 before them
// once the position has ten digits or more; two windows side by side go out
// as one 32-byte store. Four sources hold a line's characters: the digits of
// the position (in the upper eight bytes), the hex digits of bytes 0..7 and
// of bytes 8..15, and the ASCII field. Where a window needs two sources,
// their bytes lie in different dwords, so that a blend joins them and one
// shuffle gathers the window. Each digit count has its own tables; past 12
// digits the dwords would differ again, and such positions (past 10^12) go
// a line at a time.
constexpr int shortest_position = 6, longest_paired_position = 12;
constexpr int low_digits = 8;     // the digits the kernel counts itself; the rest stay fixed
constexpr int position_byte = 8;  // where the low digits' word starts in its lane

enum class Source { position, near_half, far_half, ascii };

// Which byte of `source` lands at index `at` of a line whose position has
// `length` digits; -1 where it provides nothing.
constexpr int source_index(int length, int at, Source source) {
  const int tail_index = at - length;
  switch (source) {
    case Source::position:  // units first
      return at < length && at >= length - low_digits ? position_byte + length - 1 - at : -1;
    case Source::near_half:
      return tail_index >= 0 ? digit_index(tail_index, false) : -1;
    case Source::far_half:
      return tail_index >= 0 ? digit_index(tail_index, true) : -1;
    case Source::ascii:
      return tail_index >= ascii_start && tail_index < ascii_start + line_width
                 ? tail_index - ascii_start
                 : -1;
  }
  return -1;
}

// What stands at `at` where no source writes: blanks, bars and the newline.
// Zero under every source and under the high digits, which are merged in at
// run time.
constexpr char fill_byte(int length, int at) {
  const int tail_index = at - length;
  if (tail_index < 0) return 0;
  if (tail_index == 1 || tail_index == ascii_start - 1 || tail_index == ascii_start + line_width)
    return '|';
  if (tail_index == tail_width - 1) return '\n';
  const bool has_source = source_index(length, at, Source::near_half) >= 0 ||
                          source_index(length, at, Source::far_half) >= 0 ||
                          source_index(length, at, Source::ascii) >= 0;
  return has_source ? 0 : ' ';
}

constexpr int line_length(int length) {
  return length + tail_width;
}

// Positions of ten digits and more need the window before the last.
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

struct PairLayouts {
  PairLayout of_length[longest_paired_position - shortest_position + 1];
};
constexpr PairLayouts make_pair_layouts() {
  PairLayouts layouts{};
  for (int length = shortest_position; length <= longest_paired_position; ++length) {
    layouts.of_length[length - shortest_position] = make_pair_layout(length);
  }
  return layouts;
}
constexpr PairLayouts pair_layouts = make_pair_layouts();

// A constant the compiler may no longer see through: left visible, it is
// rebuilt from immediates on every pass of the loop instead of staying in a
// register.
__attribute__((target("avx2"))) inline __m256i held(const Lanes& constant) {
  __m256i value = load_256(constant.bytes);
  asm("" : "+x"(value));
  return value;
}

// `word` in the upper eight bytes of each lane.
constexpr Lanes in_position_bytes(uint64_t word) {
  Lanes lanes{};
  for (int i = 0; i < 32; ++i) {
    lanes.bytes[i] = static_cast<signed char>(
        i % 16 < position_byte ? 0 : word >> (8 * (i % 16 - position_byte)));
  }
  return lanes;
}

constexpr Lanes two_lines_step = in_position_bytes(PositionDigits::step(2));
constexpr Lanes one_line_step = in_position_bytes(PositionDigits::step(1));
constexpr Lanes carry_bias = in_position_bytes(0xF6F6F6F6F6F6F6F6u);

struct PairConstants {
  __m256i hex_digits, nibble, seven_bits, ones, blanks, dots;
  __m256i step, bias, to_ascii;
  __m256i first_fill;  // the layout's, with the high digits of the position
};

// Both lanes' position words moved on by two lines.
__attribute__((target("avx2"))) inline __m256i advance_two(__m256i position,
                                                           const PairConstants& k) {
  position = _mm256_add_epi64(position, k.step);
  // Bytes that carried out have lost their top bit: they get their bias back.
  return _mm256_add_epi8(position, _mm256_blendv_epi8(k.bias, _mm256_setzero_si256(), position));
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
  const __m256i high =
      _mm256_shuffle_epi8(k.hex_digits, _mm256_and_si256(_mm256_srli_epi16(input, 4), k.nibble));
  const __m256i low = _mm256_shuffle_epi8(k.hex_digits, _mm256_and_si256(input, k.nibble));
  const __m256i near_half = _mm256_unpacklo_epi8(high, low);
  const __m256i far_half = _mm256_unpackhi_epi8(high, low);
  const __m256i seven = _mm256_and_si256(input, k.seven_bits);
  const __m256i printable = _mm256_cmpgt_epi8(_mm256_add_epi8(seven, k.ones), k.blanks);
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

// Writes `lines` lines from `bytes`, two per pass, and returns the end. The
// second line of the first pair goes `first_second` bytes after the first:
// right after it, or after a page header that the caller put between them.
// The constants are loaded for each run, so that they stay in registers
// without living across the calls between runs.
template <bool wide>
__attribute__((target("avx2"), always_inline)) inline char* write_run(
    char* out, int64_t length, const unsigned char* bytes, int64_t lines, __m256i& position,
    const PairLayout& layout, const Lanes& first_fill, int64_t first_second) {
  const PairConstants k = {held(hex_digit_table), held(splat(0x0F)), held(splat(0x7F)),
                           held(splat(0x01)),     held(blank_fill),  held(splat('.')),
                           held(two_lines_step),  held(carry_bias),
                           held(splat(0x3A)),  // from biased digit to its character
                           held(first_fill)};
  const int64_t line_length = length + tail_width;
  const PairLayout* tables = &layout;
  int64_t pairs = lines / 2;
  if (pairs > 0) {
    const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    write_lane_lines<wide, true>(out, first_second, length, input, position, layout, k);
    position = advance_two(position, k);
    bytes += ptrdiff_t{2} * line_width;
    out += line_length + first_second;
    --pairs;
  }
  for (; pairs > 0; --pairs) {
    // The tables are read where they are: hoisted out of the loop, they
    // would be copied to the stack on every run, for want of registers.
    asm("" : "+r"(tables));
    const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    write_lane_lines<wide, true>(out, line_length, length, input, position, *tables, k);
    position = advance_two(position, k);
    bytes += ptrdiff_t{2} * line_width;
    out += 2 * line_length;
  }
  if (lines % 2 != 0) {
    const __m256i input =
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
    write_lane_lines<wide, false>(out, 0, length, input, position, layout, k);
    // The high lane's line comes first now.
    position = _mm256_permute2x128_si256(position, advance_two(position, k), 0x21);
    out += line_length;
  }
  return out;
}

// Copies a page header in 32-byte pieces, the first five unconditionally:
// they cover most headers, and the shortest header leaves them less than a
// line to write past it. Past the header they write into the line that
// always follows it, which is written afterwards.
__attribute__((target("avx2"))) inline void copy_32(char* out, const char* text) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text)));
}

constexpr int header_pieces = 5;
static_assert(header_pieces * 32 - shortest_page_header <= shortest_position + tail_width);
static_assert(header_pieces * 32 <= longest_page_header && page_header_overread >= 32);

__attribute__((target("avx2"))) inline char* copy_header(char* out, PageHeaderText header) {
  for (int at = 0; at < header_pieces * 32; at += 32) copy_32(out + at, header.text + at);
  for (int at = header_pieces * 32; at < header.length; at += 32) {
    copy_32(out + at, header.text + at);
  }
  return out + header.length;
}

// Whether the window tables take the run of lines from `line_offset`: one
// layout throughout, and no more digits than the tables cover. Other runs
// go a line at a time.
inline bool tables_take_run(int64_t line_total, int64_t line_offset) {
  return whole_lines_position.cover(line_offset, line_offset + (line_total - 1) * line_width) &&
         whole_lines_position.length() <= longest_paired_position;
}

// Lines to one reservation, with one page header among them at most.
constexpr int64_t lines_per_reservation = 64;
static_assert(lines_per_reservation * longest_dump_line + longest_page_header <=
              output_smallest_limit);
static_assert(lines_per_page > 2);  // so that every run takes at least one line

// Writes `line_total` lines with the page headers that fall among them. A
// run of lines stops short of a header on an even count, and a header after
// an odd count goes between the two lines of a pair: pages of an odd number
// of lines cost no lines formatted alone.
template <bool wide>
__attribute__((target("avx2"), always_inline)) inline void write_pages(
    const ListingRequest& request, const unsigned char* bytes, int64_t line_total, int64_t length,
    __m256i& position, const PairLayout& layout, const Lanes& first_fill) {
  const int64_t line_length = length + tail_width;
  int64_t free_lines = lines_before_header();
  // After a header, the lines its page lets through past the header's own.
  const int64_t lines_after_header = paginate == 1 ? lines_per_page - 1 : INT64_MAX;
  // Runs that start with a header end before the next one on an even count:
  // the header's line and the lines after it, rounded down, or those and the
  // line before the header.
  const int64_t header_first_run =
      lines_after_header == INT64_MAX ? INT64_MAX : (lines_after_header + 1) & ~int64_t{1};
  const int64_t split_pair_run =
      lines_after_header == INT64_MAX ? INT64_MAX : (lines_after_header + 2) & ~int64_t{1};
  for (int64_t line = 0; line < line_total;) {
    int64_t run =
        line_total - line < lines_per_reservation ? line_total - line : lines_per_reservation;
    char* out;
    int64_t first_second = line_length;
    if (run <= free_lines || free_lines > 1) {
      if (run > free_lines) run = free_lines & ~int64_t{1};
      count_lines_without_header(run);
      free_lines -= run;
      out = output_reserve(static_cast<size_t>(run * line_length));
    } else if (free_lines == 0) {
      const PageHeaderText header = next_page_header(request);  // the next line's page check
      if (run > header_first_run) run = header_first_run;
      count_lines_without_header(run - 1);
      free_lines = lines_after_header - (run - 1);
      out = output_reserve(static_cast<size_t>(run * line_length + header.length));
      out = copy_header(out, header);
    } else {
      // The header goes between the lines of the run's first pair.
      const PageHeaderText header = next_page_header(request);
      if (run > split_pair_run) run = split_pair_run;
      count_lines_without_header(run - 2);
      free_lines = lines_after_header - (run - 2);
      out = output_reserve(static_cast<size_t>(run * line_length + header.length));
      copy_header(out + line_length, header);
      first_second = line_length + header.length;
    }
    output_commit(
        write_run<wide>(out, length, bytes, run, position, layout, first_fill, first_second));
    bytes += run * line_width;
    line += run;
  }
}

}  // namespace

__attribute__((target("avx2"))) void write_whole_lines_avx2(const ListingRequest& request,
                                                            const unsigned char* bytes,
                                                            int64_t line_total,
                                                            int64_t line_offset) {
  if (!tables_take_run(line_total, line_offset)) {
    write_lines_one_by_one<format_tail_ssse3>(request, bytes, line_total, line_offset);
    return;
  }
  PositionDigits& digits = whole_lines_position;
  const int64_t length = digits.length();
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
  if (is_wide(static_cast<int>(length))) {
    write_pages<true>(request, bytes, line_total, length, position, layout, first_fill);
  } else {
    write_pages<false>(request, bytes, line_total, length, position, layout, first_fill);
  }
  digits.moved_on(line_total, static_cast<uint64_t>(_mm256_extract_epi64(position, 1)));
}

namespace {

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

struct AllSplitShuffles {
  SplitShuffles of_length[longest_paired_position - shortest_position + 1];
};
constexpr AllSplitShuffles make_all_split_shuffles() {
  AllSplitShuffles all{};
  for (int length = shortest_position; length <= longest_paired_position; ++length) {
    all.of_length[length - shortest_position] = make_split_shuffles(length);
  }
  return all;
}
constexpr AllSplitShuffles split_shuffles = make_all_split_shuffles();

__attribute__((target("ssse3"))) inline __m128i held_128(const Lanes& constant) {
  __m128i value = load_128(constant.bytes);
  asm("" : "+x"(value));
  return value;
}

struct LineConstants {
  __m128i hex_digits, nibble, seven_bits, ones, blanks, dots;
  __m128i step, bias, to_ascii, first_fill;
};

// The position word moved on by one line.
__attribute__((target("ssse3"))) inline __m128i advance_one(__m128i position,
                                                            const LineConstants& k) {
  position = _mm_add_epi64(position, k.step);
  // Bytes that carried out have lost their top bit: they get their bias back.
  return _mm_add_epi8(position,
                      _mm_andnot_si128(_mm_cmpgt_epi8(_mm_setzero_si128(), position), k.bias));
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
  const __m128i high =
      _mm_shuffle_epi8(k.hex_digits, _mm_and_si128(_mm_srli_epi16(input, 4), k.nibble));
  const __m128i low = _mm_shuffle_epi8(k.hex_digits, _mm_and_si128(input, k.nibble));
  const __m128i near_half = _mm_unpacklo_epi8(high, low);
  const __m128i far_half = _mm_unpackhi_epi8(high, low);
  const __m128i seven = _mm_and_si128(input, k.seven_bits);
  const __m128i printable = _mm_cmpgt_epi8(_mm_add_epi8(seven, k.ones), k.blanks);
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

template <bool wide>
__attribute__((target("ssse3"), always_inline)) inline char* write_line_run(
    char* out, int64_t length, const unsigned char* bytes, int64_t lines, __m128i& position,
    const PairLayout& layout, const SplitShuffles& split, const Lanes& first_fill) {
  const LineConstants k = {held_128(hex_digit_table), held_128(splat(0x0F)), held_128(splat(0x7F)),
                           held_128(splat(0x01)),     held_128(blank_fill),  held_128(splat('.')),
                           held_128(one_line_step),   held_128(carry_bias),
                           held_128(splat(0x3A)),  // from biased digit to its character
                           held_128(first_fill)};
  const int64_t line_length = length + tail_width;
  const PairLayout* tables = &layout;
  const SplitShuffles* split_tables = &split;
  for (; lines > 0; --lines) {
    // Read where they are, as in the AVX2 loop.
    asm("" : "+r"(tables), "+r"(split_tables));
    const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    write_line_128<wide>(out, line_length, input, position, *tables, *split_tables, k);
    position = advance_one(position, k);
    bytes += line_width;
    out += line_length;
  }
  return out;
}

// Copies a page header in 16-byte pieces; the first seven, which no header
// is shorter than, unconditionally. The last piece may write up to 15 bytes
// past the header, into the line that always follows it.
__attribute__((target("ssse3"))) inline char* copy_header_128(char* out, PageHeaderText header) {
  constexpr int whole_pieces = 7;
  static_assert(whole_pieces * 16 <= shortest_page_header && page_header_overread >= 16);
  for (int at = 0; at < whole_pieces * 16; at += 16) {
    store_128(out + at, _mm_loadu_si128(reinterpret_cast<const __m128i*>(header.text + at)));
  }
  for (int at = whole_pieces * 16; at < header.length; at += 16) {
    store_128(out + at, _mm_loadu_si128(reinterpret_cast<const __m128i*>(header.text + at)));
  }
  return out + header.length;
}

template <bool wide>
__attribute__((target("ssse3"), always_inline)) inline void write_line_pages(
    const ListingRequest& request, const unsigned char* bytes, int64_t line_total, int64_t length,
    __m128i& position, const PairLayout& layout, const SplitShuffles& split,
    const Lanes& first_fill) {
  const int64_t line_length = length + tail_width;
  int64_t free_lines = lines_before_header();
  const int64_t lines_after_header = paginate == 1 ? lines_per_page - 1 : INT64_MAX;
  for (int64_t line = 0; line < line_total;) {
    int64_t run =
        line_total - line < lines_per_reservation ? line_total - line : lines_per_reservation;
    char* out;
    if (free_lines > 0) {
      if (run > free_lines) run = free_lines;
      count_lines_without_header(run);
      free_lines -= run;
      out = output_reserve(static_cast<size_t>(run * line_length));
    } else {
      const PageHeaderText header = next_page_header(request);  // the next line's page check
      if (run - 1 > lines_after_header) run = lines_after_header + 1;
      count_lines_without_header(run - 1);
      free_lines = lines_after_header - (run - 1);
      out = output_reserve(static_cast<size_t>(run * line_length + header.length));
      out = copy_header_128(out, header);
    }
    output_commit(
        write_line_run<wide>(out, length, bytes, run, position, layout, split, first_fill));
    bytes += run * line_width;
    line += run;
  }
}

}  // namespace

__attribute__((target("ssse3"))) void write_whole_lines_ssse3(const ListingRequest& request,
                                                              const unsigned char* bytes,
                                                              int64_t line_total,
                                                              int64_t line_offset) {
  if (!tables_take_run(line_total, line_offset)) {
    write_lines_one_by_one<format_tail_ssse3>(request, bytes, line_total, line_offset);
    return;
  }
  PositionDigits& digits = whole_lines_position;
  const int64_t length = digits.length();
  const PairLayout& layout = pair_layouts.of_length[length - shortest_position];
  const SplitShuffles& split = split_shuffles.of_length[length - shortest_position];
  Lanes first_fill;  // the layout's, with the high digits of the position
  _mm_store_si128(
      reinterpret_cast<__m128i*>(first_fill.bytes),
      _mm_or_si128(load_128(layout.fill[0].bytes),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits.high_digits()))));
  __m128i position = _mm_set_epi64x(static_cast<int64_t>(digits.biased_low()), 0);
  if (is_wide(static_cast<int>(length))) {
    write_line_pages<true>(request, bytes, line_total, length, position, layout, split, first_fill);
  } else {
    write_line_pages<false>(request, bytes, line_total, length, position, layout, split,
                            first_fill);
  }
  digits.moved_on(line_total,
                  static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(position, position))));
}

}  // namespace quop

#endif

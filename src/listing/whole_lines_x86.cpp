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

// For the one-line-per-register kernel: the tail's indices 0 to 63 as two
// 32-byte windows. Each lane gathers from two sources, the near and far
// digit halves for the first window, the far half and the ASCII field for
// the second, merged by unsigned maximum with a fill of blanks and bars
// (every digit and every shown character lies between the two).
enum class Source { near_half, far_half, ascii };

constexpr Lanes make_wide_shuffle(int start, Source source) {
  Lanes shuffle{};
  for (int i = 0; i < 32; ++i) {
    const int tail_index = start + i;
    int index = -1;
    if (source == Source::ascii) {
      if (tail_index >= ascii_start && tail_index < ascii_start + line_width)
        index = tail_index - ascii_start;
    } else {
      index = digit_index(tail_index, source == Source::far_half);
    }
    shuffle.bytes[i] = static_cast<signed char>(index < 0 ? -128 : index);
  }
  return shuffle;
}

constexpr Lanes make_wide_fill(int start) {
  Lanes fill{};
  for (int i = 0; i < 32; ++i) {
    const int tail_index = start + i;
    fill.bytes[i] = static_cast<signed char>(tail_index == 1 || tail_index == 52 ? '|' : ' ');
  }
  return fill;
}

constexpr Lanes wide_first_near = make_wide_shuffle(0, Source::near_half),
                wide_first_far = make_wide_shuffle(0, Source::far_half),
                wide_second_far = make_wide_shuffle(32, Source::far_half),
                wide_second_ascii = make_wide_shuffle(32, Source::ascii),
                wide_first_fill = make_wide_fill(0), wide_second_fill = make_wide_fill(32);
// The last 16 bytes of the tail, 55 to 70: the end of the ASCII field, a bar and the newline.
constexpr Lanes make_end_shuffle() {
  Lanes shuffle{};
  for (int i = 0; i < 32; ++i)
    shuffle.bytes[i] = static_cast<signed char>(i % 16 < 14 ? i % 16 + 2 : -128);
  return shuffle;
}
constexpr Lanes make_end_fill() {
  Lanes fill{};
  for (int i = 0; i < 32; ++i)
    fill.bytes[i] = static_cast<signed char>(i % 16 == 14 ? '|' : i % 16 == 15 ? '\n' : 0);
  return fill;
}
constexpr Lanes end_shuffle = make_end_shuffle(), end_fill = make_end_fill();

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

__attribute__((target("ssse3"))) void write_whole_lines_ssse3(const ListingRequest& request,
                                                              const unsigned char* bytes,
                                                              int64_t line_total,
                                                              int64_t line_offset) {
  write_lines_one_by_one<format_tail_ssse3>(request, bytes, line_total, line_offset);
}

namespace {

// A constant the compiler may no longer see through: left visible, it is
// rebuilt from immediates on every pass of the loop instead of staying in a
// register.
__attribute__((target("avx2"))) inline __m256i held(const Lanes& constant) {
  __m256i value = load_256(constant.bytes);
  asm("" : "+x"(value));
  return value;
}

}  // namespace

// One line per 256-bit register, both lanes holding the same sixteen bytes,
// so that the tail goes out in two 32-byte stores.
__attribute__((target("avx2"))) void write_whole_lines_avx2(const ListingRequest& request,
                                                            const unsigned char* bytes,
                                                            int64_t line_total,
                                                            int64_t line_offset) {
  if (!whole_lines_position.cover(line_offset, line_offset + (line_total - 1) * line_width)) {
    write_lines_one_by_one<format_tail_ssse3>(request, bytes, line_total, line_offset);
    return;
  }
  PositionDigits digits = whole_lines_position;
  int64_t free_lines = lines_before_header();
  const __m256i hex_digits = held(hex_digit_table), nibble = held(splat(0x0F));
  const __m256i first_near = held(wide_first_near), first_far = held(wide_first_far);
  const __m256i second_far = held(wide_second_far), second_ascii = held(wide_second_ascii);
  const __m256i first_fill = held(wide_first_fill), second_fill = held(wide_second_fill);
  const __m256i blanks = held(blank_fill), seven_bits = held(splat(0x7F)), ones = held(splat(0x01));
  const __m256i dots = held(splat('.'));
  const __m128i end_gather = _mm256_castsi256_si128(held(end_shuffle));
  const __m128i end_bars = _mm256_castsi256_si128(held(end_fill));

  char* out = output_reserve(static_cast<size_t>(most_lines) * longest_dump_line);
  for (int64_t line = 0; line < line_total; ++line, bytes += line_width) {
    if (free_lines == 0) {
      if (page_header_due()) {
        output_commit(out);
        write_page_header(request);
        out = output_reserve(static_cast<size_t>(most_lines) * longest_dump_line);
      }
      free_lines = lines_before_header();
    } else {
      --free_lines;
      count_lines_without_header(1);
    }
    char* const tail = digits.write(out);
    digits.advance();
    const __m256i input =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
    const __m256i high =
        _mm256_shuffle_epi8(hex_digits, _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble));
    const __m256i low = _mm256_shuffle_epi8(hex_digits, _mm256_and_si256(input, nibble));
    const __m256i near_half = _mm256_unpacklo_epi8(high, low);
    const __m256i far_half = _mm256_unpackhi_epi8(high, low);
    const __m256i seven = _mm256_and_si256(input, seven_bits);
    const __m256i printable = _mm256_cmpgt_epi8(_mm256_add_epi8(seven, ones), blanks);
    const __m256i shown = _mm256_blendv_epi8(dots, seven, printable);
    const __m256i first =
        _mm256_max_epu8(_mm256_max_epu8(_mm256_shuffle_epi8(near_half, first_near),
                                        _mm256_shuffle_epi8(far_half, first_far)),
                        first_fill);
    const __m256i second =
        _mm256_max_epu8(_mm256_max_epu8(_mm256_shuffle_epi8(far_half, second_far),
                                        _mm256_shuffle_epi8(shown, second_ascii)),
                        second_fill);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(tail), first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(tail + 32), second);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(tail + tail_width - 16),
        _mm_max_epu8(_mm_shuffle_epi8(_mm256_castsi256_si128(shown), end_gather), end_bars));
    out = tail + tail_width;
  }
  output_commit(out);
  whole_lines_position = digits;
}

}  // namespace quop

#endif

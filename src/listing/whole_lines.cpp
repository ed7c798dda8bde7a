#include "listing/whole_lines.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "listing/dump_line.h"
#include "listing/listing_engine.h"
#include "listing/page_header.h"
#include "output.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUOP_X86 1
#endif

namespace quop {

namespace {

constexpr int tail_width = dump_line_tail_width;  // everything after the position digits

// The position digits of a run of lines that all have the same number of
// digits and the same digits above the lowest eight. The low eight digits
// live in one word, units in the low byte, each digit d held as d + 0xF6: adding
// to the word then carries from byte to byte as decimal digits carry.
class PositionDigits {
 public:
  // Makes the digits ready for a run of lines from `first` to `last`. False
  // when the run changes its digit count or the digits above the low eight;
  // such a run is taken a line at a time. The state carries over from one
  // call to the next, so a listing pays for the setup only when its layout
  // changes.
  bool cover(int64_t first, int64_t last) {
    if (first == next_ && static_cast<uint64_t>(last) < layout_end_) return true;
    return start(first, last);
  }

  int length() const { return length_; }

  // Writes the digits; may write up to 16 bytes, all inside the line.
  char* write(char* out) const {
    if (high_length_ != 0) memcpy(out, high_digits_, 16);
    uint64_t ascii = biased_low_;
    if constexpr (std::endian::native == std::endian::little) {
      ascii =
          __builtin_bswap64(ascii) - 0xC6C6C6C6C6C6C6C6u;  // most significant digit first in memory
      ascii >>= shift_;
    } else {
      ascii = (ascii - 0xC6C6C6C6C6C6C6C6u) << shift_;
    }
    memcpy(out + high_length_, &ascii, 8);
    return out + length_;
  }

  void advance() {
    next_ += line_width;
    biased_low_ += 0x0106;  // one ten and six units
    // Bytes that carried out dropped below 0x80; give them their bias back.
    const uint64_t carried = (~biased_low_ & 0x8080808080808080u) >> 7;
    biased_low_ += carried * 0xF6;
  }

 private:
  static constexpr uint64_t low_limit = 100000000;  // the low word holds eight digits

  bool start(int64_t first, int64_t last) {
    const uint64_t high = static_cast<uint64_t>(first) / low_limit;
    int digits = 6;
    uint64_t next_length_at = 1000000;
    while (digits < 19 && static_cast<uint64_t>(first) >= next_length_at) {
      ++digits;
      next_length_at *= 10;
    }
    // Past 10^8 the digit count changes only where the high digits do.
    layout_end_ = high == 0 ? next_length_at : (high + 1) * low_limit;
    if (static_cast<uint64_t>(last) >= layout_end_) {
      next_ = -1;
      return false;
    }

    uint64_t low = static_cast<uint64_t>(first) % low_limit;
    biased_low_ = 0;
    for (int byte = 0; byte < 8; ++byte, low /= 10) biased_low_ |= (low % 10 + 0xF6) << (8 * byte);
    memset(high_digits_, 0, sizeof high_digits_);
    high_length_ = high == 0 ? 0 : digits - 8;
    uint64_t value = high;
    for (int at = high_length_ - 1; at >= 0; --at, value /= 10) {
      high_digits_[at] = static_cast<char>('0' + value % 10);
    }
    length_ = digits;
    shift_ = 8 * (8 - (length_ - high_length_));  // leading zeros of the low word not shown
    next_ = first;
    return true;
  }

  int64_t next_ = -1;        // position the digits stand for
  uint64_t layout_end_ = 0;  // first position whose digits are laid out differently
  uint64_t biased_low_ = 0;
  char high_digits_[16] = {};
  int high_length_ = 0;
  int length_ = 0;
  int shift_ = 0;
};

// One for all kernels: it depends only on the position.
PositionDigits position;

// Writes whole lines with `Format`, which turns one line's 16 bytes into the
// 71-byte tail. Runs the page check before every line.
template <char* (*Format)(char* out, const unsigned char* bytes)>
void write_lines_one_by_one(const ListingRequest& request, const unsigned char* bytes,
                            int64_t line_total, int64_t line_offset) {
  int64_t line = 0;
  while (line < line_total) {
    // A run that crosses a change in the digits is taken one line at a time.
    const int64_t last =
        position.cover(line_offset, line_offset + (line_total - line - 1) * line_width) ? line_total
                                                                                        : line + 1;
    if (last == line + 1) position.cover(line_offset, line_offset);
    char* out = output_reserve(static_cast<size_t>(last - line) * longest_dump_line);
    for (; line < last; ++line, bytes += line_width, line_offset += line_width) {
      if (page_header_due()) {
        output_commit(out);
        write_page_header(request);
        out = output_reserve(static_cast<size_t>(last - line) * longest_dump_line);
      }
      out = Format(position.write(out), bytes);
      position.advance();
    }
    output_commit(out);
  }
}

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

void write_whole_lines_scalar(const ListingRequest& request, const unsigned char* bytes,
                              int64_t line_total, int64_t line_offset) {
  write_lines_one_by_one<format_tail_scalar>(request, bytes, line_total, line_offset);
}

#ifdef QUOP_X86

constexpr int64_t most_lines = block_size / line_width;  // a call never gets more than a block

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

__attribute__((target("ssse3"))) void write_whole_lines_ssse3(const ListingRequest& request,
                                                              const unsigned char* bytes,
                                                              int64_t line_total,
                                                              int64_t line_offset) {
  write_lines_one_by_one<format_tail_ssse3>(request, bytes, line_total, line_offset);
}

// A constant the compiler may no longer see through: left visible, it is
// rebuilt from immediates on every pass of the loop instead of staying in a
// register.
__attribute__((target("avx2"))) inline __m256i held(const Lanes& constant) {
  __m256i value = load_256(constant.bytes);
  asm("" : "+x"(value));
  return value;
}

// One line per 256-bit register, both lanes holding the same sixteen bytes,
// so that the tail goes out in two 32-byte stores.
__attribute__((target("avx2"))) void write_whole_lines_avx2(const ListingRequest& request,
                                                            const unsigned char* bytes,
                                                            int64_t line_total,
                                                            int64_t line_offset) {
  if (!position.cover(line_offset, line_offset + (line_total - 1) * line_width)) {
    write_lines_one_by_one<format_tail_ssse3>(request, bytes, line_total, line_offset);
    return;
  }
  PositionDigits digits = position;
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
  position = digits;
}

#endif

WholeLinesWriter best_writer() {
#ifdef QUOP_X86
  __builtin_cpu_init();  // this runs from a static initializer, maybe before the library's own
  if (__builtin_cpu_supports("avx2")) return write_whole_lines_avx2;
  if (__builtin_cpu_supports("ssse3")) return write_whole_lines_ssse3;
#endif
  return write_whole_lines_scalar;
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
  return count;
}

}  // namespace quop

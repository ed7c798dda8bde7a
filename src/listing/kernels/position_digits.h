// The position digits of a run of lines, as the kernels keep them: the low
// eight digits in one word that moves on by adding, the rest fixed.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "listing/decimal.h"
#include "listing/line_layout.h"

namespace quop {

// The position digits of a run of lines that all have the same number of
// digits and the same digits above the lowest eight. The low eight digits
// live in one word, units in the low byte, each digit d held as d + 0xF6:
// adding to the word then carries from byte to byte as decimal digits carry.
class PositionDigits {
 public:
  // Makes the digits ready for lines from `first` on and returns how many
  // share their layout, which a kernel then takes in its fastest way. The
  // state carries over from one call to the next, so a listing pays for the
  // setup only when its layout changes or it jumps.
  int64_t prepare(int64_t first) {
    const int64_t lines = lines_sharing_layout(first);
    if (first != next_ || static_cast<uint64_t>(first) >= layout_end_) start(first);
    return lines;
  }

  int length() const { return length_; }

  // Writes the digits and returns their end. Stores up to 19 bytes (16 of
  // high digits, then the low word after them), never past the line.
  char* write(char* out) const {
    if (high_length_ != 0) memcpy(out, high_digits_, 16);
    uint64_t ascii = biased_low_;
    if constexpr (std::endian::native == std::endian::little) {
      // Most significant digit first in memory.
      ascii = __builtin_bswap64(ascii) - biased_zeros;
      ascii >>= shift_;
    } else {
      ascii = (ascii - biased_zeros) << shift_;
    }
    memcpy(out + high_length_, &ascii, 8);
    return out + length_;
  }

  void advance() {
    next_ += line_width;
    biased_low_ = advanced(biased_low_, step(1));
  }

  // For kernels that keep the low digits in their own registers: the word
  // as it stands, how it moves on, and its hand-back after `lines` lines.
  // The high digits are the first length() - 8 of high_digits(), zeros after.
  uint64_t biased_low() const { return biased_low_; }
  const char* high_digits() const { return high_digits_; }
  void moved_on(int64_t lines, uint64_t biased_low) {
    next_ += lines * line_width;
    biased_low_ = biased_low;
  }

  static constexpr uint64_t digit_bias = 0xF6;  // a digit d is held as d + digit_bias
  // Two ways to turn biased digits into characters. Added byte by byte (in a
  // vector register), d + 0xF6 + 0x3A wraps round to d + '0'. Subtracted from
  // a whole word, d + 0xF6 - 0xC6 is d + '0' in every byte, none borrowing.
  static constexpr unsigned char biased_to_character = '0' - digit_bias + 0x100;
  static constexpr uint64_t biased_zeros = 0x0101010101010101u * (digit_bias - '0');

  // What to add to the word for `lines` lines: tens in the second byte, units
  // in the first. Up to six lines, so that no byte takes more than one carry.
  static constexpr uint64_t step(int lines) {
    return (lines * line_width / 10) << 8 | (lines * line_width % 10);
  }
  static constexpr uint64_t advanced(uint64_t biased, uint64_t step) {
    biased += step;
    // Bytes that carried out dropped below 0x80; give them their bias back.
    const uint64_t carried = (~biased & 0x8080808080808080u) >> 7;
    return biased + carried * digit_bias;
  }

 private:
  static constexpr uint64_t low_limit = 100000000;  // the low word holds eight digits
  static_assert(decimal_digits(low_limit - 1) == low_digit_count);

 public:
  // The first position past `first` whose digits are laid out differently:
  // another digit count or, past 10^8, where the digit count can change
  // only with them, other digits above the low eight.
  static constexpr uint64_t layout_end(int64_t first) {
    const uint64_t high = static_cast<uint64_t>(first) / low_limit;
    if (high != 0) return (high + 1) * low_limit;
    uint64_t next_length_at = 1000000;
    while (static_cast<uint64_t>(first) >= next_length_at) next_length_at *= 10;
    return next_length_at;
  }

  // How many lines from `line_offset` on have positions laid out alike. A
  // kernel given no more than these takes them all in its fastest way.
  static constexpr int64_t lines_sharing_layout(int64_t line_offset) {
    const uint64_t end = layout_end(line_offset);
    return static_cast<int64_t>((end - static_cast<uint64_t>(line_offset) + line_width - 1) /
                                line_width);
  }

 private:
  void start(int64_t first) {
    layout_end_ = layout_end(first);
    // The position as its digits, then split into the fixed high ones and
    // the low eight, which go into the word units first.
    char digits[longest_decimal];
    length_ = static_cast<int>(
        write_decimal(digits, static_cast<uint64_t>(first), shortest_position) - digits);
    high_length_ = length_ > low_digit_count ? length_ - low_digit_count : 0;
    memset(high_digits_, 0, sizeof high_digits_);
    memcpy(high_digits_, digits, static_cast<size_t>(high_length_));
    biased_low_ = 0;
    for (int at = length_ - 1, byte = 0; byte < low_digit_count; --at, ++byte) {
      const uint64_t digit = at >= high_length_ ? static_cast<uint64_t>(digits[at] - '0') : 0;
      biased_low_ |= (digit + digit_bias) << (8 * byte);
    }
    shift_ = 8 * (low_digit_count - (length_ - high_length_));  // leading zeros not shown
    next_ = first;
  }

  int64_t next_ = -1;        // position the digits stand for
  uint64_t layout_end_ = 0;  // first position whose digits are laid out differently
  uint64_t biased_low_ = 0;
  char high_digits_[16] = {};
  int high_length_ = 0;
  int length_ = 0;
  int shift_ = 0;
};

}  // namespace quop

// What every whole-line kernel shares: the interface it implements, the
// position digits it writes, and the processors each kernel file builds for.
// A kernel only formats: the caller decides the pages and gives it room.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "listing/dump_line.h"

// The instruction sets a kernel file is built for. Elsewhere the file
// builds its table row alone, one that never runs.
#if defined(__x86_64__)
#define QUOP_X86_64 1  // the x86 kernels keep 64-bit words in general registers
#endif
// The NEON kernel's lane order is little-endian, and its lines end in LF
// alone: Windows on ARM, whose lines end in CR LF, takes the portable kernel.
#if defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && \
    !defined(_WIN32)
#define QUOP_NEON 1
#endif

namespace quop {

constexpr int tail_width = dump_line_tail_width;  // everything after the position digits

// The position digits of a run of lines that all have the same number of
// digits and the same digits above the lowest eight. The low eight digits
// live in one word, units in the low byte, each digit d held as d + 0xF6:
// adding to the word then carries from byte to byte as decimal digits carry.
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

 private:
  static constexpr int digit_count(int64_t position) {
    int digits = 6;
    for (uint64_t next_length_at = 1000000;
         digits < 19 && static_cast<uint64_t>(position) >= next_length_at; next_length_at *= 10) {
      ++digits;
    }
    return digits;
  }

  bool start(int64_t first, int64_t last) {
    const uint64_t high = static_cast<uint64_t>(first) / low_limit;
    const int digits = digit_count(first);
    layout_end_ = layout_end(first);
    if (static_cast<uint64_t>(last) >= layout_end_) {
      next_ = -1;
      return false;
    }

    uint64_t low = static_cast<uint64_t>(first) % low_limit;
    biased_low_ = 0;
    for (int byte = 0; byte < 8; ++byte, low /= 10) {
      biased_low_ |= (low % 10 + digit_bias) << (8 * byte);
    }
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

// Room the caller has made for `lines` whole lines at `out`. The second
// line starts `gap` bytes after the first one ends: room kept for a page
// header, 0 when none falls there.
struct LineRun {
  char* out;
  int64_t lines;
  int64_t gap;
};

// Formats `count` runs, their lines taken one after another from `bytes`,
// 16 each, and moves `digits` on past them all; the caller has made
// `digits` cover them. Returns the end of the last run. One call takes many
// runs, so that a kernel sets up once for many pages.
using FormatLines = char* (*)(const LineRun* runs, int count, const unsigned char* bytes,
                              PositionDigits& digits);

// The lines of all `count` runs together.
inline int64_t lines_in(const LineRun* runs, int count) {
  int64_t lines = 0;
  for (int r = 0; r < count; ++r) lines += runs[r].lines;
  return lines;
}

struct WholeLinesKernel {
  const char* name;
  bool (*runs_here)();  // whether this processor and its system run the kernel; null: not built
  FormatLines format;
  int lines_per_pass;  // 2: the kernel formats pairs, and a header may fall inside one
};

// A line at a time with `Tail`, which turns one line's 16 bytes into the
// tail after the digits: for positions that a kernel's tables do not lay out.
template <char* (*Tail)(char* out, const unsigned char* bytes)>
inline char* format_line_by_line(const LineRun* runs, int count, const unsigned char* bytes,
                                 PositionDigits& digits) {
  char* out = nullptr;
  for (const LineRun* run = runs; run < runs + count; ++run) {
    out = run->out;
    for (int64_t line = 0; line < run->lines; ++line, bytes += line_width) {
      out = Tail(digits.write(out), bytes);
      digits.advance();
      if (line == 0) out += run->gap;
    }
  }
  return out;
}

}  // namespace quop

// What the whole-line kernels share: the position digits, which carry over
// from one call to the next, and the driver that formats a line at a time.
// Each instruction set has its own file; a file for another processor
// compiles to nothing.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "listing/dump_line.h"
#include "listing/listing_engine.h"
#include "listing/page_header.h"
#include "listing/whole_lines.h"
#include "output.h"

namespace quop {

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

  // What to add to the word for `lines` lines: tens in the second byte, units
  // in the first. Up to six lines, so that no byte takes more than one carry.
  static constexpr uint64_t step(int lines) {
    return (lines * line_width / 10) << 8 | (lines * line_width % 10);
  }
  static constexpr uint64_t advanced(uint64_t biased, uint64_t step) {
    biased += step;
    // Bytes that carried out dropped below 0x80; give them their bias back.
    const uint64_t carried = (~biased & 0x8080808080808080u) >> 7;
    return biased + carried * 0xF6;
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
extern PositionDigits whole_lines_position;

// Lines to one output reservation; a call may get far more, up to the input buffer's worth.
constexpr int64_t most_lines = block_size / line_width;
static_assert(most_lines * longest_dump_line <= output_smallest_limit);

// Writes whole lines with `Format`, which turns one line's 16 bytes into the
// 71-byte tail. Runs the page check before every line.
template <char* (*Format)(char* out, const unsigned char* bytes)>
inline void write_lines_one_by_one(const ListingRequest& request, const unsigned char* bytes,
                                   int64_t line_total, int64_t line_offset) {
  int64_t line = 0;
  while (line < line_total) {
    // A run that crosses a change in the digits is taken one line at a time.
    const int64_t last =
        whole_lines_position.cover(line_offset, line_offset + (line_total - line - 1) * line_width)
            ? line_total
            : line + 1;
    if (last == line + 1) whole_lines_position.cover(line_offset, line_offset);
    // At most most_lines lines to a reservation, which the output buffer always has room for.
    const auto reserve = [&] {
      return output_reserve(
          static_cast<size_t>(last - line < most_lines ? last - line : most_lines) *
          longest_dump_line);
    };
    char* out = reserve();
    for (int64_t reserved = 0; line < last;
         ++line, ++reserved, bytes += line_width, line_offset += line_width) {
      const bool header = page_header_due();
      if (header || reserved == most_lines) {
        output_commit(out);
        if (header) write_page_header(request);
        out = reserve();
        reserved = 0;
      }
      out = Format(whole_lines_position.write(out), bytes);
      whole_lines_position.advance();
    }
    output_commit(out);
  }
}

void write_whole_lines_scalar(const ListingRequest& request, const unsigned char* bytes,
                              int64_t line_total, int64_t line_offset);

// x86-64 only: the kernels use 64-bit-only intrinsics and keep 64-bit position words in registers.
#if defined(__x86_64__)
#define QUOP_X86 1
void write_whole_lines_ssse3(const ListingRequest& request, const unsigned char* bytes,
                             int64_t line_total, int64_t line_offset);
void write_whole_lines_avx2(const ListingRequest& request, const unsigned char* bytes,
                            int64_t line_total, int64_t line_offset);
#endif

}  // namespace quop

// Decimal text: positions, page numbers and the digits kernels start from
// are written here, and page numbers counted on in place.
#pragma once

#include <cstdint>

namespace quop {

constexpr int longest_decimal = 20;  // digits of the largest 64-bit value

constexpr int decimal_digits(uint64_t value) {
  int digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// Writes `value` with at least `least_digits` digits, leading zeros before
// it, and returns the end.
constexpr char* write_decimal(char* out, uint64_t value, int least_digits = 1) {
  const int value_digits = decimal_digits(value);
  const int digits = value_digits > least_digits ? value_digits : least_digits;
  for (char* digit = out + digits; digit != out; value /= 10)
    *--digit = static_cast<char>('0' + value % 10);
  return out + digits;
}

// Counts the decimal text from `first` to `last`, its last digit, on by
// one, carrying as far as it must; false, with the digits unchanged, when
// the number would gain a digit and must be written anew.
inline __attribute__((always_inline)) bool count_on(const char* first, char* last) {
  char* digit = last;
  while (*digit == '9') {
    if (digit == first) return false;
    --digit;
  }
  *digit += 1;
  while (digit < last) *++digit = '0';
  return true;
}

}  // namespace quop

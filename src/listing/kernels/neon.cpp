// The aarch64 kernel. NEON is part of the base architecture there, so it
// needs no run-time check.
#include "listing/kernels/kernel.h"

#if defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define QUOP_NEON 1  // the kernel's lane order is little-endian; elsewhere its row never runs
#endif

#if defined(QUOP_NEON) && !defined(QUOP_WITHOUT_NEON_KERNEL)

#include <arm_neon.h>

#include <array>
#include <utility>

namespace quop {

namespace {

// A line, position digits included, is written as 16-byte windows: at 0,
// 16, 32 and 48, at 64 when the line is longer than 80 bytes, and over its
// last 16 bytes. Each window is one table lookup (tbl) over the first one
// to four of these registers, 16 bytes each: the position's digits with the
// blank, the bar and the line end, the digit characters of bytes 0..7 (the
// near half), those of bytes 8..15 (the far half), and the ASCII field.
// Every window starts its tables at the first register, so all of them
// share the same registers.
enum Source { position_digits, near_half, far_half, ascii_field, source_count };

// The position register: the biased low word of PositionDigits in bytes
// 0..7, units first, then the high digits, most significant first, then the
// characters that are not digits: the blank, the bar and the line end.
// Where lines end in LF, five high digits fit, so positions of up to 13
// digits (below 10 TB) are written this way; where they end in CR LF, four
// (up to 12 digits). Longer ones take the tail a line at a time.
constexpr int high_digits_start = low_digit_count;
constexpr int line_end_byte = 16 - line_end_length;
constexpr int bar_byte = line_end_byte - 1, blank_byte = bar_byte - 1;
constexpr int longest_fast_position = low_digit_count + blank_byte - high_digits_start;

// Where what stands at `at` comes from, in a line whose position has
// `length` digits (0: the tail alone): 16 * source + byte.
constexpr int table_index(int length, int at) {
  if (at < length) {
    const int units_up = length - 1 - at;
    return units_up < low_digit_count ? units_up : high_digits_start + at;
  }
  const TailByte byte = tail_byte(at - length);
  switch (byte.kind) {
    case TailByte::high_digit:
    case TailByte::low_digit:
      return 16 * (byte.index < line_width / 2 ? near_half : far_half) +
             2 * (byte.index % (line_width / 2)) + (byte.kind == TailByte::low_digit ? 1 : 0);
    case TailByte::shown_byte:
      return 16 * ascii_field + byte.index;
    case TailByte::bar:
      return bar_byte;
    case TailByte::line_end_byte:
      return line_end_byte + byte.index;
    case TailByte::blank:
      break;
  }
  return blank_byte;
}

struct Window {
  int start;
  int tables;  // how many of the registers the lookup takes
  unsigned char index[16];
};

struct LineLayout {
  int line_length;
  int window_count;
  Window windows[6];
};

constexpr Window make_window(int length, int start) {
  Window window{};
  window.start = start;
  window.tables = 1;
  for (int i = 0; i < 16; ++i) {
    const int index = table_index(length, start + i);
    window.index[i] = static_cast<unsigned char>(index);
    if (index / 16 + 1 > window.tables) window.tables = index / 16 + 1;
  }
  return window;
}

constexpr LineLayout make_layout(int length) {
  LineLayout layout{};
  layout.line_length = length + tail_width;
  for (int start = 0; start + 16 < layout.line_length; start += 16) {
    layout.windows[layout.window_count++] = make_window(length, start);
  }
  layout.windows[layout.window_count++] = make_window(length, layout.line_length - 16);
  return layout;
}

static_assert(make_layout(0).window_count == 5 &&
              make_layout(longest_fast_position).window_count == 6);

template <int length>
constexpr LineLayout line_layout = make_layout(length);

// GCC gathers the tables of every vqtbl2q_u8 to vqtbl4q_u8 into registers
// of their own, four copies a lookup. Held in fixed registers and looked up
// by asm, they stay where they were computed (GCC and clang alike).
template <int count>
inline uint8x16_t look_up(const uint8x16_t (&tables)[source_count], uint8x16_t index) {
  register uint8x16_t first asm("v24") = tables[0];
  register uint8x16_t second asm("v25") = tables[1];
  register uint8x16_t third asm("v26") = tables[2];
  register uint8x16_t fourth asm("v27") = tables[3];
  uint8x16_t window;
  if constexpr (count == 1) {
    asm("tbl %0.16b, {v24.16b}, %1.16b" : "=w"(window) : "w"(index), "w"(first));
  } else if constexpr (count == 2) {
    asm("tbl %0.16b, {v24.16b, v25.16b}, %1.16b"
        : "=w"(window)
        : "w"(index), "w"(first), "w"(second));
  } else if constexpr (count == 3) {
    asm("tbl %0.16b, {v24.16b - v26.16b}, %1.16b"
        : "=w"(window)
        : "w"(index), "w"(first), "w"(second), "w"(third));
  } else {
    asm("tbl %0.16b, {v24.16b - v27.16b}, %1.16b"
        : "=w"(window)
        : "w"(index), "w"(first), "w"(second), "w"(third), "w"(fourth));
  }
  return window;
}

template <int length, int w>
inline void write_window(char* out, const uint8x16_t (&tables)[source_count]) {
  constexpr const Window& window = line_layout<length>.windows[w];
  vst1q_u8(reinterpret_cast<uint8_t*>(out + window.start),
           look_up<window.tables>(tables, vld1q_u8(window.index)));
}

template <int length>
inline void write_line(char* out, const uint8x16_t (&tables)[source_count]) {
  [&]<int... w>(std::integer_sequence<int, w...>) {
    (write_window<length, w>(out, tables), ...);
  }
  (std::make_integer_sequence<int, line_layout<length>.window_count>{});
}

constexpr unsigned char hex_digits[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

// The sources that come from the line's 16 bytes.
inline void take_bytes(uint8x16_t (&tables)[source_count], const unsigned char* bytes) {
  const uint8x16_t input = vld1q_u8(bytes);
  const uint8x16_t digits = vld1q_u8(hex_digits);
  const uint8x16_t high = vqtbl1q_u8(digits, vshrq_n_u8(input, 4));
  const uint8x16_t low = vqtbl1q_u8(digits, vandq_u8(input, vdupq_n_u8(0x0F)));
  tables[near_half] = vzip1q_u8(high, low);
  tables[far_half] = vzip2q_u8(high, low);
  // Printable is 0x20 to 0x7E: plus one, exactly those are above 0x20 as signed bytes.
  const uint8x16_t seven = vandq_u8(input, vdupq_n_u8(0x7F));
  const uint8x16_t printable =
      vcgtq_s8(vreinterpretq_s8_u8(vaddq_u8(seven, vdupq_n_u8(1))), vdupq_n_s8(0x20));
  tables[ascii_field] = vbslq_u8(printable, seven, vdupq_n_u8('.'));
}

// The position register holds the digits biased as PositionDigits biases
// its word, d + 0xF6, and the other characters biased the same way; adding
// this makes them characters.
constexpr unsigned char to_character = PositionDigits::biased_to_character;

// Both in the low word only: the high half holds the fixed digits and the
// other characters, whose biased bytes may lie on either side of 0x80.
struct Stepping {
  uint64x2_t step;   // one line
  uint8x16_t carry;  // a carried byte's bias
};

// The position register one line on: bytes of the low word that carried
// out, which dropped below 0x80, get their bias back.
inline uint8x16_t advanced(uint8x16_t position, const Stepping& k) {
  position = vreinterpretq_u8_u64(vaddq_u64(vreinterpretq_u64_u8(position), k.step));
  return vaddq_u8(position, vandq_u8(vcgezq_s8(vreinterpretq_s8_u8(position)), k.carry));
}

// Writes `lines` lines and returns the end; `position` moves on with them.
template <int length>
char* write_run(char* out, const unsigned char* bytes, int64_t lines, uint8x16_t& position) {
  static constexpr uint64_t bias_word = 0x0101010101010101u * PositionDigits::digit_bias;
  const Stepping k = {{PositionDigits::step(1), 0}, vreinterpretq_u8_u64(uint64x2_t{bias_word, 0})};
  uint8x16_t at = position;
  for (int64_t line = 0; line < lines; ++line, bytes += line_width) {
    uint8x16_t tables[source_count];
    tables[position_digits] = vaddq_u8(at, vdupq_n_u8(to_character));
    take_bytes(tables, bytes);
    write_line<length>(out, tables);
    out += line_layout<length>.line_length;
    at = advanced(at, k);
  }
  position = at;
  return out;
}

using RunWriter = char* (*)(char* out, const unsigned char* bytes, int64_t lines,
                            uint8x16_t& position);
// write_run for each digit count from the shortest position to the longest
// the register holds.
template <int... extra>
constexpr auto make_run_writers(std::integer_sequence<int, extra...>) {
  return std::array<RunWriter, sizeof...(extra)>{write_run<shortest_position + extra>...};
}
constexpr auto run_writers = make_run_writers(
    std::make_integer_sequence<int, longest_fast_position - shortest_position + 1>{});

constexpr unsigned char biased(char character) {
  return static_cast<unsigned char>(character - to_character);
}

uint8x16_t starting_position(const PositionDigits& digits) {
  unsigned char bytes[16];
  const uint64_t low = digits.biased_low();
  memcpy(bytes, &low, sizeof low);
  for (int i = high_digits_start; i < blank_byte; ++i) {
    bytes[i] = biased(digits.high_digits()[i - high_digits_start]);
  }
  bytes[blank_byte] = biased(' ');
  bytes[bar_byte] = biased('|');
  for (int i = 0; i < line_end_length; ++i) bytes[line_end_byte + i] = biased(line_end[i]);
  return vld1q_u8(bytes);
}

struct CharacterBytes {
  unsigned char bytes[16];
};
constexpr CharacterBytes tail_characters() {
  CharacterBytes characters{};
  characters.bytes[blank_byte] = ' ';
  characters.bytes[bar_byte] = '|';
  for (int i = 0; i < line_end_length; ++i) characters.bytes[line_end_byte + i] = line_end[i];
  return characters;
}

// For lines whose position is written a line at a time: the position
// register holds the other characters alone.
char* format_tail_neon(char* out, const unsigned char* bytes) {
  static constexpr CharacterBytes characters = tail_characters();
  uint8x16_t tables[source_count];
  tables[position_digits] = vld1q_u8(characters.bytes);
  take_bytes(tables, bytes);
  write_line<0>(out, tables);
  return out + tail_width;
}

char* format_neon(const LineRun* runs, int count, const unsigned char* bytes,
                  PositionDigits& digits) {
  if (digits.length() > longest_fast_position) {
    return format_line_by_line<format_tail_neon>(runs, count, bytes, digits);
  }
  const RunWriter format_run = run_writers[digits.length() - shortest_position];
  uint8x16_t position = starting_position(digits);
  int64_t line_total = 0;
  char* out = nullptr;
  for (const LineRun* run = runs; run < runs + count; ++run) {
    int64_t lines = run->lines;
    const unsigned char* from = bytes + line_total * line_width;
    line_total += lines;
    out = run->out;
    if (run->gap != 0) {
      out = format_run(out, from, 1, position) + run->gap;
      from += line_width;
      lines -= 1;
    }
    out = format_run(out, from, lines, position);
  }
  digits.moved_on(line_total, vgetq_lane_u64(vreinterpretq_u64_u8(position), 0));
  return out;
}

bool always() {
  return true;
}

}  // namespace

extern const WholeLinesKernel neon_kernel = kernel_row("neon", always, format_neon, 1);

}  // namespace quop

#else

namespace quop {
extern const WholeLinesKernel neon_kernel = kernel_row("neon", nullptr, nullptr, 1);
}  // namespace quop

#endif

// The AVX-512 kernel: two lines a pass, their output gathered by three
// 64-byte byte permutes (AVX-512 F, BW, VL and VBMI).
#include "listing/kernels/x86_instructions.h"

// QUOP_EMULATED_AVX512 builds the same kernel over SIMDe, which emulates
// the instructions on any processor, so that its tables run where the
// processor lacks them. That row has a name of its own and always runs;
// only the tests hold it.
#if defined(QUOP_EMULATED_AVX512)
#include "listing/kernels/avx512_over_simde.h"
#define QUOP_AVX512_BUILT 1
#define QUOP_AVX512_TARGET
#elif defined(QUOP_X86_64) && !defined(_WIN32) && !defined(QUOP_WITHOUT_AVX512_KERNEL)
// Not on Windows: GCC does not realign the Win64 stack, which holds 16-byte
// alignment only, for the aligned moves of 64-byte spills.
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes the undefined vectors that its AVX-512 intrinsics start
// from for uninitialised variables.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
#define QUOP_AVX512_BUILT 1
#define QUOP_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))
#endif

namespace quop {

#ifdef QUOP_AVX512_BUILT

namespace {

// A pass takes 32 input bytes, two lines, and lays out their output, up to
// 182 bytes, as one piece: the three 64-byte windows at 0, 64 and 128, each
// gathered from two registers by one permute. `hex` holds the 64 hex
// digits, input byte b's high digit at 2b and its low one at 2b + 1;
// `text` holds all the rest, at these bytes:
constexpr int text_ascii = 0;         // both lines' ASCII fields, 32 bytes
constexpr int text_low_digits = 32;   // each line's low eight position digits, units first
constexpr int text_high_digits = 48;  // the digits above them, most significant first
constexpr int text_blank = 60, text_bar = 61, text_line_end = 62;
constexpr int high_digit_room = text_blank - text_high_digits;
constexpr int from_text = 64;  // a permute's index past the 64 bytes of hex
static_assert(text_line_end + line_end_length <= from_text);

// Every digit count a position can have: no line is left to another way.
static_assert(longest_position - low_digit_count <= high_digit_room);
constexpr int pair_room = 192;
static_assert(2 * (longest_position + tail_width) <= pair_room);
static_assert(shortest_position + tail_width > 64);  // the second line starts in the middle window

// Where the byte at `offset` of a pair's output comes from: a hex digit
// (below 64) or a byte of text (from 64).
constexpr int pair_source(int length, int offset) {
  const int line_length = length + tail_width;
  const int line = offset / line_length, at = offset % line_length;
  if (line > 1) return 0;  // past the pair: never stored
  if (at < length) {
    const int high = length > low_digit_count ? length - low_digit_count : 0;
    if (at < high) return from_text + text_high_digits + at;
    return from_text + text_low_digits + low_digit_count * line + length - 1 - at;
  }
  const TailByte byte = tail_byte(at - length);
  switch (byte.kind) {
    case TailByte::high_digit:
    case TailByte::low_digit:
      return 2 * (line_width * line + byte.index) + (byte.kind == TailByte::low_digit ? 1 : 0);
    case TailByte::shown_byte:
      return from_text + text_ascii + line_width * line + byte.index;
    case TailByte::bar:
      return from_text + text_bar;
    case TailByte::line_end_byte:
      return from_text + text_line_end + byte.index;
    case TailByte::blank:
      break;
  }
  return from_text + text_blank;
}

struct Bytes64 {
  alignas(64) unsigned char bytes[64];
};

struct PairWindows {
  Bytes64 index[pair_room / 64];
};

struct PassWindowTables {
  PairWindows of_length[longest_position - shortest_position + 1];
};

constexpr PassWindowTables make_pass_windows() {
  PassWindowTables layouts{};
  for (int length = shortest_position; length <= longest_position; ++length) {
    for (int at = 0; at < pair_room; ++at) {
      layouts.of_length[length - shortest_position].index[at / 64].bytes[at % 64] =
          static_cast<unsigned char>(pair_source(length, at));
    }
  }
  return layouts;
}

constexpr PassWindowTables pass_windows = make_pass_windows();

// Spreads the input so that each qword holds four of its bytes, in bytes
// 1 to 4: a multishift then takes each nibble from its own qword. None of
// the shifts is 0, which SIMDe's emulation would take for a shift by 64.
constexpr Bytes64 make_spread() {
  Bytes64 spread{};
  for (int at = 0; at < 64; ++at) {
    const int in_qword = at % 8;
    const int byte = in_qword < 1 ? 0 : in_qword > 4 ? 3 : in_qword - 1;
    spread.bytes[at] = static_cast<unsigned char>(at / 8 * 4 + byte);
  }
  return spread;
}

// Output byte 2i of a qword takes byte i's high nibble, 2i + 1 its low one,
// in its low four bits; the bits above them are the hex table's to ignore.
constexpr Bytes64 make_nibble_shifts() {
  Bytes64 shifts{};
  for (int at = 0; at < 64; ++at) {
    const int byte = at % 8 / 2;
    shifts.bytes[at] = static_cast<unsigned char>(8 * (byte + 1) + (at % 2 == 0 ? 4 : 0));
  }
  return shifts;
}

// The hex digits four times over: a lookup takes six bits of its index.
constexpr Bytes64 make_hex_digits() {
  Bytes64 digits{};
  for (int at = 0; at < 64; ++at)
    digits.bytes[at] = static_cast<unsigned char>(hex_pairs.digits[2 * (at % 16) + 1]);
  return digits;
}

// What the ASCII field shows for each value of a byte's low seven bits,
// those a two-register lookup takes: values 0 to 63, then 64 to 127.
constexpr Bytes64 make_shown(int first) {
  Bytes64 shown{};
  for (int at = 0; at < 64; ++at) {
    shown.bytes[at] =
        static_cast<unsigned char>(shown_character(static_cast<unsigned char>(first + at)));
  }
  return shown;
}

// `byte` in the position digits' bytes of text, zero elsewhere.
constexpr Bytes64 in_low_digit_bytes(uint64_t first_word, uint64_t second_word) {
  Bytes64 digits{};
  for (int at = 0; at < 2 * low_digit_count; ++at) {
    const uint64_t word = at < low_digit_count ? first_word : second_word;
    digits.bytes[text_low_digits + at] =
        static_cast<unsigned char>(word >> (8 * (at % low_digit_count)));
  }
  return digits;
}

constexpr Bytes64 spread_table = make_spread(), nibble_shift_table = make_nibble_shifts(),
                  hex_digits_four_times = make_hex_digits(), shown_low_table = make_shown(0),
                  shown_high_table = make_shown(64);
constexpr Bytes64 pass_step = in_low_digit_bytes(PositionDigits::step(2), PositionDigits::step(2));
constexpr Bytes64 pass_carry_bias =
    in_low_digit_bytes(0x0101010101010101u * PositionDigits::digit_bias,
                       0x0101010101010101u * PositionDigits::digit_bias);

constexpr uint64_t ascii_bytes = 0xFFFFFFFFu;
constexpr uint64_t low_digit_bytes = uint64_t{0xFFFF} << text_low_digits;

QUOP_AVX512_TARGET inline __m512i load(const Bytes64& table) {
  return _mm512_load_si512(table.bytes);
}

struct PassConstants {
  __m512i spread, nibble_shifts, hex_digits, shown_low, shown_high;
  __m512i step, bias, to_character;
  __m512i shared_text;  // the high digits, the blank, the bar and the line end
};

// Text as far as the input leaves it: the position digits as characters
// in the lines' low digit bytes.
QUOP_AVX512_TARGET inline __m512i text_of(__m512i position, const PassConstants& k) {
  return _mm512_mask_add_epi8(k.shared_text, low_digit_bytes, position, k.to_character);
}

// Both lines' position words moved on by two lines.
QUOP_AVX512_TARGET inline __m512i advance_two(__m512i position, const PassConstants& k) {
  position = _mm512_add_epi64(position, k.step);
  // A byte that carried out wrapped round to its digit, below its biased
  // value: the bias lifts it back. Any other byte it would lower.
  return _mm512_max_epu8(position, _mm512_add_epi8(position, k.bias));
}

QUOP_AVX512_TARGET inline void store_masked(char* at, uint64_t mask, __m512i window) {
  _mm512_mask_storeu_epi8(at, mask, window);
}

QUOP_AVX512_TARGET inline void store(char* at, __m512i window) {
  _mm512_storeu_si512(at, window);
}

QUOP_AVX512_TARGET inline __m512i gather(__m512i hex, __m512i text, const Bytes64& window) {
  return _mm512_permutex2var_epi8(hex, load(window), text);
}

enum class Pass {
  split,  // two lines, the second `gap` bytes after the end of the first
  pair,   // two lines one after the other
  lone,   // one line
};

// Formats the lines in `input`'s low 32 bytes (16 for a lone line), whose
// upper 32 bytes are the text of their positions, and writes them at `out`.
// Of the middle window, `first_line_end` masks the bytes of the first line;
// of the last, `pair_end` those of the pair.
template <Pass pass>
QUOP_AVX512_TARGET inline void write_pass(char* out, int64_t gap, __m512i input,
                                          const PairWindows& windows, uint64_t first_line_end,
                                          uint64_t pair_end, const PassConstants& k) {
  const __m512i nibbles =
      _mm512_multishift_epi64_epi8(k.nibble_shifts, _mm512_permutexvar_epi8(k.spread, input));
  const __m512i hex = _mm512_permutexvar_epi8(nibbles, k.hex_digits);
  // The ASCII field looked up in the input's bytes, the rest kept.
  const __m512i text =
      _mm512_mask2_permutex2var_epi8(k.shown_low, input, ascii_bytes, k.shown_high);
  store(out, gather(hex, text, windows.index[0]));
  const __m512i middle = gather(hex, text, windows.index[1]);
  if (pass == Pass::pair) {
    store(out + 64, middle);
  } else {
    store_masked(out + 64, first_line_end, middle);
  }
  if (pass == Pass::split) store_masked(out + gap + 64, ~first_line_end, middle);
  if (pass != Pass::lone) {
    store_masked(out + gap + 128, pair_end, gather(hex, text, windows.index[2]));
  }
}

// The constants of every pass over lines of `digits`' layout.
QUOP_AVX512_TARGET inline __attribute__((always_inline)) PassConstants pass_constants(
    const PositionDigits& digits) {
  Bytes64 shared{};
  memcpy(shared.bytes + text_high_digits, digits.high_digits(), high_digit_room);
  shared.bytes[text_blank] = ' ';
  shared.bytes[text_bar] = '|';
  memcpy(shared.bytes + text_line_end, line_end, line_end_length);
  return {load(spread_table),
          load(nibble_shift_table),
          load(hex_digits_four_times),
          load(shown_low_table),
          load(shown_high_table),
          load(pass_step),
          load(pass_carry_bias),
          _mm512_set1_epi8(static_cast<char>(PositionDigits::biased_to_character)),
          load(shared)};
}

// A pass's input: the next two lines' bytes (one, for a lone line) below
// the text of their positions.
QUOP_AVX512_TARGET inline __m512i pair_input(__m512i position, const unsigned char* bytes,
                                             const PassConstants& k) {
  return _mm512_inserti64x4(text_of(position, k),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)), 0);
}
QUOP_AVX512_TARGET inline __m512i lone_input(__m512i position, const unsigned char* bytes,
                                             const PassConstants& k) {
  return _mm512_inserti32x4(text_of(position, k),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), 0);
}

// Writes the runs' lines from `bytes`, two per pass, and returns the end.
QUOP_AVX512_TARGET char* format_avx512(const LineRun* runs, int count, const unsigned char* bytes,
                                       PositionDigits& digits) {
  const int64_t line_length = digits.length() + tail_width;
  const PairWindows& windows = pass_windows.of_length[digits.length() - shortest_position];
  // The middle window ends at 128, the last at 192.
  const uint64_t first_line_end = ~uint64_t{0} >> (128 - line_length);
  const uint64_t pair_end = ~uint64_t{0} >> (pair_room - 2 * line_length);
  const PassConstants k = pass_constants(digits);
  const uint64_t first = digits.biased_low();
  const uint64_t second = PositionDigits::advanced(first, PositionDigits::step(1));
  // The first line's word in qword 4, the second's in qword 5: text's low digit bytes.
  __m512i position =
      _mm512_set_epi64(0, 0, static_cast<int64_t>(second), static_cast<int64_t>(first), 0, 0, 0, 0);

  char* out = nullptr;
  for (const LineRun* run = runs; run < runs + count; ++run) {
    out = run->out;
    const int64_t lines = run->lines;
    int64_t pairs = lines / 2;
    if (pairs > 0) {
      write_pass<Pass::split>(out, run->gap, pair_input(position, bytes, k), windows,
                              first_line_end, pair_end, k);
      position = advance_two(position, k);
      bytes += ptrdiff_t{2} * line_width;
      out += 2 * line_length + run->gap;
      --pairs;
    }
    for (; pairs > 0; --pairs) {
      write_pass<Pass::pair>(out, 0, pair_input(position, bytes, k), windows, first_line_end,
                             pair_end, k);
      position = advance_two(position, k);
      bytes += ptrdiff_t{2} * line_width;
      out += 2 * line_length;
    }
    if (lines % 2 != 0) {
      write_pass<Pass::lone>(out, 0, lone_input(position, bytes, k), windows, first_line_end,
                             pair_end, k);
      // The second line's word comes first now.
      position = _mm512_permutex2var_epi64(position, _mm512_set_epi64(0, 0, 12, 5, 0, 0, 0, 0),
                                           advance_two(position, k));
      bytes += line_width;
      out += line_length + (lines == 1 ? run->gap : 0);
    }
  }
  digits.moved_on(lines_in(runs, count),
                  static_cast<uint64_t>(_mm_cvtsi128_si64(_mm512_extracti32x4_epi32(position, 2))));
  return out;
}

#ifdef QUOP_EMULATED_AVX512
bool always() {
  return true;
}
#endif

}  // namespace

#ifdef QUOP_EMULATED_AVX512
extern const WholeLinesKernel avx512_emulated_kernel =
    kernel_row("avx512_emulated", always, format_avx512, 2);
#else
extern const WholeLinesKernel avx512_kernel =
    kernel_row("avx512", x86_runs_here<X86Instructions::avx512>, format_avx512, 2);
#endif

#else

extern const WholeLinesKernel avx512_kernel = kernel_row("avx512", nullptr, nullptr, 2);

#endif

}  // namespace quop

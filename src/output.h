// Everything written to standard output goes through one fixed buffer, so
// that the system sees large writes and write failures are seen in one place.
#pragma once

#include <cstddef>

namespace quop {

constexpr size_t output_capacity = 1 << 17;

struct OutputBuffer {
  // From a cache line's start, a kernel's 32-byte stores of 80-byte lines
  // cross no cache line until a page header moves them.
  alignas(64) char data[output_capacity];
  size_t fill;   // bytes waiting to be written
  size_t limit;  // fill at which they are written: the capacity, or less for a small pipe
};
extern OutputBuffer output_buffer;

// Writes in blocks that standard output takes whole, such as a pipe's
// capacity; called once the process's streams are prepared.
void fit_output_to_standard_output();

// Writes the buffered bytes. A write that fails is reported as "error
// writing to stdout" and ends the run with that error number: nothing
// written after it could reach the reader.
void output_flush();

// Writes the buffered bytes, closes standard output and ends the process
// with `status`. A write or a close that fails ends it as output_flush() does.
[[noreturn]] void end_run(int status);

// Room for at least `size` bytes (at most output_smallest_limit); fill it,
// then hand the end of what was written to output_commit().
constexpr size_t output_smallest_limit = 1 << 14;
inline char* output_reserve(size_t size) {
  if (output_buffer.limit - output_buffer.fill < size) output_flush();
  return output_buffer.data + output_buffer.fill;
}

// Where the room that output_reserve() gave ends: what may be filled, at
// most, before the next reservation.
inline char* output_room_end() {
  return output_buffer.data + output_buffer.limit;
}

inline void output_commit(const char* end) {
  output_buffer.fill = static_cast<size_t>(end - output_buffer.data);
}

void output_bytes(const char* bytes, size_t size);
void output_text(const char* text);

// Text with no line end in it, then the line's end (line_end).
void output_line(const char* text);
// `count` line ends: blank lines, or the end of the line written last.
void output_line_ends(int count);
// A name, which is data: an LF in it ends a line as any other does.
void output_name(const char* name);

// printf into the buffer; the result must stay below 1024 characters.
void output_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports a failure in the perror form: the buffered output is written
// first, so that the report appears where it happened. Should that write
// fail, the report still goes out, and then the write failure ends the run.
void report_error(const char* message, int error_number);

}  // namespace quop

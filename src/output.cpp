#include "output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace quop {

OutputBuffer output_buffer = {{}, 0, output_capacity};

void fit_output_to_standard_output() {
  const size_t block = standard_output_block();
  output_buffer.limit = block == 0 || block > output_capacity ? output_capacity
                        : block < output_smallest_limit       ? output_smallest_limit
                                                              : block;
}

namespace {

// Writes the buffered bytes; returns 0 or the error number. The buffer is
// emptied either way, so that the exit's own flush cannot fail a second time.
int write_buffered() {
  const size_t size = output_buffer.fill;
  output_buffer.fill = 0;
  if (size == 0) return 0;
  return write_standard_output(output_buffer.data, size);
}

void write_report(const char* message, int error_number) {
  char report[1024];
  const int length = snprintf(report, sizeof report, "%s: %s\n", message, strerror(error_number));
  if (length > 0) {
    write_standard_error(report, static_cast<size_t>(length) < sizeof report
                                     ? static_cast<size_t>(length)
                                     : sizeof report - 1);
  }
}

// No close follows: its report would come after this one.
[[noreturn]] void fail_writing(int error_number) {
  write_report("error writing to stdout", error_number);
  exit_process(error_number);
}

}  // namespace

void output_flush() {
  if (const int error_number = write_buffered()) fail_writing(error_number);
}

void end_run(int status) {
  output_flush();
  if (const int error_number = close_standard_output()) fail_writing(error_number);
  exit_process(status);
}

void output_bytes(const char* bytes, size_t size) {
  while (size > 0) {
    if (output_buffer.fill >= output_buffer.limit) output_flush();
    const size_t room = output_buffer.limit - output_buffer.fill;
    const size_t part = size < room ? size : room;
    memcpy(output_buffer.data + output_buffer.fill, bytes, part);
    output_buffer.fill += part;
    bytes += part;
    size -= part;
  }
}

void output_text(const char* text) {
  output_bytes(text, strlen(text));
}

void output_line(const char* text) {
  output_text(text);
  output_line_ends(1);
}

void output_line_ends(int count) {
  for (int i = 0; i < count; ++i) output_bytes(line_end, line_end_length);
}

void output_name(const char* name) {
  for (const char* lf; (lf = strchr(name, '\n')) != nullptr; name = lf + 1) {
    output_bytes(name, static_cast<size_t>(lf - name));
    output_line_ends(1);
  }
  output_text(name);
}

void output_format(const char* format, ...) {
  constexpr size_t limit = 1024;
  char* out = output_reserve(limit);
  va_list arguments;
  va_start(arguments, format);
  const int length = vsnprintf(out, limit, format, arguments);
  va_end(arguments);
  if (length > 0) output_commit(out + (static_cast<size_t>(length) < limit ? length : limit - 1));
}

void report_error(const char* message, int error_number) {
  // A write that fails here must not swallow the report it came before: both
  // are written, and the write failure, the later one, ends the run.
  const int write_error = write_buffered();
  write_report(message, error_number);
  if (write_error != 0) fail_writing(write_error);
}

}  // namespace quop

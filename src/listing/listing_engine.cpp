#include "listing/listing_engine.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "listing/dump_line.h"
#include "listing/kernels/kernel_table.h"
#include "listing/page_planner.h"
#include "output.h"
#include "platform.h"
#include "run_settings.h"

namespace quop {

namespace {

// The plain path takes the input in blocks of this many bytes, served in
// place from the input buffer; the whole-line path takes all of the buffer.
constexpr int block_size = 512;

// Reports in the perror form, then the two newlines on standard output.
__attribute__((format(printf, 2, 3))) void report_failure(int error_number, const char* format,
                                                          ...) {
  if (error_number == 0) error_number = EIO;  // a failure must never look like success
  char message[512];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  report_error(message, error_number);
  output_line_ends(2);
  exit_status = error_number;
}

// The input is read through one buffer far larger than a block, so that the
// system sees large reads; 512-byte blocks are served from it in place.
// Only one input is open at a time. 128 KiB reads measured 4 % faster than
// 64 KiB to /dev/null and no slower into a pipe or a file; 256 KiB gained
// 2 % more to /dev/null but lost as much through cat on another core.
struct InputBuffer {
  unsigned char data[1 << 17];
  int fill;    // bytes the last read put in data
  int pos;     // next byte of data not yet served
  bool ended;  // a read delivered nothing: a terminal is not read again after its end
  // Bytes that may still be read. Reads stop at the last byte a listing
  // wants, so that a standard input shared with the next reader keeps the
  // rest, and a file is left just past what was listed.
  int64_t allowed;
};
InputBuffer input_buffer;

struct BlockReader {
  int input;
  bool never_waits;  // a file on disk: no need to ask before a read whether it would wait
  const unsigned char* block;
  int block_fill;  // bytes in the current block, -1 before the first; 0 once the input ended
  int block_pos;   // next byte of block not yet placed
  int read_error;  // the read error that ended the input, 0 at its end
};

void start_reading(BlockReader& reader, int input) {
  reader = BlockReader{input, input_never_waits(input), input_buffer.data, -1, 0, 0};
  input_buffer.fill = 0;
  input_buffer.pos = 0;
  input_buffer.ended = false;
  input_buffer.allowed = INT64_MAX;
}

// Refills the input buffer. Before a read that would wait (a pipe or a
// terminal with nothing in it yet), the lines formatted so far go out, so
// that whoever is typing or feeding the pipe sees them.
int fill_input_buffer(BlockReader& reader) {
  input_buffer.pos = 0;
  input_buffer.fill = 0;
  if (input_buffer.ended || input_buffer.allowed <= 0) return 0;
  if (!reader.never_waits && !input_ready(reader.input)) output_flush();
  int error_number = 0;
  const size_t wanted = input_buffer.allowed < static_cast<int64_t>(sizeof input_buffer.data)
                            ? static_cast<size_t>(input_buffer.allowed)
                            : sizeof input_buffer.data;
  const long delivered = read_input(reader.input, input_buffer.data, wanted, &error_number);
  if (delivered > 0) {
    input_buffer.fill = static_cast<int>(delivered);
    input_buffer.allowed -= delivered;
  } else {
    input_buffer.ended = true;
    if (delivered < 0) reader.read_error = error_number;
  }
  return input_buffer.fill;
}

// Next block: up to block_size bytes, fewer when that is what the input had.
// block_fill is 0 once the input has ended or failed.
void refill(BlockReader& reader) {
  reader.block_pos = 0;
  if (input_buffer.pos == input_buffer.fill && fill_input_buffer(reader) == 0) {
    reader.block_fill = 0;
    return;
  }
  const int available = input_buffer.fill - input_buffer.pos;
  reader.block = input_buffer.data + input_buffer.pos;
  reader.block_fill = available < block_size ? available : block_size;
  input_buffer.pos += reader.block_fill;
}

// The last read delivered nothing: the input is not read again.
bool input_ended(const BlockReader& reader) {
  return reader.block_fill == 0;
}

// Positions the input at `start`. An input that cannot seek is read and
// discarded up to there, so that it lists as a file with the same bytes
// would; ending early is no failure, as a file positioned past its end
// lists the same way. Returns 0, or the error number with the position of
// the byte that could not be reached in `failed_position`.
int position_input(BlockReader& reader, int32_t start, int64_t* failed_position) {
  *failed_position = start;
  if (start < 0) return EINVAL;
  const int seek_result = seek_input(reader.input, start);
  if (seek_result != input_cannot_seek) return seek_result;
  int64_t position = 0;
  while (position < start) {
    input_buffer.allowed = start - position;  // no byte past the start
    if (fill_input_buffer(reader) == 0) {
      *failed_position = position;
      return reader.read_error;
    }
    input_buffer.pos = input_buffer.fill;
    position += input_buffer.fill;
  }
  return 0;
}

}  // namespace

void list_file(ListingRequest& request) {
  start_listing_pages();

  int input;
  if (request.name[0] != '\0') {
    input = open_input_file(request.name);
    if (input == no_descriptor) {
      report_failure(errno, "error opening file %s", request.name);
      return;
    }
  } else {
    input = open_standard_input();
    if (input == no_descriptor) {
      report_failure(errno, "error setting file mode on stdin");
      return;
    }
    strcpy(request.name, "(stdin)");
  }

  // An input that is standard output's own file would read back what this
  // listing writes, on and on (quop f >> f). Nothing is written for it: the
  // report's two newlines would land in that file too.
  const bool reads_nothing = request.count > 0 && request.end < request.start;
  if (!reads_nothing &&
      input_is_own_output(input, request.start, request.count <= 0, request.end)) {
    char message[512];
    snprintf(message, sizeof message, "error listing %s into itself", request.name);
    report_error(message, EINVAL);
    exit_status = EINVAL;
    close_input(input);
    return;
  }

  BlockReader reader;
  start_reading(reader, input);
  int64_t failed_position = 0;
  if (const int error_number = position_input(reader, request.start, &failed_position)) {
    report_failure(error_number, "error reading byte %lld of %s\a",
                   static_cast<long long>(failed_position), request.name);
    close_input(input);
    return;
  }

  // The request stays 32-bit; positions are 64-bit so that listings past
  // 2 GiB neither wrap nor miss their end.
  const bool end_limit = request.count > 0;
  const int64_t end = request.end;
  input_buffer.allowed = !end_limit             ? INT64_MAX
                         : end >= request.start ? end + 1 - request.start
                                                : 0;
  int first_column = request.start % line_width;
  int64_t line_offset = request.start - first_column;
  int64_t failed_at = 0;
  DumpLine line;
  for (;;) {
    if (end_limit && line_offset > end) break;
    if (first_column == 0 && whole_lines_kernel != nullptr) {
      if (reader.block_pos >= reader.block_fill && !input_ended(reader)) refill(reader);
      // The kernel takes every whole line the input buffer holds, not just
      // this block's: it pays a setup for each call.
      const unsigned char* const bytes = reader.block + reader.block_pos;
      int64_t whole_lines = (input_buffer.data + input_buffer.fill - bytes) / line_width;
      if (reader.block_fill <= 0) whole_lines = 0;
      if (whole_lines > PositionDigits::lines_sharing_layout(line_offset)) {
        whole_lines = PositionDigits::lines_sharing_layout(line_offset);
      }
      if (end_limit && (end - line_offset + 1) / line_width < whole_lines) {
        whole_lines = (end - line_offset + 1) / line_width;
      }
      if (whole_lines > 0) {
        write_whole_lines(*whole_lines_kernel, request, bytes, whole_lines, line_offset);
        reader.block_pos += static_cast<int>(whole_lines * line_width);
        if (reader.block_pos > reader.block_fill) {
          // The lines ran on past the block: it ends where they did.
          reader.block_fill = reader.block_pos;
          input_buffer.pos = static_cast<int>(reader.block + reader.block_pos - input_buffer.data);
        }
        line_offset += whole_lines * line_width;
        continue;
      }
    }
    // The plain path: a line that starts inside, ends early or straddles blocks.
    clear_dump_line(line);
    for (int column = first_column; column < line_width; ++column) {
      // The end is tested before reading, so that a pipe is never read for
      // a byte that will not be listed.
      if (end_limit && line_offset + column > end) break;
      if (reader.block_pos >= reader.block_fill) {
        if (!input_ended(reader)) refill(reader);
        if (input_ended(reader)) {
          failed_at = line_offset + column;
          break;
        }
      }
      place_byte(line, column, reader.block[reader.block_pos++]);
    }
    page_check(request);
    output_commit(write_dump_line(output_reserve(longest_dump_line), line_offset, line));
    line_offset += line_width;
    first_column = 0;
    if (end_limit && line_offset > end) break;
    if (reader.block_fill <= 0) break;
  }

  if (reader.read_error != 0) {
    report_failure(reader.read_error, "error reading byte %lld of %s\a",
                   static_cast<long long>(failed_at), request.name);
    close_input(input);
    return;
  }
  if (paginate == 0) output_line_ends(3);
  close_input(input);
}

}  // namespace quop

#include "listing/listing_engine.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "listing/dump_line.h"
#include "listing/page_header.h"
#include "listing/whole_lines.h"
#include "output.h"
#include "platform.h"
#include "run_settings.h"

namespace quop {

namespace {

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
  output_text("\n\n");
  exit_status = error_number;
}

struct BlockReader {
  FILE* input;
  unsigned char block[block_size];
  int block_fill;     // bytes the last read delivered, -1 before the first; 0 once the input ended
  int block_pos;      // next byte of block not yet placed
  int pending_error;  // a read error that came after the bytes now in block
  int read_error;     // the read error that ended the input, 0 at end of input
};

// Next block; block_fill <= 0 once the input has ended or failed.
void refill(BlockReader& reader) {
  reader.block_pos = 0;
  if (reader.pending_error != 0) {
    reader.read_error = reader.pending_error;
    reader.block_fill = 0;
    return;
  }
  int error_number = 0;
  reader.block_fill =
      static_cast<int>(read_block(reader.input, reader.block, block_size, &error_number));
  if (error_number != 0) {
    if (reader.block_fill == 0) {
      reader.read_error = error_number;
    } else {
      reader.pending_error = error_number;
    }
  }
}

// The last read delivered nothing: the input is not read again.
bool input_ended(const BlockReader& reader) {
  return reader.block_fill == 0;
}

}  // namespace

void list_file(ListingRequest& request) {
  start_listing_pages();

  FILE* input;
  if (request.name[0] != '\0') {
    input = open_input_file(request.name);
    if (input == nullptr) {
      report_failure(errno, "error opening file %s", request.name);
      return;
    }
  } else {
    input = open_standard_input();
    if (input == nullptr) {
      report_failure(errno, "error setting file mode on stdin");
      return;
    }
    strcpy(request.name, "(stdin)");
  }

  int64_t failed_position = 0;
  if (const int error_number = position_input(input, request.start, &failed_position)) {
    report_failure(error_number, "error reading byte %lld of %s\a",
                   static_cast<long long>(failed_position), request.name);
    close_input(input);
    return;
  }

  BlockReader reader{input, {}, -1, 0, 0, 0};
  // The request stays 32-bit; positions are 64-bit so that listings past
  // 2 GiB neither wrap nor miss their end.
  const bool end_limit = request.count > 0;
  const int64_t end = request.end;
  int first_column = request.start % line_width;
  int64_t line_offset = request.start - first_column;
  int64_t failed_at = 0;
  DumpLine line;
  for (;;) {
    if (end_limit && line_offset > end) break;
    if (first_column == 0 && whole_lines_writer != nullptr) {
      if (reader.block_pos >= reader.block_fill && !input_ended(reader)) refill(reader);
      int64_t whole_lines = (reader.block_fill - reader.block_pos) / line_width;
      if (end_limit && (end - line_offset + 1) / line_width < whole_lines) {
        whole_lines = (end - line_offset + 1) / line_width;
      }
      if (whole_lines > 0) {
        whole_lines_writer(request, reader.block + reader.block_pos, whole_lines, line_offset);
        reader.block_pos += static_cast<int>(whole_lines * line_width);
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
  if (paginate == 0) output_text("\n\n\n");
  close_input(input);
}

}  // namespace quop

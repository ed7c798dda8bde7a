#include "listing/listing_engine.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "listing/dump_line.h"
#include "listing/kernels/kernel_table.h"
#include "listing/pages.h"
#include "listing/run_planner.h"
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

// The input and where the listing stands in it. It is read through one
// buffer far larger than a block, so that the system sees large reads;
// the plain path's 512-byte blocks are served from it in place. Only one
// input is open at a time. 128 KiB reads measured 4 % faster than 64 KiB
// to /dev/null and no slower into a pipe or a file; 256 KiB gained 2 % more
// to /dev/null but lost as much through cat on another core.
struct InputReader {
  int input;
  bool never_waits;  // a file on disk: no need to ask before a read whether it would wait
  bool ended;        // a read delivered nothing: a terminal is not read again after its end
  bool exhausted;    // the plain path found no next block: the listing ends with its line
  int read_error;    // the read error that ended the input, 0 at its end
  // Bytes that may still be read. Reads stop at the last byte a listing
  // wants, so that a standard input shared with the next reader keeps the
  // rest, and a file is left just past what was listed.
  int64_t allowed;
  int fill;       // bytes the last read put in data
  int block_end;  // end of the block the plain path takes its bytes from
  int pos;        // next byte of data not yet listed
  // From a cache line's start, as the output buffer is: where a listing's
  // lines start with a read, a kernel's 32-byte loads cross no cache line.
  alignas(64) unsigned char data[1 << 17];
};
InputReader reader;

void start_reading(int input) {
  reader.input = input;
  reader.never_waits = input_never_waits(input);
  reader.ended = false;
  reader.exhausted = false;
  reader.read_error = 0;
  reader.allowed = INT64_MAX;
  reader.fill = reader.block_end = reader.pos = 0;
}

// Reads anew into the emptied buffer and returns the bytes it holds. Before
// a read that would wait (a pipe or a terminal with nothing in it yet),
// the lines formatted so far go out, so that whoever is typing or feeding
// the pipe sees them.
int read_into_buffer() {
  reader.fill = reader.block_end = reader.pos = 0;
  if (reader.ended || reader.allowed <= 0) return 0;
  if (!reader.never_waits && !input_ready(reader.input)) output_flush();
  int error_number = 0;
  const size_t wanted = reader.allowed < static_cast<int64_t>(sizeof reader.data)
                            ? static_cast<size_t>(reader.allowed)
                            : sizeof reader.data;
  const long delivered = read_input(reader.input, reader.data, wanted, &error_number);
  if (delivered > 0) {
    reader.fill = static_cast<int>(delivered);
    reader.allowed -= delivered;
  } else {
    reader.ended = true;
    if (delivered < 0) reader.read_error = error_number;
  }
  return reader.fill;
}

// The plain path's next byte: from the block it is taking, or from the next
// block, up to block_size bytes (fewer when that is what the input had).
// False once the input has ended or failed.
bool next_byte_ready() {
  if (reader.pos < reader.block_end) return true;
  if (reader.exhausted) return false;
  if (reader.block_end == reader.fill && read_into_buffer() == 0) {
    reader.exhausted = true;
    return false;
  }
  const int available = reader.fill - reader.pos;
  reader.block_end = reader.pos + (available < block_size ? available : block_size);
  return true;
}

// Positions the input at the request's start and limits its reads to the
// request's end. An input that cannot seek is read up to there, so that it
// lists as a file with the same bytes would; ending early is no failure, as
// a file positioned past its end lists the same way. The reads stop where
// the listing's would, so a pipe shared with the next reader keeps what is
// not listed; the bytes read past the start stay in the buffer and are
// listed, as a file that shows no size may end every read after its first.
// Returns 0, or the error number with the position of the byte that could
// not be reached in `failed_position`.
int position_input(const ListingRequest& request, int64_t* failed_position) {
  const int32_t start = request.start;
  *failed_position = start;
  if (start < 0) return EINVAL;
  // Bytes from the start on that the listing may read.
  const int64_t end = request.end;
  const int64_t wanted = request.count <= 0 ? INT64_MAX : end >= start ? end + 1 - start : 0;
  const int seek_result = seek_input(reader.input, start);
  if (seek_result != input_cannot_seek) {
    reader.allowed = wanted;
    return seek_result;
  }
  reader.allowed = wanted == INT64_MAX ? INT64_MAX : start + wanted;  // read from byte 0
  int64_t position = 0;  // of the byte after those read so far
  while (position < start) {
    if (read_into_buffer() == 0) {
      *failed_position = position;
      return reader.read_error;
    }
    position += reader.fill;
  }
  // The skipped bytes are not listed.
  reader.pos = reader.block_end = reader.fill - static_cast<int>(position - start);
  return 0;
}

// Opens the request's input, standard input for an empty name, which then
// becomes "(stdin)". Reports a failure and returns no_descriptor.
int open_input(ListingRequest& request) {
  if (request.name[0] != '\0') {
    const int input = open_input_file(request.name);
    if (input == no_descriptor) report_failure(errno, "error opening file %s", request.name);
    return input;
  }
  const int input = open_standard_input();
  if (input == no_descriptor) {
    report_failure(errno, "error setting file mode on stdin");
    return no_descriptor;
  }
  strcpy(request.name, "(stdin)");
  return input;
}

// Whether the input is standard output's own file and would read back
// what this listing writes, on and on (quop f >> f): then it is reported.
// Nothing is written for it: the report's two newlines would land in that
// file too.
bool lists_into_itself(int input, const ListingRequest& request) {
  const bool reads_nothing = request.count > 0 && request.end < request.start;
  if (reads_nothing ||
      !input_is_own_output(input, request.start, request.count <= 0, request.end)) {
    return false;
  }
  char message[512];
  snprintf(message, sizeof message, "error listing %s into itself", request.name);
  report_error(message, EINVAL);
  exit_status = EINVAL;
  return true;
}

// How a listing goes on: its next line and where its range ends. The
// request stays 32-bit; positions are 64-bit so that listings past 2 GiB
// neither wrap nor miss their end.
struct LineWalk {
  int64_t line_offset;
  int first_column;
  bool end_limit;
  int64_t end;
};

// Lists the whole lines that the input buffer holds from the walk's line
// on, as far as the range goes, through the kernel; returns how many. The
// kernel takes every whole line the buffer holds, not just this block's:
// it pays a setup for each call.
int64_t list_whole_lines(const ListingRequest& request, const LineWalk& walk) {
  if (reader.pos >= reader.block_end && !next_byte_ready()) return 0;
  const unsigned char* const bytes = reader.data + reader.pos;
  int64_t lines = (reader.fill - reader.pos) / line_width;
  if (walk.end_limit && (walk.end - walk.line_offset + 1) / line_width < lines) {
    lines = (walk.end - walk.line_offset + 1) / line_width;
  }
  if (lines <= 0) return 0;
  write_whole_lines(*whole_lines_kernel, request, bytes, lines, walk.line_offset);
  reader.pos += static_cast<int>(lines * line_width);
  // The lines ran on past the block: it ends where they did.
  if (reader.pos > reader.block_end) reader.block_end = reader.pos;
  return lines;
}

// The plain path: a line that starts inside, ends early or straddles
// blocks, placed column by column. Returns the position of the first byte
// it did not get, where the input ended or failed inside it.
int64_t list_plain_line(const ListingRequest& request, const LineWalk& walk) {
  int64_t missing_at = -1;
  DumpLine fields;
  clear_dump_line(fields);
  for (int column = walk.first_column; column < line_width; ++column) {
    // The end is tested before reading, so that a pipe is never read for
    // a byte that will not be listed.
    if (walk.end_limit && walk.line_offset + column > walk.end) break;
    if (!next_byte_ready()) {
      missing_at = walk.line_offset + column;
      break;
    }
    place_byte(fields, column, reader.data[reader.pos++]);
  }
  char line[longest_dump_line];
  const char* const end = write_dump_line(line, walk.line_offset, fields);
  page_check(request);
  output_bytes(line, static_cast<size_t>(end - line));
  return missing_at;
}

// Lists the lines of the request's range, as far as the input goes, and
// returns the position of the byte a read error stopped it at.
int64_t list_lines(const ListingRequest& request) {
  LineWalk walk = {0, request.start % line_width, request.count > 0, request.end};
  walk.line_offset = request.start - walk.first_column;
  int64_t failed_at = 0;
  for (;;) {
    if (walk.end_limit && walk.line_offset > walk.end) break;
    if (walk.first_column == 0 && whole_lines_kernel != nullptr) {
      const int64_t lines = list_whole_lines(request, walk);
      walk.line_offset += lines * line_width;
      if (lines > 0) continue;
    }
    const int64_t missing_at = list_plain_line(request, walk);
    if (missing_at >= 0) failed_at = missing_at;
    walk.line_offset += line_width;
    walk.first_column = 0;
    if (walk.end_limit && walk.line_offset > walk.end) break;
    if (reader.exhausted) break;
  }
  return failed_at;
}

}  // namespace

void list_file(ListingRequest& request) {
  start_listing_pages();
  const int input = open_input(request);
  if (input == no_descriptor) return;
  start_reading(input);
  // Positioned first: a start that cannot be reached is reported as such,
  // whatever the output is.
  int64_t failed_position = 0;
  if (const int error_number = position_input(request, &failed_position)) {
    report_failure(error_number, "error reading byte %lld of %s\a",
                   static_cast<long long>(failed_position), request.name);
    close_input(input);
    return;
  }
  if (lists_into_itself(input, request)) {
    close_input(input);
    return;
  }
  const int64_t failed_at = list_lines(request);
  if (reader.read_error != 0) {
    report_failure(reader.read_error, "error reading byte %lld of %s\a",
                   static_cast<long long>(failed_at), request.name);
  } else if (paginate == 0) {
    output_line_ends(3);
  }
  close_input(input);
}

}  // namespace quop

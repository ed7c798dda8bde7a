#include "listing/listing_engine.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "listing/dump_line.h"
#include "listing/input_reader.h"
#include "listing/kernels/kernel_table.h"
#include "listing/pages.h"
#include "listing/run_planner.h"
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
  output_line_ends(2);
  exit_status = error_number;
}

// Everything else that a listing keeps starts anew with it: the input
// reader, with no input yet, and the run planner's position digits.
void start_listing_state() {
  reset_input_reader();
  start_planning();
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
// on through the kernel; returns how many. The buffer holds none past the
// range's end: the reads stop there.
int64_t list_whole_lines(const ListingRequest& request, const LineWalk& walk) {
  const unsigned char* bytes = nullptr;
  const int64_t lines = take_whole_lines(&bytes);
  if (lines > 0) write_whole_lines(*whole_lines_kernel, request, bytes, lines, walk.line_offset);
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
    place_byte(fields, column, take_byte());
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
    if (input_reader.exhausted) break;
  }
  return failed_at;
}

}  // namespace

void list_file(ListingRequest& request) {
  start_listing_pages();
  start_listing_state();
  const int input = open_input(request);
  if (input == no_descriptor) return;
  read_from(input);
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
  if (input_reader.read_error != 0) {
    report_failure(input_reader.read_error, "error reading byte %lld of %s\a",
                   static_cast<long long>(failed_at), request.name);
  } else if (paginate == 0) {
    output_line_ends(3);
  }
  close_input(input);
}

}  // namespace quop

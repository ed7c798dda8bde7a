#include "listing/input_reader.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "listing/line_layout.h"
#include "output.h"
#include "platform.h"

namespace quop {

namespace {

// The plain path takes the input in blocks of this many bytes, served in
// place from the buffer; the whole-line path takes all of the buffer.
constexpr int block_size = 512;

// Reads anew into the emptied buffer and returns the bytes it holds. Before
// a read that would wait (a pipe or a terminal with nothing in it yet),
// the lines formatted so far go out, so that whoever is typing or feeding
// the pipe sees them.
int read_into_buffer() {
  InputReader& reader = input_reader;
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

}  // namespace

InputReader input_reader;

void reset_input_reader() {
  InputReader& reader = input_reader;
  reader.input = no_descriptor;
  reader.never_waits = false;
  reader.ended = false;
  reader.exhausted = false;
  reader.read_error = 0;
  reader.allowed = INT64_MAX;
  reader.fill = reader.block_end = reader.pos = 0;
}

void read_from(int input) {
  input_reader.input = input;
  input_reader.never_waits = input_never_waits(input);
}

// An input that cannot seek lists as a file with the same bytes would;
// ending early is no failure, as a file positioned past its end lists the
// same way. The reads stop where the listing's would, so a pipe shared with
// the next reader keeps what is not listed; the bytes read past the start
// stay in the buffer and are listed, as a file that shows no size may end
// every read after its first.
int position_input(const ListingRequest& request, int64_t* failed_position) {
  InputReader& reader = input_reader;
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

// Up to block_size bytes a block, fewer when that is what the input had.
bool next_byte_ready() {
  InputReader& reader = input_reader;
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

// Every whole line the buffer holds, not just this block's: a kernel pays
// a setup for each call.
int64_t take_whole_lines(const unsigned char** bytes) {
  InputReader& reader = input_reader;
  if (reader.pos >= reader.block_end && !next_byte_ready()) return 0;
  *bytes = reader.data + reader.pos;
  const int lines = (reader.fill - reader.pos) / line_width;
  reader.pos += lines * line_width;
  // The lines run on past the block: it ends where they do.
  if (reader.pos > reader.block_end) reader.block_end = reader.pos;
  return lines;
}

}  // namespace quop

// The input of the listing under way, read through one buffer far larger
// than a block, so that the system sees large reads: the one place that
// knows how to read an input, skip a pipe to a start and stop at a
// range's end. Only one input is open at a time.
#pragma once

#include <cstdint>

#include "listing/listing_request.h"

namespace quop {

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
  // 128 KiB reads measured 4 % faster than 64 KiB to /dev/null and no
  // slower into a pipe or a file; 256 KiB gained 2 % more to /dev/null but
  // lost as much through cat on another core.
  alignas(64) unsigned char data[1 << 17];
};
// The reader of the listing under way.
extern InputReader input_reader;

// Empties the reader for a new listing: no input yet, nothing read.
void reset_input_reader();

// Reads `input` from where it stands, with no limit yet.
void read_from(int input);

// Positions the input at the request's start and limits its reads to the
// request's end. An input that cannot seek is read up to there. Returns 0,
// or the error number with the position of the byte that could not be
// reached in `failed_position`.
int position_input(const ListingRequest& request, int64_t* failed_position);

// The plain path's next byte: from the block it is taking, or from the next
// block. False once the input has ended or failed.
bool next_byte_ready();

// Takes the byte that next_byte_ready() found.
inline unsigned char take_byte() {
  return input_reader.data[input_reader.pos++];
}

// Takes every whole line the buffer holds from the next byte on, for the
// kernels, and returns how many; 0 where the input has ended. `bytes` is
// where they start; they stay there until the next read. The reads stop
// at the range's end, so every line taken belongs to the listing.
int64_t take_whole_lines(const unsigned char** bytes);

}  // namespace quop

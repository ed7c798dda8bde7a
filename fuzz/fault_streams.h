// The streams a fuzz target gives the program. The targets link with
// --wrap for read, write, lseek, open, close, time and exit, so every call the
// program makes passes through here first: a stream can deliver short
// reads and writes and fail at a chosen byte, output is captured in memory,
// the clock reads a chosen time, and an exit returns to the target instead
// of ending the fuzzer. Descriptors without a plan pass straight through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace quop_fuzz {

// After `after` bytes have passed, calls fail with `error` (which may be 0
// or beyond the system's numbers). A transient failure happens once and
// the stream then goes on; any other stays failed.
struct Fault {
  int64_t after = -1;  // negative: the stream never fails
  int error = 0;
  bool transient = false;
};

struct StreamPlan {
  Fault fault;
  size_t piece = 0;         // the most bytes one call moves, 0 for no limit
  bool seek_fails = false;  // every lseek fails with seek_error
  int seek_error = 0;
  // A call after the end of an input, or after the stream failed for good,
  // is a misuse: a terminal would wait for more, a failed output would lose
  // what comes after.
  bool final_failure = true;
};

// What the plan does, in a line, for the report of a finding.
std::string describe(const char* stream, const StreamPlan& plan);

// Starts a run: descriptors the program opens from now on are tracked, so
// that end_streams() can close what an exit left open.
void begin_streams();

// Writes to `descriptor` land in `text` instead of the system, and also in
// `both` when given: what a terminal would show of both streams together.
// Closing it succeeds and leaves it open; any use after that is a misuse.
void capture(int descriptor, StreamPlan plan, std::string* text, std::string* both = nullptr);

// Reads of `descriptor` follow `plan`. An owned descriptor is closed by
// end_streams() unless the program closed it.
void feed(int descriptor, StreamPlan plan, bool owned);

// A pipe that holds `zeros` zero bytes and then `data`, served from memory:
// the descriptor is a real pipe with nothing in it and its writer gone, so
// that it cannot seek and always polls ready, but its reads come from here.
// Closed by end_streams() unless the program closed it.
int memory_pipe(StreamPlan plan, int64_t zeros, const std::string* data);

// Reads of whatever the program opens at `path` follow `plan`.
void feed_path(const std::string& path, StreamPlan plan);

// What time() returns until end_streams().
void set_clock(time_t now);

// Calls body(context). True when it called exit instead of returning, with
// the status exit was given.
bool run_until_exit(void (*body)(void*), void* context, int* status);

// The first misuse of a stream since begin_streams(), empty if none.
const std::string& stream_misuse();

// Forgets every plan, and closes what the program and the owned feeds left
// open.
void end_streams();

}  // namespace quop_fuzz

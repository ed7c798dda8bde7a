// Runs the built quop as a user would and collects everything it writes:
// the streams it is given, the process started and waited for.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "comparison.h"
#include "fixtures.h"
#include "target.h"

namespace quop_test {

enum class Input {
  pipe,
  file,
  closed,
  terminal,
  nonblocking_pipe,  // a pipe whose reads do not wait
  write_end,         // the writing end of a pipe, which cannot be read
  write_only,        // /dev/null opened for writing only
};
enum class Output {
  capture,
  full_device,
  closed,
  nonblocking_pipe,  // a pipe whose writes do not wait, read slowly
  // The fixture file Invocation::output_file names, as the shell's >>, >
  // and 1<> open it; what quop wrote there is read back with read_fixture().
  appending_file,
  truncated_file,
  read_write_file,
};

struct Invocation {
  std::vector<std::string> arguments;  // after argv[0]
  std::string stdin_bytes;             // what standard input holds
  Input input = Input::pipe;
  Output output = Output::capture;
  std::optional<std::string> argv0;      // unset: "quop"; the path run is always the build's
  std::vector<std::string> environment;  // NAME=value, added to the test's own
  std::vector<std::string> wrapper;      // a command that runs quop, such as faketime
  size_t read_limit = 0;                 // stop reading stdout after this many bytes (0: all)
  // Fed through the pipe instead of stdin_bytes, a piece at a time, with a
  // pause after each but the last, so that each arrives in a read of its own.
  std::vector<std::string> stdin_pieces;
  int descriptor_limit = 0;      // RLIMIT_NOFILE for quop, 0: the test's own
  bool full_error_pipe = false;  // stderr a non-blocking pipe that is full when quop starts
  std::string output_file;       // for the file outputs
  bool count_writes = false;     // count quop's write calls (Result::write_calls)
};

struct Result {
  std::string out;
  std::string err;
  int exit_status = -1;  // -1 when ended by a signal
  int signal = 0;
  // The capacity of the captured stdout's pipe once quop ended, on Linux.
  long output_pipe_size = 0;
  // The write calls quop made, on Linux when the invocation asked: -1 where
  // the system does not tell.
  long write_calls = -1;
};

// Runs quop to its end, feeding it stdin_bytes through a pipe when asked.
Result run_quop(const Invocation& invocation);

// A quop still running, for tests that feed it while reading its output.
struct RunningQuop {
  pid_t pid;
  int input;   // the writing end of its standard input (a pipe, or a terminal's master side)
  int output;  // the reading ends of its stdout and stderr
  int error;
  size_t read_limit;
  bool terminal;
  pid_t feeder = -1;         // the process that feeds stdin_pieces
  size_t error_filler = 0;   // bytes that filled stderr's pipe before quop started
  bool slow_reader = false;  // stdout is read a little at a time, after a pause
  std::string out = {};      // stdout read so far
  bool count_writes = false;
};

RunningQuop start_quop(const Invocation& invocation);

// Reads stdout until it holds `wanted`; false when quop ends or
// `timeout_seconds` pass first.
bool read_output_until(RunningQuop& quop, const std::string& wanted, int timeout_seconds);

// Writes `stdin_bytes`, closes the input, reads everything and waits for the end.
Result finish_quop(RunningQuop& quop, const std::string& stdin_bytes);

// Kills a quop that has not ended, after a failed test.
void stop_quop(RunningQuop& quop);

}  // namespace quop_test

// Everything that depends on the operating system: the standard streams,
// opening and positioning inputs, the clock and the process exit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace quop {

// The streams the run uses as stdin, stdout and stderr. Tests and fuzzers
// point them elsewhere through use_standard_streams().
extern FILE* standard_input;
extern FILE* standard_output;
extern FILE* standard_error;

// Takes the process's streams: notes whether standard input is open at all
// and leaves the buffering of standard output to the output buffer.
void prepare_process_streams();

// Replaces the three streams and marks `input` as not yet listed.
void use_standard_streams(FILE* input, FILE* output, FILE* error);

// Makes standard input ready for binary reading. Nothing needs translating
// here, so this only fails, with EBADF, once standard input is closed.
FILE* open_standard_input();

// Opens a named file for binary reading; a directory fails with EISDIR.
FILE* open_input_file(const char* name);

// Positions `input` at byte `start`. An input that cannot seek (a pipe, a
// terminal) is read and discarded up to `start`, so it lists as a file with
// the same bytes would. Returns 0, or the error number with the position of
// the byte that could not be reached in `failed_position`.
int position_input(FILE* input, int32_t start, int64_t* failed_position);

// Reads up to `size` bytes. Returns the number delivered; `error_number`
// gets the read error that cut the block short, 0 at end of input.
size_t read_block(FILE* input, unsigned char* block, size_t size, int* error_number);

// Writes all of `data` to standard output. Returns 0, or the error number.
int write_standard_output(const char* data, size_t size);

// Closes an input; standard input stays closed for the rest of the run.
void close_input(FILE* input);

// The current local time, honouring TZ. False if it cannot be converted.
bool read_local_time(std::tm* local);

// Writes what is buffered and ends the process with `status`, the error
// number of the last failure (capped at 255, since exit statuses are bytes).
[[noreturn]] void end_process(int status);

}  // namespace quop

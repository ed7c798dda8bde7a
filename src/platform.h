// Everything that depends on the operating system: the standard streams,
// opening, positioning and reading inputs, writing standard output, the
// clock and the process exit. One file per system implements it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace quop {

// Inputs and the standard streams are file descriptors.
constexpr int no_descriptor = -1;

// How a line of standard output ends. Standard output is a text stream;
// on Windows its lines end in CR LF, which quop lays out as it formats, so
// that nothing passes over the output a second time to translate it.
// QUOP_LINE_END is the literal, for formats that take it in at compile time.
// QUOP_TEST_CR_LF_LINE_ENDS lays Windows's line ends out on another system,
// for the kernel tables of a processor that only emulators here run.
#if defined(_WIN32) || defined(QUOP_TEST_CR_LF_LINE_ENDS)
#define QUOP_LINE_END "\r\n"
#else
#define QUOP_LINE_END "\n"
#endif
inline constexpr char line_end[] = QUOP_LINE_END;
constexpr int line_end_length = sizeof line_end - 1;

// Takes the process's standard streams for the run: notes whether standard
// input is open at all, and readies standard output for large writes.
void prepare_process_streams();

// Points the run's standard input, output and error elsewhere (tests and
// fuzzers); `input` counts as not yet listed.
void use_standard_streams(int input, int output, int error);

// Makes standard input ready for binary reading and returns it. Fails, with
// errno set, once standard input has been listed or if it was never open.
int open_standard_input();

// Opens a named file for binary reading; a directory fails with EISDIR.
// Returns no_descriptor with errno set on failure.
int open_input_file(const char* name);

// Returned by seek_input() for a pipe or a terminal, which cannot be
// positioned, and for a file that shows no size (procfs, sysfs) that reads
// nothing where a seek puts it, though it may hold bytes there: each is
// skipped by reading instead, the file from its start.
constexpr int input_cannot_seek = -1;

// Positions `input` at byte `position` from its start. Returns 0, the error
// number, or input_cannot_seek.
int seek_input(int input, int64_t position);

// Whether a read of `input` would deliver at once. A regular file is always
// ready; a pipe or a terminal is ready when it holds data or has ended.
bool input_ready(int input);

// Whether no read of `input` ever waits for a writer: a file on disk, which
// then need not be asked before each read. A regular file that shows no
// size (procfs, sysfs, FUSE) may wait, as a pipe does.
bool input_never_waits(int input);

// Whether listing `input` from `start` would read back what quop writes:
// standard output is that very file, and the writes go where the listing
// reads. They go from standard output's offset, or from the file's end
// when appending; they are met where that place is at or before `end` (or
// there is no end), and either lies inside the file, over bytes still to
// be read, or the listing starts before the file's end.
bool input_is_own_output(int input, int64_t start, bool to_the_end, int64_t end);

// Reads what `input` has, up to `size` bytes, waiting only while it has
// nothing. Returns the number of bytes, 0 at the end of the input, or -1
// with the error number in `error_number`.
long read_input(int input, unsigned char* buffer, size_t size, int* error_number);

// Closes an input; standard input stays closed for the rest of the run.
void close_input(int input);

// The largest write that standard output takes in one piece, such as the
// capacity of a pipe; 0 when it has no such limit.
size_t standard_output_block();

// Writes all of `data` to standard output as it is: its lines already end
// in line_end. Returns 0, or the error number.
int write_standard_output(const char* data, size_t size);

// Writes all of `text`, whose lines end in LF, to standard error; where
// standard error is a text stream that ends lines otherwise, each LF is
// written as its line end. Waits for room as standard output does; errors
// there cannot be reported.
void write_standard_error(const char* text, size_t size);

// Closes standard output once all of it is written: a file system may
// report a failed write only then (NFS, FUSE). Returns 0, or the error number.
int close_standard_output();

// The current local time, honouring TZ. False if it cannot be converted.
bool read_local_time(std::tm* local);

// Ends the process with `status`, the error number of the last failure
// (capped at 255, since exit statuses are bytes).
[[noreturn]] void exit_process(int status);

}  // namespace quop

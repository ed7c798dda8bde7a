/*
 * Stands between a program under test and the system: its calls to read, write, lseek, open,
 * close, time and exit land in the __wrap_ functions here. Calls on a descriptor consult its entry
 * in one table, `streams`, and go on to the system where nothing is planned. A harness calls
 * begin_streams, plans descriptors with capture, feed, memory_pipe or feed_path, and runs the
 * program through run_until_exit. Reads and writes take the same steps: note misuse, ask how many
 * bytes may move, then fail or move them. end_streams closes leftovers and clears the table for
 * the next run.
 */
#include "fault_streams.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

extern "C" {
// The linker's --wrap option sends calls of X to __wrap_X and keeps the system's own under
// __real_X. C linkage keeps these names unmangled, as the linker expects them.
ssize_t __real_read(int descriptor, void* buffer, size_t size);
ssize_t __real_write(int descriptor, const void* data, size_t size);
off_t __real_lseek(int descriptor, off_t offset, int whence);
int __real_open(const char* path, int flags, ...);
int __real_close(int descriptor);
time_t __real_time(time_t* now);
[[noreturn]] void __real_exit(int status);
}

namespace quop_fuzz {

namespace {

constexpr int most_descriptors = 1024;

// `text` also tells the direction: set, the stream captures writes; null, it feeds reads.
struct Stream {
  bool planned;
  bool owned;
  bool opened_by_program;
  StreamPlan plan;
  int64_t passed;  // bytes moved so far
  bool failed;     // the fault has fired
  bool finished;   // the input ended, or the stream failed for good
  std::string* text;
  std::string* both;
  const std::string* source;  // a memory pipe's bytes after its zeros
  int64_t source_zeros;
};
Stream streams[most_descriptors];
int highest_used = -1;  // no stream above it needs clearing

bool tracking = false;
// The first misuse of the run, empty if there was none. It outlives end_streams; begin_streams
// clears it.
std::string misuse;
bool path_planned = false;
std::string planned_path;
StreamPlan path_plan;
bool clock_set = false;
time_t clock_now = 0;

bool exit_armed = false;
jmp_buf exit_jump;
int exit_status = 0;

Stream* planned(int descriptor) {
  if (descriptor < 0 || descriptor >= most_descriptors || !streams[descriptor].planned)
    return nullptr;
  return &streams[descriptor];
}

// How many of `size` bytes the next call may move: 0 means it must fail.
size_t allowance(Stream& stream, size_t size) {
  // With piece 512, a fault after 600 and 512 bytes passed, a call for 65536 is cut to 512 and
  // then to the 88 left; the call after that gets 0 and fails. A transient fault that has fired no
  // longer limits anything, so the retry goes through.
  if (stream.plan.piece != 0 && size > stream.plan.piece) size = stream.plan.piece;
  const Fault& fault = stream.plan.fault;
  if (fault.after < 0 || (fault.transient && stream.failed)) return size;
  if (stream.passed >= fault.after) return 0;
  const uint64_t left = static_cast<uint64_t>(fault.after - stream.passed);
  return left < size ? static_cast<size_t>(left) : size;
}

ssize_t fail(Stream& stream) {
  stream.failed = true;
  // A transient fault leaves the stream unfinished, so that a retry is not noted as misuse.
  if (!stream.plan.fault.transient) stream.finished = true;
  errno = stream.plan.fault.error;
  return -1;
}

// Notes the first call on a stream that has finished.
void check_use(const Stream& stream, int descriptor, const char* call) {
  // Runs before the allowance is taken, so the call that meets the fault or the end is not itself
  // a misuse, only one that follows it.
  if (!stream.finished || !stream.plan.final_failure || !misuse.empty()) return;
  misuse = std::string(call) + " on descriptor " + std::to_string(descriptor) +
           (stream.failed ? " after it failed" : " after its end");
}

// Restarts the byte count and the fault, but leaves opened_by_program alone: __wrap_open sets it
// just before planning, and end_streams needs it to close the descriptor.
void plan(int descriptor, StreamPlan stream_plan, bool owned, std::string* text,
          std::string* both) {
  if (descriptor < 0 || descriptor >= most_descriptors) abort();
  Stream& stream = streams[descriptor];
  if (descriptor > highest_used) highest_used = descriptor;
  stream.planned = true;
  stream.owned = owned;
  stream.plan = stream_plan;
  stream.passed = 0;
  stream.failed = false;
  stream.finished = false;
  stream.text = text;
  stream.both = both;
}

}  // namespace

// Gives, for example, "reads: fail after 600 bytes with errno 4 once, pieces of 512".
std::string describe(const char* stream, const StreamPlan& plan) {
  std::string text = std::string(stream) + ": ";
  if (plan.fault.after >= 0) {
    text += "fail after " + std::to_string(plan.fault.after) + " bytes with errno " +
            std::to_string(plan.fault.error) + (plan.fault.transient ? " once" : "") + ", ";
  }
  if (plan.seek_fails) text += "seeking fails with errno " + std::to_string(plan.seek_error) + ", ";
  return text + "pieces of " + (plan.piece != 0 ? std::to_string(plan.piece) : "any size");
}

void begin_streams() {
  tracking = true;
  misuse.clear();
}

const std::string& stream_misuse() {
  return misuse;
}

void capture(int descriptor, StreamPlan stream_plan, std::string* text, std::string* both) {
  plan(descriptor, stream_plan, false, text, both);
}

void feed(int descriptor, StreamPlan stream_plan, bool owned) {
  plan(descriptor, stream_plan, owned, nullptr, nullptr);
}

// The pipe is real, so the descriptor behaves as one to fstat, but it stays empty: __wrap_read
// makes up the bytes. `data` is kept as a pointer and must outlive the reads.
int memory_pipe(StreamPlan stream_plan, int64_t zeros, const std::string* data) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) abort();
  __real_close(ends[1]);
  plan(ends[0], stream_plan, true, nullptr, nullptr);
  streams[ends[0]].source = data;
  streams[ends[0]].source_zeros = zeros;
  return ends[0];
}

// The plan applies when the program opens exactly this string, and starts again from byte 0 at
// each such open.
void feed_path(const std::string& path, StreamPlan stream_plan) {
  path_planned = true;
  planned_path = path;
  path_plan = stream_plan;
}

void set_clock(time_t now) {
  clock_set = true;
  clock_now = now;
}

// True if the body called exit, with its status stored; false if it returned, with *status
// untouched. The jump out of exit runs no destructors and no exit handlers, so the body must leave
// anything that needs cleaning up to its caller.
bool run_until_exit(void (*body)(void*), void* context, int* status) {
  if (setjmp(exit_jump) != 0) {
    exit_armed = false;
    *status = exit_status;
    return true;
  }
  exit_armed = true;
  body(context);
  exit_armed = false;
  return false;
}

void end_streams() {
  for (int descriptor = 0; descriptor <= highest_used; ++descriptor) {
    Stream& stream = streams[descriptor];
    // Captures and descriptors fed without ownership stay open for the caller. One the program
    // closed itself has an empty entry by now, and so is not closed twice.
    if (stream.opened_by_program || (stream.planned && stream.owned)) __real_close(descriptor);
    stream = Stream{};
  }
  highest_used = -1;
  tracking = false;
  path_planned = false;
  clock_set = false;
}

}  // namespace quop_fuzz

using quop_fuzz::Stream;

extern "C" ssize_t __wrap_read(int descriptor, void* buffer, size_t size) {
  Stream* stream = quop_fuzz::planned(descriptor);
  // A call for 0 bytes must go to the system here, because an allowance of 0 means failure below.
  if (stream == nullptr || stream->text != nullptr || size == 0)
    return __real_read(descriptor, buffer, size);
  quop_fuzz::check_use(*stream, descriptor, "read");
  const size_t allowed = quop_fuzz::allowance(*stream, size);
  if (allowed == 0) return quop_fuzz::fail(*stream);
  ssize_t got;
  if (stream->source != nullptr) {
    const int64_t zeros = stream->source_zeros;
    const int64_t total = zeros + static_cast<int64_t>(stream->source->size());
    got = static_cast<ssize_t>(
        std::min<int64_t>(static_cast<int64_t>(allowed), total - stream->passed));
    char* out = static_cast<char*>(buffer);
    // With 10 zeros, 5 bytes of data, 8 passed and 4 allowed, got is 4: 2 zeros, then 2 bytes from
    // position 0 of the data (8 + 2 - 10). Once all 15 have passed, got is 0, the end of input.
    const int64_t zeros_left = std::max<int64_t>(0, std::min<int64_t>(got, zeros - stream->passed));
    memset(out, 0, static_cast<size_t>(zeros_left));
    const int64_t from = stream->passed + zeros_left - zeros;
    memcpy(out + zeros_left, stream->source->data() + from, static_cast<size_t>(got - zeros_left));
  } else {
    got = __real_read(descriptor, buffer, allowed);
  }
  if (got > 0) stream->passed += got;
  if (got == 0) stream->finished = true;
  return got;
}

extern "C" ssize_t __wrap_write(int descriptor, const void* data, size_t size) {
  Stream* stream = quop_fuzz::planned(descriptor);
  if (stream == nullptr || stream->text == nullptr || size == 0)
    return __real_write(descriptor, data, size);
  quop_fuzz::check_use(*stream, descriptor, "write");
  const size_t allowed = quop_fuzz::allowance(*stream, size);
  if (allowed == 0) return quop_fuzz::fail(*stream);
  stream->text->append(static_cast<const char*>(data), allowed);
  // `both` can be shared by two captures, and then keeps the order in which their writes came.
  if (stream->both != nullptr) stream->both->append(static_cast<const char*>(data), allowed);
  stream->passed += static_cast<int64_t>(allowed);
  return static_cast<ssize_t>(allowed);
}

extern "C" off_t __wrap_lseek(int descriptor, off_t offset, int whence) {
  Stream* stream = quop_fuzz::planned(descriptor);
  if (stream == nullptr || !stream->plan.seek_fails)
    return __real_lseek(descriptor, offset, whence);
  errno = stream->plan.seek_error;
  return -1;
}

extern "C" int __wrap_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  // O_TMPFILE contains the O_DIRECTORY bit, so the whole mask is compared: a plain directory open
  // passes no mode to fetch.
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  const int descriptor = __real_open(path, flags, mode);
  if (!quop_fuzz::tracking || descriptor < 0 || descriptor >= quop_fuzz::most_descriptors)
    return descriptor;
  quop_fuzz::streams[descriptor].opened_by_program = true;
  if (descriptor > quop_fuzz::highest_used) quop_fuzz::highest_used = descriptor;
  if (quop_fuzz::path_planned && quop_fuzz::planned_path == path) {
    quop_fuzz::plan(descriptor, quop_fuzz::path_plan, false, nullptr, nullptr);
  }
  return descriptor;
}

extern "C" int __wrap_close(int descriptor) {
  Stream* stream = quop_fuzz::planned(descriptor);
  if (stream != nullptr && stream->text != nullptr) {
    // A capture stays open for the target's next run; a write after the
    // close is a misuse, as on a real descriptor.
    quop_fuzz::check_use(*stream, descriptor, "close");
    stream->finished = true;
    return 0;
  }
  if (descriptor >= 0 && descriptor < quop_fuzz::most_descriptors) {
    // Cleared before the number is released, so that a later descriptor with the same number does
    // not inherit the plan.
    quop_fuzz::streams[descriptor] = Stream{};
  }
  return __real_close(descriptor);
}

extern "C" time_t __wrap_time(time_t* now) {
  if (!quop_fuzz::clock_set) return __real_time(now);
  if (now != nullptr) *now = quop_fuzz::clock_now;
  return quop_fuzz::clock_now;
}

extern "C" [[noreturn]] void __wrap_exit(int status) {
  // Outside run_until_exit there is nowhere to jump to, and the process really ends.
  if (!quop_fuzz::exit_armed) __real_exit(status);
  quop_fuzz::exit_status = status;
  longjmp(quop_fuzz::exit_jump, 1);
}

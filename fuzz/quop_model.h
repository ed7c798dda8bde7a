// A plain model of what quop writes, built from its documented behaviour
// (README.md, doc/quop.1) and kept apart from the program's code: the parse
// of a listing argument, one listing, the usage screen, the walk over the
// arguments, and what a failing output stream leaves of a run.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "fault_streams.h"

namespace quop_fuzz {

struct ModelRequest {
  std::string name;
  int32_t start;
  int32_t count;
  int32_t end;
};

// The first 80 characters, four comma-separated fields, atol wrapping at
// 2^32, then the omitted count or end filled in.
ModelRequest model_request(const std::string& argument);

// What a run writes: standard output, each report on standard error with
// the amount of standard output written before it, and the exit status.
struct ModelRun {
  struct Report {
    size_t after;
    std::string text;
  };
  std::string out;
  std::vector<Report> reports;
  int status = 0;
};

// The run-wide state that listings share.
struct ModelState {
  bool paginate = false;
  bool first_header_pending = true;
  std::string stamp;  // the date stamp every header of the run shows
};

// The date stamp for a clock reading, as the header shows it.
std::string model_stamp(time_t now);

// An input as a listing reads it: `size` bytes, zeros up to `data_at` and
// `data` from there. A seekable input starts reading at the start position,
// any other at 0; a read fault counts the bytes read before it. Positioning
// a seekable input can fail with `seek_error`.
struct ModelInput {
  const std::string* data;
  int64_t data_at;
  int64_t size;
  bool seekable;
  Fault read_fault;
  bool seek_fails = false;
  int seek_error = 0;
};

// One listing of an input that opened; `name` is what its header shows.
void model_listing(ModelRun& run, ModelState& state, const ModelRequest& request,
                   const std::string& name, const ModelInput& input);

// A listing that failed before it could start, such as an open failure.
void model_failure(ModelRun& run, const std::string& message, int error);

std::string model_usage(const std::string& program_name);

// The program name taken from argv[0].
std::string model_program_name(const std::string& path);

// What the streams hold at the end: standard output cut at a write failure
// with its report, standard error cut at its own failure. `process_ends`:
// the status is the process's, capped at 255.
//
// A report that comes after a failing write of standard output appears only
// when that write is the one made just before the report; an earlier write
// of a full buffer may fail first and end the run. Where the buffer is
// written out depends on how the lines were formatted, so the first such
// report may appear or not: `without_report` holds the streams as they are
// when it does not.
struct Outcome {
  std::string out;
  std::string err;
  std::string both;  // both streams as they were written, one after the other
  int status;
  bool ended;  // the run ended the process
  bool report_may_be_missing = false;
  std::string err_without_report, both_without_report;
};
// Fills `outcome`, whose strings keep their room from one call to the next.
void model_outcome(const ModelRun& run, const Fault& out_fault, const Fault& err_fault,
                   bool process_ends, Outcome& outcome);

// Empty when the two agree, else where they part; `actual` may also lack the
// report that `expected` says may be missing.
std::string outcome_difference(const Outcome& expected, const Outcome& actual);

// "message: strerror(error)" and a newline, as perror writes it.
std::string perror_text(const std::string& message, int error);

}  // namespace quop_fuzz

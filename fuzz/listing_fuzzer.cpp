// The listing engine on arbitrary bytes and requests, against the model.
// The first bytes of the input choose the request, the input kind, the page
// state, the clock, the sizes of reads and writes and where reading or
// writing fails; the rest is the data. The input is zeros up to a point
// near the start and the data from there: a sparse file, so that a listing
// can start anywhere up to 2^31 - 1 and cross every change in the number of
// position digits, or a pipe. The plain path and every kernel the processor
// has each list it, and each must write exactly what the model says.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "cli/request_parser.h"
#include "fault_streams.h"
#include "fuzz_support.h"
#include "listing/kernels/kernel_table.h"
#include "listing/listing_engine.h"
#include "listing/pages.h"
#include "output.h"
#include "platform.h"
#include "quop_model.h"
#include "run_settings.h"

namespace {

using quop_fuzz::Fault;

// Starts near the changes in the digit count and in the digits above the
// low eight, which the fast path lays out anew.
constexpr int64_t anchors[] = {0,          1000000,    10000000,   100000000,  200000000,
                               300000000,  400000000,  500000000,  600000000,  700000000,
                               800000000,  900000000,  1000000000, 1100000000, 1200000000,
                               1300000000, 1400000000, 1500000000, 1600000000, 1700000000,
                               1800000000, 1900000000, 2000000000, 2100000000, 2147483647};
constexpr int anchor_count = sizeof anchors / sizeof anchors[0];

// Failures a stream can have; EINTR and EAGAIN pass, the others stay.
constexpr Fault faults[] = {{-1, 0, false},    {0, EIO, false},  {0, EINTR, true},
                            {0, EAGAIN, true}, {0, 0, false},    {0, ENOSPC, false},
                            {0, 300, false},   {0, EBADF, false}};
// Positioning a file: mostly fine, else failing, ESPIPE among the ways.
constexpr int seek_errors[] = {-1, -1, -1, -1, EIO, EOVERFLOW, ESPIPE, 0};
constexpr size_t pieces[] = {0, 1, 3, 16, 100, 511, 512, 513, 4095, 4096, 65535, 65536, 65537};
constexpr time_t clocks[] = {1798000000,      0, -1, 253402300799, 253402300800, INT64_C(1) << 40,
                             INT64_C(1) << 62};

std::string input_path;
int input_file = -1;
int out_descriptor = -1;
int err_descriptor = -1;
const quop::WholeLinesKernel* kernels[16];  // those this processor runs
int kernel_count = 0;

struct Setup {
  std::string argument;
  bool through_pipe;
  bool paginate;
  bool first_header_pending;
  std::string data;
  int64_t data_at;
  quop_fuzz::StreamPlan reading;
  quop_fuzz::StreamPlan writing;
  size_t output_limit;
  time_t clock;
};

template <typename T, size_t N>
const T& pick(const T (&table)[N], uint32_t choice) {
  return table[choice % N];
}

// A piece no smaller than 1/32 of the total, so that a run takes few calls.
size_t piece_for(size_t piece, size_t total) {
  return piece != 0 && piece < total / 32 ? total / 32 : piece;
}

// Room for the longest listing, taken once: a string that grows during a
// run looks like a leak to libFuzzer, which then runs the input again.
void reserve(quop_fuzz::Outcome& outcome) {
  outcome.out.reserve(1 << 20);
  outcome.err.reserve(1 << 12);
  outcome.both.reserve((1 << 20) + (1 << 12));
}

void make_file(const Setup& setup) {
  const off_t size = static_cast<off_t>(setup.data_at + static_cast<int64_t>(setup.data.size()));
  if (ftruncate(input_file, 0) != 0 || ftruncate(input_file, size) != 0) abort();
  if (!setup.data.empty() && pwrite(input_file, setup.data.data(), setup.data.size(),
                                    setup.data_at) != static_cast<ssize_t>(setup.data.size())) {
    abort();
  }
}

void list_body(void* argument) {
  quop::list_file(quop::parse_listing_request(static_cast<const char*>(argument)));
  quop::output_flush();
}

// Lists into `result`, whose strings keep their room from one run to the next.
void list(const Setup& setup, const quop::WholeLinesKernel* kernel, quop_fuzz::Outcome& result) {
  quop::whole_lines_kernel = kernel;
  quop::output_buffer.limit = setup.output_limit;
  quop::paginate = setup.paginate;
  quop::first_header_pending = setup.first_header_pending;
  quop::exit_status = 0;
  result.out.clear();
  result.err.clear();
  result.both.clear();
  quop_fuzz::begin_streams();
  quop_fuzz::capture(out_descriptor, setup.writing, &result.out, &result.both);
  quop_fuzz::capture(err_descriptor, {{}, setup.writing.piece, false, 0, false}, &result.err,
                     &result.both);
  int input = quop::no_descriptor;
  if (setup.through_pipe) {
    input = quop_fuzz::memory_pipe(setup.reading, setup.data_at, &setup.data);
  } else {
    quop_fuzz::feed_path(input_path, setup.reading);
  }
  quop_fuzz::set_clock(setup.clock);
  quop::use_standard_streams(input, out_descriptor, err_descriptor);
  int status = 0;
  const bool ended =
      quop_fuzz::run_until_exit(list_body, const_cast<char*>(setup.argument.c_str()), &status);
  quop_fuzz::end_streams();
  result.status = ended ? status : quop::exit_status;
  result.ended = ended;
}

std::string describe(const Setup& setup) {
  return "argument: " + setup.argument + (setup.paginate ? " with -p" : "") +
         (setup.first_header_pending ? "" : " after another header") +
         "\ninput: " + (setup.through_pipe ? "pipe" : "file") + ", zeros up to " +
         std::to_string(setup.data_at) + ", then " + std::to_string(setup.data.size()) +
         " bytes\n" + quop_fuzz::describe("reads", setup.reading) + "\n" +
         quop_fuzz::describe("writes", setup.writing) + "\noutput limit " +
         std::to_string(setup.output_limit) + ", clock " +
         std::to_string(static_cast<long long>(setup.clock));
}

// Where `actual` breaks the model or departs from `expected`, empty if nowhere.
std::string departure(const quop_fuzz::Outcome& expected, const quop_fuzz::Outcome& actual) {
  if (!quop_fuzz::stream_misuse().empty()) {
    return "a stream was used after it finished: " + quop_fuzz::stream_misuse() + "\n";
  }
  return quop_fuzz::outcome_difference(expected, actual);
}

std::string number_field(uint32_t kind, int64_t relative_to, uint32_t value) {
  switch (kind % 3) {
    case 0:
      return "";
    case 1:  // near the start, wrapping as the text is read
      return std::to_string(relative_to + static_cast<int16_t>(value));
    default:
      return std::to_string(static_cast<int32_t>(value));
  }
}

Setup decode(const uint8_t* data, size_t size) {
  quop_fuzz::Controls controls(data, size);
  Setup setup;
  const uint32_t flags = controls.take(1);
  setup.through_pipe = flags & 1;
  setup.paginate = flags & 2;
  setup.first_header_pending = !(flags & 4);

  const uint32_t start_kind = controls.take(1) % (anchor_count + 2);
  const uint32_t start_value = controls.take(4);
  // Mostly a few zeros; now and then enough to fill the output buffer.
  const int8_t zeros = static_cast<int8_t>(controls.take(1));
  const int zeros_scale = flags & 8 ? 256 : 1;
  const uint32_t count_kind = controls.take(1), count_value = controls.take(4);
  const uint32_t end_kind = controls.take(1), end_value = controls.take(4);
  const uint32_t read_kind = controls.take(1), read_after = controls.take(3);
  const uint32_t read_piece = controls.take(1);
  const uint32_t write_kind = controls.take(1), write_after = controls.take(3);
  const uint32_t write_piece = controls.take(1);
  // The whole buffer, or any limit a pipe could set, so that output of any
  // kind can meet the end of the buffer.
  const uint32_t limit_kind = controls.take(1), limit_value = controls.take(2);
  setup.output_limit =
      limit_kind & 1
          ? quop::output_capacity
          : quop::output_smallest_limit +
                limit_value * (quop::output_capacity - quop::output_smallest_limit) / 65535;
  const uint32_t clock_kind = controls.take(1);
  setup.clock = static_cast<time_t>(static_cast<uint64_t>(pick(clocks, clock_kind)) +
                                    static_cast<int32_t>(controls.take(4)));
  setup.data = controls.rest();

  int64_t start = 0;
  std::string start_text;
  if (start_kind < anchor_count) {
    // Mostly close to the anchor, so that a short listing crosses it; past
    // 2^31 - 1 the text wraps to a negative start.
    const int32_t offset = static_cast<int16_t>(start_value);
    start = anchors[start_kind] + (flags & 16 ? offset : offset % 256);
    if (start < 0) start = -start;
    start_text = std::to_string(start);
  } else if (start_kind == anchor_count) {
    start = static_cast<int32_t>(start_value);
    start_text = std::to_string(start);
  }
  setup.data_at = start + zeros * zeros_scale;
  if (setup.data_at < 0 || setup.data_at > INT32_MAX) setup.data_at = 0;
  // A pipe is read up to the start: only short ways, then.
  if (setup.through_pipe && setup.data_at > 65536) setup.data_at = 0;
  setup.argument = (setup.through_pipe ? "" : input_path) + "," + start_text + "," +
                   number_field(count_kind, 0, count_value) + "," +
                   number_field(end_kind, start, end_value);

  const int64_t total = setup.data_at + static_cast<int64_t>(setup.data.size());
  setup.reading.fault = pick(faults, read_kind);
  if (setup.reading.fault.after == 0) {
    // Anywhere in what the listing reads, and just past it.
    const int64_t first = setup.through_pipe || start < 0 ? 0 : start;
    const int64_t span = total > first ? total - first : 0;
    setup.reading.fault.after = static_cast<int64_t>(read_after % (span + 2));
  }
  setup.reading.piece = piece_for(pick(pieces, read_piece), static_cast<size_t>(total));
  const int seek_error = pick(seek_errors, read_kind >> 3);
  // A file that cannot seek is read up to the start: only near ones, then.
  setup.reading.seek_fails =
      seek_error >= 0 && !setup.through_pipe && !(seek_error == ESPIPE && start > (1 << 20));
  setup.reading.seek_error = seek_error;
  setup.writing.fault = pick(faults, write_kind);
  if (setup.writing.fault.after == 0) setup.writing.fault.after = write_after;
  setup.writing.piece = pick(pieces, write_piece);
  return setup;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  input_path = quop_fuzz::scratch_folder() + "/input.bin";
  input_file = open(input_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  out_descriptor = open("/dev/null", O_WRONLY | O_CLOEXEC);
  err_descriptor = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (input_file < 0 || out_descriptor < 0 || err_descriptor < 0) abort();
  for (int k = 0; k < quop::whole_lines_kernel_count && kernel_count < 16; ++k) {
    if (quop::kernel_runs_here(*quop::whole_lines_kernels[k])) {
      kernels[kernel_count++] = quop::whole_lines_kernels[k];
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 17)) return 0;
  Setup setup = decode(data, size);
  if (!setup.through_pipe) make_file(setup);

  quop_fuzz::ModelState state{setup.paginate, setup.first_header_pending,
                              quop_fuzz::model_stamp(setup.clock)};
  const quop_fuzz::ModelInput input{&setup.data,
                                    setup.data_at,
                                    setup.data_at + static_cast<int64_t>(setup.data.size()),
                                    !setup.through_pipe,
                                    setup.reading.fault,
                                    setup.reading.seek_fails,
                                    setup.reading.seek_error};
  static quop_fuzz::ModelRun run;
  static quop_fuzz::Outcome expected, plain, fast;
  if (run.out.capacity() == 0) {
    run.out.reserve(1 << 20);
    for (quop_fuzz::Outcome* outcome : {&expected, &plain, &fast}) reserve(*outcome);
  }
  run.out.clear();
  run.reports.clear();
  run.status = 0;
  quop_fuzz::model_listing(run, state, quop_fuzz::model_request(setup.argument),
                           setup.through_pipe ? "(stdin)" : input_path, input);
  if (setup.writing.fault.after >= 0) {
    setup.writing.fault.after %= static_cast<int64_t>(run.out.size() + 1);
  }
  setup.writing.piece = piece_for(setup.writing.piece, run.out.size());
  model_outcome(run, setup.writing.fault, {}, false, expected);

  const std::string detail = describe(setup);
  if (quop_fuzz::showing()) {
    fprintf(stderr, "%s\nexpected status %d%s, standard error:\n%s\nstandard output:\n%s\n",
            detail.c_str(), expected.status, expected.ended ? " (ended)" : "", expected.err.c_str(),
            expected.out.c_str());
  }
  const quop::WholeLinesKernel* const best = quop::whole_lines_kernel;
  list(setup, nullptr, plain);
  std::string wrong = departure(expected, plain);
  if (!wrong.empty())
    quop_fuzz::fail("the plain path differs from the model", detail + "\n" + wrong);
  for (int k = 0; k < kernel_count; ++k) {
    list(setup, kernels[k], fast);
    // The plain path and a kernel write the buffer out at different points,
    // so only the model says which reports may be missing.
    wrong = departure(plain, fast);
    if (!wrong.empty() && expected.report_may_be_missing) wrong = departure(expected, fast);
    if (!wrong.empty()) {
      quop_fuzz::fail("a kernel differs from the plain path",
                      detail + "\nkernel: " + kernels[k]->name + "\n" + wrong);
    }
  }
  quop::whole_lines_kernel = best;
  return 0;
}

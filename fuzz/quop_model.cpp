/*
 * Works out the text and exit status a listing run must give, so that a real run can be compared
 * with them. An argument is parsed into a request, a listing of it appends to a ModelRun, and
 * model_outcome then cuts that run at the stream failures, giving an Outcome for
 * outcome_difference. The listing is built as if writing could not fail; each report keeps the
 * amount of output before it, which lets the two streams be interleaved afterwards. ModelState
 * carries the pending first header between listings, so those of one run must be modelled in
 * order.
 */
#include "quop_model.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "../tests/support/expected_usage.h"
#include "../tests/support/listing_text.h"
#include "fuzz_support.h"

namespace quop_fuzz {

namespace {

int32_t model_number(const std::string& field) {
  size_t at = 0;
  // strchr also finds the terminator of its own list, so a NUL in the field needs the separate
  // test to stop the skipping.
  while (at < field.size() && strchr(" \t\n\v\f\r", field[at]) != nullptr && field[at] != '\0')
    ++at;
  bool negative = false;
  if (at < field.size() && (field[at] == '+' || field[at] == '-')) negative = field[at++] == '-';
  uint64_t value = 0;
  for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at) {
    // Reducing at each digit keeps the value below 2^32, so no length of text overflows:
    // "4294967297" gives 1 and "2147483648" ends as -2147483648. A field without digits gives 0.
    value = (value * 10 + static_cast<uint64_t>(field[at] - '0')) % (uint64_t{1} << 32);
  }
  if (negative) value = ((uint64_t{1} << 32) - value) % (uint64_t{1} << 32);
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

int32_t wrap(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

std::string padded(const std::string& digits, size_t width, char pad) {
  return digits.size() < width ? std::string(width - digits.size(), pad) + digits : digits;
}

std::string header(ModelState& state, const std::string& name, const ModelRequest& request,
                   int64_t page) {
  // Pages are separated by form feeds; the run's first header has none.
  const bool form_feed = !state.first_header_pending && state.paginate;
  state.first_header_pending = false;
  return quop_test::page_header(form_feed, state.stamp, page, name, request.start, request.count,
                                request.end);
}

// Lines gather here and go to the output a buffer at a time: appending
// each to the string would cost more than making it.
struct Lines {
  // Lines still in the buffer are not yet in `out`, and no destructor writes them: flush before
  // anything else is appended to `out` and before the listing returns.
  std::string& out;
  char buffer[1 << 16];
  size_t fill = 0;

  explicit Lines(std::string& to) : out(to) {}
  void flush() {
    out.append(buffer, fill);
    fill = 0;
  }

  // The line at `line` showing the bytes from `first` to `last`.
  void add(int64_t line, int64_t first, int64_t last, const ModelInput& input) {
    // write_dump_line gets no size, so room for the longest line must be there beforehand.
    if (sizeof buffer - fill < quop_test::longest_dump_line) flush();
    // A range with `last` before `first` is allowed and makes a line that shows no bytes.
    const int count = first <= last ? static_cast<int>(last - first + 1) : 0;
    const auto* const data = reinterpret_cast<const unsigned char*>(input.data->data());
    unsigned char gathered[quop_test::line_columns];
    const unsigned char* bytes = gathered;
    // A range wholly inside the data is used in place; one that begins in the zeros is assembled
    // first. With data_at 10, bytes 8 to 12 become two zeros and data[0] to data[2].
    if (count > 0 && first >= input.data_at) {
      bytes = data + (first - input.data_at);
    } else {
      // Zeros stand before the data.
      for (int column = 0; column < count; ++column) {
        const int64_t at = first + column;
        gathered[column] = at < input.data_at ? 0 : data[at - input.data_at];
      }
    }
    char* const end = quop_test::write_dump_line(buffer + fill, line,
                                                 static_cast<int>(first - line), bytes, count);
    fill = static_cast<size_t>(end - buffer);
  }
};

void read_failure(ModelRun& run, int64_t position, const std::string& name, int error) {
  model_failure(run, "error reading byte " + std::to_string(position) + " of " + name + "\a",
                error != 0 ? error : EIO);
}

}  // namespace

ModelRequest model_request(const std::string& argument) {
  const std::string cut = argument.substr(0, 80);
  std::vector<std::string> fields;
  size_t from = 0;
  // Text after a fourth comma is dropped: "a,1,2,3,4" gives a, 1, 2 and 3.
  while (fields.size() < 4) {
    const size_t comma = cut.find(',', from);
    fields.push_back(
        cut.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  ModelRequest request{fields[0], 0, 0, 0};
  if (fields.size() > 1) request.start = model_number(fields[1]);
  if (fields.size() > 2) request.count = model_number(fields[2]);
  if (fields.size() > 3) request.end = model_number(fields[3]);
  // Start 16 with end 31 gives count 16. Start 10 with end 9 gives count 0, which model_listing
  // takes as no limit. When count and end are both given, both stay as they are, even if they
  // disagree.
  if (request.count == 0 && request.end != 0)
    request.count = wrap(int64_t{request.end} - request.start + 1);
  if (request.end == 0 && request.count != 0)
    request.end = wrap(int64_t{request.start} + request.count - 1);
  return request;
}

std::string model_stamp(time_t now) {
  // localtime_r returns null when the year does not fit an int, and such a clock gets the same
  // placeholder. Near that limit adding 1900 could overflow an int, so the year is widened first.
  std::tm local;
  // -1 is what a failed time() returns: quop shows no date for it.
  if (now == -1 || localtime_r(&now, &local) == nullptr) return "??? ??? ?? ??:??:?? ????";
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto two = [](int value) { return padded(std::to_string(value), 2, '0'); };
  return std::string(days[local.tm_wday]) + " " + months[local.tm_mon] + " " + two(local.tm_mday) +
         " " + two(local.tm_hour) + ":" + two(local.tm_min) + ":" + two(local.tm_sec) + " " +
         padded(std::to_string(static_cast<long long>(local.tm_year) + 1900), 4, ' ');
}

void model_listing(ModelRun& run, ModelState& state, const ModelRequest& request,
                   const std::string& name, const ModelInput& given) {
  // The failures before the loop return without a header, so first_header_pending stays set for
  // the next listing.
  if (request.start < 0) {
    read_failure(run, request.start, name, EINVAL);
    return;
  }
  ModelInput input = given;
  if (input.seekable && input.seek_fails) {
    // A file that says it cannot seek is read up to the start as a pipe is.
    if (input.seek_error != ESPIPE) {
      read_failure(run, request.start, name, input.seek_error);
      return;
    }
    input.seekable = false;
  }
  // A file of no size has nothing where a seek puts it: it is read from its
  // start up to the start, as a pipe is, where the integers under /proc/sys
  // hold bytes all the same.
  if (input.seekable && input.size == 0 && request.start > 0) input.seekable = false;
  const int64_t start = request.start;
  const Fault& fault = input.read_fault;
  // The first position a read cannot deliver; -1 for none.
  const int64_t unreadable =
      fault.after >= 0 && !fault.transient ? (input.seekable ? start : 0) + fault.after : -1;
  // Where reading meets the end: at once for an input positioned past it.
  const int64_t input_end = input.seekable && start > input.size ? start : input.size;
  // An input that cannot seek is read up to the start.
  if (!input.seekable && unreadable >= 0 && unreadable < start && unreadable <= input_end) {
    read_failure(run, unreadable, name, fault.error);
    return;
  }

  const bool limited = request.count > 0;
  int64_t page = 0, page_lines = 0;
  Lines lines(run.out);
  for (int64_t line = start - start % 16; !(limited && line > request.end); line += 16) {
    // The line needs the bytes from `first` to `last`, as far as the input has them.
    const int64_t first = line > start ? line : start;
    const int64_t last = limited && request.end < line + 15 ? request.end : line + 15;
    const bool fails = unreadable >= first && unreadable <= last && unreadable <= input_end;
    int64_t shown_last = last < input_end ? last : input_end - 1;
    if (fails && unreadable <= shown_last) shown_last = unreadable - 1;
    if (page == 0 || (state.paginate && page_lines == 61)) {
      // The header goes straight to run.out, so the gathered lines must get there first.
      lines.flush();
      run.out += header(state, name, request, ++page);
      page_lines = 0;
    }
    ++page_lines;
    lines.add(line, first, shown_last, input);
    if (fails) {
      lines.flush();
      read_failure(run, unreadable, name, fault.error);
      return;
    }
    if (last >= input_end) break;
  }
  lines.flush();
  if (!state.paginate) run.out += "\n\n\n";
}

void model_failure(ModelRun& run, const std::string& message, int error) {
  if (error == 0) error = EIO;
  // The size is taken before the blank lines are added, which places the report ahead of them. A
  // later failure in the same run replaces the status.
  run.reports.push_back({run.out.size(), perror_text(message, error)});
  run.out += "\n\n";
  run.status = error;
}

std::string model_usage(const std::string& name) {
  return quop_test::usage(name);
}

// The cut to 80 comes before the folder is removed, so a long path can lose its file name. The
// name ends at its first dot: "/bin/a.b.c" gives "a".
std::string model_program_name(const std::string& path) {
  std::string name = path.substr(0, 80);
  const size_t separator = name.find_last_of("/\\");
  if (separator != std::string::npos) name.erase(0, separator + 1);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

void model_outcome(const ModelRun& run, const Fault& out_fault, const Fault& err_fault,
                   bool process_ends, Outcome& outcome) {
  outcome.out.clear();
  outcome.err.clear();
  outcome.both.clear();
  outcome.status = run.status;
  outcome.ended = process_ends;
  // A fault after 10 bytes does not strike an output of exactly 10, as no further byte is written.
  const bool write_fails = out_fault.after >= 0 && !out_fault.transient &&
                           static_cast<uint64_t>(out_fault.after) < run.out.size();
  const size_t written = write_fails ? static_cast<size_t>(out_fault.after) : run.out.size();
  const size_t error_room = err_fault.after >= 0 && !err_fault.transient
                                ? static_cast<size_t>(err_fault.after)
                                : SIZE_MAX;
  // Standard error takes what fits before its own failure.
  const auto report = [&](const std::string& text) {
    // Taking the smaller value keeps the unsigned subtraction from wrapping; once the room is used
    // up, nothing more is kept.
    const size_t room = error_room - std::min(error_room, outcome.err.size());
    const std::string kept = text.substr(0, room);
    outcome.err += kept;
    outcome.both += kept;
  };
  // A report comes after the output before it has been written.
  size_t out_at = 0;
  const ModelRun::Report* after_failure = nullptr;
  for (const ModelRun::Report& each : run.reports) {
    // A report at exactly the cut still counts as written, since all the output before it got out.
    if (each.after > written) {
      after_failure = &each;
      break;
    }
    outcome.both.append(run.out, out_at, each.after - out_at);
    out_at = each.after;
    report(each.text);
  }
  outcome.both.append(run.out, out_at, written - out_at);
  outcome.out.assign(run.out, 0, written);
  // The strings without the report are not cleared between calls, so they mean something only
  // while this flag is set.
  outcome.report_may_be_missing = false;
  if (write_fails) {
    // Nothing is written after the failure, and the run ends there. The
    // report the failing write came before may still appear.
    outcome.status = out_fault.error != 0 ? out_fault.error : EIO;
    const std::string failure = perror_text("error writing to stdout", outcome.status);
    if (after_failure != nullptr) {
      outcome.report_may_be_missing = true;
      // These copies must be taken before the doubtful report is added. Each version then gets the
      // write failure's text, cut to the room left in its own standard error.
      outcome.err_without_report = outcome.err;
      outcome.both_without_report = outcome.both;
      report(after_failure->text);
      const size_t room = error_room - std::min(error_room, outcome.err_without_report.size());
      const std::string kept = failure.substr(0, room);
      outcome.err_without_report += kept;
      outcome.both_without_report += kept;
    }
    report(failure);
    outcome.ended = true;
  }
  // Only a run that ended the process is capped: error 300 becomes 255 there and stays 300
  // otherwise.
  if (outcome.ended && outcome.status > 255) outcome.status = 255;
}

std::string outcome_difference(const Outcome& expected, const Outcome& actual) {
  if (expected.report_may_be_missing && actual.err == expected.err_without_report &&
      actual.both == expected.both_without_report) {
    // The accepted variant is turned into the full one and compared again, so status, ending and
    // standard output are still checked. Clearing the flag stops the recursion after one step.
    Outcome with_report = actual;
    with_report.err = expected.err;
    with_report.both = expected.both;
    with_report.report_may_be_missing = false;
    Outcome plain_expected = expected;
    plain_expected.report_may_be_missing = false;
    return outcome_difference(plain_expected, with_report);
  }
  std::string text;
  if (actual.ended != expected.ended) {
    text +=
        expected.ended ? "the run should have ended the process\n" : "the run ended the process\n";
  }
  if (actual.status != expected.status) {
    text += "exit status " + std::to_string(actual.status) + ", expected " +
            std::to_string(expected.status) + "\n";
  }
  if (actual.out != expected.out)
    text += "standard output: " + difference(expected.out, actual.out);
  if (actual.err != expected.err) text += "standard error: " + difference(expected.err, actual.err);
  // A difference in either stream would show here too, so the joint text is compared only when all
  // else agrees; what it then reveals is a wrong order between the streams.
  if (text.empty() && actual.both != expected.both) {
    text += "both streams together: " + difference(expected.both, actual.both);
  }
  return text;
}

std::string perror_text(const std::string& message, int error) {
  return message + ": " + strerror(error) + "\n";
}

}  // namespace quop_fuzz

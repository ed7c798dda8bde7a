// The whole program, from the preparation of its streams to its exit, on
// arbitrary argument vectors over a few small files, against a model of the
// argument walk. The first bytes of the input choose what standard input is
// (a pipe, a file, or closed, and what it holds), whether descriptor 1 is a
// pipe, the clock, and where reading standard input, writing standard output
// or writing standard error fails; the rest is split at zero bytes into
// argv[0] and the arguments. In
// the arguments a '/' becomes '_', so that only the fixtures in the scratch
// folder can be named.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/driver.h"
#include "fault_streams.h"
#include "fuzz_support.h"
#include "platform.h"
#include "quop_model.h"

namespace {

using quop_fuzz::Fault;

constexpr Fault faults[] = {{-1, 0, false},    {0, EIO, false},  {0, EINTR, true},
                            {0, EAGAIN, true}, {0, 0, false},    {0, ENOSPC, false},
                            {0, 300, false},   {0, EBADF, false}};
// No EAGAIN: a report that standard error cannot take at once is given up.
constexpr Fault error_faults[] = {{-1, 0, false}, {0, EIO, false}, {0, EINTR, true}, {0, 0, false}};
constexpr size_t pieces[] = {0, 1, 7, 512, 4096, 65536, 65537};
constexpr time_t clocks[] = {1798000000, 0, -1, 253402300800, INT64_C(1) << 62};

struct Fixture {
  const char* name;
  std::string contents;
  int open_error;
};
std::vector<Fixture> fixtures;
// The run happens in the scratch folder, everything else where libFuzzer started.
int original_folder = -1;
int fixture_folder = -1;
int null_descriptor = -1;
int stdin_file = -1;  // an unlinked file that stands in for standard input
int out_descriptor = -1;
int err_descriptor = -1;

template <typename T, size_t N>
const T& pick(const T (&table)[N], uint32_t choice) {
  return table[choice % N];
}

void make_fixture(const Fixture& fixture) {
  const std::string path = quop_fuzz::scratch_folder() + "/" + fixture.name;
  if (fixture.open_error == EISDIR) {
    if (mkdir(path.c_str(), 0755) != 0) abort();
  } else if (fixture.open_error == 0) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) abort();
    fwrite(fixture.contents.data(), 1, fixture.contents.size(), file);
    fclose(file);
  }
}

enum class StdinKind { pipe, file, closed };

struct Setup {
  std::vector<std::string> words;  // argv, argv[0] first; empty for argc 0
  StdinKind stdin_kind;
  std::string stdin_contents;
  bool stdout_pipe;  // descriptor 1, which sizes the output buffer, is a pipe
  quop_fuzz::StreamPlan reading, writing, error_writing;
  time_t clock;
};

Setup decode(const uint8_t* data, size_t size) {
  quop_fuzz::Controls controls(data, size);
  Setup setup;
  const uint32_t stdin_flags = controls.take(1);
  const uint32_t stdin_kinds[] = {0, 1, 2, 0};
  setup.stdin_kind = static_cast<StdinKind>(stdin_kinds[stdin_flags & 3]);
  for (uint32_t copies = (stdin_flags >> 2) & 15; copies > 0; --copies) {
    setup.stdin_contents += "stdin bytes\n";
  }
  const bool no_arguments_at_all = stdin_flags & 64;
  setup.stdout_pipe = stdin_flags & 128;
  const uint32_t reading = controls.take(1);
  setup.reading.fault = pick(faults, reading);
  setup.reading.piece = pick(pieces, reading >> 3);
  const uint32_t read_after = controls.take(1);
  if (setup.reading.fault.after == 0) setup.reading.fault.after = read_after;
  const uint32_t writing = controls.take(1);
  setup.writing.fault = pick(faults, writing);
  setup.writing.piece = pick(pieces, writing >> 3);
  const uint32_t write_after = controls.take(3);
  if (setup.writing.fault.after == 0) setup.writing.fault.after = write_after;
  const uint32_t error_writing = controls.take(1);
  setup.error_writing.fault = pick(error_faults, error_writing);
  setup.error_writing.piece = pick(pieces, error_writing >> 2);
  const uint32_t error_after = controls.take(1);
  if (setup.error_writing.fault.after == 0) setup.error_writing.fault.after = error_after;
  setup.clock = pick(clocks, controls.take(1));

  const std::string rest = controls.rest();
  if (no_arguments_at_all) return setup;
  setup.words.emplace_back();
  for (const char c : rest) {
    if (c == '\0') {
      if (setup.words.size() > 64) break;
      setup.words.emplace_back();
    } else {
      setup.words.back() += c == '/' && setup.words.size() > 1 ? '_' : c;
    }
  }
  return setup;
}

// The model of the argument walk: switches and listings from left to
// right, standard input once, and standard input when nothing was acted on.
quop_fuzz::ModelRun model_walk(const Setup& setup) {
  quop_fuzz::ModelRun run;
  quop_fuzz::ModelState state{false, true, quop_fuzz::model_stamp(setup.clock)};
  const std::string program =
      setup.words.empty() ? "" : quop_fuzz::model_program_name(setup.words[0]);
  bool stdin_left = setup.stdin_kind != StdinKind::closed;
  const auto list = [&](const std::string& argument) {
    const quop_fuzz::ModelRequest request = quop_fuzz::model_request(argument);
    if (request.name.empty()) {
      if (!stdin_left) {
        quop_fuzz::model_failure(run, "error setting file mode on stdin", EBADF);
        return;
      }
      stdin_left = false;
      const quop_fuzz::ModelInput input{&setup.stdin_contents, 0,
                                        static_cast<int64_t>(setup.stdin_contents.size()),
                                        setup.stdin_kind == StdinKind::file, setup.reading.fault};
      quop_fuzz::model_listing(run, state, request, "(stdin)", input);
      return;
    }
    int error = ENOENT;
    for (const Fixture& fixture : fixtures) {
      if (request.name != fixture.name) continue;
      error = fixture.open_error;
      if (error == 0) {
        const quop_fuzz::ModelInput input{
            &fixture.contents, 0, static_cast<int64_t>(fixture.contents.size()), true, Fault{}};
        quop_fuzz::model_listing(run, state, request, request.name, input);
        return;
      }
    }
    quop_fuzz::model_failure(run, "error opening file " + request.name, error);
  };

  bool acted_on = false;  // anything but a -p switch
  for (size_t i = 1; i < setup.words.size(); ++i) {
    const std::string& word = setup.words[i];
    if (!word.empty() && word[0] == '-') {
      if (word.size() > 1 && word[1] == 'p') {
        state.paginate = word.size() == 2 || word[2] == '+';
      } else {
        run.out += quop_fuzz::model_usage(program);
        acted_on = true;
      }
      continue;
    }
    list(word);
    acted_on = true;
  }
  if (!acted_on) list("");
  return run;
}

struct Arguments {
  int count;
  char** values;
};

void driver_body(void* context) {
  const Arguments* arguments = static_cast<const Arguments*>(context);
  quop::run_driver(arguments->count, arguments->values);
}

// Puts the chosen standard input on descriptor 0, where the program's
// preparation of its streams looks for it.
void prepare_stdin(const Setup& setup) {
  if (setup.stdin_kind == StdinKind::closed) {
    close(STDIN_FILENO);
    return;
  }
  const std::string& contents = setup.stdin_contents;
  if (setup.stdin_kind == StdinKind::file) {
    if (ftruncate(stdin_file, 0) != 0 ||
        pwrite(stdin_file, contents.data(), contents.size(), 0) !=
            static_cast<ssize_t>(contents.size()) ||
        lseek(stdin_file, 0, SEEK_SET) != 0 || dup2(stdin_file, STDIN_FILENO) != STDIN_FILENO) {
      abort();
    }
    return;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) abort();
  if (write(ends[1], contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
    abort();
  close(ends[1]);
  if (dup2(ends[0], STDIN_FILENO) != STDIN_FILENO) abort();
  close(ends[0]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string counting;
  // Two pages with -p, and a short last line.
  for (int i = 0; i < 1100; ++i) counting += static_cast<char>(i);
  fixtures = {{"a", counting, 0}, {"b", "0123456789abcdef", 0},
              {"e", "", 0},       {"%s%n", "%n", 0},
              {"d", "", EISDIR},  {".", "", EISDIR},
              {"..", "", EISDIR}};
  for (const Fixture& fixture : fixtures) {
    if (fixture.name[0] != '.') make_fixture(fixture);
  }
  original_folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  fixture_folder = open(quop_fuzz::scratch_folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  null_descriptor = open("/dev/null", O_RDWR | O_CLOEXEC);
  out_descriptor = open("/dev/null", O_WRONLY | O_CLOEXEC);
  err_descriptor = open("/dev/null", O_WRONLY | O_CLOEXEC);
  stdin_file = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (original_folder < 0 || fixture_folder < 0 || null_descriptor < 0 || out_descriptor < 0 ||
      err_descriptor < 0 || stdin_file < 0) {
    abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup setup = decode(data, size);
  const quop_fuzz::ModelRun run = model_walk(setup);
  if (setup.writing.fault.after >= 0) {
    setup.writing.fault.after %= static_cast<int64_t>(run.out.size() + 1);
  }
  static quop_fuzz::Outcome expected;
  if (setup.error_writing.fault.after >= 0) {
    model_outcome(run, setup.writing.fault, {}, true, expected);
    setup.error_writing.fault.after %= static_cast<int64_t>(expected.err.size() + 1);
  }

  std::vector<char*> argv;
  for (std::string& word : setup.words) argv.push_back(word.data());
  argv.push_back(nullptr);
  Arguments arguments{static_cast<int>(setup.words.size()), argv.data()};

  static quop_fuzz::Outcome actual;
  actual.out.clear();
  actual.err.clear();
  actual.both.clear();
  // The program sizes its output to descriptor 1 and writes to the capture.
  // Descriptor 1 comes first, while descriptor 0 is still taken.
  int saved_stdout = -1, stdout_reader = -1;
  if (setup.stdout_pipe) {
    int ends[2];
    saved_stdout = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_stdout < 0 || pipe2(ends, O_CLOEXEC) != 0 || dup2(ends[1], STDOUT_FILENO) < 0)
      abort();
    close(ends[1]);
    stdout_reader = ends[0];
  }
  prepare_stdin(setup);
  quop_fuzz::begin_streams();
  quop_fuzz::capture(out_descriptor, setup.writing, &actual.out, &actual.both);
  // Every report is still tried after standard error failed.
  setup.error_writing.final_failure = false;
  quop_fuzz::capture(err_descriptor, setup.error_writing, &actual.err, &actual.both);
  if (setup.stdin_kind != StdinKind::closed) quop_fuzz::feed(STDIN_FILENO, setup.reading, false);
  quop_fuzz::set_clock(setup.clock);
  quop::use_standard_streams(STDIN_FILENO, out_descriptor, err_descriptor);
  if (fchdir(fixture_folder) != 0) abort();
  actual.status = -1;
  actual.ended = quop_fuzz::run_until_exit(driver_body, &arguments, &actual.status);
  if (fchdir(original_folder) != 0) abort();
  if (setup.stdout_pipe) {
    if (dup2(saved_stdout, STDOUT_FILENO) < 0) abort();
    close(saved_stdout);
    close(stdout_reader);
  }
  const std::string misuse = quop_fuzz::stream_misuse();
  quop_fuzz::end_streams();
  // Descriptor 0 stays taken between runs, whatever the program left there.
  if (dup2(null_descriptor, STDIN_FILENO) != STDIN_FILENO) abort();

  model_outcome(run, setup.writing.fault, setup.error_writing.fault, true, expected);
  const std::string wrong = misuse + quop_fuzz::outcome_difference(expected, actual);
  if (!wrong.empty() || quop_fuzz::showing()) {
    const char* const kinds[] = {"a pipe", "a file", "closed"};
    std::string detail = "arguments:";
    for (const std::string& word : setup.words) detail += " [" + word + "]";
    detail += "\nstandard input: " + std::string(kinds[static_cast<int>(setup.stdin_kind)]) +
              " of " + std::to_string(setup.stdin_contents.size()) + " bytes" +
              (setup.stdout_pipe ? ", descriptor 1 a pipe\n" : "\n") +
              quop_fuzz::describe("reads", setup.reading) + "\n" +
              quop_fuzz::describe("writes", setup.writing) + "\n" +
              quop_fuzz::describe("errors", setup.error_writing) + "\nclock " +
              std::to_string(static_cast<long long>(setup.clock));
    if (!wrong.empty()) quop_fuzz::fail("the run differs from the model", detail + "\n" + wrong);
    fprintf(stderr, "%s\nexpected status %d, standard error:\n%s\nstandard output:\n%s\n",
            detail.c_str(), expected.status, expected.err.c_str(), expected.out.c_str());
  }
  return 0;
}

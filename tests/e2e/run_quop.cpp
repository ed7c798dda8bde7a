#include "run_quop.h"

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

namespace quop_test {

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path);
}

struct FixtureFolder {
  std::string path;
  FixtureFolder() {
    char pattern[] = "/tmp/quop-e2e-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    path = pattern;
  }
  ~FixtureFolder() { nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }
};

}  // namespace

const std::string& fixture_folder() {
  static FixtureFolder folder;
  return folder.path;
}

std::string make_fixture(const std::string& name, const std::string& bytes) {
  std::ofstream file(fixture_folder() + "/" + name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return name;
}

std::string read_fixture(const std::string& name) {
  std::ifstream file(fixture_folder() + "/" + name, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

std::string counting_bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i & 0xFF);
  return bytes;
}

std::string expected_output(const std::string& name) {
  std::ifstream file(std::string(QUOP_EXPECTED_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file.good()) << "missing expected output " << name;
  std::ostringstream contents;
  contents << file.rdbuf();
  // The files hold <revision> for the build's revision, as they hold <date>
  // for the date stamps.
  std::string text = contents.str();
  const std::string placeholder = "<revision>";
  for (size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at)) {
    text.replace(at, placeholder.size(), QUOP_TEST_REVISION);
  }
  return text;
}

namespace {

std::string regex_quoted(const std::string& text) {
  std::string quoted;
  for (const char c : text) {
    if (strchr("\\^$.|?*+()[]{}", c) != nullptr) quoted += '\\';
    quoted += c;
  }
  return quoted;
}

}  // namespace

std::string mask_date_stamps(const std::string& out) {
  static const std::regex header_line(
      "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "(0[1-9]|[12][0-9]|3[01]) ([01][0-9]|2[0-3]):[0-5][0-9]:[0-6][0-9] [ 0-9]{3}[0-9]"
      "(         quop r" +
      regex_quoted(QUOP_TEST_REVISION) + " - hex/ascii dump          page: [0-9]+)");
  std::string masked;
  size_t line_start = 0;
  while (line_start < out.size()) {
    size_t line_end = out.find('\n', line_start);
    line_end = line_end == std::string::npos ? out.size() : line_end + 1;
    std::string line = out.substr(line_start, line_end - line_start);
    const bool form_feed = !line.empty() && line[0] == '\f';
    const std::string body = line.substr(form_feed ? 1 : 0);
    std::smatch match;
    if (body.find(" - hex/ascii dump          page: ") != std::string::npos) {
      if (std::regex_search(body, match, header_line) && match.position(0) == 0) {
        line = (form_feed ? "\f" : "") + std::string("<date>") + match[5].str() +
               body.substr(static_cast<size_t>(match.length(0)));
      } else {
        ADD_FAILURE() << "header line of the wrong shape: " << line;
      }
    }
    masked += line;
    line_start = line_end;
  }
  return masked;
}

const Target& target() {
  static const Target chosen = [] {
    Target t;
    const char* executable = getenv("QUOP_TEST_EXECUTABLE");
    const char* kernel = getenv("QUOP_TEST_KERNEL");
    t.executable = executable != nullptr && *executable != '\0' ? executable
                   : kernel != nullptr && *kernel != '\0'
                       ? QUOP_WITH_KERNEL_PREFIX + std::string(kernel)
                       : QUOP_EXECUTABLE;
    std::istringstream runner(getenv("QUOP_TEST_RUNNER") != nullptr ? getenv("QUOP_TEST_RUNNER")
                                                                    : "");
    for (std::string word; runner >> word;) t.runner.push_back(word);
    const char* line_end = getenv("QUOP_TEST_LINE_END");
    t.crlf = line_end != nullptr && std::string(line_end) == "crlf";
    return t;
  }();
  return chosen;
}

bool testing_another_build() {
  const char* executable = getenv("QUOP_TEST_EXECUTABLE");
  return (executable != nullptr && *executable != '\0') || !target().runner.empty();
}

namespace {

const std::string& faults_mark() {
  static const std::string mark = fixture_folder() + "/preloaded_faults_loaded";
  return mark;
}

}  // namespace

std::vector<std::string> preloaded_faults(const std::vector<std::string>& settings) {
  static const std::string copy = [] {
    const std::string path = fixture_folder() + "/preload_faults.so";
    std::ifstream from(QUOP_PRELOAD_FAULTS, std::ios::binary);
    std::ofstream(path, std::ios::binary) << from.rdbuf();
    return path;
  }();
  unlink(faults_mark().c_str());
  std::vector<std::string> environment = {"LD_PRELOAD=" + copy, "QUOP_FAULT_MARK=" + faults_mark()};
  environment.insert(environment.end(), settings.begin(), settings.end());
  return environment;
}

bool preloaded_faults_loaded() {
  return access(faults_mark().c_str(), F_OK) == 0;
}

namespace {

// The command that runs quop: the target's runner, the invocation's wrapper,
// then quop itself. Run directly, quop is told a plain argv[0], so that
// nothing it shows depends on where the build sits; through a runner or a
// wrapper it gets the path, which they need.
std::vector<std::string> command_words(const Invocation& invocation) {
  // The wrapper is a host program: it starts the runner, which starts quop.
  std::vector<std::string> words = invocation.wrapper;
  // A runner that can give quop its argv[0] (qemu's -0) names the place with {argv0}.
  for (std::string word : target().runner) {
    if (word == "{argv0}") word = invocation.argv0.value_or("quop");
    words.push_back(word);
  }
  if (words.empty()) {
    words.push_back(invocation.argv0.value_or("quop"));
  } else {
    words.push_back(target().executable);
  }
  words.insert(words.end(), invocation.arguments.begin(), invocation.arguments.end());
  return words;
}

// A system that ends lines with CR LF must end every line so; the text is
// then compared with LF line ends.
std::string with_lf_line_ends(const std::string& text, const char* stream) {
  std::string converted;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) {
      ADD_FAILURE() << stream << " has a line end without CR at byte " << at;
    }
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
    converted += text[at];
  }
  return converted;
}

void pause_milliseconds(int milliseconds) {
  timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// More output than any test expects by far.
constexpr size_t most_output = size_t{1} << 26;

// Long enough for quop to take a piece in a read of its own, as a slow
// writer would give it.
constexpr int piece_pause_milliseconds = 200;

// Writes the pieces to `input`, pausing after each but the last; in a
// process of its own, so that the test can read quop meanwhile.
pid_t start_feeder(int input, const std::vector<std::string>& pieces, int other_ends[], int ends) {
  const pid_t feeder = fork();
  if (feeder != 0) return feeder;
  for (int i = 0; i < ends; ++i) close(other_ends[i]);
  for (size_t piece = 0; piece < pieces.size(); ++piece) {
    const std::string& bytes = pieces[piece];
    for (size_t written = 0; written < bytes.size();) {
      const ssize_t part = write(input, bytes.data() + written, bytes.size() - written);
      if (part < 0 && errno == EINTR) continue;
      if (part <= 0) _exit(0);  // quop and every reader after it have gone
      written += static_cast<size_t>(part);
    }
    if (piece + 1 < pieces.size()) pause_milliseconds(piece_pause_milliseconds);
  }
  _exit(0);
}

// Fills a pipe whose writing end does not wait; returns the bytes it took.
size_t fill_pipe(int write_end) {
  fcntl(write_end, F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'x');
  size_t filled = 0;
  for (size_t piece : {filler.size(), size_t{1}}) {
    for (ssize_t taken; (taken = write(write_end, filler.data(), piece)) > 0;) {
      filled += static_cast<size_t>(taken);
    }
  }
  return filled;
}

void set_no_echo(int terminal) {
  termios settings;
  if (tcgetattr(terminal, &settings) != 0) return;
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(terminal, TCSANOW, &settings);
}

// In the child: `path` opened as descriptor `target`.
void open_as(const char* path, int flags, int target) {
  const int fd = open(path, flags, 0644);
  dup2(fd, target);
  close(fd);
}

}  // namespace

RunningQuop start_quop(const Invocation& invocation) {
  signal(SIGPIPE, SIG_IGN);  // a quop that stops reading must not end the test
  std::vector<std::string> words = command_words(invocation);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string program =
      target().runner.empty() && invocation.wrapper.empty() ? target().executable : words[0];

  std::string stdin_path;
  if (invocation.input == Input::file) {
    stdin_path = fixture_folder() + "/stdin.bin";
    make_fixture("stdin.bin", invocation.stdin_bytes);
  }

  int in_pipe[2] = {-1, -1}, out_pipe[2], err_pipe[2];
  std::string terminal_name;
  const bool input_pipe = invocation.input == Input::pipe ||
                          invocation.input == Input::nonblocking_pipe ||
                          invocation.input == Input::write_end;
  if (input_pipe && pipe(in_pipe) != 0) abort();
  // O_NONBLOCK belongs to the pipe's end, which quop shares with this process.
  if (invocation.input == Input::nonblocking_pipe) fcntl(in_pipe[0], F_SETFL, O_NONBLOCK);
  if (invocation.input == Input::terminal) {
    in_pipe[1] = posix_openpt(O_RDWR | O_NOCTTY);
    if (in_pipe[1] < 0 || grantpt(in_pipe[1]) != 0 || unlockpt(in_pipe[1]) != 0) abort();
    terminal_name = ptsname(in_pipe[1]);
  }
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) abort();
  if (invocation.output == Output::nonblocking_pipe) fcntl(out_pipe[1], F_SETFL, O_NONBLOCK);
  const size_t error_filler = invocation.full_error_pipe ? fill_pipe(err_pipe[1]) : 0;

  const pid_t child = fork();
  if (child == 0) {
    if (chdir(fixture_folder().c_str()) != 0) _exit(126);
    signal(SIGPIPE, SIG_DFL);
    switch (invocation.input) {
      case Input::pipe:
      case Input::nonblocking_pipe:
        dup2(in_pipe[0], 0);
        break;
      case Input::write_end:
        dup2(in_pipe[1], 0);
        break;
      case Input::write_only:
        open_as("/dev/null", O_WRONLY, 0);
        break;
      case Input::file:
        open_as(stdin_path.c_str(), O_RDONLY, 0);
        break;
      case Input::terminal: {
        setsid();  // the terminal becomes the controlling one, as for a shell's child
        const int fd = open(terminal_name.c_str(), O_RDWR);
        if (fd < 0) _exit(126);
        set_no_echo(fd);
        dup2(fd, 0);
        close(fd);
        break;
      }
      case Input::closed:
        close(0);
        break;
    }
    switch (invocation.output) {
      case Output::capture:
      case Output::nonblocking_pipe:
        dup2(out_pipe[1], 1);
        break;
      case Output::full_device:
        open_as("/dev/full", O_WRONLY, 1);
        break;
      case Output::closed:
        close(1);
        break;
      case Output::appending_file:
        open_as(invocation.output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 1);
        break;
      case Output::truncated_file:
        open_as(invocation.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 1);
        break;
      case Output::read_write_file:
        open_as(invocation.output_file.c_str(), O_RDWR | O_CREAT, 1);
        break;
    }
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      if (fd > 2) close(fd);
    }
    for (const std::string& setting : invocation.environment) putenv(strdup(setting.c_str()));
    if (invocation.descriptor_limit > 0) {
      const rlimit limit = {static_cast<rlim_t>(invocation.descriptor_limit),
                            static_cast<rlim_t>(invocation.descriptor_limit)};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    execvp(program.c_str(), argv.data());
    _exit(127);
  }

  if (in_pipe[0] >= 0) close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  int input = in_pipe[1];
  pid_t feeder = -1;
  if (invocation.input == Input::write_end) {
    close(input);
    input = -1;
  }
  if (!invocation.stdin_pieces.empty() && input >= 0) {
    int others[] = {out_pipe[0], err_pipe[0]};
    feeder = start_feeder(input, invocation.stdin_pieces, others, 2);
    close(input);
    input = -1;
  }
  return RunningQuop{child,
                     input,
                     out_pipe[0],
                     err_pipe[0],
                     invocation.read_limit,
                     invocation.input == Input::terminal,
                     feeder,
                     error_filler,
                     invocation.output == Output::nonblocking_pipe};
}

std::string as_compared(const std::string& output, const char* stream) {
  return target().crlf ? with_lf_line_ends(output, stream) : output;
}

bool read_output_until(RunningQuop& quop, const std::string& wanted, int timeout_seconds) {
  // `wanted` has LF line ends; what arrives may end its lines with CR LF.
  std::string arriving;
  for (const char c : wanted) arriving += target().crlf && c == '\n' ? "\r\n" : std::string(1, c);
  char buffer[65536];
  while (quop.out.find(arriving) == std::string::npos) {
    pollfd entry = {quop.output, POLLIN, 0};
    const int ready = poll(&entry, 1, timeout_seconds * 1000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = read(quop.output, buffer, sizeof buffer);
    if (got <= 0) return false;
    quop.out.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

Result finish_quop(RunningQuop& quop, const std::string& stdin_bytes) {
  Result result;
  result.out = quop.out;
  size_t stdin_written = 0;
  int stdin_fd = quop.input;
  if (stdin_fd >= 0) fcntl(stdin_fd, F_SETFL, O_NONBLOCK);
  // A terminal stays open until quop has ended: closing its master side would
  // hang it up under quop. Its input ends with the end-of-file character.
  const auto done_writing = [&] {
    if (!quop.terminal) close(stdin_fd);
    stdin_fd = -1;
  };
  if (stdin_fd >= 0 && stdin_bytes.empty()) done_writing();
  int out_pipe = quop.output, err_pipe = quop.error;
  int open_outputs = 2;
  char buffer[65536];
  // A full standard error is left full until quop has ended its output or
  // had time to find it full: a quop that drops its report then ends first.
  bool error_held = quop.error_filler > 0;
  const time_t error_held_until = time(nullptr) + 2;
  if (quop.slow_reader) pause_milliseconds(200);
  while (open_outputs > 0 || stdin_fd >= 0) {
    if (error_held && (out_pipe < 0 || time(nullptr) >= error_held_until)) error_held = false;
    pollfd fds[3] = {
        {out_pipe, POLLIN, 0}, {error_held ? -1 : err_pipe, POLLIN, 0}, {stdin_fd, POLLOUT, 0}};
    if (poll(fds, 3, error_held ? 100 : -1) < 0) {
      if (errno == EINTR) continue;
      abort();
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // A slow reader takes little at a time, so that a writer that does
      // not wait meets a full pipe again and again.
      const size_t wanted = i == 0 && quop.slow_reader ? 4096 : sizeof buffer;
      if (i == 0 && quop.slow_reader) pause_milliseconds(1);
      const ssize_t got = read(fds[i].fd, buffer, wanted);
      if (got > 0) (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
      const bool enough = i == 0 && quop.read_limit != 0 && result.out.size() >= quop.read_limit;
      // A quop that writes on and on must fail its test, not exhaust the
      // memory of the machine that runs it.
      const bool runaway = (i == 0 ? result.out : result.err).size() > most_output;
      if (runaway) {
        ADD_FAILURE() << (i == 0 ? "stdout" : "stderr") << " passed " << most_output
                      << " bytes; quop is stopped";
        kill(quop.pid, SIGKILL);
      }
      if (got <= 0 || enough || runaway) {
#ifdef F_GETPIPE_SZ
        if (i == 0) result.output_pipe_size = fcntl(fds[i].fd, F_GETPIPE_SZ);
#endif
        close(fds[i].fd);
        (i == 0 ? out_pipe : err_pipe) = -1;
        --open_outputs;
      }
    }
    if (stdin_fd >= 0 && fds[2].revents != 0) {
      // An error or hang-up without room to write: quop's input has no
      // reader any more, so the rest of the bytes have nowhere to go.
      if ((fds[2].revents & POLLOUT) == 0) {
        done_writing();
        continue;
      }
      const ssize_t written =
          write(stdin_fd, stdin_bytes.data() + stdin_written, stdin_bytes.size() - stdin_written);
      if (written > 0) stdin_written += static_cast<size_t>(written);
      if (written < 0 && errno == EAGAIN) continue;
      if (written < 0 || stdin_written == stdin_bytes.size()) done_writing();
    }
  }
  int status = 0;
  while (waitpid(quop.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (quop.feeder > 0) {
    int feeder_status = 0;
    while (waitpid(quop.feeder, &feeder_status, 0) < 0 && errno == EINTR) {
    }
  }
  if (quop.terminal) close(quop.input);
  if (quop.error_filler > 0) {
    EXPECT_EQ(result.err.substr(0, quop.error_filler), std::string(quop.error_filler, 'x'));
    result.err.erase(0, quop.error_filler);
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = as_compared(result.out, "stdout");
  result.err = as_compared(result.err, "stderr");
  return result;
}

void stop_quop(RunningQuop& quop) {
  kill(quop.pid, SIGKILL);
  if (quop.feeder > 0) {
    kill(quop.feeder, SIGKILL);
    waitpid(quop.feeder, nullptr, 0);
  }
  for (int fd : {quop.input, quop.output, quop.error}) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  while (waitpid(quop.pid, &status, 0) < 0 && errno == EINTR) {
  }
}

Result run_quop(const Invocation& invocation) {
  RunningQuop quop = start_quop(invocation);
  return finish_quop(quop, invocation.stdin_bytes);
}

}  // namespace quop_test

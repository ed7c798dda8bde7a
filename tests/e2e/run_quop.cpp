#include "run_quop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "file_size_limit.h"

namespace quop_test {

namespace {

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

// The test's ends of quop's standard streams, made before quop starts.
struct Streams {
  int in[2] = {-1, -1};  // a pipe, or a terminal's master side as in[1]
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  std::string terminal_name;
  std::string stdin_path;  // for Input::file
  size_t error_filler = 0;
};

Streams make_streams(const Invocation& invocation) {
  Streams streams;
  if (invocation.input == Input::file) {
    streams.stdin_path = fixture_folder() + "/stdin.bin";
    make_fixture("stdin.bin", invocation.stdin_bytes);
  }
  const bool input_pipe = invocation.input == Input::pipe ||
                          invocation.input == Input::nonblocking_pipe ||
                          invocation.input == Input::write_end;
  if (input_pipe && pipe(streams.in) != 0) abort();
  // O_NONBLOCK belongs to the pipe's end, which quop shares with this process.
  if (invocation.input == Input::nonblocking_pipe) fcntl(streams.in[0], F_SETFL, O_NONBLOCK);
  if (invocation.input == Input::terminal) {
    streams.in[1] = posix_openpt(O_RDWR | O_NOCTTY);
    if (streams.in[1] < 0 || grantpt(streams.in[1]) != 0 || unlockpt(streams.in[1]) != 0) abort();
    streams.terminal_name = ptsname(streams.in[1]);
  }
  if (pipe(streams.out) != 0 || pipe(streams.err) != 0) abort();
  if (invocation.output == Output::nonblocking_pipe) fcntl(streams.out[1], F_SETFL, O_NONBLOCK);
  if (invocation.full_error_pipe) streams.error_filler = fill_pipe(streams.err[1]);
  return streams;
}

// In the child: standard input as the invocation asks.
void redirect_input(const Invocation& invocation, const Streams& streams) {
  switch (invocation.input) {
    case Input::pipe:
    case Input::nonblocking_pipe:
      dup2(streams.in[0], 0);
      break;
    case Input::write_end:
      dup2(streams.in[1], 0);
      break;
    case Input::write_only:
      open_as("/dev/null", O_WRONLY, 0);
      break;
    case Input::file:
      open_as(streams.stdin_path.c_str(), O_RDONLY, 0);
      break;
    case Input::terminal: {
      setsid();  // the terminal becomes the controlling one, as for a shell's child
      const int fd = open(streams.terminal_name.c_str(), O_RDWR);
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
}

// In the child: standard output as the invocation asks, standard error
// the test's pipe.
void redirect_output(const Invocation& invocation, const Streams& streams) {
  const char* file = invocation.output_file.c_str();
  switch (invocation.output) {
    case Output::capture:
    case Output::nonblocking_pipe:
      dup2(streams.out[1], 1);
      break;
    case Output::full_device:
      open_as("/dev/full", O_WRONLY, 1);
      break;
    case Output::closed:
      close(1);
      break;
    case Output::appending_file:
      open_as(file, O_WRONLY | O_CREAT | O_APPEND, 1);
      break;
    case Output::truncated_file:
      open_as(file, O_WRONLY | O_CREAT | O_TRUNC, 1);
      break;
    case Output::read_write_file:
      open_as(file, O_RDWR | O_CREAT, 1);
      break;
  }
  dup2(streams.err[1], 2);
}

// In the child, from the fixture folder: quop (or its wrapper) with the
// invocation's streams, environment and limits.
[[noreturn]] void run_child(const Invocation& invocation, const Streams& streams,
                            const std::string& program, char** argv) {
  if (chdir(fixture_folder().c_str()) != 0) _exit(126);
  signal(SIGPIPE, SIG_DFL);
  redirect_input(invocation, streams);
  redirect_output(invocation, streams);
  for (const int* pair : {streams.in, streams.out, streams.err}) {
    for (int end = 0; end < 2; ++end) {
      if (pair[end] > 2) close(pair[end]);
    }
  }
  for (const std::string& setting : invocation.environment) putenv(strdup(setting.c_str()));
  // quop writes no file of the tests' as large as that; a fault that makes
  // it write without end is stopped there, by SIGXFSZ.
  rlimit file_size{};
  if (getrlimit(RLIMIT_FSIZE, &file_size) == 0 && file_size.rlim_cur > quop_file_size_limit) {
    file_size.rlim_cur = quop_file_size_limit;
    setrlimit(RLIMIT_FSIZE, &file_size);
  }
  if (invocation.descriptor_limit > 0) {
    const rlimit limit = {static_cast<rlim_t>(invocation.descriptor_limit),
                          static_cast<rlim_t>(invocation.descriptor_limit)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
  }
  execvp(program.c_str(), argv);
  _exit(127);
}

}  // namespace

RunningQuop start_quop(const Invocation& invocation) {
  signal(SIGPIPE, SIG_IGN);  // a quop that stops reading must not end the test
  std::vector<std::string> words =
      command_words(invocation.wrapper, invocation.argv0.value_or("quop"), invocation.arguments);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string program = command_program(invocation.wrapper, words);
  Streams streams = make_streams(invocation);

  const pid_t child = fork();
  if (child == 0) run_child(invocation, streams, program, argv.data());

  if (streams.in[0] >= 0) close(streams.in[0]);
  close(streams.out[1]);
  close(streams.err[1]);
  int input = streams.in[1];
  pid_t feeder = -1;
  if (invocation.input == Input::write_end) {
    close(input);
    input = -1;
  }
  if (!invocation.stdin_pieces.empty() && input >= 0) {
    int others[] = {streams.out[0], streams.err[0]};
    feeder = start_feeder(input, invocation.stdin_pieces, others, 2);
    close(input);
    input = -1;
  }
  RunningQuop running{child,
                      input,
                      streams.out[0],
                      streams.err[0],
                      invocation.read_limit,
                      invocation.input == Input::terminal,
                      feeder,
                      streams.error_filler,
                      invocation.output == Output::nonblocking_pipe};
  running.count_writes = invocation.count_writes;
  return running;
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

namespace {

// The test's side of a quop that runs to its end: stdin written, stdout
// and stderr read, until quop has closed both.
struct Exchange {
  RunningQuop& quop;
  const std::string& stdin_bytes;
  Result result;
  size_t stdin_written = 0;
  int stdin_fd;
  int pipes[2];  // stdout's and stderr's, -1 once closed
  int open_outputs = 2;
  // A full standard error is left full until quop has ended its output or
  // had time to find it full: a quop that drops its report then ends first.
  bool error_held;
  time_t error_held_until = time(nullptr) + 2;

  Exchange(RunningQuop& running, const std::string& bytes)
      : quop(running),
        stdin_bytes(bytes),
        stdin_fd(running.input),
        pipes{running.output, running.error},
        error_held(running.error_filler > 0) {
    result.out = quop.out;
  }

  // A terminal stays open until quop has ended: closing its master side
  // would hang it up under quop. Its input ends with the end-of-file
  // character.
  void done_writing() {
    if (!quop.terminal) close(stdin_fd);
    stdin_fd = -1;
  }

  // Reads what stream `i` (0 stdout, 1 stderr) has; closes it at its end,
  // at the read limit, or when quop writes on and on.
  void read_stream(int i) {
    char buffer[65536];
    std::string& text = i == 0 ? result.out : result.err;
    // A slow reader takes little at a time, so that a writer that does not
    // wait meets a full pipe again and again.
    const bool slow = i == 0 && quop.slow_reader;
    if (slow) pause_milliseconds(1);
    const ssize_t got = read(pipes[i], buffer, slow ? 4096 : sizeof buffer);
    if (got > 0) text.append(buffer, static_cast<size_t>(got));
    const bool enough = i == 0 && quop.read_limit != 0 && text.size() >= quop.read_limit;
    // A quop that writes on and on must fail its test, not exhaust the
    // memory of the machine that runs it.
    const bool runaway = text.size() > most_output;
    if (runaway) {
      ADD_FAILURE() << (i == 0 ? "stdout" : "stderr") << " passed " << most_output
                    << " bytes; quop is stopped";
      kill(quop.pid, SIGKILL);
    }
    if (got > 0 && !enough && !runaway) return;
#ifdef F_GETPIPE_SZ
    if (i == 0) result.output_pipe_size = fcntl(pipes[i], F_GETPIPE_SZ);
#endif
    close(pipes[i]);
    pipes[i] = -1;
    --open_outputs;
  }

  // Writes the next part of stdin_bytes.
  void write_stdin(short revents) {
    // An error or hang-up without room to write: quop's input has no
    // reader any more, so the rest of the bytes have nowhere to go.
    if ((revents & POLLOUT) == 0) {
      done_writing();
      return;
    }
    const ssize_t written =
        write(stdin_fd, stdin_bytes.data() + stdin_written, stdin_bytes.size() - stdin_written);
    if (written > 0) stdin_written += static_cast<size_t>(written);
    if (written < 0 && errno == EAGAIN) return;
    if (written < 0 || stdin_written == stdin_bytes.size()) done_writing();
  }

  void run() {
    if (stdin_fd >= 0) fcntl(stdin_fd, F_SETFL, O_NONBLOCK);
    if (stdin_fd >= 0 && stdin_bytes.empty()) done_writing();
    if (quop.slow_reader) pause_milliseconds(200);
    while (open_outputs > 0 || stdin_fd >= 0) {
      if (error_held && (pipes[0] < 0 || time(nullptr) >= error_held_until)) error_held = false;
      pollfd fds[3] = {
          {pipes[0], POLLIN, 0}, {error_held ? -1 : pipes[1], POLLIN, 0}, {stdin_fd, POLLOUT, 0}};
      if (poll(fds, 3, error_held ? 100 : -1) < 0) {
        if (errno == EINTR) continue;
        abort();
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd >= 0 && fds[i].revents != 0) read_stream(i);
      }
      if (stdin_fd >= 0 && fds[2].revents != 0) write_stdin(fds[2].revents);
    }
  }
};

void wait_for(pid_t process, int* status) {
  while (waitpid(process, status, 0) < 0 && errno == EINTR) {
  }
}

// The write calls of a process that has ended and is not yet waited for,
// from Linux's accounting of its input and output; -1 where unknown.
long write_calls_of(pid_t process) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) return -1;
  }
  FILE* io = fopen(("/proc/" + std::to_string(process) + "/io").c_str(), "r");
  if (io == nullptr) return -1;
  long calls = -1;
  char line[128];
  while (fgets(line, sizeof line, io) != nullptr) {
    if (sscanf(line, "syscw: %ld", &calls) == 1) break;
  }
  fclose(io);
  return calls;
}

}  // namespace

Result finish_quop(RunningQuop& quop, const std::string& stdin_bytes) {
  Exchange exchange(quop, stdin_bytes);
  exchange.run();
  Result& result = exchange.result;
  if (quop.count_writes) result.write_calls = write_calls_of(quop.pid);
  int status = 0;
  wait_for(quop.pid, &status);
  if (quop.feeder > 0) {
    int feeder_status = 0;
    wait_for(quop.feeder, &feeder_status);
  }
  if (quop.terminal) close(quop.input);
  if (quop.error_filler > 0) {
    EXPECT_EQ(result.err.substr(0, quop.error_filler), std::string(quop.error_filler, 'x'));
    result.err.erase(0, quop.error_filler);
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (result.signal == SIGXFSZ) {
    ADD_FAILURE() << "quop wrote past the file size limit of " << quop_file_size_limit << " bytes";
  }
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
  wait_for(quop.pid, &status);
}

Result run_quop(const Invocation& invocation) {
  RunningQuop quop = start_quop(invocation);
  return finish_quop(quop, invocation.stdin_bytes);
}

}  // namespace quop_test

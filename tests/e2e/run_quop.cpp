#include "run_quop.h"

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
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
  return contents.str();
}

std::string mask_date_stamps(const std::string& out) {
  static const std::regex header_line(
      "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "(0[1-9]|[12][0-9]|3[01]) ([01][0-9]|2[0-3]):[0-5][0-9]:[0-6][0-9] [ 0-9]{3}[0-9]"
      "(         quop r2\\.4 - hex/ascii dump          page: [0-9]+)");
  std::string masked;
  size_t line_start = 0;
  while (line_start < out.size()) {
    size_t line_end = out.find('\n', line_start);
    line_end = line_end == std::string::npos ? out.size() : line_end + 1;
    std::string line = out.substr(line_start, line_end - line_start);
    const bool form_feed = !line.empty() && line[0] == '\f';
    const std::string body = line.substr(form_feed ? 1 : 0);
    std::smatch match;
    if (body.find("quop r2.4 - hex/ascii dump") != std::string::npos) {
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

Result run_quop(const Invocation& invocation) {
  signal(SIGPIPE, SIG_IGN);  // a quop that stops reading must not end the test
  const std::string executable = QUOP_EXECUTABLE;
  std::vector<std::string> words = invocation.wrapper;
  const bool wrapped = !words.empty();
  // quop runs by its full path but is told a plain name, so that nothing it
  // shows depends on where the build sits; a wrapper needs the path itself.
  words.push_back(wrapped ? executable : invocation.argv0.value_or("quop"));
  words.insert(words.end(), invocation.arguments.begin(), invocation.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string program = wrapped ? invocation.wrapper[0] : executable;

  std::string stdin_path;
  if (invocation.input == Input::file) {
    stdin_path = fixture_folder() + "/stdin.bin";
    make_fixture("stdin.bin", invocation.stdin_bytes);
  }

  int in_pipe[2] = {-1, -1}, out_pipe[2], err_pipe[2];
  if (invocation.input == Input::pipe && pipe(in_pipe) != 0) abort();
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) abort();

  const pid_t child = fork();
  if (child == 0) {
    if (chdir(fixture_folder().c_str()) != 0) _exit(126);
    signal(SIGPIPE, SIG_DFL);
    switch (invocation.input) {
      case Input::pipe:
        dup2(in_pipe[0], 0);
        break;
      case Input::file: {
        const int fd = open(stdin_path.c_str(), O_RDONLY);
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
        dup2(out_pipe[1], 1);
        break;
      case Output::full_device: {
        const int fd = open("/dev/full", O_WRONLY);
        dup2(fd, 1);
        close(fd);
        break;
      }
      case Output::closed:
        close(1);
        break;
    }
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      if (fd > 2) close(fd);
    }
    for (const std::string& setting : invocation.environment) putenv(strdup(setting.c_str()));
    execvp(program.c_str(), argv.data());
    _exit(127);
  }

  if (in_pipe[0] >= 0) close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  Result result;
  size_t stdin_written = 0;
  int stdin_fd = in_pipe[1];
  if (stdin_fd >= 0) fcntl(stdin_fd, F_SETFL, O_NONBLOCK);
  if (stdin_fd >= 0 && invocation.stdin_bytes.empty()) {
    close(stdin_fd);
    stdin_fd = -1;
  }
  int open_outputs = 2;
  char buffer[65536];
  while (open_outputs > 0 || stdin_fd >= 0) {
    pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {stdin_fd, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      abort();
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
      const bool enough =
          i == 0 && invocation.read_limit != 0 && result.out.size() >= invocation.read_limit;
      if (got <= 0 || enough) {
        close(fds[i].fd);
        (i == 0 ? out_pipe[0] : err_pipe[0]) = -1;
        --open_outputs;
      }
    }
    if (stdin_fd >= 0 && fds[2].revents != 0) {
      const ssize_t written = (fds[2].revents & POLLOUT)
                                  ? write(stdin_fd, invocation.stdin_bytes.data() + stdin_written,
                                          invocation.stdin_bytes.size() - stdin_written)
                                  : -1;
      if (written > 0) stdin_written += static_cast<size_t>(written);
      if (written < 0 && errno == EAGAIN) continue;
      if (written < 0 || stdin_written == invocation.stdin_bytes.size()) {
        close(stdin_fd);
        stdin_fd = -1;
      }
    }
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace quop_test

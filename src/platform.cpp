#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "output.h"

namespace quop {

FILE* standard_input = stdin;
FILE* standard_output = stdout;
FILE* standard_error = stderr;

namespace {

bool standard_input_closed = false;  // set once standard input has been listed or found closed

// Stream buffer for the open input; only one input is open at a time. Larger
// than a block so that 512-byte reads rarely reach the system.
char input_stream_buffer[1 << 16];

void give_stream_buffer(FILE* input) {
  setvbuf(input, input_stream_buffer, _IOFBF, sizeof input_stream_buffer);
}

}  // namespace

void prepare_process_streams() {
  standard_input_closed = fcntl(STDIN_FILENO, F_GETFD) == -1;
  // Output is gathered in large blocks already; a second copy through the
  // stream buffer would only cost time.
  setvbuf(stdout, nullptr, _IONBF, 0);
}

void use_standard_streams(FILE* input, FILE* output, FILE* error) {
  standard_input = input;
  standard_output = output;
  standard_error = error;
  standard_input_closed = false;
}

FILE* open_standard_input() {
  if (standard_input_closed) {
    errno = EBADF;
    return nullptr;
  }
  if (standard_input == stdin) give_stream_buffer(stdin);
  return standard_input;
}

FILE* open_input_file(const char* name) {
  FILE* input = fopen(name, "rb");
  if (input == nullptr) return nullptr;
  struct stat status;
  if (fstat(fileno(input), &status) == 0 && S_ISDIR(status.st_mode)) {
    fclose(input);
    errno = EISDIR;
    return nullptr;
  }
  give_stream_buffer(input);
  return input;
}

int position_input(FILE* input, int32_t start, int64_t* failed_position) {
  *failed_position = start;
  if (start < 0) return EINVAL;
  if (fseeko(input, start, SEEK_SET) == 0) return 0;
  if (errno != ESPIPE) return errno;
  clearerr(input);

  unsigned char discarded[512];
  int64_t position = 0;
  while (position < start) {
    size_t wanted = sizeof discarded;
    if (start - position < static_cast<int64_t>(wanted))
      wanted = static_cast<size_t>(start - position);
    int error_number = 0;
    const size_t delivered = read_block(input, discarded, wanted, &error_number);
    position += static_cast<int64_t>(delivered);
    if (error_number != 0) {
      *failed_position = position;
      return error_number;
    }
    // Ending early is no failure: a file positioned past its end lists the same way.
    if (delivered < wanted) break;
  }
  return 0;
}

size_t read_block(FILE* input, unsigned char* block, size_t size, int* error_number) {
  errno = 0;
  const size_t delivered = fread_unlocked(block, 1, size, input);
  *error_number = 0;
  if (delivered < size && ferror_unlocked(input) != 0) *error_number = errno != 0 ? errno : EIO;
  return delivered;
}

int write_standard_output(const char* data, size_t size) {
  errno = 0;
  if (fwrite_unlocked(data, 1, size, standard_output) == size && fflush(standard_output) == 0)
    return 0;
  return errno != 0 ? errno : EIO;
}

void close_input(FILE* input) {
  if (input == standard_input) standard_input_closed = true;
  fclose(input);
}

bool read_local_time(std::tm* local) {
  const time_t now = time(nullptr);
  return localtime_r(&now, local) != nullptr;
}

void end_process(int status) {
  output_flush();
  fflush(standard_error);
  exit(status > 255 ? 255 : status);
}

}  // namespace quop

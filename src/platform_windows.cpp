// The platform on Windows, through the C runtime's descriptors. Inputs are
// read in binary mode; standard output and error are text streams whose
// lines end in CR LF. Standard output's come laid out so (line_end); the
// reports on standard error, a few lines each, are translated here.
#include <windows.h>
// windows.h first: the C runtime's headers below rely on its types.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform.h"

namespace quop {

namespace {

int standard_input = 0;
int standard_output = 1;
int standard_error = 2;
bool standard_input_closed = false;  // set once standard input has been listed or found closed
// Whether standard error's LF is written as CR LF. It is put in binary
// mode and translated here, so that each report is one write.
bool error_in_text_mode = false;

// Standard error's bytes after translation, a piece at a time: each LF
// becomes two bytes. A piece holds a whole report.
constexpr size_t error_piece = 1024;
char translated[2 * error_piece];

// The C runtime gives a descriptor's handle as an integer.
HANDLE handle_of(int descriptor) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));  // NOLINT(performance-no-int-to-ptr)
}

// The C runtime keeps a standard stream that the parent left without a
// handle as an open descriptor (handle -2) that fails every read.
bool has_handle(int descriptor) {
  const intptr_t handle = _get_osfhandle(descriptor);
  if (handle == -1 || handle == -2) return false;
  SetLastError(NO_ERROR);
  return GetFileType(handle_of(descriptor)) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

// Puts `descriptor` in binary mode; true if it was a text stream before.
bool take_out_of_text_mode(int descriptor) {
  const int previous = _setmode(descriptor, _O_BINARY);
  return previous != -1 && (previous & _O_TEXT) != 0;
}

// The error number of a failed write. The C runtime's own write loses the
// error when part of the data went (Wine) and knows no broken pipe.
int write_error_number(DWORD error) {
  switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_HANDLE:
    case ERROR_ACCESS_DENIED:
      return EBADF;
    default:
      return EIO;
  }
}

// Writes through the descriptor's handle; the descriptor is in binary mode.
int write_all(int descriptor, const char* data, size_t size) {
  HANDLE handle = handle_of(descriptor);
  while (size > 0) {
    const DWORD part = size < (1u << 30) ? static_cast<DWORD>(size) : 1u << 30;
    DWORD written = 0;
    if (WriteFile(handle, data, part, &written, nullptr) == 0) {
      return write_error_number(GetLastError());
    }
    if (written == 0) return ENOSPC;  // as the C runtime counts a write that takes nothing
    data += written;
    size -= written;
  }
  return 0;
}

// Writes `data` with every LF as CR LF, in pieces that fill the scratch
// buffer. Nothing else changes: a form feed or a bell passes as it is.
int write_text(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    const size_t part = size < error_piece ? size : error_piece;
    const char* const end = data + part;
    char* out = translated;
    while (data < end) {
      const char* lf =
          static_cast<const char*>(memchr(data, '\n', static_cast<size_t>(end - data)));
      const char* piece_end = lf != nullptr ? lf : end;
      memcpy(out, data, static_cast<size_t>(piece_end - data));
      out += piece_end - data;
      data = piece_end;
      if (lf != nullptr) {
        *out++ = '\r';
        *out++ = '\n';
        ++data;
      }
    }
    if (const int error_number =
            write_all(descriptor, translated, static_cast<size_t>(out - translated))) {
      return error_number;
    }
    size -= part;
  }
  return 0;
}

}  // namespace

void prepare_process_streams() {
  standard_input_closed = !has_handle(standard_input);
  take_out_of_text_mode(standard_output);  // its line ends are CR LF already
  error_in_text_mode = take_out_of_text_mode(standard_error);
}

void use_standard_streams(int input, int output, int error) {
  standard_input = input;
  standard_output = output;
  standard_error = error;
  standard_input_closed = false;
  // Standard error handed over is written as its own mode says; standard
  // output gets the bytes as they are, whatever its mode.
  take_out_of_text_mode(output);
  error_in_text_mode = take_out_of_text_mode(error);
}

int open_standard_input() {
  if (standard_input_closed) {
    errno = EBADF;
    return no_descriptor;
  }
  if (_setmode(standard_input, _O_BINARY) == -1) return no_descriptor;
  return standard_input;
}

int open_input_file(const char* name) {
  const int input = _open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (input >= 0) return input;
  // Windows refuses to open a directory as a file with a permission error.
  const int error_number = errno;
  const DWORD attributes = GetFileAttributesA(name);
  const bool directory =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  errno = directory ? EISDIR : error_number;
  return no_descriptor;
}

// Only a disk file can be positioned: seeking a pipe may report success
// without moving, so the file type decides, not the seek's result. A file
// that shows no size is read from its start instead: on Windows it is
// empty, and so lists the same; under Wine it may be one of Linux's /proc
// files, which end every read that starts past byte 0.
int seek_input(int input, int64_t position) {
  HANDLE handle = handle_of(input);
  if (GetFileType(handle) != FILE_TYPE_DISK) return input_cannot_seek;
  LARGE_INTEGER size;
  if (GetFileSizeEx(handle, &size) != 0 && size.QuadPart == 0) {
    if (_lseeki64(input, 0, SEEK_SET) < 0) return errno != 0 ? errno : EIO;
    return input_cannot_seek;
  }
  if (_lseeki64(input, position, SEEK_SET) >= 0) return 0;
  return errno != 0 ? errno : EIO;
}

bool input_ready(int input) {
  HANDLE handle = handle_of(input);
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return true;
    case FILE_TYPE_PIPE: {
      DWORD available = 0;
      if (PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) != 0) {
        return available > 0;
      }
      return GetLastError() == ERROR_BROKEN_PIPE;  // ended; a pipe that cannot be peeked waits
    }
    default:
      return false;  // a console has input only once a line is entered
  }
}

bool input_never_waits(int input) {
  return GetFileType(handle_of(input)) == FILE_TYPE_DISK;
}

bool input_is_own_output(int input, int64_t start, bool to_the_end, int64_t end) {
  // An input given standard output's descriptor found standard output closed.
  if (input == standard_output) return false;
  HANDLE in = handle_of(input), out = handle_of(standard_output);
  if (GetFileType(in) != FILE_TYPE_DISK || GetFileType(out) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION in_file, out_file;
  if (GetFileInformationByHandle(in, &in_file) == 0 ||
      GetFileInformationByHandle(out, &out_file) == 0) {
    return false;
  }
  if (in_file.dwVolumeSerialNumber != out_file.dwVolumeSerialNumber ||
      in_file.nFileIndexHigh != out_file.nFileIndexHigh ||
      in_file.nFileIndexLow != out_file.nFileIndexLow) {
    return false;
  }
  // The writes go from the offset. cmd's >> opens the file at its end:
  // appending shows as an offset there.
  const int64_t offset = _lseeki64(standard_output, 0, SEEK_CUR);
  if (offset < 0) return true;
  if (!to_the_end && offset > end) return false;
  // Writes inside the file go over bytes still to be read; writes from its
  // end on are met only by reads that start before that end.
  const int64_t size = int64_t{in_file.nFileSizeHigh} << 32 | in_file.nFileSizeLow;
  return offset < size || start < size;
}

long read_input(int input, unsigned char* buffer, size_t size, int* error_number) {
  const unsigned int wanted = size < INT_MAX / 2 ? static_cast<unsigned int>(size) : INT_MAX / 2;
  // A pipe whose writer has gone reads as its end.
  const int delivered = _read(input, buffer, wanted);
  if (delivered >= 0) return delivered;
  *error_number = errno != 0 ? errno : EIO;
  return -1;
}

void close_input(int input) {
  if (input == standard_input) standard_input_closed = true;
  _close(input);
}

size_t standard_output_block() {
  return 0;  // a write to a pipe waits until all of it is taken
}

int write_standard_output(const char* data, size_t size) {
  return write_all(standard_output, data, size);
}

void write_standard_error(const char* text, size_t size) {
  if (error_in_text_mode) {
    write_text(standard_error, text, size);
  } else {
    write_all(standard_error, text, size);
  }
}

bool read_local_time(std::tm* local) {
  // TZ as the C runtime reads it, such as EST5EDT; without it, Windows's zone.
  _tzset();
  const __time64_t now = _time64(nullptr);
  return _localtime64_s(local, &now) == 0;
}

int close_standard_output() {
  if (_close(standard_output) == 0) return 0;
  return errno != 0 ? errno : EIO;
}

void exit_process(int status) {
  exit(status > 255 ? 255 : status);
}

}  // namespace quop

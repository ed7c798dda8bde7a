// The listing engine on arbitrary bytes and requests. The first bytes of the
// input choose the request and the input kind (a file or a pipe); the rest
// is what is listed. The output is read back: every dump line has its exact
// width, positions rise by 16, and the hex and ASCII fields give exactly the
// requested bytes of the input. The fast path must write what the plain
// path writes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "cli/listing_request.h"
#include "fuzz_support.h"
#include "listing/listing_engine.h"
#include "listing/whole_lines.h"
#include "output.h"
#include "platform.h"
#include "run_settings.h"

namespace {

using quop_fuzz::fail;

struct Listing {
  std::string out;
  std::string err;
  int status;
};

Listing list(const std::string& argument, const std::string& contents, bool through_pipe) {
  quop_fuzz::CaptureFile out, err;
  int input = STDIN_FILENO;
  if (through_pipe) {
    int ends[2];
    if (pipe(ends) != 0) abort();
    if (write(ends[1], contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
      abort();
    close(ends[1]);
    input = ends[0];
  }
  quop::use_standard_streams(input, out.descriptor(), err.descriptor());
  quop::exit_status = 0;
  quop::first_header_pending = 1;
  quop::list_file(quop::parse_listing_request(argument.c_str()));
  quop::output_flush();
  return {out.text(), err.text(), quop::exit_status};
}

std::string without_stamps(std::string text) {
  for (size_t at = text.find("         quop r2.4"); at != std::string::npos;
       at = text.find("         quop r2.4", at + 1)) {
    if (at >= 24) text.replace(at - 24, 24, 24, '#');
  }
  return text;
}

char shown(unsigned char byte) {
  const int low = byte & 0x7F;
  return low >= 0x20 && low <= 0x7E ? static_cast<char>(low) : '.';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void check(const std::string& out, const std::string& contents, int64_t start, int32_t count,
           int32_t end, const std::string& detail) {
  const int64_t size = static_cast<int64_t>(contents.size());
  int64_t last = size - 1;
  if (count > 0 && end < last) last = end;
  int64_t next_position = start - start % 16;
  int64_t next_byte = start;  // the next input byte the listing must show
  bool any_line = false;
  size_t at = 0;
  while (at < out.size()) {
    size_t line_end = out.find('\n', at);
    if (line_end == std::string::npos) fail("output ends without a newline", detail);
    std::string line = out.substr(at, line_end - at);
    at = line_end + 1;
    if (line.empty()) continue;
    if (line.find(" quop r2.4 - hex/ascii dump ") != std::string::npos ||
        line.rfind("file: ", 0) == 0)
      continue;
    if (line[0] == '\f') fail("form feed without pagination", detail);
    any_line = true;
    size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits < 6 || line.size() != digits + 70) fail("line width", detail + "\nline: " + line);
    if (std::stoll(line.substr(0, digits)) != next_position)
      fail("position", detail + "\nline: " + line);
    const std::string hex = line.substr(digits + 2, 49), ascii = line.substr(digits + 53, 16);
    if (line.compare(digits, 2, " |") != 0 || line.compare(digits + 51, 2, " |") != 0 ||
        line.back() != '|') {
      fail("separators", detail + "\nline: " + line);
    }
    for (int column = 0; column < 16; ++column) {
      const int first = 3 * column + 1 + (column >= 8 ? 1 : 0);
      const int64_t position = next_position + column;
      const bool listed = position >= start && position <= last;
      if (!listed) {
        if (hex[first] != ' ' || hex[first + 1] != ' ' || ascii[column] != ' ') {
          fail("a byte outside the range is shown", detail + "\nline: " + line);
        }
        continue;
      }
      const int high = hex_value(hex[first]), low = hex_value(hex[first + 1]);
      if (high < 0 || low < 0) fail("a byte of the range is missing", detail + "\nline: " + line);
      const unsigned char byte =
          static_cast<unsigned char>(contents[static_cast<size_t>(position)]);
      if (high * 16 + low != byte || ascii[column] != shown(byte) || position != next_byte) {
        fail("a byte reads back wrong", detail + "\nline: " + line);
      }
      ++next_byte;
    }
    bool owned[49] = {};
    for (int column = 0; column < 16; ++column) {
      owned[3 * column + 1 + (column >= 8 ? 1 : 0)] =
          owned[3 * column + 2 + (column >= 8 ? 1 : 0)] = true;
    }
    for (int place = 0; place < 49; ++place) {
      if (!owned[place] && hex[place] != ' ') fail("hex separators", detail + "\nline: " + line);
    }
    next_position += 16;
  }
  if (next_byte != (last >= start ? last + 1 : start))
    fail("bytes of the range are missing", detail);
  const bool lines_expected = !(count > 0 && end < start - start % 16);
  if (any_line != lines_expected) fail("dump lines written or not written wrongly", detail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > 60000) return 0;
  const bool through_pipe = data[0] & 1;
  const bool paginated = data[0] & 2;
  const auto pick = [&](int index) {
    // Small values around the input's size, now and then omitted or negative.
    const int value = (data[index] | data[index + 1] << 8) % static_cast<int>(size + 48);
    return data[7] & (1 << index) ? std::string() : std::to_string(value - 8);
  };
  const std::string contents(reinterpret_cast<const char*>(data + 8), size - 8);
  const std::string path = quop_fuzz::scratch_folder() + "/input.bin";
  FILE* file = fopen(path.c_str(), "wb");
  fwrite(contents.data(), 1, contents.size(), file);
  fclose(file);
  const std::string range = "," + pick(1) + "," + pick(3) + "," + pick(5);
  const std::string argument = (through_pipe ? "" : path) + range;

  quop::paginate = paginated;
  const quop::WholeLinesWriter fast = quop::whole_lines_writer;
  quop::whole_lines_writer = nullptr;
  const Listing plain = list(argument, contents, through_pipe);
  quop::whole_lines_writer = fast;
  const Listing listed = list(argument, contents, through_pipe);

  const std::string detail = "argument: " + argument + (paginated ? " -p" : "");
  if (without_stamps(listed.out) != without_stamps(plain.out) || listed.err != plain.err ||
      listed.status != plain.status) {
    fail("the fast path differs from the plain path", detail);
  }
  const quop::ListingRequest& request = quop::parse_listing_request(argument.c_str());
  if (request.start < 0) {
    if (listed.status != EINVAL || listed.out != "\n\n") fail("negative start", detail);
    return 0;
  }
  if (listed.status != 0 || !listed.err.empty())
    fail("unexpected failure", detail + "\n" + listed.err);
  if (!paginated) {
    if (listed.out.size() < 3 || listed.out.compare(listed.out.size() - 3, 3, "\n\n\n") != 0) {
      fail("trailer", detail);
    }
  }
  check(listed.out, contents, request.start, request.count, request.end, detail);
  return 0;
}

// The listing-request parser on arbitrary text, against a plain model of
// the parse: the 80-character cut, the four fields, atol with 32-bit
// wrapping, and the rule that fills in the omitted values.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cli/listing_request.h"
#include "fuzz_support.h"

namespace {

int32_t model_number(const std::string& field) {
  size_t at = 0;
  while (at < field.size() && strchr(" \t\n\v\f\r", field[at]) != nullptr && field[at] != '\0')
    ++at;
  bool negative = false;
  if (at < field.size() && (field[at] == '+' || field[at] == '-')) negative = field[at++] == '-';
  uint64_t value = 0;
  for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at) {
    value = (value * 10 + static_cast<uint64_t>(field[at] - '0')) % (uint64_t{1} << 32);
  }
  if (negative) value = ((uint64_t{1} << 32) - value) % (uint64_t{1} << 32);
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

int32_t wrap(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The argument ends at its terminator; it lives in a buffer of exactly
  // that size, so reading beyond it is caught.
  std::vector<char> argument(data, data + size);
  argument.push_back('\0');
  const std::string text(argument.data());

  const quop::ListingRequest& request = quop::parse_listing_request(argument.data());

  const std::string cut = text.substr(0, 80);
  std::vector<std::string> fields;
  size_t from = 0;
  while (fields.size() < 4) {
    const size_t comma = cut.find(',', from);
    fields.push_back(
        cut.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  int32_t start = fields.size() > 1 ? model_number(fields[1]) : 0;
  int32_t count = fields.size() > 2 ? model_number(fields[2]) : 0;
  int32_t end = fields.size() > 3 ? model_number(fields[3]) : 0;
  if (count == 0 && end != 0) count = wrap(int64_t{end} - start + 1);
  if (end == 0 && count != 0) end = wrap(int64_t{start} + count - 1);

  const std::string detail = "argument: " + text;
  if (strlen(request.name) > 80) quop_fuzz::fail("name longer than 80", detail);
  if (fields[0] != request.name) quop_fuzz::fail("name", detail + "\nname: " + request.name);
  if (request.start != start) quop_fuzz::fail("start", detail);
  if (request.count != count) quop_fuzz::fail("count", detail);
  if (request.end != end) quop_fuzz::fail("end", detail);
  return 0;
}

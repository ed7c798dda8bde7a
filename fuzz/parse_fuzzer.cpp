// The listing-request parser on arbitrary text, against the model of the
// parse: the 80-character cut, the four fields, atol with 32-bit wrapping,
// and the rule that fills in the omitted values.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cli/request_parser.h"
#include "fuzz_support.h"
#include "quop_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The argument ends at its terminator; it lives in a buffer of exactly
  // that size, so reading beyond it is caught.
  std::vector<char> argument(data, data + size);
  argument.push_back('\0');
  const std::string text(argument.data());

  const quop::ListingRequest& request = quop::parse_listing_request(argument.data());
  const quop_fuzz::ModelRequest expected = quop_fuzz::model_request(text);

  const std::string detail = "argument: " + text;
  if (strlen(request.name) > 80) quop_fuzz::fail("name longer than 80", detail);
  if (expected.name != request.name) {
    quop_fuzz::fail("name", detail + "\nname: " + request.name);
  }
  if (request.start != expected.start) quop_fuzz::fail("start", detail);
  if (request.count != expected.count) quop_fuzz::fail("count", detail);
  if (request.end != expected.end) quop_fuzz::fail("end", detail);
  return 0;
}

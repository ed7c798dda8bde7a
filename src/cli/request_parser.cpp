/*
 * Splits an argument at its commas into a name and up to three numbers, then derives a missing
 * count or end from the other. An empty or absent number reads as 0, so 0 also means not given.
 * Nothing is rejected: odd text still yields a request.
 */
#include "cli/request_parser.h"

#include <cstring>

namespace quop {

ListingRequest the_request;

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int32_t convert_position(const char* text, const char* text_end) {
  while (text < text_end && is_blank(*text)) ++text;
  bool negative = false;
  if (text < text_end && (*text == '+' || *text == '-')) {
    negative = *text == '-';
    ++text;
  }
  // Unsigned arithmetic wraps where signed would overflow.
  uint32_t value = 0;
  while (text < text_end && *text >= '0' && *text <= '9') {
    value = value * 10u + static_cast<uint32_t>(*text - '0');
    ++text;
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

ListingRequest& parse_listing_request(const char* argument) {
  ListingRequest& request = the_request;
  // Fields the argument leaves out must read as 0, not keep the previous argument's values.
  request = ListingRequest{};

  const char* field = argument;
  const char* const text_end = argument + strnlen(argument, argument_capacity);
  int32_t* const numbers[] = {&request.start, &request.count, &request.end};
  for (int k = 0; k < 4; ++k) {
    const char* field_end = field;
    while (field_end < text_end && *field_end != ',') ++field_end;
    if (k == 0) {
      // Fits with its terminator: text_end is at most argument_capacity characters in.
      memcpy(request.name, field, static_cast<size_t>(field_end - field));
      request.name[field_end - field] = '\0';
    } else {
      *numbers[k - 1] = convert_position(field, field_end);
    }
    if (field_end == text_end) break;
    field = field_end + 1;
  }

  // Both ends are inclusive: "f,16,,31" gets count 31 - 16 + 1 = 16, and "f,16,32" gets end 16 +
  // 32 - 1 = 47.
  const uint32_t start = static_cast<uint32_t>(request.start);
  if (request.count == 0 && request.end != 0) {
    request.count = static_cast<int32_t>(static_cast<uint32_t>(request.end) - start + 1u);
  }
  if (request.end == 0 && request.count != 0) {
    request.end = static_cast<int32_t>(start + static_cast<uint32_t>(request.count) - 1u);
  }
  return request;
}

}  // namespace quop

// One listing argument, filename,s,c,e, turned into what to list.
#pragma once

#include <cstdint>

namespace quop {

constexpr int argument_capacity = 80;  // characters of an argument that count; the rest is ignored

struct ListingRequest {
  char name[argument_capacity + 1];  // empty for standard input, "(stdin)" once it is prepared
  int32_t start;                     // first byte to list
  int32_t count;                     // > 0: stop after `end`; otherwise list to the end of input
  int32_t end;                       // last byte to list, inclusive, when count > 0
};

// Parses `argument` into the run's single request and returns it; every
// parse overwrites the previous one. Never fails.
ListingRequest& parse_listing_request(const char* argument);

// Reads decimal text in [text, text_end) as atol does, wrapping modulo 2^32.
int32_t convert_position(const char* text, const char* text_end);

}  // namespace quop

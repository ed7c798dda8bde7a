// What one listing argument asks for, shared by the parser that fills it in
// and the listing engine that follows it.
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

}  // namespace quop

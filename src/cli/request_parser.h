// One listing argument, filename,s,c,e, turned into what to list.
#pragma once

#include <cstdint>

#include "listing/listing_request.h"

namespace quop {

// The run's single request, which every parse overwrites.
extern ListingRequest the_request;

// Parses `argument` into the run's single request and returns it; every
// parse overwrites the previous one. Never fails.
ListingRequest& parse_listing_request(const char* argument);

// Reads decimal text in [text, text_end) as atol does, wrapping modulo 2^32.
int32_t convert_position(const char* text, const char* text_end);

}  // namespace quop

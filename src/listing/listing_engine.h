// Lists one request on standard output as dump lines.
#pragma once

#include "listing_request_record.h"

namespace quop {

// The most bytes the listing takes at a time, whatever the range. Reads
// fill a 64 KiB input buffer, which serves the blocks in place.
constexpr int block_size = 512;

// Lists `request` completely, or until it fails; failures are reported and
// leave their error number in exit_status. An empty name lists standard
// input and becomes "(stdin)".
void list_file(ListingRequest& request);

}  // namespace quop

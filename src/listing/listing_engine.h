// Lists one request on standard output as dump lines.
#pragma once

#include "cli/listing_request.h"

namespace quop {

constexpr int block_size = 512;  // bytes per read, whatever the range

// Lists `request` completely, or until it fails; failures are reported and
// leave their error number in exit_status. An empty name lists standard
// input and becomes "(stdin)".
void list_file(ListingRequest& request);

}  // namespace quop

// Lists one request on standard output as dump lines.
#pragma once

#include "listing/listing_request.h"

namespace quop {

// Lists `request` completely, or until it fails; failures are reported and
// leave their error number in exit_status. An empty name lists standard
// input and becomes "(stdin)".
void list_file(ListingRequest& request);

}  // namespace quop

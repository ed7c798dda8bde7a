// The run-wide values: reset by the driver when the run starts, read and
// updated by the listing.
#pragma once

#include "quop_version.h"

namespace quop {

constexpr int program_name_capacity = 80;
constexpr char revision_text[] = QUOP_REVISION;
constexpr int revision_length = sizeof revision_text - 1;

extern int paginate;              // 1 while -p is in force for the listings that follow
extern int first_header_pending;  // 1 until the run's first page header is written
extern int exit_status;           // error number of the last failure, 0 while there was none
extern char program_name[program_name_capacity + 1];  // shown by the usage screen

}  // namespace quop

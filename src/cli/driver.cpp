#include "cli/driver.h"

#include <cstring>

#include "cli/request_parser.h"
#include "cli/usage.h"
#include "listing/listing_engine.h"
#include "output.h"
#include "platform.h"
#include "run_settings.h"

namespace quop {

namespace {

char base_name_scratch[program_name_capacity + 1];

// -p, -p+ and -p+... switch pagination on; -p followed by anything else
// switches it off. Only the third character counts.
bool is_pagination_switch(const char* argument) {
  return argument[1] == 'p';
}
int pagination_from(const char* argument) {
  return argument[2] == '\0' || argument[2] == '+' ? 1 : 0;
}

}  // namespace

const char* program_base_name(const char* path) {
  const size_t length = strnlen(path, program_name_capacity);
  memcpy(base_name_scratch, path, length);
  base_name_scratch[length] = '\0';
  // A '/' ends the directory part here as well as a backslash.
  char* name = base_name_scratch;
  for (char* c = base_name_scratch; *c != '\0'; ++c) {
    if (*c == '\\' || *c == '/') name = c + 1;
  }
  if (char* dot = strchr(name, '.')) *dot = '\0';
  return name;
}

int run_arguments(int argument_count, char** arguments) {
  exit_status = 0;
  first_header_pending = 1;
  int file_argument_seen = 0;  // a listing argument was processed
  int argument_acted_on = 0;   // anything but a -p switch was processed
  const char* base_name = program_base_name(argument_count > 0 ? arguments[0] : "");
  memcpy(program_name, base_name, strlen(base_name) + 1);
  paginate = 0;

  for (int i = 1; i < argument_count; ++i) {
    const char* argument = arguments[i];
    if (argument[0] == '-') {
      if (is_pagination_switch(argument)) {
        paginate = pagination_from(argument);
      } else {
        show_usage();
        argument_acted_on = 1;
      }
      continue;
    }
    list_file(parse_listing_request(argument));
    argument_acted_on = 1;
    file_argument_seen = 1;
  }

  if (file_argument_seen == 0 && argument_acted_on == 0) list_file(parse_listing_request(""));
  return exit_status;
}

void run_driver(int argument_count, char** arguments) {
  prepare_process_streams();
  fit_output_to_standard_output();
  end_run(run_arguments(argument_count, arguments));
}

}  // namespace quop

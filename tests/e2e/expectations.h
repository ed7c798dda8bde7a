// Pieces of expected output shared by the end-to-end tests.
#pragma once

#include <string>

#include "../support/expected_usage.h"

namespace quop_test {

// A page header as mask_date_stamps() leaves it.
inline std::string header(const std::string& name, long start, long count, long end, int page = 1,
                          bool form_feed = false) {
  std::string text = form_feed ? "\f" : "";
  text += "<date>         quop r" QUOP_TEST_REVISION " - hex/ascii dump          page: " +
          std::to_string(page);
  text += "\nfile: " + name + "  start: " + std::to_string(start) +
          "  count: " + std::to_string(count) + "  end: " + std::to_string(end) + "\n\n";
  return text;
}

// A dump line into which no byte was placed.
inline std::string blank_line(const std::string& position) {
  return position + " |" + std::string(50, ' ') + "|" + std::string(16, ' ') + "|\n";
}

inline const std::string trailer = "\n\n\n";

// Lines of the fixture counting_256.bin (bytes 0 to 255).
inline const std::string line_0 =
    "000000 | 00 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f |................|\n";
inline const std::string line_16 =
    "000016 | 10 11 12 13 14 15 16 17  18 19 1a 1b 1c 1d 1e 1f |................|\n";

}  // namespace quop_test

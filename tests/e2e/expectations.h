// Pieces of expected output shared by the end-to-end tests.
#pragma once

#include <string>

namespace quop_test {

// A page header as mask_date_stamps() leaves it.
inline std::string header(const std::string& name, long start, long count, long end, int page = 1,
                          bool form_feed = false) {
  std::string text = form_feed ? "\f" : "";
  text += "<date>         quop r2.4 - hex/ascii dump          page: " + std::to_string(page);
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

inline std::string usage(const std::string& name) {
  return "\n" + name +
         " (rev 2.4) - produce a listing of a file in hexadecimal and ascii\n"
         "usage:\n"
         "    " +
         name +
         " [options] filename,s,c,e [filename,s,c,e ...]\n"
         "where options are:\n"
         " -h        = display this list of parameters\n"
         " -?        = display this list of parameters\n"
         " -p        = paginate output\n"
         "and:\n"
         "  filename = name of the file to be listed\n"
         "  s        = byte position within the file to start the listing\n"
         "  c        = number of bytes to list\n"
         "             if e is specified, c is ignored.\n"
         "  e        = byte position within the file to end the listing\n"
         "the listing will always go to the standard output file (stdout).\n"
         "stdin may be used by leaving the file name blank.\n"
         "s, c, and e may be omitted and will default as follows:\n"
         "if s is omitted, it will default to 0\n"
         "if c is omitted, it will default to end-start\n"
         "if e is omitted, it will default to start+count\n"
         "if c and e are omitted, it will default to the end of the file\n"
         "\n";
}

}  // namespace quop_test

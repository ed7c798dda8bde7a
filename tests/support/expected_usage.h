// The usage screen as the program must show it, for the end-to-end tests
// and the fuzzers' model alike. Their build defines QUOP_TEST_REVISION, the
// revision from project(VERSION).
#pragma once

#include <string>

namespace quop_test {

inline std::string usage(const std::string& name) {
  return "\n" + name +
         " (rev " QUOP_TEST_REVISION
         ") - produce a listing of a file in hexadecimal and ascii\n"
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

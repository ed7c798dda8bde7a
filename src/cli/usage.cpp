#include "cli/usage.h"

#include "output.h"
#include "run_settings.h"

namespace quop {

void show_usage() {
  output_text("\n");
  output_format("%s (rev %s) - produce a listing of a file in hexadecimal and ascii\n",
                program_name, revision_text);
  output_text("usage:\n");
  output_format("    %s [options] filename,s,c,e [filename,s,c,e ...]\n", program_name);
  output_text("where options are:\n");
  output_text(" -h        = display this list of parameters\n");
  output_text(" -?        = display this list of parameters\n");
  output_text(" -p        = paginate output\n");
  output_text("and:\n");
  output_text("  filename = name of the file to be listed\n");
  output_text("  s        = byte position within the file to start the listing\n");
  output_text("  c        = number of bytes to list\n");
  output_text("             if e is specified, c is ignored.\n");
  output_text("  e        = byte position within the file to end the listing\n");
  output_text("the listing will always go to the standard output file (stdout).\n");
  output_text("stdin may be used by leaving the file name blank.\n");
  output_text("s, c, and e may be omitted and will default as follows:\n");
  output_text("if s is omitted, it will default to 0\n");
  output_text("if c is omitted, it will default to end-start\n");
  output_text("if e is omitted, it will default to start+count\n");
  output_text("if c and e are omitted, it will default to the end of the file\n");
  output_text("\n");
}

}  // namespace quop

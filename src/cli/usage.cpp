/*
 * Prints the help screen from top to bottom through the shared output functions, putting in the
 * program name, which must be set beforehand, and the revision text.
 */
#include "cli/usage.h"

#include "output.h"
#include "platform.h"
#include "run_settings.h"

namespace quop {

void show_usage() {
  output_line_ends(1);
  // The name as it came: a parent on Windows can put any character in argv[0].
  output_name(program_name);
  output_format(" (rev %s) - produce a listing of a file in hexadecimal and ascii" QUOP_LINE_END,
                revision_text);
  output_line("usage:");
  // This line is built from three pieces, as the name in the middle needs output_name().
  output_text("    ");
  output_name(program_name);
  output_line(" [options] filename,s,c,e [filename,s,c,e ...]");
  output_line("where options are:");
  // Neither -h nor -? has code of its own: the argument walk shows this screen for any switch
  // whose second character is not p.
  output_line(" -h        = display this list of parameters");
  output_line(" -?        = display this list of parameters");
  output_line(" -p        = paginate output");
  output_line("and:");
  output_line("  filename = name of the file to be listed");
  output_line("  s        = byte position within the file to start the listing");
  output_line("  c        = number of bytes to list");
  output_line("             if e is specified, c is ignored.");
  output_line("  e        = byte position within the file to end the listing");
  output_line("the listing will always go to the standard output file (stdout).");
  // An argument such as ,16,32 does this: its first field is empty, and the numbers still apply.
  output_line("stdin may be used by leaving the file name blank.");
  output_line("s, c, and e may be omitted and will default as follows:");
  output_line("if s is omitted, it will default to 0");
  output_line("if c is omitted, it will default to end-start");
  output_line("if e is omitted, it will default to start+count");
  output_line("if c and e are omitted, it will default to the end of the file");
  output_line_ends(1);
}

}  // namespace quop

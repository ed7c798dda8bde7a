/*
 * Turns the output of a run into the text the tests compare: line ends become LF where the target
 * writes CR LF, and the date in a page header becomes <date>. A malformed line end or header
 * records a test failure without stopping, so the caller's own comparison still runs.
 */
#include "comparison.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "target.h"

namespace quop_test {

namespace {

std::string regex_quoted(const std::string& text) {
  std::string quoted;
  for (const char c : text) {
    if (strchr("\\^$.|?*+()[]{}", c) != nullptr) quoted += '\\';
    quoted += c;
  }
  return quoted;
}

// A system that ends lines with CR LF must end every line so; the text is
// then compared with LF line ends.
std::string with_lf_line_ends(const std::string& text, const char* stream) {
  // A CR is dropped only before an LF: "a\r\nb" becomes "a\nb", while a lone CR stays, as does an
  // LF reported for having no CR.
  std::string converted;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) {
      ADD_FAILURE() << stream << " has a line end without CR at byte " << at;
    }
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
    converted += text[at];
  }
  return converted;
}

}  // namespace

std::string as_compared(const std::string& output, const char* stream) {
  return target().crlf ? with_lf_line_ends(output, stream) : output;
}

std::string mask_date_stamps(const std::string& out) {
  // Weekday, month, day and hour take groups 1 to 4, so the text kept after the date is group 5; a
  // new group before it would shift that number.
  static const std::regex header_line(
      "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "(0[1-9]|[12][0-9]|3[01]) ([01][0-9]|2[0-3]):[0-5][0-9]:[0-6][0-9] [ 0-9]{3}[0-9]"
      "(         quop r" +
      regex_quoted(QUOP_TEST_REVISION) + " - hex/ascii dump          page: [0-9]+)");
  std::string masked;
  size_t line_start = 0;
  while (line_start < out.size()) {
    size_t line_end = out.find('\n', line_start);
    line_end = line_end == std::string::npos ? out.size() : line_end + 1;
    std::string line = out.substr(line_start, line_end - line_start);
    const bool form_feed = !line.empty() && line[0] == '\f';
    const std::string body = line.substr(form_feed ? 1 : 0);
    std::smatch match;
    if (body.find(" - hex/ascii dump          page: ") != std::string::npos) {
      // The match has to begin the body, so that its length is also where the rest of the line
      // starts. A header that fails keeps its date.
      if (std::regex_search(body, match, header_line) && match.position(0) == 0) {
        line.assign(form_feed ? "\f" : "");
        line.append("<date>").append(match[5].str());
        line.append(body, static_cast<size_t>(match.length(0)));
      } else {
        ADD_FAILURE() << "header line of the wrong shape: " << line;
      }
    }
    masked += line;
    line_start = line_end;
  }
  return masked;
}

}  // namespace quop_test

// The kernel contract: each kernel writes what the plain column-by-column
// path writes, from runs of any shape, at every digit count a position has.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "cli/request_parser.h"
#include "listing/dump_line.h"
#include "listing/kernels/kernel_table.h"
#include "listing/listing_engine.h"
#include "listing/pages.h"
#include "named_rows.h"
#include "output_capture.h"
#include "run_settings.h"
#include "whole_lines_test.h"

namespace quop {
namespace {

// Runs for a kernel called directly: `gap` bytes after the first line.
struct RunShape {
  int lines;
  int gap;
};

// `kernel` formats `shapes` at positions of several digit counts.
void expect_runs_formatted(const WholeLinesKernel& kernel, const RunShape* shapes,
                           int shape_count) {
  int line_total = 0;
  int gaps = 0;
  for (int r = 0; r < shape_count; ++r) {
    line_total += shapes[r].lines;
    gaps += shapes[r].gap;
  }
  std::mt19937_64 random(5);
  std::vector<unsigned char> bytes(line_total * line_width);
  // Positions of 6, 7 (up to the eighth digit), 9, 12 and 19 digits.
  for (const int64_t first : {int64_t{16}, int64_t{9999984} - 16 * line_total, int64_t{123456784},
                              int64_t{999999999984} - 16 * line_total,
                              int64_t{9223372036854775807} / 16 * 16 - 16 * line_total}) {
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
    PositionDigits digits;
    ASSERT_LE(line_total, PositionDigits::lines_sharing_layout(first));
    digits.prepare(first);
    const int line_length = digits.length() + tail_width;
    const size_t used = static_cast<size_t>(line_total * line_length + gaps);
    std::string out(used + 256, '#');
    std::string expected = out;
    std::vector<LineRun> runs(static_cast<size_t>(shape_count));
    size_t at = 0;
    int line = 0;
    for (int r = 0; r < shape_count; ++r) {
      runs[r] = LineRun{out.data() + at, shapes[r].lines, shapes[r].gap};
      for (int l = 0; l < shapes[r].lines; ++l, ++line) {
        const std::string text =
            reference_lines(bytes.data() + line * line_width, 1, first + line * line_width);
        expected.replace(at, text.size(), text);
        at += text.size() + (l == 0 ? shapes[r].gap : 0);
      }
    }
    const char* const end = kernel.format(runs.data(), shape_count, bytes.data(), digits);
    EXPECT_EQ(end - out.data(), static_cast<ptrdiff_t>(used)) << kernel.name << " at " << first;
    EXPECT_EQ(out, expected) << kernel.name << " at " << first;
    // The digits stand for the line after the last, which has their layout.
    char next[longest_position];
    char reference[longest_position];
    const int64_t after = first + int64_t{line_total} * line_width;
    EXPECT_EQ(std::string(next, digits.write(next)),
              std::string(reference, write_position(reference, after)))
        << kernel.name << " at " << first;
  }
}

// The same tables run here and in the run planner's file.
INSTANTIATE_TEST_SUITE_P(kernels, whole_lines_test, testing::ValuesIn(tested_kernels()),
                         quop_test::case_name);

TEST_P(whole_lines_test, writes_what_the_plain_path_writes) {
  std::mt19937_64 random(20261222);
  // Offsets around every change in the digits: 6 to 7 digits, 7 to 8, the
  // eighth digit's carry into the high digits, each digit count the kernels
  // lay out on their own, and far beyond.
  const int64_t offsets[] = {
      0, 16, 999984 - 16 * 20, 999984 - 16, 9999984 - 16 * 7, 99999984 - 16 * 30,
      100000000 - 16 * 3, 199999984 - 16 * 5, 999999984 - 16 * 2, 2147483648 - 16 * 16,
      9999999984 - 16, 99999999984 - 16 * 4, 999999999984 - 16 * 11, 999999999984 - 16,
      9999999999984 - 16 * 6, int64_t{99999999999984} - 16 * 3, int64_t{9999999999999984} - 16 * 8,
      int64_t{1000000000000000000} - 16 * 9, int64_t{9223372036854775807} / 16 * 16 - 16 * 200,
      // High digits that all differ, so that their order shows.
      123456784, int64_t{1234567888}, int64_t{12345678896}, int64_t{123456789008},
      int64_t{1234567890112}, int64_t{12345678901232}, int64_t{123456789012336},
      int64_t{1234567890123456}};
  // Odd totals leave one line of a pair alone; more than 64 lines take
  // several reservations.
  const int line_totals[] = {1, 2, 3, 4, 5, 31, 32, 33, 63, 64, 65, 129, 200};
  std::vector<unsigned char> bytes(200 * line_width);
  ListingRequest request{};
  {
    for (const int64_t offset : offsets) {
      for (const int line_total : line_totals) {
        for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
        const int64_t first = offset;
        OutputCapture capture;
        poison_output_buffer();
        paginate = 0;
        page_state.page_number = 1;  // no header falls due
        page_state.line_count = 0;
        write(request, bytes.data(), line_total, first);
        EXPECT_EQ(capture.text(), reference_lines(bytes.data(), line_total, first))
            << name() << " at " << first << ", " << line_total << " lines";
      }
    }
  }
}

// Calls that follow one another carry the position digits over; a call that
// changes the digit count or starts elsewhere must not inherit them.
TEST_P(whole_lines_test, consecutive_calls_carry_the_position_over) {
  std::mt19937_64 random(99);
  std::vector<unsigned char> bytes(64 * line_width);
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
  ListingRequest request{};
  {
    for (const int64_t start : {int64_t{0}, int64_t{999984} - 16 * 40, int64_t{99999984} - 16 * 33,
                                int64_t{999999999984} - 16 * 45}) {
      OutputCapture capture;
      poison_output_buffer();
      paginate = 0;
      page_state.page_number = 1;
      std::string expected;
      int64_t offset = start;
      // Runs of 1, 2, 3 ... 9 lines, then a jump back to the start.
      for (int lines = 1; lines <= 9; ++lines) {
        write(request, bytes.data(), lines, offset);
        expected += reference_lines(bytes.data(), lines, offset);
        offset += lines * line_width;
      }
      write(request, bytes.data(), 5, start);
      expected += reference_lines(bytes.data(), 5, start);
      EXPECT_EQ(capture.text(), expected) << name() << " from " << start;
    }
  }
}

// The kernel itself, without the planner: a call may hand it runs of any
// length in any order (an odd one before others, lone lines, a header's gap
// after a first line, also when that line is the run's only one), and it
// writes nothing into the gaps or past the last run; it returns the end of
// the last run, its gap included when it has one line.
TEST_P(whole_lines_test, formats_any_runs_one_after_another) {
  for (const std::vector<RunShape>& shapes :
       {std::vector<RunShape>{{1, 0},
                              {3, 0},
                              {2, 40},
                              {5, 0},
                              {1, 0},
                              {1, 0},
                              {4, 97},
                              {7, 0},
                              {2, 0},
                              {3, 61},
                              {1, 29},
                              {6, 1}},
        std::vector<RunShape>{{2, 0}, {1, 113}}, std::vector<RunShape>{{1, 77}}}) {
    expect_runs_formatted(*GetParam(), shapes.data(), static_cast<int>(shapes.size()));
  }
}

TEST_P(whole_lines_test, takes_all_256_byte_values) {
  std::vector<unsigned char> bytes(256);
  for (int b = 0; b < 256; ++b) bytes[b] = static_cast<unsigned char>(b);
  ListingRequest request{};
  {
    OutputCapture capture;
    poison_output_buffer();
    paginate = 0;
    page_state.page_number = 1;
    write(request, bytes.data(), 16, 4096);
    EXPECT_EQ(capture.text(), reference_lines(bytes.data(), 16, 4096)) << name();
  }
}

// Date stamps differ from one listing to the next; the rest must not.
std::string without_stamps(const std::string& text) {
  static const std::regex stamp("(^|\n|\f)[^\n]{24}(         quop r)");
  return std::regex_replace(text, stamp, "$1<date>$2");
}

TEST_P(whole_lines_test, listings_match_the_plain_path_over_random_ranges) {
  // The file is listed from inside its folder: a temporary folder's path
  // can take up most of an argument's 80 characters (on Windows).
  namespace fs = std::filesystem;
  const fs::path folder =
      fs::temp_directory_path() / ("quop-whole-lines-" + std::to_string(std::random_device()()));
  ASSERT_TRUE(fs::create_directory(folder));
  fs::current_path(folder);
  const std::string path = "random.bin";
  std::mt19937_64 random(7);
  std::string contents(6000, '\0');
  for (char& byte : contents) byte = static_cast<char>(random());
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  fwrite(contents.data(), 1, contents.size(), file);
  fclose(file);

  std::uniform_int_distribution<int> position(-20, 6100);
  for (int trial = 0; trial < 400; ++trial) {
    // filename,s or filename,s,c or filename,s,,e or filename,s,c,e
    std::string argument = path;
    const int shape = static_cast<int>(random() % 4);
    for (int field = 0; field < 3; ++field) {
      argument += ',';
      const bool given = field == 0 || (field == 1 && shape % 2 == 1) || (field == 2 && shape >= 2);
      if (given) argument += std::to_string(position(random));
    }
    const int paginated = static_cast<int>(random() % 2);
    const int pending = static_cast<int>(random() % 2);

    const auto listing = [&](const WholeLinesKernel* kernel) {
      whole_lines_kernel = kernel;
      OutputCapture capture;
      poison_output_buffer();
      paginate = paginated;
      first_header_pending = pending;
      exit_status = 0;
      list_file(parse_listing_request(argument.c_str()));
      return without_stamps(capture.text()) + "exit " + std::to_string(exit_status);
    };
    const std::string reference = listing(nullptr);
    EXPECT_EQ(listing(GetParam()), reference) << name() << ": " << argument << " -p " << paginated;
  }
  fs::current_path(folder.parent_path());
  fs::remove_all(folder);
}

}  // namespace
}  // namespace quop

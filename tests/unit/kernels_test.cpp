// The fast path against the plain column-by-column path.
#include <gtest/gtest.h>

#include <cstring>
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
#include "listing/run_planner.h"
#include "named_rows.h"
#include "output_capture.h"
#include "run_settings.h"
#include "run_state_guard.h"

namespace quop {

#ifdef QUOP_TESTED_KERNEL
extern const WholeLinesKernel QUOP_TESTED_KERNEL;
#endif

// Test names show the kernel's name, not its address.
void PrintTo(const WholeLinesKernel* kernel, std::ostream* os) {
  *os << kernel->name;
}

namespace {

// What an earlier writer left in the output buffer must not pass for the
// output of the next, which writes to the same place.
void poison_output_buffer() {
  memset(output_buffer.data, '#', sizeof output_buffer.data);
}

std::string reference_lines(const unsigned char* bytes, int line_total, int64_t line_offset) {
  std::string text;
  for (int line = 0; line < line_total; ++line) {
    DumpLine fields;
    clear_dump_line(fields);
    for (int column = 0; column < line_width; ++column) {
      place_byte(fields, column, bytes[line * line_width + column]);
    }
    char buffer[longest_dump_line];
    text.append(buffer, write_dump_line(buffer, line_offset + line * line_width, fields));
  }
  return text;
}

// Runs for a kernel called directly: `gap` bytes after the first line.
struct RunShape {
  int lines;
  int gap;
};

// Each kernel in the same tables, through the run planner that quop runs
// it with. A kernel this processor cannot run is skipped and says so.
class whole_lines_test : public testing::TestWithParam<const WholeLinesKernel*> {
 protected:
  void SetUp() override {
    const WholeLinesKernel& kernel = *GetParam();
    if (kernel.format == nullptr)
      GTEST_SKIP() << name() << " not run: not built for this processor";
    if (!kernel.runs_here())
      GTEST_SKIP() << name() << " not run: this processor lacks its instructions";
  }

  void write(const ListingRequest& request, const unsigned char* bytes, int64_t line_total,
             int64_t line_offset) const {
    write_whole_lines(*GetParam(), request, bytes, line_total, line_offset);
  }
  const char* name() const { return GetParam()->name; }

  // The kernel formats `shapes` at positions of several digit counts.
  void expect_runs_formatted(const RunShape* shapes, int shape_count) const {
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
      const char* const end = GetParam()->format(runs.data(), shape_count, bytes.data(), digits);
      EXPECT_EQ(end - out.data(), static_cast<ptrdiff_t>(used)) << name() << " at " << first;
      EXPECT_EQ(out, expected) << name() << " at " << first;
      // The digits stand for the line after the last, which has their layout.
      char next[longest_position];
      char reference[longest_position];
      const int64_t after = first + int64_t{line_total} * line_width;
      EXPECT_EQ(std::string(next, digits.write(next)),
                std::string(reference, write_position(reference, after)))
          << name() << " at " << first;
    }
  }

  RunStateGuard settings_;  // what the tests change goes back after each

  // Writes the lines as the plain path does, a page check before each, and
  // through the kernel, each from the page state that `start` sets, and
  // compares the output and the page state left.
  template <typename Start>
  void expect_page_checks_kept(const ListingRequest& request, const unsigned char* bytes,
                               int line_total, int64_t offset, const std::string& where,
                               Start start) const {
    std::string expected;
    int64_t expected_line_count;
    int64_t expected_page_number;
    {
      OutputCapture capture;
      start();
      for (int line = 0; line < line_total; ++line) {
        page_check(request);
        const std::string one = reference_lines(bytes + line * line_width, 1, offset + 16 * line);
        output_bytes(one.data(), one.size());
      }
      expected = capture.text();
      expected_line_count = page_state.line_count;
      expected_page_number = page_state.page_number;
    }
    OutputCapture capture;
    poison_output_buffer();
    start();
    write(request, bytes, line_total, offset);
    EXPECT_EQ(capture.text(), expected) << where;
    EXPECT_EQ(page_state.line_count, expected_line_count) << where;
    EXPECT_EQ(page_state.page_number, expected_page_number) << where;
  }
};

// Every row of the table; or, built with QUOP_TESTED_KERNEL, that kernel
// alone: one that only the tests hold (the AVX-512 kernel over an emulation
// of its instructions).
std::vector<const WholeLinesKernel*> tested_kernels() {
#ifdef QUOP_TESTED_KERNEL
  return {&QUOP_TESTED_KERNEL};
#else
  return {whole_lines_kernels, whole_lines_kernels + whole_lines_kernel_count};
#endif
}

// The lines of each call the recording kernel was given; it formats them
// as the portable kernel does.
std::vector<int64_t> lines_a_call;
char* format_and_record(const LineRun* runs, int count, const unsigned char* bytes,
                        PositionDigits& digits) {
  lines_a_call.push_back(lines_in(runs, count));
  return kernel_named("scalar")->format(runs, count, bytes, digits);
}
bool always_runs() {
  return true;
}
const WholeLinesKernel recording_kernel =
    kernel_row("recording", always_runs, format_and_record, 1);

// A kernel pays a setup for each call: the planner makes room for a run of
// 64 lines and the header that may follow it before it plans a call, so
// that no call takes fewer lines than that while more are left, wherever
// the output buffer stands. Positions of 19 digits make the longest lines.
TEST(run_planner_test, a_kernel_call_takes_64_lines_at_least_while_they_last) {
  const RunStateGuard guard;
  const int line_total = 200;
  const std::vector<unsigned char> bytes(line_total * line_width, 'r');
  ListingRequest request{};
  const int64_t offset = int64_t{1000000000000000000} + 160;
  for (size_t fill = output_buffer.limit - 7000; fill < output_buffer.limit; fill += 97) {
    OutputCapture capture;
    const std::string before(fill, 'b');
    output_bytes(before.data(), before.size());
    paginate = 0;
    page_state.page_number = 1;
    page_state.line_count = 0;
    lines_a_call.clear();
    write_whole_lines(recording_kernel, request, bytes.data(), line_total, offset);
    int64_t left = line_total;
    for (const int64_t lines : lines_a_call) {
      EXPECT_GE(lines, left < 64 ? left : 64) << "with " << fill << " bytes in the buffer";
      left -= lines;
    }
    EXPECT_EQ(left, 0);
  }
}

// quop runs the best kernel this processor runs: the table's order is the
// order of their speed, which only their names tell here.
TEST(kernel_table_test, the_fastest_kernel_that_runs_here_is_chosen) {
  const WholeLinesKernel* fastest = nullptr;
  for (const char* name : {"avx512", "avx2", "ssse3", "neon", "scalar"}) {
    const WholeLinesKernel* kernel = kernel_named(name);
    ASSERT_NE(kernel, nullptr) << name << " has no row";
    if (kernel_runs_here(*kernel)) {
      fastest = kernel;
      break;
    }
  }
  ASSERT_NE(fastest, nullptr);
  ASSERT_NE(whole_lines_kernel, nullptr);
  EXPECT_STREQ(whole_lines_kernel->name, fastest->name);
}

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
    expect_runs_formatted(shapes.data(), static_cast<int>(shapes.size()));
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

TEST_P(whole_lines_test, headers_fall_between_the_same_lines) {
  std::vector<unsigned char> bytes(200 * line_width, 'x');
  for (size_t at = 0; at < bytes.size(); ++at) bytes[at] = static_cast<unsigned char>(at * 7);
  ListingRequest request{};
  start_listing_pages();
  struct Case {
    int paginated;
    int pending;          // the run's first header, which has no form feed, is still to come
    int64_t page_number;  // 0: the listing's first header is still to come
    std::vector<int64_t> line_counts;
  };
  // Line counts that put a header before the first line, after one line, in
  // the middle of a pair of lines, at the end of a run, and nowhere; page
  // numbers whose next headers gain a digit.
  const Case cases[] = {
      {1, 0, 1, {0, 1, 2, 27, 28, 29, 30, 31, 58, 59, 60, 61}},
      {1, 0, 8, {0, 1, 59, 60}},
      {1, 0, 98, {1, 60}},
      {1, 1, 0, {0, 61}},
      {0, 0, 0, {0, 1, 30, 59, 60, 61}},
      {0, 1, 0, {61}},
      {0, 0, 1, {0, 60, 61, 1000}},
  };
  // Names that make headers of different lengths: the planner copies them
  // in 32-byte pieces. Offsets of 3 and of 10 digits take the kernels' narrow
  // and wide line layouts; the longest runs from the second reach 11 digits,
  // which the kernels take a line at a time.
  const std::string names[] = {"pages.bin", std::string(43, 'n'), std::string(80, 'w')};
  const int64_t offsets[] = {160, 9999999984 - 16 * 150};
  for (const std::string& name : names) {
    snprintf(request.name, sizeof request.name, "%s", name.c_str());
    start_listing_pages();
    start_page(request);  // later pages reuse the text of the first
    for (const int64_t offset : offsets) {
      for (const Case& c : cases) {
        for (const int64_t line_count : c.line_counts) {
          for (const int line_total : {1, 2, 32, 33, 64, 65, 130, 200}) {
            const std::string where =
                std::string(GetParam()->name) + " with -p " + std::to_string(c.paginated) +
                " from page " + std::to_string(c.page_number) + ", line count " +
                std::to_string(line_count) + ", " + std::to_string(line_total) + " lines at " +
                std::to_string(offset) + " of " + name;
            expect_page_checks_kept(request, bytes.data(), line_total, offset, where, [&] {
              paginate = c.paginated;
              first_header_pending = c.pending;
              page_state.line_count = line_count;
              page_state.page_number = c.page_number;
              // The text shows the page, and before the first no header had
              // its form feed.
              show_page_number(page_state.header, c.page_number);
              if (c.page_number == 0) page_state.header_had_form_feed = false;
            });
          }
        }
      }
    }
  }
}

// A line formatted alone, where the planner leaves one: a call's last line
// of an odd count, a page's first line alone after its header, a page's
// last line before the next header, and after a pair split by a header;
// at every digit count a position has, each its own layout in the kernels.
TEST_P(whole_lines_test, lone_lines_beside_headers_at_every_digit_count) {
  std::vector<unsigned char> bytes(125 * line_width);
  for (size_t at = 0; at < bytes.size(); ++at) bytes[at] = static_cast<unsigned char>(at * 11 + 3);
  ListingRequest request{};
  snprintf(request.name, sizeof request.name, "%s", "lone.bin");
  start_listing_pages();
  start_page(request);
  const PageState pages_at_start = page_state;
  for (int digits = 6; digits <= 19; ++digits) {
    // The last lines before the position gains a digit (19 digits: the
    // last positions there are), so that the runs keep one layout.
    int64_t top = INT64_MAX;
    if (digits < 19) {
      top = 1;
      for (int d = 0; d < digits; ++d) top *= 10;
    }
    const int64_t offset = digits == 6 ? 160 : (top - 1) / 16 * 16 - 125 * 16;
    for (const int64_t line_count :
         {int64_t{0}, int64_t{1}, int64_t{58}, int64_t{59}, int64_t{60}}) {
      for (const int line_total : {1, 3, 61, 63, 125}) {
        const std::string where = std::string(name()) + " at " + std::to_string(offset) +
                                  ", line count " + std::to_string(line_count) + ", " +
                                  std::to_string(line_total) + " lines";
        expect_page_checks_kept(request, bytes.data(), line_total, offset, where, [&] {
          paginate = 1;
          first_header_pending = 0;
          page_state = pages_at_start;
          page_state.line_count = line_count;
        });
      }
    }
  }
}

// Long paginated listings, many pages to a call of a kernel: the runs
// stop where the output buffer and a call's runs run out, and where the
// page number gains a digit, and the listing goes on after them alike.
TEST_P(whole_lines_test, long_paginated_listings_keep_every_page_check) {
  const int most_lines = 4100;
  std::vector<unsigned char> bytes(most_lines * line_width);
  for (size_t at = 0; at < bytes.size(); ++at) bytes[at] = static_cast<unsigned char>(at * 13 + 5);
  ListingRequest request{};
  // A short header, and one longer than the pieces always copied.
  for (const std::string& file : {std::string("long.bin"), std::string(80, 'w')}) {
    for (const int64_t page_number : {int64_t{1}, int64_t{8}, int64_t{95}, int64_t{9990}}) {
      snprintf(request.name, sizeof request.name, "%s", file.c_str());
      for (const int64_t line_count : {int64_t{0}, int64_t{1}, int64_t{31}, int64_t{60}}) {
        for (const int line_total : {1999, 61 * 40, 61 * 40 + 1, most_lines}) {
          // The header text as it stands on the page the listing is at, its
          // number counted on from the first page's.
          start_listing_pages();
          paginate = 1;
          first_header_pending = 0;
          start_page(request);
          while (page_state.page_number < page_number) start_page(request);
          const PageState pages_at_start = page_state;
          const std::string where = std::string(name()) + " from page " +
                                    std::to_string(page_number) + " of " + file + ", line count " +
                                    std::to_string(line_count) + ", " + std::to_string(line_total) +
                                    " lines";
          expect_page_checks_kept(request, bytes.data(), line_total, 160, where, [&] {
            paginate = 1;
            first_header_pending = 0;
            page_state = pages_at_start;
            page_state.line_count = line_count;
            page_state.page_number = page_number;
          });
        }
      }
    }
  }
}

// Whole pages whose headers only count their number on are planned by a
// loop of their own: were it no longer taken, listings would come out the
// same, only slower. Pages whose number gains a digit, and those split
// between two calls, take the general steps.
TEST_P(whole_lines_test, long_paginated_listings_take_the_loop_for_counted_pages) {
  constexpr int pages = 1000;
  std::vector<unsigned char> bytes(pages * lines_per_page * line_width, 'q');
  ListingRequest request{};
  OutputCapture capture;
  start_listing_pages();
  paginate = 1;
  first_header_pending = 0;
  const int64_t counted_before = pages_counted_in_loop;
  write(request, bytes.data(), pages * lines_per_page, 0);
  EXPECT_EQ(page_state.page_number, pages) << name();
  EXPECT_GE(pages_counted_in_loop - counted_before, pages * 9 / 10) << name();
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

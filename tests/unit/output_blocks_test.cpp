// The sizes in which output is made and written, where the design promises
// them: the room a reservation gives, the block standard output is written
// in, and the lines each kernel call is given. A fault here changes no
// listing, only how much work or how many writes it takes.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "capture_file.h"
#include "cli/request_parser.h"
#include "listing/kernels/kernel_table.h"
#include "listing/listing_engine.h"
#include "listing/pages.h"
#include "listing/run_planner.h"
#include "output.h"
#include "output_capture.h"
#include "platform.h"
#include "recording_kernel.h"
#include "run_settings.h"
#include "run_state_guard.h"

namespace quop {
namespace {

// Puts the output limit back however a test ends.
class LimitGuard {
 public:
  LimitGuard() = default;
  ~LimitGuard() { output_buffer.limit = limit_; }
  LimitGuard(const LimitGuard&) = delete;
  LimitGuard& operator=(const LimitGuard&) = delete;

 private:
  size_t limit_ = output_buffer.limit;
};

// Standard output sent nowhere, for tests that look at how the output is
// made, not at what it says.
class OutputDiscarded {
 public:
  OutputDiscarded() { use_standard_streams(0, null_, 2); }
  ~OutputDiscarded() {
    output_flush();
    use_standard_streams(0, 1, 2);
#ifdef _WIN32
    _close(null_);
#else
    close(null_);
#endif
  }
  OutputDiscarded(const OutputDiscarded&) = delete;
  OutputDiscarded& operator=(const OutputDiscarded&) = delete;

 private:
#ifdef _WIN32
  int null_ = _open("NUL", _O_WRONLY | _O_BINARY);
#else
  int null_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
#endif
};

// A formatted text of the longest length allowed, wherever the buffer
// stands: it is written whole, and nothing lands past the room the limit
// leaves, where a reservation too small for it would put the rest (at the
// capacity, into the buffer's own fill and limit).
TEST(output_buffer_test, a_formatted_text_stays_within_the_limit_at_every_fill) {
  const LimitGuard limit_guard;
  output_buffer.limit = output_smallest_limit;
  const std::string text(1023, 'f');  // the longest the formatter takes
  const size_t beyond = 1100;         // past the limit, inside the buffer
  for (size_t room = 0; room <= 1100; room += 7) {
    OutputCapture capture;
    const std::string before(output_buffer.limit - room, 'b');
    output_bytes(before.data(), before.size());
    memset(output_buffer.data + output_buffer.limit, '#', beyond);
    output_format("%s", text.c_str());
    EXPECT_LE(output_buffer.fill, output_buffer.limit) << "with room for " << room;
    EXPECT_EQ(std::string(output_buffer.data + output_buffer.limit, beyond),
              std::string(beyond, '#'))
        << "written past the limit with room for " << room;
    EXPECT_EQ(capture.text(), before + text) << "with room for " << room;
  }
}

// A reservation that the room takes exactly writes nothing yet: standard
// output gets the block whole, not a write cut short before it.
TEST(output_buffer_test, a_reservation_that_just_fits_writes_nothing_yet) {
  const LimitGuard limit_guard;
  for (const size_t limit : {output_smallest_limit, output_capacity}) {
    output_buffer.limit = limit;
    for (const size_t size : {size_t{1}, size_t{1024}, output_smallest_limit}) {
      CaptureFile file;
      use_standard_streams(0, file.descriptor(), 2);
      const std::string before(limit - size, 'b');
      output_bytes(before.data(), before.size());
      char* const room = output_reserve(size);
      EXPECT_EQ(output_buffer.fill, limit - size) << size << " of " << limit;
      EXPECT_EQ(room, output_buffer.data + limit - size) << size << " of " << limit;
      EXPECT_EQ(file.text(), "") << size << " of " << limit << ": written before it was full";
      memset(room, 'r', size);
      output_commit(room + size);
      output_flush();
      EXPECT_EQ(file.text(), before + std::string(size, 'r'));
      use_standard_streams(0, 1, 2);
    }
  }
}

#if defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)

// Standard output is written in blocks of its own pipe's capacity, however
// large standard input's pipe is: the process's streams, as the run
// prepares them.
TEST(output_buffer_test, the_block_is_standard_outputs_pipe_not_standard_inputs) {
  const LimitGuard limit_guard;
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  if (fcntl(in[0], F_SETPIPE_SZ, 4096) != 4096) {
    for (const int descriptor : {in[0], in[1], out[0], out[1]}) close(descriptor);
    GTEST_SKIP() << "no pipe of 4 KiB here";
  }
  const int saved_in = dup(0), saved_out = dup(1);
  ASSERT_GE(saved_in, 0);
  ASSERT_GE(saved_out, 0);
  fflush(stdout);
  dup2(in[0], 0);
  dup2(out[1], 1);
  prepare_process_streams();
  const size_t block = standard_output_block();
  const long out_size = fcntl(out[1], F_GETPIPE_SZ);
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  for (const int descriptor : {saved_in, saved_out, in[0], in[1], out[0], out[1]}) {
    close(descriptor);
  }
  use_standard_streams(0, 1, 2);
  if (out_size <= 0) GTEST_SKIP() << "this system does not tell a pipe's capacity";
  EXPECT_EQ(block, static_cast<size_t>(out_size));
  EXPECT_NE(block, size_t{4096}) << "the block is standard input's pipe";
}

// The same for streams that a test or a fuzzer points elsewhere.
TEST(output_buffer_test, the_block_follows_the_output_that_the_streams_are_pointed_at) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const bool sized =
      fcntl(in[0], F_SETPIPE_SZ, 4096) == 4096 && fcntl(out[1], F_SETPIPE_SZ, 65536) == 65536;
  CaptureFile file;
  use_standard_streams(in[0], out[1], 2);
  const size_t to_pipe = standard_output_block();
  use_standard_streams(in[0], file.descriptor(), 2);
  const size_t to_file = standard_output_block();
  use_standard_streams(0, 1, 2);
  for (const int descriptor : {in[0], in[1], out[0], out[1]}) close(descriptor);
  if (!sized) GTEST_SKIP() << "no pipes of 4 and 64 KiB here";
  EXPECT_EQ(to_pipe, size_t{65536});
  EXPECT_EQ(to_file, size_t{0});
}

#endif

// The calls that took fewer than `least` lines, the last one left out.
int short_calls(int64_t least) {
  int calls = 0;
  for (size_t call = 0; call + 1 < lines_a_call.size(); ++call) {
    if (lines_a_call[call] < least) ++calls;
  }
  return calls;
}

// The engine hands the kernel every whole line its input buffer holds, not
// a block's: a kernel pays a setup for each call. Short calls come only
// where the buffer's lines run out, once a read of 128 KiB.
TEST(kernel_call_test, a_listing_gives_the_kernel_every_line_the_input_buffer_holds) {
  const RunStateGuard guard;
  namespace fs = std::filesystem;
  const fs::path folder =
      fs::temp_directory_path() / ("quop-kernel-calls-" + std::to_string(std::random_device()()));
  ASSERT_TRUE(fs::create_directory(folder));
  fs::current_path(folder);
  constexpr size_t size = size_t{1} << 21;
  {
    FILE* file = fopen("calls.bin", "wb");
    ASSERT_NE(file, nullptr);
    const std::string bytes(size, 'c');
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
  }
  for (const int paginated : {0, 1}) {
    lines_a_call.clear();
    {
      const OutputDiscarded discarded;
      whole_lines_kernel = &recording_kernel;
      paginate = paginated;
      first_header_pending = 1;
      exit_status = 0;
      list_file(parse_listing_request("calls.bin"));
    }
    EXPECT_EQ(exit_status, 0);
    int64_t lines = 0;
    for (const int64_t call : lines_a_call) lines += call;
    EXPECT_EQ(lines, static_cast<int64_t>(size / line_width)) << "-p " << paginated;
    EXPECT_LE(short_calls(64), static_cast<int>(size >> 17))
        << "-p " << paginated << ": " << lines_a_call.size() << " calls";
  }
  fs::current_path(folder.parent_path());
  fs::remove_all(folder);
}

// Where the output's room runs out, a call ends; the next starts in an
// emptied buffer. So, paginated too, each call but the last takes a page's
// lines at least (a page's header may end a call early): at every output
// limit, wherever the buffer and the page stand, for kernels of one line
// a pass and of pairs.
TEST(kernel_call_test, paginated_calls_take_a_page_at_least_while_lines_last) {
  const RunStateGuard guard;
  const LimitGuard limit_guard;
  constexpr int line_total = 4000;
  const std::vector<unsigned char> bytes(line_total * line_width, 'p');
  ListingRequest request{};
  snprintf(request.name, sizeof request.name, "%s", "pages.bin");
  for (const WholeLinesKernel* kernel : {&recording_kernel, &recording_pairs_kernel}) {
    for (const size_t limit : {output_capacity, size_t{1} << 16, output_smallest_limit}) {
      for (const int64_t line_count : {int64_t{0}, int64_t{1}, int64_t{31}, int64_t{60}}) {
        for (size_t fill = 0; fill < 9000; fill += 1499) {
          const OutputDiscarded discarded;
          output_buffer.limit = limit;
          const std::string before(fill, 'b');
          output_bytes(before.data(), before.size());
          start_listing_pages();
          paginate = 1;
          first_header_pending = 0;
          start_page(request);
          page_state.line_count = line_count;
          lines_a_call.clear();
          write_whole_lines(*kernel, request, bytes.data(), line_total, 160);
          EXPECT_EQ(short_calls(lines_per_page - 1), 0)
              << kernel->name << " at a limit of " << limit << ", line count " << line_count << ", "
              << fill << " bytes in the buffer";
        }
      }
    }
  }
}

// Pages that only count their number on take the tight loop, also where
// the output limit is a small pipe's and a call holds a few pages only:
// after the loop, the header's number is the page's, so that the next call
// takes the loop again; and a call whose room the loop filled ends there,
// so that no page is split between two calls. (Only pages whose number
// gains a digit, and those split where lines run out, take the general
// steps: 98 % of these pages take the loop.)
TEST(kernel_call_test, counted_pages_take_the_loop_at_small_output_limits) {
  const RunStateGuard guard;
  const LimitGuard limit_guard;
  constexpr int pages = 600;
  const std::vector<unsigned char> bytes(pages * lines_per_page * line_width, 'q');
  ListingRequest request{};
  for (const WholeLinesKernel* kernel : {&recording_kernel, &recording_pairs_kernel}) {
    for (const size_t limit : {size_t{1} << 16, output_smallest_limit}) {
      const OutputDiscarded discarded;
      output_buffer.limit = limit;
      start_listing_pages();
      paginate = 1;
      first_header_pending = 0;
      const int64_t counted_before = pages_counted_in_loop;
      lines_a_call.clear();
      write_whole_lines(*kernel, request, bytes.data(), pages * lines_per_page, 0);
      EXPECT_EQ(page_state.page_number, pages);
      EXPECT_GE(pages_counted_in_loop - counted_before, pages * 96 / 100)
          << kernel->name << " at a limit of " << limit;
    }
  }
}

}  // namespace
}  // namespace quop

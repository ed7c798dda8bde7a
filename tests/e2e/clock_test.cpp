// The date stamp of the real binary, at instants and in time zones chosen by
// libfaketime. Built against the release build only: libfaketime and the
// sanitizer runtime's allocator can deadlock each other at start-up.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "../support/named_rows.h"
#include "run_quop.h"

namespace quop_test {
namespace {

using quop_test::PrintTo;  // rows print by their names

struct ClockCase {
  std::string name;
  const char* zone;
  const char* instant;  // seconds since the epoch (UTC), unless instant_format says otherwise
  const char* stamp;
  // faketime reads no negative seconds, so instants before 1970 are dates in `zone`.
  const char* instant_format = "%s";
};

class clock_test : public testing::TestWithParam<ClockCase> {};

// libfaketime preloaded for an exact stamp, without the faketime wrapper:
// the wrapper shares a semaphore between runs, which parallel runs can
// trip over. The clock stands still at the instant, given in seconds so
// that it means the same in every zone: a clock that ran on could reach
// the next second between two listings.
TEST_P(clock_test, shows_local_time_in_every_header) {
  Invocation quop;
  quop.environment = {"LD_PRELOAD=" QUOP_LIBFAKETIME, std::string("FAKETIME=") + GetParam().instant,
                      std::string("FAKETIME_FMT=") + GetParam().instant_format,
                      std::string("TZ=") + GetParam().zone, "LC_ALL=de_DE.UTF-8"};
  quop.arguments = {"-p", "two_thousand.bin,0,1", "two_thousand.bin,0,1000"};
  const Result result = run_quop(quop);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string stamp = GetParam().stamp;
  size_t headers = 0;
  const std::string title = "quop r" QUOP_TEST_REVISION;
  for (size_t at = result.out.find(title); at != std::string::npos;
       at = result.out.find(title, at + 1)) {
    const size_t line_start = result.out.rfind('\n', at) + 1;  // 0 for the first header
    const size_t stamp_start = result.out[line_start] == '\f' ? line_start + 1 : line_start;
    EXPECT_EQ(result.out.substr(stamp_start, at - stamp_start), stamp + "         ");
    ++headers;
  }
  EXPECT_EQ(headers, 3u);  // one page for the first listing, two for the second
}

INSTANTIATE_TEST_SUITE_P(
    zones, clock_test,
    testing::Values(ClockCase{.name = "utc",
                              .zone = "UTC",
                              .instant = "1767776703" /* 2026-01-07 09:05:03 UTC */,
                              .stamp = "Wed Jan 07 09:05:03 2026"},
                    ClockCase{.name = "tokyo",
                              .zone = "Asia/Tokyo",
                              .instant = "1767776703" /* 2026-01-07 09:05:03 UTC */,
                              .stamp = "Wed Jan 07 18:05:03 2026"},
                    ClockCase{.name = "tokyo_into_the_new_year",
                              .zone = "Asia/Tokyo",
                              .instant = "1798747200" /* 2026-12-31 20:00:00 UTC */,
                              .stamp = "Fri Jan 01 05:00:00 2027"},
                    ClockCase{.name = "utc_after_february",
                              .zone = "UTC",
                              .instant = "1803859200" /* 2027-03-01 00:00:00 UTC */,
                              .stamp = "Mon Mar 01 00:00:00 2027"},
                    // Past and before what a 32-bit time_t holds (2038-01-19 03:14:07 UTC and
                    // 1901-12-13 20:45:52 UTC).
                    ClockCase{.name = "utc_after_2038",
                              .zone = "UTC",
                              .instant = "2208988800" /* 2040-01-01 00:00:00 UTC */,
                              .stamp = "Sun Jan 01 00:00:00 2040"},
                    ClockCase{.name = "utc_before_1901",
                              .zone = "UTC",
                              .instant = "1900-01-01 00:00:00",
                              .stamp = "Mon Jan 01 00:00:00 1900",
                              .instant_format = "%Y-%m-%d %H:%M:%S"},
                    // time() fails with -1, so that second reads as a clock that cannot be
                    // read: the stand-in, not a date.
                    ClockCase{.name = "clock_reads_minus_one",
                              .zone = "UTC",
                              .instant = "1969-12-31 23:59:59",
                              .stamp = "??? ??? ?? ??:??:?? ????",
                              .instant_format = "%Y-%m-%d %H:%M:%S"}),
    case_name);

// The clock a few hours before the last second that a year in an int can
// hold, in UTC: in Tokyo, nine hours ahead, that second is past what local
// time converts, and the header takes the stand-in. libfaketime moves the
// clock on from an offset, as it reads no instant that far out.
TEST(clock_past_local_time_test, shows_the_stand_in) {
  constexpr long long last_convertible_second = 67768036191676799;  // Dec 31 23:59:59 2147485547
  const long long offset =
      last_convertible_second - 4 * 3600 - static_cast<long long>(time(nullptr));
  Invocation quop;
  quop.environment = {"LD_PRELOAD=" QUOP_LIBFAKETIME, "FAKETIME=+" + std::to_string(offset),
                      "TZ=Asia/Tokyo"};
  quop.arguments = {"two_thousand.bin,0,1"};
  const Result result = run_quop(quop);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out.substr(0, result.out.find("         quop r")), "??? ??? ?? ??:??:?? ????");
}

}  // namespace
}  // namespace quop_test

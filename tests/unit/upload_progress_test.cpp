/*
 * Tests the one-line upload progress display: its text, when it is redrawn and how it is removed.
 * Reports of bytes sent go in, and the terminal bytes that come out are collected in a string. The
 * tests move a fake clock by hand, so the limit on redrawing can be checked to the millisecond.
 */
#include "cli/upload_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/test_env.h"

namespace {

using std::chrono::milliseconds;
using testing_support::FakeClock;

TEST(UploadProgressText, SaysHowMuchOfHowMuchInMebibytes) {
  struct Case {
    uint64_t sent;
    uint64_t total;
    std::string text;
  };
  // The percentage is rounded down, so one byte short of the total is 99% even though the size
  // already rounds to 5.0 MiB. It stops at 100 when more is sent than the total, and a total of
  // zero counts as done.
  const Case cases[] = {
      {2202010, 5242880, "Uploading 2.1 MiB of 5.0 MiB (42%)"},
      {0, 5242880, "Uploading 0.0 MiB of 5.0 MiB (0%)"},
      {5242879, 5242880, "Uploading 5.0 MiB of 5.0 MiB (99%)"},
      {100, 100, "Uploading 0.0 MiB of 0.0 MiB (100%)"},
      {200, 100, "Uploading 0.0 MiB of 0.0 MiB (100%)"},
      {0, 0, "Uploading 0.0 MiB of 0.0 MiB (100%)"},
      {3ULL << 40, 6ULL << 40, "Uploading 3145728.0 MiB of 6291456.0 MiB (50%)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sent) + " of " + std::to_string(c.total));
    EXPECT_EQ(cli::uploadProgressText(c.sent, c.total), c.text);
  }
}

struct ProgressLineTest : ::testing::Test {
  base::StringOutput out;
  FakeClock clock;
};

TEST_F(ProgressLineTest, RedrawsInPlaceAtMostTenTimesASecondAndClearsAtTheEnd) {
  const uint64_t total = 10 << 20;
  cli::UploadProgressLine line(out, clock, true);
  auto report = line.reporter();
  ASSERT_TRUE(report);
  report(1 << 20, total);
  // Within a tenth of a second of the last drawing: not drawn.
  clock.current += milliseconds(60);
  report(2 << 20, total);
  clock.current += milliseconds(39);
  report(3 << 20, total);
  clock.current += milliseconds(1);
  // 60 + 39 + 1 makes exactly 100 ms since the first drawing, which is enough; the 2 and 3 MiB
  // reports are never drawn.
  report(4 << 20, total);
  // The same text again is not drawn again.
  clock.current += milliseconds(500);
  report((4 << 20) + 1, total);
  // Reaching the total erases the line at once instead of drawing 100%.
  report(total, total);
  // Once all is out, later reports (a redirect sending again) draw nothing.
  clock.current += milliseconds(500);
  report(1 << 20, total);
  EXPECT_EQ(out.str(),
            "\rUploading 1.0 MiB of 10.0 MiB (10%)\x1b[K"
            "\rUploading 4.0 MiB of 10.0 MiB (40%)\x1b[K"
            "\r\x1b[K");
}

TEST_F(ProgressLineTest, ALineLeftDrawnGoesWithTheObject) {
  {
    cli::UploadProgressLine line(out, clock, true);
    line.report(1, 4);
  }
  EXPECT_EQ(out.str(), "\rUploading 0.0 MiB of 0.0 MiB (25%)\x1b[K\r\x1b[K");
}

TEST_F(ProgressLineTest, NothingIsDrawnWhenNotShownOrNeverReported) {
  {
    cli::UploadProgressLine hidden(out, clock, false);
    EXPECT_FALSE(hidden.reporter());
    hidden.report(1, 4);
    cli::UploadProgressLine unused(out, clock, true);
    // With nothing drawn there is nothing to erase, neither here nor when the block ends.
    unused.clear();
  }
  EXPECT_EQ(out.str(), "");
}

}  // namespace

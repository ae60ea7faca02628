#include "platform/std_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/text_io.h"

namespace {

// Every line a reader hands out until the end of input.
std::vector<std::string> allLines(base::Input& in) {
  std::vector<std::string> lines;
  while (auto line = in.readLine()) lines.push_back(*line);
  EXPECT_FALSE(in.readLine().has_value()) << "the end of input stays the end";
  return lines;
}

// Reading the same text from a string and from a pipe (written in small
// pieces, so lines straddle reads) gives the same lines.
TEST(TextInput, StringAndFileReadersSplitLinesAlike) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::string longLine(10000, 'x');  // more than one read block
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"one", {"one"}},
      {"one\ntwo\n", {"one", "two"}},
      {"a\r\n\n  b c \nlast", {"a\r", "", "  b c ", "last"}},
      {longLine + "\n" + longLine, {longLine, longLine}},
      {std::string("nul\0inside\n", 11), {std::string("nul\0inside", 10)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    base::StringInput fromString(c.text);
    EXPECT_EQ(allLines(fromString), c.lines);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
      for (size_t at = 0; at < c.text.size(); at += 3) {
        std::string piece = c.text.substr(at, 3);
        ASSERT_EQ(::write(fds[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
      }
      ::close(fds[1]);
    });
    platform::FileInput fromFile(fds[0]);
    EXPECT_EQ(allLines(fromFile), c.lines);
    writer.join();
    ::close(fds[0]);
  }
}

TEST(TextInput, StringInputStartsOverWithNewText) {
  base::StringInput in("first\nleft over\n");
  EXPECT_EQ(in.readLine(), std::optional<std::string>("first"));
  in.str("second\n");
  EXPECT_EQ(allLines(in), std::vector<std::string>{"second"});
}

TEST(TextOutput, FileOutputWritesEverythingInOrder) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string received;
  std::thread reader([&] {
    char block[8192];
    ssize_t n;
    while ((n = ::read(fds[0], block, sizeof block)) > 0) received.append(block, n);
  });
  std::string big(1 << 20, 'b');  // far more than a pipe holds: partial writes
  {
    platform::FileOutput out(fds[1]);
    out << "start " << 'c' << std::string("\n") << big << "end\n";
  }
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_TRUE(received == "start c\n" + big + "end\n")
      << "received " << received.size() << " bytes";
}

TEST(TextOutput, FileOutputToAClosedPipeDropsTheText) {
  auto previous = std::signal(SIGPIPE, SIG_IGN);  // as the program runs
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  platform::FileOutput out(fds[1]);
  out << "nobody reads this\n"
      << "nor this\n";  // returns rather than failing or hanging
  // A reader that went away is not a failure: `| head -1` stays quiet.
  EXPECT_EQ(out.failure(), std::nullopt);
  // The writes really did fail: the pipe refuses text.
  errno = 0;
  EXPECT_EQ(::write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(fds[1]);
  std::signal(SIGPIPE, previous);
}

TEST(TextOutput, FileOutputReportsAFailedWrite) {
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  platform::FileOutput out(full);
  EXPECT_EQ(out.failure(), std::nullopt);
  out << "lost on a full disk\n";
  EXPECT_EQ(out.failure(), std::optional<std::string>("No space left on device"));
  out << "later text\n";
  EXPECT_EQ(out.failure(), std::optional<std::string>("No space left on device"));
  ::close(full);

  platform::FileOutput closed(-1);
  closed << "x";
  EXPECT_EQ(closed.failure(), std::optional<std::string>("Bad file descriptor"));
}

TEST(TextOutput, IntegersAreWrittenInDecimal) {
  base::StringOutput out;
  out << 'A' << ' ' << 65 << ' ' << static_cast<unsigned char>(7) << ' ' << int64_t{-42} << ' '
      << size_t{18446744073709551615u} << ' ' << static_cast<short>(-1);
  EXPECT_EQ(out.str(), "A 65 7 -42 18446744073709551615 -1");
  EXPECT_EQ(out.failure(), std::nullopt);
}

}  // namespace

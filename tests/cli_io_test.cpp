// Reading and writing in porone-filter (cli/io.h): list files, and the
// output that meets a closed pipe or a full disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "support/memory_file.h"
#include "io.h"

namespace porone::cli {
namespace {

using porone::testing::MemoryFile;

// One break, "\n" or "\r\n", is all that goes: "ab\r\n\r\n" keeps "ab\r\n". A "\r" with no "\n"
// after it is text and stays.
TEST(ListFile, LosesOneFinalLineBreakOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ab\n", "ab"},          {"ab\r\n", "ab"},         {"ab", "ab"},
      {"ab\n\n", "ab\n"},      {"ab\r\n\r\n", "ab\r\n"}, {"\n", ""},
      {"\r\n", ""},            {"", ""},                 {"ab\r", "ab\r"},
      {"ab\n\r", "ab\n\r"},    {"a\nb", "a\nb"},
  };
  for (const auto& [file, list] : cases) {
    SCOPED_TRACE(::testing::PrintToString(file));
    EXPECT_EQ(WithoutFinalLineBreak(file), list);
  }
}

TEST(ListFile, ReadsTheWholeFileOrSaysWhyNot) {
  std::string big(200'000, 'x');
  // The tail is a cp932 character whose second byte is a backslash, then a line break. Both must
  // come back unaltered, since taking the break off is WithoutFinalLineBreak's work.
  big += "\x95\x5c\r\n";
  const MemoryFile file(big);
  // Filled beforehand to show that the read replaces what the string held, and below that a failed
  // one empties it.
  std::string whole = "left over";
  EXPECT_EQ(ReadWholeFile("/proc/self/fd/" + std::to_string(file.fd()), whole), 0);
  EXPECT_EQ(whole, big);

  std::string missing = "left over";
  EXPECT_EQ(ReadWholeFile("no-such-directory/list.txt", missing), ENOENT);
  EXPECT_TRUE(missing.empty());
}

TEST(OutputTo, AClosedPipeIsClosedAndNotAnError) {
  // By default a write to a pipe without a reader kills the process; with the signal ignored it
  // fails with EPIPE instead. The setting holds for the whole process.
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  // Six bytes against a flush size of 4, so Drain has to write and meets the closed pipe.
  Output out(fds[1], 4);
  out.pending() = "abcdef";
  EXPECT_FALSE(out.Drain());
  EXPECT_TRUE(out.closed());
  EXPECT_EQ(out.error(), 0);
  ::close(fds[1]);
}

TEST(OutputTo, AFullDeviceIsAnErrorWithItsReason) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full here";
  Output out(fd, 4);
  out.pending() = "ab";
  EXPECT_TRUE(out.Drain());  // below the flush size: nothing written yet
  // Flush writes whatever the size, and /dev/full answers with ENOSPC.
  EXPECT_FALSE(out.Flush());
  EXPECT_FALSE(out.closed());
  EXPECT_EQ(out.error(), ENOSPC);
  ::close(fd);
}

TEST(OutputTo, EachBlockIsWrittenAtOnceBelowTheFlushSize) {
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  // Non-blocking, so that the read below fails rather than hangs if nothing was written.
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  Output out(fds[1], 1 << 20);
  out.pending() = "ab";
  EXPECT_TRUE(out.EndOfBlock());
  // The zeros after the two bytes read end the string for EXPECT_STREQ.
  char read[4] = {};
  EXPECT_EQ(::read(fds[0], read, sizeof read), 2);
  EXPECT_STREQ(read, "ab");
  EXPECT_TRUE(out.pending().empty());
  // With nothing to write, a reader still there is no fault...
  EXPECT_TRUE(out.EndOfBlock());
  // ... and one that has gone ends the output without a write.
  ::close(fds[0]);
  EXPECT_FALSE(out.EndOfBlock());
  EXPECT_TRUE(out.closed());
  EXPECT_EQ(out.error(), 0);
  ::close(fds[1]);
}

TEST(OutputTo, EndOfBlockOnAFileWithNothingToWriteIsNoFault) {
  const MemoryFile file;
  Output out(file.fd(), 64);
  // Looking for a reader that has gone must not take a file, which has none, for a closed pipe.
  EXPECT_TRUE(out.EndOfBlock());
  EXPECT_FALSE(out.failed());
}

}  // namespace
}  // namespace porone::cli

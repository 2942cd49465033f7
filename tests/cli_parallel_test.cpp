// porone-filter on several threads, without a process: where the chunk
// cutter puts boundaries, and what the threaded stream writes.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "io.h"
#include "parallel.h"
#include "run.h"
#include "support/filter_checks.h"
#include "support/memory_file.h"
#include "support/tricky_texts.h"
#include "text_pass.h"

namespace porone::cli {
namespace {

using Text = testing::TrickyText;

// Texts of every code-page kind whose units straddle chunk boundaries
// wherever those fall.
const std::vector<Text>& Texts() { return testing::HardToCutTexts(); }

using testing::MemoryFile;

// A pipe holding `content` (less than the pipe's buffer), closed behind it
// unless `keepOpen`.
struct Pipe {
  explicit Pipe(std::string_view content, bool keepOpen = false) {
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    EXPECT_EQ(::write(fds[1], content.data(), content.size()),
              static_cast<ssize_t>(content.size()));
    if (!keepOpen) CloseWriteEnd();
  }
  ~Pipe() {
    ::close(fds[0]);
    CloseWriteEnd();
  }
  void CloseWriteEnd() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

// A ParallelFilter with what porone-filter hands it.
struct Threaded {
  Threaded(const Filter& filter, unsigned threads, std::size_t chunk)
      : pass(filter), parallel(filter, threads, chunk) {}
  int Filter(int fd, Output& out) {
    return parallel.FilterInput(fd, buffer, pass, out);
  }
  std::vector<char> buffer = std::vector<char>(kBlockSize);
  FilterPass pass;
  ParallelFilter parallel;
};

// Filters `inputs` (file descriptors) one after the other as porone-filter
// does, through one ParallelFilter; returns what was written.
std::string ThroughThreads(const Filter& filter, unsigned threads,
                           std::size_t chunk, const std::vector<int>& inputs) {
  MemoryFile written;
  Output out(written.fd(), kBlockSize);
  Threaded threaded(filter, threads, chunk);
  for (const int fd : inputs) EXPECT_EQ(threaded.Filter(fd, out), 0);
  EXPECT_TRUE(out.Flush());
  return written.Content();
}

TEST(ParallelFilter, WritesWhatTheWholeTextFilteredGivesForEveryChunkSize) {
  // A condition that takes units of every kind out: ASCII, a line break,
  // a double-byte or three-byte character, a stray byte.
  const std::string conditions[] = {std::string("A\r\n\x81\x81\x80\xE3\x82\xA2\r\r", 11), "\\"};
  for (const Text& t : Texts()) {
    for (const std::string& condition : conditions) {
      for (const FilterMode mode : {FilterMode::Include, FilterMode::Exclude}) {
        const Filter filter(condition, mode, t.codePage);
        const std::string expected = filter(t.bytes);
        for (const std::size_t chunk : {1, 2, 3, 5, 8, 13, 64}) {
          SCOPED_TRACE(t.name + ", chunks of " + std::to_string(chunk) +
                       (mode == FilterMode::Include ? ", include " : ", exclude ") +
                       testing::Hex(condition));
          MemoryFile file(t.bytes);
          Pipe pipe(t.bytes);
          const std::string fromFile = ThroughThreads(filter, 8, chunk, {file.fd()});
          ASSERT_EQ(testing::Hex(fromFile), testing::Hex(expected)) << "from a file";
          const std::string fromPipe = ThroughThreads(filter, 3, chunk, {pipe.fds[0]});
          ASSERT_EQ(testing::Hex(fromPipe), testing::Hex(expected)) << "from a pipe";
        }
      }
    }
  }
}

TEST(ParallelFilter, GoesRoundTheSlotsManyTimesOnALongFile) {
  // Small chunks: this file passes through every slot thousands of times,
  // with units straddling the chunks' ends.
  std::string text;
  for (const Text& t : Texts()) {
    if (t.codePage == 932) text += t.bytes;
  }
  while (text.size() < 100000) text += text;
  const Filter filter("A\x81\x81\r\n", FilterMode::Exclude, 932);
  for (const std::size_t chunk : {7, 64, 1000}) {
    SCOPED_TRACE(chunk);
    MemoryFile file(text);
    EXPECT_EQ(ThroughThreads(filter, 8, chunk, {file.fd()}), filter(text));
  }
}

TEST(ParallelFilter, LeavesAFileWhereItsReadingEnded) {
  // Standard input named twice: the second time finds it at its end.
  const std::string text = std::string(5000, 'a') + "\x81\x81" + std::string(5000, 'b');
  const Filter filter("b", FilterMode::Exclude, 932);
  MemoryFile file(text);
  EXPECT_EQ(ThroughThreads(filter, 4, 64, {file.fd(), file.fd()}), filter(text));
  EXPECT_EQ(::lseek(file.fd(), 0, SEEK_CUR), static_cast<off_t>(text.size()));
}

TEST(ParallelFilter, FiltersEachInputAsATextOfItsOwnInOrder) {
  // The first input ends on a lead byte, the second starts with what would
  // be its trail byte; the third is small enough for the one-thread path.
  const std::string a = std::string(100, 'a') + "\x82";
  const std::string b = "\xA0" + std::string(100, 'b');
  const std::string c = "\x82";
  const Filter filter("\xA0", FilterMode::Exclude, 932);
  MemoryFile fa(a), fc(c);
  Pipe pb(b);
  EXPECT_EQ(ThroughThreads(filter, 4, 7, {fa.fd(), pb.fds[0], fc.fd()}),
            a + std::string(100, 'b') + c);
}

TEST(ParallelFilter, AFailedOutputEndsTheInputEvenWhileThePipeStaysOpen) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  // The writer of the input never closes it: the reader must not wait for
  // its end once nothing more can be written.
  Pipe input(std::string(5000, 'x'), /*keepOpen=*/true);
  const Filter filter("y", FilterMode::Exclude, 65001);
  Output out(full, kBlockSize);
  EXPECT_EQ(Threaded(filter, 4, 64).Filter(input.fds[0], out), 0);
  EXPECT_EQ(out.error(), ENOSPC);
  ::close(full);
}

TEST(ParallelFilter, AReaderThatWentAwayClosesTheOutputQuietly) {
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  MemoryFile input(std::string(5000, 'x'));
  const Filter filter("y", FilterMode::Exclude, 932);
  Output out(fds[1], kBlockSize);
  EXPECT_EQ(Threaded(filter, 4, 64).Filter(input.fd(), out), 0);
  EXPECT_TRUE(out.closed());
  EXPECT_EQ(out.error(), 0);
  ::close(fds[1]);
}

TEST(ParallelFilter, WritesWhatAPipeHasGivenBeforeItsEnd) {
  // Input that arrives slowly: what has come is filtered and written while
  // the writer of the input still holds it open.
  Pipe input("abcdef\xE3\x82", /*keepOpen=*/true);
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  const Filter filter("b", FilterMode::Exclude, 65001);
  Output out(output[1], kBlockSize);
  Threaded threaded(filter, 4, 1000);
  std::thread run([&] { EXPECT_EQ(threaded.Filter(input.fds[0], out), 0); });
  const auto readWithin = [&](std::size_t count) {
    std::string got;
    while (got.size() < count) {
      pollfd p{output[0], POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) break;  // not within 10 s: fails below
      char block[64];
      const ssize_t n = ::read(output[0], block, sizeof block);
      if (n <= 0) break;
      got.append(block, static_cast<std::size_t>(n));
    }
    return got;
  };
  // A UTF-8 unit is decided by four bytes: the last three wait, as they
  // do on one thread.
  EXPECT_EQ(readWithin(4), "acde");
  ASSERT_EQ(::write(input.fds[1], "\xA2zb", 3), 3);
  EXPECT_EQ(readWithin(1), "f");
  input.CloseWriteEnd();
  EXPECT_EQ(readWithin(4), "\xE3\x82\xA2z");
  run.join();
  ::close(output[0]);
  ::close(output[1]);
}

TEST(ParallelFilter, AReaderThatWentAwayEndsTheRunEvenWhileNothingPasses) {
  std::signal(SIGPIPE, SIG_IGN);
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  ::close(output[0]);
  // Input keeps coming and is never closed; none of it passes.
  Pipe input(std::string(50000, 'x'), /*keepOpen=*/true);
  const Filter filter("z", FilterMode::Include, 932);
  Output out(output[1], kBlockSize);
  EXPECT_EQ(Threaded(filter, 4, 64).Filter(input.fds[0], out), 0);
  EXPECT_TRUE(out.closed());
  ::close(output[1]);
}

TEST(ParallelFilter, AFailedReadIsReturnedAfterWhatWasReadBeforeIt) {
  const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  MemoryFile written;
  Output out(written.fd(), kBlockSize);
  const Filter filter("b", FilterMode::Exclude, 932);
  Threaded threaded(filter, 2, 4);
  MemoryFile before("abcabcabcabc");
  EXPECT_EQ(threaded.Filter(before.fd(), out), 0);
  EXPECT_EQ(threaded.Filter(dir, out), EISDIR);
  EXPECT_TRUE(out.Flush());
  EXPECT_EQ(written.Content(), "acacacac");
  ::close(dir);
}

TEST(ChunkSize, IsTheDefaultUnlessATestAsksForAValidSmallerOne) {
  struct Case {
    const char* value;
    std::size_t expected;
  } cases[] = {{nullptr, kChunkSize}, {"17", 17},   {"0", kChunkSize},
               {"x", kChunkSize},     {"12x", kChunkSize},
               {"99999999999", kChunkSize}};
  for (const Case& c : cases) {
    if (c.value) ::setenv("PORONE_FILTER_CHUNK_FOR_TESTS", c.value, 1);
    else ::unsetenv("PORONE_FILTER_CHUNK_FOR_TESTS");
    EXPECT_EQ(ChunkSize(), c.expected) << (c.value ? c.value : "unset");
  }
  ::unsetenv("PORONE_FILTER_CHUNK_FOR_TESTS");
}

}  // namespace
}  // namespace porone::cli

// porone-filter on several threads, without a process: where the chunk
// cutter puts boundaries, and what the threaded stream writes.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <atomic>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "chunk_plan.h"
#include "chunk_ring.h"
#include "io.h"
#include "parallel.h"
#include "run.h"
#include "support/filter_checks.h"
#include "support/memory_file.h"
#include "support/plain_scan.h"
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
  // Only the unfinished character waits for its last byte, as it does on
  // one thread.
  EXPECT_EQ(readWithin(5), "acdef");
  ASSERT_EQ(::write(input.fds[1], "\xA2zb", 3), 3);
  EXPECT_EQ(readWithin(4), "\xE3\x82\xA2z");
  input.CloseWriteEnd();
  run.join();
  // Nothing was left for the end: "b" is removed.
  pollfd left{output[0], POLLIN, 0};
  EXPECT_EQ(::poll(&left, 1, 0), 0);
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

// The unit boundaries of a whole text, as the plain scan cuts it: true at
// each offset where a unit starts, and at the end.
std::vector<bool> Boundaries(std::string_view text, CodePage codePage) {
  std::vector<bool> at(text.size() + 1, false);
  const testing::ScanRules rules = testing::RulesFor(codePage);
  for (std::size_t k = 0; k < text.size(); k += testing::ScanUnitLength(text.substr(k), rules)) {
    at[k] = true;
  }
  at[text.size()] = true;
  return at;
}

// The last boundary at or before `limit`.
std::size_t LastBoundaryUpTo(const std::vector<bool>& boundaries, std::size_t limit) {
  while (!boundaries[limit]) --limit;
  return limit;
}

// A chunk planned from its last bytes ends on a unit boundary of the whole
// text, leaving the bytes that could still join what follows to the next
// chunk, wherever it starts and whatever its size; a file that ends within
// it makes it the last, and a tail without a sure boundary leaves the
// decision to the whole chunk, which ends on its last boundary.
TEST(ChunkPlan, EndsEachChunkOnABoundaryOfTheWholeText) {
  // Each text made long enough for every view, and runs longer than a
  // tail where no byte tells where a unit starts.
  std::vector<Text> texts = Texts();
  texts.push_back({"sjis_long_lead_run", 932, std::string(300, '\x82') + "ab" + std::string(301, '\x82')});
  texts.push_back({"utf8_long_continuations", 65001, std::string(300, '\x80') + "a"});
  int undecidedTails = 0;
  for (Text t : texts) {
    for (const std::string once = t.bytes; t.bytes.size() < 600;) t.bytes += once;
    const UnitCutter cutter(t.codePage);
    const std::size_t undecided = cutter.maxUnitLength() - 1;
    const std::vector<bool> boundaries = Boundaries(t.bytes, t.codePage);
    int planned = 0;
    for (std::size_t start = 0; start < t.bytes.size(); ++start) {
      if (!boundaries[start]) continue;
      for (const std::size_t view : {5, 17, 40, 64, 65, 80, 200}) {
        SCOPED_TRACE(t.name + ", from " + std::to_string(start) + ", view " +
                     std::to_string(view));
        const std::string_view chunk = std::string_view(t.bytes).substr(start, view);
        const std::size_t tailAt = view - std::min(view, kChunkTail);
        const std::string_view tail = chunk.substr(std::min(tailAt, chunk.size()));
        const std::optional<ChunkEnd> end = PlanChunkEnd(cutter, tail, tailAt, view);
        if (chunk.size() < view) {
          ASSERT_TRUE(end.has_value());
          EXPECT_TRUE(end->last);
          EXPECT_EQ(end->size, view);
          continue;
        }
        const std::size_t latest = LastBoundaryUpTo(boundaries, start + view - undecided) - start;
        if (!end) {
          EXPECT_GT(tailAt, 0u) << "a whole chunk always has its last boundary";
          ++undecidedTails;
          EXPECT_EQ(ChunkEndIn(cutter, chunk, true), latest);
          continue;
        }
        ++planned;
        EXPECT_FALSE(end->last);
        EXPECT_TRUE(boundaries[start + end->size]) << end->size;
        EXPECT_LE(end->size, view - undecided);
        if (tailAt == 0) EXPECT_EQ(end->size, latest);
        else EXPECT_GE(end->size, tailAt);
      }
    }
    EXPECT_GT(planned, 0) << t.name;
  }
  EXPECT_GT(undecidedTails, 0);
}

TEST(ChunkPlan, ASureBoundaryIsAByteOrTwoBackAndARunOfLeadBytesHasNone) {
  const struct {
    const char* what;
    CodePage codePage;
    std::string tail;
    std::optional<std::size_t> end;  // from the tail's start
  } cases[] = {
      // CP932: the byte after any byte that is no lead byte nor CR begins a
      // unit; a unit is decided by two bytes, so the last one waits.
      {"ASCII", 932, std::string(64, 'a'), 63},
      {"a pair at the end", 932, std::string(62, 'a') + "\x82\xA0", 62},
      {"lead bytes only", 932, std::string(64, '\x82'), std::nullopt},
      // A CR is a unit of its own before anything but LF.
      {"CRs only", 932, std::string(64, '\r'), 63},
      {"lead bytes, then ASCII", 932, std::string(40, '\x82') + std::string(24, 'a'), 63},
      // UTF-8: three bytes wait; a byte after ASCII begins a unit.
      {"ASCII in UTF-8", 65001, std::string(64, 'a'), 61},
      {"a kana before the last bytes", 65001, std::string(58, 'a') + "\xE3\x81\x82" "abc", 61},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const UnitCutter cutter(c.codePage);
    const std::size_t tailAt = 1000;
    const std::optional<ChunkEnd> end = PlanChunkEnd(cutter, c.tail, tailAt, tailAt + 64);
    ASSERT_EQ(end.has_value(), c.end.has_value());
    if (end) {
      EXPECT_EQ(end->size, tailAt + *c.end);
      EXPECT_FALSE(end->last);
    }
  }
  // The input's end ends the chunk where it is, with nothing held back.
  const UnitCutter cp932(932);
  EXPECT_EQ(ChunkEndIn(cp932, "ab\x82", false), 3u);
  EXPECT_EQ(ChunkEndIn(cp932, "ab\x82", true), 2u);
  EXPECT_EQ(ChunkEndIn(cp932, "abc", true), 2u);
}

// The ring hands chunks to workers in order and has them written in
// order, each once, however the workers overtake one another; a result
// that must wait stays with its chunk, and its buffer goes back to the
// worker it came from once written.
TEST(ChunkRing, WritesEveryChunkOnceInOrderWhateverOrderTheWorkersFinishIn) {
  constexpr int kChunks = 5000;
  constexpr int kWorkers = 4;
  ChunkRing ring(6);
  std::string written;
  std::atomic<int> concurrentWrites{0};
  int overlaps = 0;
  struct Owner {
    std::atomic<int> leftWaiting{0}, givenBack{0};
  } owners[kWorkers];
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      std::mt19937 random(w);
      std::string result;
      for (;;) {
        Chunk* chunk = ring.Take();
        if (chunk == nullptr) return;
        result.assign(chunk->in.get(), chunk->size);
        // Some finish at once, some after others have overtaken them.
        for (unsigned spin = random() % 3; spin > 0; --spin) std::this_thread::yield();
        const bool kept = ring.Complete(
            *chunk, result, &owners[w],
            [&](const Chunk& c, std::string_view r) {
              if (concurrentWrites.fetch_add(1) != 0) ++overlaps;
              written.append(r);
              written += c.last ? "." : ",";
              concurrentWrites.fetch_sub(1);
            },
            [&](void* owner, std::string&& buffer) {
              EXPECT_TRUE(buffer.empty());
              ++static_cast<Owner*>(owner)->givenBack;
            });
        if (!kept) ++owners[w].leftWaiting;
      }
    });
  }
  std::string expected;
  for (int n = 0; n < kChunks; ++n) {
    Chunk* chunk = ring.Claim();
    ASSERT_NE(chunk, nullptr);
    ASSERT_TRUE(chunk->Reserve(8));
    const std::string number = std::to_string(n);
    std::memcpy(chunk->in.get(), number.data(), number.size());
    chunk->size = number.size();
    chunk->last = n == kChunks - 1;
    expected += number + (chunk->last ? "." : ",");
    ring.Publish();
  }
  ring.WaitUntilWritten();
  EXPECT_EQ(written, expected);
  EXPECT_EQ(overlaps, 0);
  ring.Close();
  for (std::thread& t : workers) t.join();
  int waited = 0;
  for (const Owner& o : owners) {
    EXPECT_EQ(o.givenBack, o.leftWaiting);
    waited += o.leftWaiting;
  }
  EXPECT_GT(waited, 0) << "no worker overtook another";
  EXPECT_EQ(ring.Claim(), nullptr);
  EXPECT_EQ(ring.Take(), nullptr);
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

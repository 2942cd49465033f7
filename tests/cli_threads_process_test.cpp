// porone-filter -j as a user runs it: the output on many threads is byte for
// byte the output on one, with chunks made so small (through the variable
// the program keeps for tests) that units straddle chunk boundaries at
// every offset.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "porone/filter.h"
#include "support/filter_checks.h"
#include "support/filter_process.h"
#include "support/memory_file.h"
#include "support/temp_dir.h"

namespace porone {
namespace {

// The bytes of a literal, NUL bytes and all, without its terminating NUL.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// Where two outputs part, shown in hex; empty when they are equal.
std::string Difference(std::string_view actual, std::string_view expected) {
  if (actual == expected) return {};
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::size_t from = at < 8 ? 0 : at - 8;
  return "differs from offset " + std::to_string(at) + " of " +
         std::to_string(expected.size()) + ": " +
         testing::Hex(actual.substr(from, 24)) + "instead of " +
         testing::Hex(expected.substr(from, 24));
}

// Where the child's standard input comes from.
enum class Input { Argument, File, Pipe };

using Result = testing::FilterResult;
using testing::MemoryFile;

// Runs porone-filter with `args` and chunks of `chunk` bytes (0: its own
// size). Standard input is `stdinFd`, standard output `outFd` when given.
Result RunFilter(std::vector<std::string> args, std::size_t chunk, int stdinFd,
                 int outFd = -1) {
  testing::FilterRun run;
  run.args = std::move(args);
  run.inputFd = stdinFd;
  run.outputFd = outFd;
  if (chunk != 0) run.env = {"PORONE_FILTER_CHUNK_FOR_TESTS=" + std::to_string(chunk)};
  return testing::RunFilter(run);
}

// Runs porone-filter on `text`, given as `input`.
Result RunOn(const std::string& text, Input input, std::vector<std::string> args,
             std::size_t chunk, const std::filesystem::path& dir) {
  if (input == Input::Argument) {
    const std::filesystem::path path = dir / "input.txt";
    std::ofstream(path, std::ios::binary).write(text.data(), text.size());
    args.push_back(path.string());
    const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    Result r = RunFilter(args, chunk, none);
    ::close(none);
    return r;
  }
  if (input == Input::File) {
    const MemoryFile file(text);
    return RunFilter(args, chunk, file.fd());
  }
  // The texts fit in a pipe's buffer: written whole before the child runs.
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  EXPECT_GE(::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20), 0);
  EXPECT_EQ(::write(fds[1], text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
  ::close(fds[1]);
  Result r = RunFilter(args, chunk, fds[0]);
  ::close(fds[0]);
  return r;
}

class Threads : public ::testing::Test {
 protected:
  testing::TempDir dir_{"porone-threads"};
};

struct Kind {
  const char* encoding;
  CodePage codePage;
  std::string alphabet;        // the bytes the cutting rules tell apart
  std::string noBoundary;      // a byte whose runs hide every boundary
  std::string condition;       // in UTF-8, as typed
  std::string conditionBytes;  // in the input's encoding, as compared
};

// Some kilobytes of mixed bytes with long stretches that tell no boundary.
std::string TextOf(const Kind& kind) {
  std::mt19937 random(13);
  std::string text;
  while (text.size() < 6000) {
    const std::size_t pick = random() % 16;
    if (pick == 0) text += std::string(300 + random() % 2, kind.noBoundary[0]);
    else if (pick == 1) text += std::string(301, '\r');
    else text += kind.alphabet[random() % kind.alphabet.size()];
  }
  return text;
}

TEST_F(Threads, EightThreadsWriteWhatOneWritesWhereverTheChunksAreCut) {
  const Kind kinds[] = {
      // ア (0x83 0x41), "A", CR LF; lead bytes 0x81.
      {"cp932", 932, Bytes("A\\\r\n\x81\x83\x41\x9F\xE0\xFC\xA0\xDF\x40\xFD"),
       "\x81", "\xE3\x82\xA2" "A\r\n", "\x83\x41" "A\r\n"},
      // ア, "A", CR LF; continuation bytes 0x80 after a lead.
      {"utf-8", 65001,
       Bytes("A\r\n\x80\xBF\xC2\xA9\xE3\x82\xA2\xED\xF0\x9F\x98\x80\xF5\xFF"),
       "\x80", "\xE3\x82\xA2" "A\r\n", "\xE3\x82\xA2" "A\r\n"},
      // ア (0xA5 0xA2), "A", CR LF; runs of 0xA4 hide every boundary, and
      // 0x8F starts units of three bytes.
      {"euc-jp", 20932, Bytes("A\r\n\x8E\x8F\xA0\xA1\xA4\xA5\xA2\xB0\xFE\xFF"), "\xA4",
       "\xE3\x82\xA2" "A\r\n", "\xA5\xA2" "A\r\n"},
      // é (0xE9), "A", CR LF; only CR runs hide boundaries here.
      {"latin1", 28591, Bytes("A\r\n\x81\x83\xE9\xFF"), "\r",
       "\xC3\xA9" "A\r\n", "\xE9" "A\r\n"},
  };
  for (const Kind& kind : kinds) {
    const std::string text = TextOf(kind);
    for (const char* mode : {"-x", "-i"}) {
      const std::vector<std::string> args = {"-E", kind.encoding, mode, kind.condition};
      const std::string expected = FilterText(
          text, kind.conditionBytes,
          mode[1] == 'x' ? FilterMode::Exclude : FilterMode::Include, kind.codePage);
      std::vector<std::string> one = args;
      one.insert(one.begin(), {"-j", "1"});
      const Result single = RunOn(text, Input::File, one, 1, dir_.path());
      ASSERT_EQ(single.status, 0) << single.err;
      ASSERT_EQ(Difference(single.out, expected), "") << kind.encoding;
      std::vector<std::string> eight = args;
      eight.insert(eight.begin(), "--threads=8");
      for (const std::size_t chunk : {1, 2, 3, 7, 64, 1000}) {
        for (const Input input : {Input::Argument, Input::File, Input::Pipe}) {
          SCOPED_TRACE(std::string(kind.encoding) + " " + mode + ", chunks of " +
                       std::to_string(chunk) + ", input " +
                       std::to_string(static_cast<int>(input)));
          const Result r = RunOn(text, input, eight, chunk, dir_.path());
          EXPECT_EQ(r.status, 0);
          // The same note on the bytes that are no text, where they start.
          std::string err = r.err;
          const std::string path = (dir_.path() / "input.txt").string();
          if (input == Input::Argument && err.find(path) != std::string::npos) {
            err.replace(err.find(path), path.size(), "standard input");
          }
          EXPECT_EQ(err, single.err);
          ASSERT_EQ(Difference(r.out, single.out), "");
        }
      }
    }
  }
}

TEST_F(Threads, FilesComeOutInOrderEachATextOfItsOwn) {
  // Each file ends on a lead byte whose trail would be the next file's
  // first byte; the middle one is given as standard input.
  std::vector<std::string> names;
  std::string expected;
  for (int k = 0; k < 3; ++k) {
    const std::string text = std::string(500 + k, static_cast<char>('a' + k)) + "\x82";
    expected += std::string(500 + k, static_cast<char>('a' + k)) + "\x82";
    const std::filesystem::path path = dir_.path() / ("f" + std::to_string(k));
    std::ofstream(path, std::ios::binary).write(text.data(), text.size());
    names.push_back(k == 1 ? "-" : path.string());
  }
  const int in = ::open((dir_.path() / "f1").c_str(), O_RDONLY | O_CLOEXEC);
  const Result r = RunFilter({"-j", "8", "-E", "cp932", "-x", "\\", names[0], names[1], names[2]}, 16, in);
  ::close(in);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
}

// Input that is not text in the encoding it is read in is filtered as it
// is, and said once for each such file, after what the files before it
// gave and before what the files after it give, however many threads cut
// it into chunks.
TEST_F(Threads, TextNotOfItsEncodingIsNotedOnceAFileInOrder) {
  // 表ソ能、 and a line break, in UTF-8 and in CP932.
  const std::string utf8 = "\xE8\xA1\xA8\xE3\x82\xBD\xE8\x83\xBD\xE3\x80\x81\r\n";
  const std::string sjis = "\x95\x5C\x83\x5C\x94\x5C\x81\x41\r\n";
  std::string a, b, c;
  for (int k = 0; k < 200; ++k) {
    a += utf8;
    b += sjis;
    c += "x" + utf8;
  }
  b = "abc " + b;
  const auto write = [&](const char* name, const std::string& text) {
    const std::filesystem::path path = dir_.path() / name;
    std::ofstream(path, std::ios::binary).write(text.data(), text.size());
    return path.string();
  };
  const std::string fileA = write("a.txt", a), fileB = write("b.txt", b),
                    fileC = write("c.txt", c);
  const auto without = [](std::string text, std::string_view cut) {
    for (std::size_t at; (at = text.find(cut)) != std::string::npos;) text.erase(at, cut.size());
    return text;
  };
  const std::string comma = "\xE3\x80\x81";
  const std::string note = ": not utf-8 text: byte 0x95 at position 5; it reads as cp932 (-E cp932)\n";
  const MemoryFile stdinB(b);
  for (const char* threads : {"1", "8"}) {
    for (const bool unique : {false, true}) {
      if (unique && std::string_view(threads) == "8") continue;  // -u runs on one thread
      SCOPED_TRACE(std::string("-j ") + threads + (unique ? " -u" : ""));
      for (const bool fromStdin : {false, true}) {
        testing::FilterRun run;
        run.args = {"-j", threads, "-E", "utf-8", "-x", comma, fileA,
                    fromStdin ? "-" : fileB, fileC};
        if (unique) run.args.insert(run.args.begin(), "-u");
        run.inputFd = stdinB.fd();
        ::lseek(stdinB.fd(), 0, SEEK_SET);
        run.env = {"PORONE_FILTER_CHUNK_FOR_TESTS=64"};
        run.errorToOutput = true;
        const Result r = testing::RunFilter(run);
        const std::string noted =
            "porone-filter: " + (fromStdin ? std::string("standard input") : fileB) + note;
        if (unique) {
          // The characters of a, then those b adds, the note, then c's "x".
          EXPECT_EQ(r.out, "\xE8\xA1\xA8\xE3\x82\xBD\xE8\x83\xBD\r\nabc \x95\x5C\x83\x94\x81\x41" +
                               noted + "x");
        } else {
          EXPECT_EQ(Difference(r.out, without(a, comma) + b + noted + without(c, comma)), "");
        }
        EXPECT_EQ(r.status, 0);
      }
    }
  }
}

TEST_F(Threads, UniqueGivesWhatItGivesOnOneThread) {
  const std::string text = TextOf({"utf-8", 65001, "A\r\n\xE3\x82\xA2\xE3\x82\xA4", "\x80", "", ""});
  const Result one = RunOn(text, Input::File, {"-j1", "-u", "-x", "A"}, 5, dir_.path());
  const Result eight = RunOn(text, Input::File, {"-j8", "-u", "-x", "A"}, 5, dir_.path());
  EXPECT_EQ(eight.status, 0);
  EXPECT_FALSE(one.out.empty());
  EXPECT_EQ(Difference(eight.out, one.out), "");
}

TEST_F(Threads, AFullOutputIsReportedAsOnOneThread) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  const MemoryFile in(std::string(10000, 'a'));
  const Result r = RunFilter({"-j", "8", "-x", "z"}, 64, in.fd(), full);
  ::close(full);
  EXPECT_EQ(r.err, std::string("porone-filter: standard output: ") +
                       std::strerror(ENOSPC) + "\n");
  EXPECT_EQ(r.status, 1);
}

// A file that another program cuts short or lengthens while it is being
// read (a log under copytruncate, a file rewritten in place): the run ends
// cleanly, with a prefix of what the file held, at least up to its new end.
TEST_F(Threads, AFileThatShrinksOrGrowsWhileReadEndsCleanly) {
  std::string text;
  for (int line = 0; text.size() < (8u << 20); ++line) {
    text += std::to_string(line) + " \x83\x41\x83\x43\r\n";
  }
  constexpr std::size_t kNewEnd = 1 << 20;
  const std::filesystem::path path = dir_.path() / "changing.txt";
  for (const bool grow : {false, true}) {
    for (const char* threads : {"1", "8"}) {
      SCOPED_TRACE(std::string(grow ? "grows" : "shrinks") + ", -j " + threads);
      const std::string before = grow ? text.substr(0, kNewEnd) : text;
      const std::string after = grow ? text : text.substr(0, kNewEnd);
      std::ofstream(path, std::ios::binary | std::ios::trunc).write(before.data(), before.size());
      int output[2];
      ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
      // Once the first 256 KiB have come out, with much of the file not yet
      // read, the file is changed; then the rest is read to the end.
      std::string out;
      std::thread reader([&] {
        bool changed = false;
        char block[65536];
        for (ssize_t n; (n = ::read(output[0], block, sizeof block)) > 0;) {
          out.append(block, static_cast<std::size_t>(n));
          if (!changed && out.size() >= (256u << 10)) {
            changed = true;
            if (grow) {
              std::ofstream(path, std::ios::binary | std::ios::app)
                  .write(text.data() + kNewEnd, text.size() - kNewEnd);
            } else {
              EXPECT_EQ(::truncate(path.c_str(), kNewEnd), 0);
            }
          }
        }
      });
      testing::FilterRun run;
      run.args = {"-j", threads, "-E", "cp932", "-x", "z", path.string()};
      run.outputFd = output[1];
      run.env = {"PORONE_FILTER_CHUNK_FOR_TESTS=4096"};
      run.timeoutSeconds = 30;
      const testing::FilterResult r = testing::RunFilter(run);
      ::close(output[1]);
      reader.join();
      ::close(output[0]);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_GE(out.size(), kNewEnd);
      EXPECT_LE(out.size(), text.size());
      EXPECT_TRUE(text.starts_with(out)) << Difference(out, text.substr(0, out.size()));
      // What was there when the reading got there, not what was there when
      // it started: a file that grows is read to its new end.
      if (grow) {
        EXPECT_EQ(out.size(), after.size());
      }
    }
  }
}

}  // namespace
}  // namespace porone

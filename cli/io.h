// Reading inputs and writing the output of porone-filter: whole blocks, no
// stdio, interrupted calls resumed, short writes completed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "text_pass.h"

namespace porone::cli {

// Blocks of this size are read, filtered and written in one piece: the
// block, what it gives and the filter's tables stay in a core's
// second-level cache (bench/README.md has the figures).
inline constexpr std::size_t kBlockSize = 64 * 1024;

// Makes sure that descriptors 0, 1 and 2 are in use before the program
// opens anything. A process may be started with one of them closed (by
// cron, a daemon, a CI step); then the first file or eventfd it opened
// would take the number, and standard input would be read from it, or the
// output written into it. A closed one gets /dev/null opened the wrong way
// round (for writing as standard input, for reading as standard output or
// error), so that it stays as closed as it was: each read or write of it
// fails with EBADF and is reported as such. False where /dev/null cannot be
// opened.
bool TakeClosedStandardDescriptors();

// read(2), resumed where a signal interrupted it, and waiting where a
// descriptor left non-blocking has nothing yet (EAGAIN).
ssize_t ReadSome(int fd, char* data, std::size_t size);

// pread(2) until `size` bytes or the end of the file, resumed where a
// signal interrupted it: how many bytes, or -1.
ssize_t ReadAt(int fd, char* data, std::size_t size, off_t offset);

// Reads the whole of a (list) file into `bytes`; returns 0, or the errno of
// the open or read that failed (and `bytes` is then empty).
int ReadWholeFile(const std::string& path, std::string& bytes);
// The same for all that is left to read from `fd`, which stays open.
int ReadWholeFd(int fd, std::string& bytes);

// A list file without one final line break (LF, or CR LF), which editors
// add and which is not meant as a listed character.
std::string_view WithoutFinalLineBreak(std::string_view list);

// Collects output and writes it in large pieces.
class Output {
 public:
  Output(int fd, std::size_t flushAt);

  // Where the filtered text is appended.
  std::string& pending() { return pending_; }
  // Writes the pending text once it has reached the flush size. False once
  // the output has failed or been closed; nothing is written after that.
  bool Drain();
  // Writes all pending text.
  bool Flush();
  // Ends a block of input: writes what it gave at once, so that output
  // keeps up with input that arrives slowly and a reader sees what little
  // -u finds. Where there is nothing to write, asks whether the reader has
  // gone, so that a closed pipe ends the run even while nothing passes.
  // False once the output has failed or been closed.
  bool EndOfBlock();

  // Writes the pending text, then `bytes`, without copying them. With
  // nothing to write, notices a reader that has gone. False once the
  // output has failed or been closed.
  bool Write(std::string_view bytes);

  int fd() const { return fd_; }
  bool failed() const { return closed_ || error_ != 0; }
  // The reader went away (EPIPE): not an error, just the end.
  bool closed() const { return closed_; }
  int error() const { return error_; }

 private:
  bool Send(std::string_view bytes);

  int fd_;
  std::size_t flushAt_;
  std::string pending_;
  bool closed_ = false;
  int error_ = 0;
};

// True where `in` is the regular file that `out` writes into and reading it
// on from where it stands would read what is written, so that the run would
// feed on its own output until the disk is full (`porone-filter f >> f`):
// there is something left to read, and the output appends or writes beyond
// the reading. Written over in place (1<> f), from where it is read or from
// before, it reads nothing written. Flushes `out` first, so that its
// position counts what came before.
bool ReadsOwnOutput(int in, Output& out);

// Reads `fd` to its end in blocks of buffer.size() bytes as one text
// through `pass` and hands the result to `out`. Returns 0, or the errno of
// the read that failed; the units read before it are filtered and written.
// Stops reading as soon as the output has failed.
int FilterInput(int fd, std::span<char> buffer, TextPass& pass, Output& out);

}  // namespace porone::cli

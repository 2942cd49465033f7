// Reading inputs and writing the output of porone-filter (io.h), and the
// loop that feeds one input to a pass block by block.
#include "io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace porone::cli {

bool TakeClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number: this one, since the ones below are in use.
    const int null = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (null != fd) {
      if (null >= 0) ::close(null);
      return false;
    }
  }
  return true;
}

namespace {

// Waits until `fd` is ready for `events`, for a descriptor that another
// program left non-blocking (O_NONBLOCK belongs to the open file, which
// the parent may share): EAGAIN is no end of the input, nor a fault of the
// output, only a wait. False where even poll fails.
bool WaitUntilReady(int fd, short events) {
  pollfd p{fd, events, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

ssize_t ReadSome(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (!WouldBlock(errno) || !WaitUntilReady(fd, POLLIN)) return n;
  }
}

ssize_t ReadAt(int fd, char* data, std::size_t size, off_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, data + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

int ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ReadWholeFd(fd, bytes);
  ::close(fd);
  return error;
}

int ReadWholeFd(int fd, std::string& bytes) {
  bytes.clear();
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  }
  char block[64 * 1024];
  for (;;) {
    const ssize_t n = ReadSome(fd, block, sizeof block);
    if (n < 0) {
      const int error = errno;
      bytes.clear();
      return error;
    }
    if (n == 0) return 0;
    bytes.append(block, static_cast<std::size_t>(n));
  }
}

std::string_view WithoutFinalLineBreak(std::string_view list) {
  if (list.ends_with("\r\n")) list.remove_suffix(2);
  else if (list.ends_with('\n')) list.remove_suffix(1);
  return list;
}

Output::Output(int fd, std::size_t flushAt) : fd_(fd), flushAt_(flushAt) {
  // A block's result is never longer than the block and the few bytes held
  // back before it: with less than a block pending and one more appended,
  // this capacity is never outgrown.
  pending_.reserve(2 * flushAt_ + 16);
}

bool Output::Drain() {
  if (failed()) return false;
  return pending_.size() < flushAt_ || Flush();
}

bool Output::Flush() {
  const bool ok = Send(pending_);
  pending_.clear();
  return ok;
}

bool Output::Write(std::string_view bytes) {
  if (!Flush()) return false;
  return bytes.empty() ? EndOfBlock() : Send(bytes);
}

bool Output::Send(std::string_view bytes) {
  if (failed()) return false;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (WouldBlock(errno) && WaitUntilReady(fd_, POLLOUT)) continue;
      if (errno == EPIPE) closed_ = true;
      else error_ = errno;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return !failed();
}

bool Output::EndOfBlock() {
  if (failed()) return false;
  if (!pending_.empty()) return Flush();
  // A pipe whose reader has gone reports an error to poll without a write.
  pollfd p{fd_, 0, 0};
  if (::poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0) closed_ = true;
  return !failed();
}

bool ReadsOwnOutput(int in, Output& out) {
  struct stat input {}, output {};
  if (::fstat(in, &input) != 0 || ::fstat(out.fd(), &output) != 0) return false;
  if (!S_ISREG(output.st_mode) || input.st_dev != output.st_dev ||
      input.st_ino != output.st_ino) {
    return false;
  }
  const off_t readAt = ::lseek(in, 0, SEEK_CUR);
  if (readAt >= input.st_size) return false;  // nothing left to read
  out.Flush();
  const int flags = ::fcntl(out.fd(), F_GETFL);
  if (flags >= 0 && (flags & O_APPEND) != 0) return true;
  const off_t writeAt = ::lseek(out.fd(), 0, SEEK_CUR);
  return readAt < 0 || writeAt < 0 || writeAt > readAt;
}

int FilterInput(int fd, std::span<char> buffer, TextPass& pass, Output& out) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  int error = 0;
  for (;;) {
    const ssize_t n = ReadSome(fd, buffer.data(), buffer.size());
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    pass.Feed({buffer.data(), static_cast<std::size_t>(n)}, out.pending());
    if (!out.EndOfBlock()) return 0;
  }
  pass.Finish(out.pending());
  out.Drain();
  return error;
}

}  // namespace porone::cli

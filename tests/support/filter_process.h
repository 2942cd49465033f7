// porone-filter run as a child process, as a user runs it: arguments, an
// environment, standard input, output and error, an exit status. A child
// that does not end in time is killed and reported as hung, so that no test
// waits for ever on a program that hangs. The test defines
// PORONE_FILTER_PATH, the program to run.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace porone::testing {

struct FilterRun {
  std::vector<std::string> args{};
  // Written to its standard input through a pipe, which is then closed.
  std::string input{};
  // Its standard input instead, where not -1.
  int inputFd = -1;
  // Its standard output instead of a pipe that is read, where not -1.
  int outputFd = -1;
  // Its standard error is its standard output (2>&1), so that the order of
  // messages among the output shows; FilterResult::err stays empty.
  bool errorToOutput = false;
  // Standard descriptors (0, 1, 2) the child starts without.
  std::vector<int> closed{};
  // "NAME=value" sets a variable, "NAME" removes it; the rest of the
  // environment is the test's.
  std::vector<std::string> env{};
  int timeoutSeconds = 60;
};

struct FilterResult {
  std::string out;
  std::string err;
  // The exit status, 128 + the signal that ended it, or -1 when it was
  // still running after the timeout and had to be killed.
  int status = -1;
  bool hung() const { return status == -1; }
};

// The test's environment changed by `changes` (see FilterRun::env).
inline std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  const auto nameOf = [](std::string_view v) { return v.substr(0, v.find('=')); };
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v = *e;
    const bool changed = std::any_of(changes.begin(), changes.end(), [&](const std::string& c) {
      return nameOf(c) == nameOf(v);
    });
    if (!changed) env.emplace_back(v);
  }
  for (const std::string& c : changes) {
    if (c.find('=') != std::string::npos) env.push_back(c);
  }
  return env;
}

// A running child and the pipes to and from it (-1 where FilterRun gave a
// descriptor of its own or closed the standard one). The caller closes them.
struct FilterChild {
  pid_t pid = -1;
  int in = -1;   // its standard input, to write to
  int out = -1;  // its standard output, to read from
  int err = -1;  // its standard error, to read from
};

inline FilterChild StartFilter(const FilterRun& run) {
  // A child that ends before taking all its input must not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  const auto isClosed = [&](int fd) {
    return std::find(run.closed.begin(), run.closed.end(), fd) != run.closed.end();
  };
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  const bool feed = run.inputFd < 0 && !isClosed(0);
  const bool collect = run.outputFd < 0 && !isClosed(1);
  if (feed) {
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  }
  if (collect) {
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  }
  if (!isClosed(2) && !run.errorToOutput) {
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int toOut = collect ? out[1] : run.outputFd;
  const int targets[3] = {feed ? in[0] : run.inputFd, toOut, run.errorToOutput ? toOut : err[1]};
  for (int fd = 0; fd < 3; ++fd) {
    if (isClosed(fd)) posix_spawn_file_actions_addclose(&actions, fd);
    else posix_spawn_file_actions_adddup2(&actions, targets[fd], fd);
  }
  std::string program = PORONE_FILTER_PATH;
  std::vector<std::string> args = run.args;
  std::vector<char*> argv = {program.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = ChildEnvironment(run.env);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  FilterChild child;
  const int spawned =
      posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << std::strerror(spawned);
  for (const int fd : {in[0], out[1], err[1]}) {
    if (fd >= 0) ::close(fd);
  }
  child.in = in[1];
  child.out = out[0];
  child.err = err[0];
  if (spawned != 0) {
    for (const int fd : {child.in, child.out, child.err}) {
      if (fd >= 0) ::close(fd);
    }
    return {};
  }
  return child;
}

// The child's exit status (128 + the signal that ended it), once it ends;
// -1 when it is still running after `timeoutSeconds` and has been killed.
inline int WaitForFilter(pid_t pid, int timeoutSeconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << std::strerror(errno);
      return -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    ::usleep(2'000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline FilterResult RunFilter(const FilterRun& run) {
  FilterResult r;
  FilterChild child = StartFilter(run);
  if (child.pid < 0) return r;
  // Feeds the input and collects what comes, all at once, so that no pipe
  // fills up and stalls the child.
  int& toChild = child.in;
  int& fromOut = child.out;
  int& fromErr = child.err;
  std::size_t written = 0;
  if (toChild >= 0 && run.input.empty()) {
    ::close(toChild);
    toChild = -1;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(run.timeoutSeconds);
  while (toChild >= 0 || fromOut >= 0 || fromErr >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fds[3] = {{toChild, POLLOUT, 0}, {fromOut, POLLIN, 0}, {fromErr, POLLIN, 0}};
    const int ready = ::poll(fds, 3, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      break;
    }
    if (fds[0].revents != 0) {
      const ssize_t n = ::write(toChild, run.input.data() + written,
                                std::min<std::size_t>(run.input.size() - written, 65536));
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == run.input.size()) {
        ::close(toChild);
        toChild = -1;
      }
    }
    for (int k = 1; k < 3; ++k) {
      if (fds[k].revents == 0) continue;
      int& fd = k == 1 ? fromOut : fromErr;
      char block[65536];
      const ssize_t n = ::read(fd, block, sizeof block);
      if (n > 0) {
        (k == 1 ? r.out : r.err).append(block, static_cast<std::size_t>(n));
      } else {
        ::close(fd);
        fd = -1;
      }
    }
  }
  for (const int fd : {toChild, fromOut, fromErr}) {
    if (fd >= 0) ::close(fd);
  }
  // A child that has closed its output may still be running.
  const auto spent = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - start);
  r.status = WaitForFilter(child.pid, std::max<int>(0, run.timeoutSeconds - static_cast<int>(spent.count())));
  return r;
}

// The common case: `args`, with `input` on standard input.
inline FilterResult RunFilter(std::vector<std::string> args, std::string input = {}) {
  FilterRun run;
  run.args = std::move(args);
  run.input = std::move(input);
  return RunFilter(run);
}

}  // namespace porone::testing

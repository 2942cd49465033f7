// What a page takes of the machine: the resident memory of its renderer
// process, and the processor time of that process and of the threads of
// this process that composite and draw what the page shows.
#pragma once

#include <sys/types.h>

#include <QElapsedTimer>

#include <deque>

namespace porone::platform {

// Resident memory of a process in bytes; 0 when it is gone.
long long ResidentMemory(pid_t pid);

class CpuWatch {
 public:
  // Forgets what was seen: a new page begins.
  void Reset();

  // Looks at the time taken so far by the renderer `pid` (0 for none) and
  // the compositing threads, and tells whether more than `budgetMs` of it
  // fell within the last `windowMs`.
  bool Over(pid_t pid, long long windowMs, long long budgetMs);

 private:
  struct Look {
    qint64 atMs;
    long long cpuMs;
  };

  pid_t pid_ = 0;
  QElapsedTimer clock_;
  std::deque<Look> looks_;  // oldest first, within the window
};

}  // namespace porone::platform

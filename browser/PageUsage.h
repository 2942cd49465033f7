// What a page takes of the machine: the resident memory of its renderer
// process, and the processor time of that process and of the engine's
// threads in this process, which work for the page.
#pragma once

#include <sys/types.h>

#include <QElapsedTimer>

#include <deque>
#include <map>
#include <vector>

namespace porone::platform {

// Resident memory of a process in bytes; 0 when it is gone.
long long ResidentMemory(pid_t pid);

// The processor time taken within a sliding window, from looks at a running
// total: each look gives its time and the total then, both in milliseconds.
// The window is measured from the latest look at or before its start, so
// that it is never shorter than it says.
class CpuWindow {
 public:
  // Forgets every look: a new page begins.
  void Reset() { looks_.clear(); }

  // Takes the look at `atMs` that found `cpuMs` in all, and tells whether
  // more than `budgetMs` was taken within the `windowMs` that end there. A
  // total that went down (a count that began anew) is no measure: the
  // window begins again from it.
  bool Over(long long atMs, long long cpuMs, long long windowMs, long long budgetMs);

 private:
  struct Look {
    long long atMs;
    long long cpuMs;
  };
  std::deque<Look> looks_;  // oldest first, within the window
};

// The processor time of a set of threads that come and go, as a running
// total: fed at each look with every thread's id and time so far, it adds
// what each thread took since the look before. A thread first seen at a
// later look adds all of its time (it began since); at the first look each
// thread's time so far is where it starts. A thread that has gone takes
// what it took since the last look with it.
class ThreadsCpu {
 public:
  struct Thread {
    long long id;
    long long cpuMs;
  };

  void Reset() {
    last_.clear();
    total_ = 0;
    looked_ = false;
  }

  // The total after the look at `threads`.
  long long Add(const std::vector<Thread>& threads);

 private:
  std::map<long long, long long> last_;  // thread id: its time at the last look
  long long total_ = 0;
  bool looked_ = false;
};

// Whether a thread of this process, by its name as the kernel keeps it (at
// most 15 bytes), is one of the engine's that work for the pages: its
// thread pool (where IndexedDB, for one, stores what a page writes), its IO
// and network threads, the display compositor and the GPU thread. The
// program's own threads (the window's, which also runs the engine's tasks
// for the window, and Qt's) are not.
bool IsEngineThread(const char* name);

class CpuWatch {
 public:
  // Forgets what was seen: a new page begins.
  void Reset();

  // Looks at the time taken so far by the renderer `pid` (0 for none) and
  // the engine's threads in this process, and tells whether more than
  // `budgetMs` of it fell within the last `windowMs`.
  bool Over(pid_t pid, long long windowMs, long long budgetMs);

 private:
  pid_t pid_ = 0;
  QElapsedTimer clock_;
  CpuWindow window_;
  ThreadsCpu engine_;
};

}  // namespace porone::platform

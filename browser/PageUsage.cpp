// What a page takes of the machine (PageUsage.h), from /proc.
#include "PageUsage.h"

#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>

#include <cstring>
#include <utility>

namespace porone::platform {

namespace {

// The processor time, user and system, in /proc's `stat` line at `path`,
// in milliseconds; 0 when it cannot be read.
long long StatCpuMs(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const QByteArray stat = file.readAll();
  // The name in parentheses may hold spaces; the fields after it do not.
  const qsizetype close = stat.lastIndexOf(')');
  if (close < 0) return 0;
  const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
  if (fields.size() < 13) return 0;
  static const long ticks = sysconf(_SC_CLK_TCK);
  return (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / ticks;
}

// The time so far of each engine thread of this process.
std::vector<ThreadsCpu::Thread> EngineThreadTimes() {
  std::vector<ThreadsCpu::Thread> threads;
  const QString tasks = QStringLiteral("/proc/self/task");
  for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks + u'/' + tid + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly)) continue;
    if (!IsEngineThread(comm.readAll().trimmed().constData())) continue;
    threads.push_back({tid.toLongLong(), StatCpuMs(tasks + u'/' + tid + QStringLiteral("/stat"))});
  }
  return threads;
}

}  // namespace

long long ResidentMemory(pid_t pid) {
  QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> pages = statm.readAll().split(' ');
  if (pages.size() < 2) return 0;
  return pages[1].toLongLong() * sysconf(_SC_PAGESIZE);
}

bool CpuWindow::Over(long long atMs, long long cpuMs, long long windowMs, long long budgetMs) {
  if (!looks_.empty() && cpuMs < looks_.back().cpuMs) looks_.clear();
  looks_.push_back({atMs, cpuMs});
  while (looks_.size() > 1 && looks_[1].atMs <= atMs - windowMs) looks_.pop_front();
  return cpuMs - looks_.front().cpuMs > budgetMs;
}

long long ThreadsCpu::Add(const std::vector<Thread>& threads) {
  std::map<long long, long long> seen;
  for (const Thread& thread : threads) {
    const auto last = last_.find(thread.id);
    if (last != last_.end() && thread.cpuMs >= last->second) {
      total_ += thread.cpuMs - last->second;
    } else if (looked_) {
      total_ += thread.cpuMs;  // new since the last look (an id used again counts as new)
    }
    seen.emplace(thread.id, thread.cpuMs);
  }
  last_ = std::move(seen);
  looked_ = true;
  return total_;
}

bool IsEngineThread(const char* name) {
  // Chromium's names, cut to 15 bytes as the kernel keeps them.
  static constexpr const char* kPrefixes[] = {
      "ThreadPool",      // the thread pool: ThreadPoolForegroundWorker (storage, IndexedDB among it), ...
      "Chrome_",         // Chrome_IOThread, Chrome_InProcGpuThread, Chrome_ChildIOThread
      "NetworkService",  // the network service, which runs in this process
      "VizCompositor",   // the display compositor
      "CompositorTile",  // its raster workers
  };
  for (const char* prefix : kPrefixes) {
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

void CpuWatch::Reset() {
  window_.Reset();
  engine_.Reset();
  pid_ = 0;
}

bool CpuWatch::Over(pid_t pid, long long windowMs, long long budgetMs) {
  if (!clock_.isValid()) clock_.start();
  // Another renderer has its own count: what was seen before is no measure.
  if (pid != pid_) {
    window_.Reset();
    pid_ = pid;
  }
  const long long renderer = pid > 0 ? StatCpuMs(QStringLiteral("/proc/%1/stat").arg(pid)) : 0;
  return window_.Over(clock_.elapsed(), renderer + engine_.Add(EngineThreadTimes()), windowMs, budgetMs);
}

}  // namespace porone::platform

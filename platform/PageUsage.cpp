// What a page takes of the machine (PageUsage.h), from /proc.
#include "PageUsage.h"

#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>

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

// The threads of this process that work for the pages alone: the engine's
// display compositor, which with software drawing (no GPU, or Xvfb) blurs
// and blends every layer of every frame, and its GPU thread. Their names as
// the kernel keeps them, cut to 15 bytes.
long long CompositingCpuMs() {
  long long total = 0;
  const QString tasks = QStringLiteral("/proc/self/task");
  for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks + u'/' + tid + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly)) continue;
    const QByteArray name = comm.readAll().trimmed();
    if (name == "VizCompositorTh" || name == "Chrome_InProcGp") {
      total += StatCpuMs(tasks + u'/' + tid + QStringLiteral("/stat"));
    }
  }
  return total;
}

}  // namespace

long long ResidentMemory(pid_t pid) {
  QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> pages = statm.readAll().split(' ');
  if (pages.size() < 2) return 0;
  return pages[1].toLongLong() * sysconf(_SC_PAGESIZE);
}

void CpuWatch::Reset() {
  looks_.clear();
  pid_ = 0;
}

bool CpuWatch::Over(pid_t pid, long long windowMs, long long budgetMs) {
  if (!clock_.isValid()) clock_.start();
  // Another renderer has its own count: what was seen before is no measure.
  if (pid != pid_) {
    looks_.clear();
    pid_ = pid;
  }
  const long long cpuMs =
      (pid > 0 ? StatCpuMs(QStringLiteral("/proc/%1/stat").arg(pid)) : 0) + CompositingCpuMs();
  const qint64 now = clock_.elapsed();
  looks_.push_back({now, cpuMs});
  while (looks_.size() > 1 && looks_[1].atMs <= now - windowMs) looks_.pop_front();
  return cpuMs - looks_.front().cpuMs > budgetMs;
}

}  // namespace porone::platform

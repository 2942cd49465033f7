// The engine's connections and look-ups held to the page's address space
// (EngineConnections.h).
#include "EngineConnections.h"

#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <QFile>
#include <QHostAddress>

#include <atomic>
#include <cstring>

#include "NetworkGuard.h"
#include "PageUsage.h"

namespace porone::platform {

namespace {

std::atomic<bool> guarding{false};

// The engine runs its network service in the program's process, on a
// thread of this name; every socket of the pages' (their requests' and
// WebRTC's) is connected there.
constexpr char kEngineNetworkThread[] = "NetworkService";

bool OnEngineNetworkThread() {
  char name[16] = {};
  return prctl(PR_GET_NAME, name) == 0 && std::strcmp(name, kEngineNetworkThread) == 0;
}

bool KdeProxySet(const QProcessEnvironment& environment) {
  const QString desktop = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP"));
  if (!desktop.split(u':').contains(QStringLiteral("KDE")) &&
      !environment.value(QStringLiteral("DESKTOP_SESSION")).startsWith(QStringLiteral("kde")) &&
      !environment.contains(QStringLiteral("KDE_FULL_SESSION"))) {
    return false;
  }
  // Where the engine looks for kioslaverc, for each KDE it knows.
  const QString home = environment.value(QStringLiteral("HOME"));
  QString config = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
  if (config.isEmpty()) config = home + QStringLiteral("/.config");
  QStringList files{config + QStringLiteral("/kioslaverc"), home + QStringLiteral("/.kde/share/config/kioslaverc"),
                    home + QStringLiteral("/.kde4/share/config/kioslaverc")};
  if (const QString kdeHome = environment.value(QStringLiteral("KDEHOME")); !kdeHome.isEmpty()) {
    files << kdeHome + QStringLiteral("/share/config/kioslaverc");
  }
  for (const QString& path : files) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : file.readAll().split('\n')) {
      const QByteArray setting = line.trimmed();
      if (setting.startsWith("ProxyType=") && setting.mid(10).trimmed() != "0") return true;
    }
  }
  return false;
}

}  // namespace

bool EngineProxyMayBeSet(const QByteArray& flags, const QProcessEnvironment& environment) {
  for (const QByteArray& word : flags.split(' ')) {
    if (word.startsWith("--proxy-server") || word.startsWith("--proxy-pac-url") ||
        word.startsWith("--proxy-auto-detect")) {
      return true;
    }
  }
  // An auto_proxy set but empty asks for the proxy to be found on the
  // network; the other variables name one when they are not empty.
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "ftp_proxy", "auto_proxy", "socks_server"}) {
    for (const QString& variable : {QString::fromLatin1(name), QString::fromLatin1(name).toUpper()}) {
      if (!environment.contains(variable)) continue;
      if (!environment.value(variable).isEmpty() || variable.compare(u"auto_proxy", Qt::CaseInsensitive) == 0) {
        return true;
      }
    }
  }
  return KdeProxySet(environment);
}

void GuardEngineConnections(const QByteArray& flags) {
  guarding = !EngineProxyMayBeSet(flags, QProcessEnvironment::systemEnvironment());
}

bool RefusesEngineConnection(int socket, const sockaddr* address, socklen_t length) {
  if (!guarding.load(std::memory_order_relaxed) || address == nullptr) return false;
  int port = 0;
  if (address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
    port = ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  } else if (address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
    port = ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
  } else {
    return false;
  }
  if (!OnEngineNetworkThread()) return false;
  // UDP does not get here from a page: WebRTC sends none (BrowserEngine.cpp),
  // and the engine's own UDP is its look-ups.
  int type = 0;
  socklen_t size = sizeof type;
  if (getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) return false;
  try {
    return !PagesMayReach(QHostAddress(address), port);
  } catch (...) {
    return true;  // nothing may leave through the C library's call
  }
}

bool RefusesEngineLookUp(const char* name) {
  if (!guarding.load(std::memory_order_relaxed) || name == nullptr) return false;
  char thread[16] = {};
  if (prctl(PR_GET_NAME, thread) != 0 || !IsEngineThread(thread)) return false;
  try {
    return !PagesMayLookUp(QString::fromUtf8(name));
  } catch (...) {
    return true;
  }
}

}  // namespace porone::platform

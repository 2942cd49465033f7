// The browser engine's process-wide start-up (BrowserEngine.h): its flags,
// set before the application object exists, and whether it can start.
#include "BrowserEngine.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>

#include <algorithm>

namespace porone::platform {

void InitializeBrowserEngine() {
  // Qt WebEngine shares OpenGL contexts with the widgets that show it.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The engine describes its graphics set-up on stderr at every start;
  // QT_LOGGING_RULES can still ask for it.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
}

QByteArray BrowserEngineFlags() {
  // WebRTC's UDP goes past the request interceptor: STUN and TURN servers
  // and the other side's candidates are addresses a page names, loopback
  // and the local network included, and the engine sends its checks there
  // from the program's own process. Under this policy the page's renderer
  // opens no UDP socket at all, in every frame of the page.
  //
  // No sound device either: pages are muted, but a page that plays would
  // still open the engine's sound output, whose library leaves its folders
  // behind (~/.config/pulse and /tmp/pulse-* without a runtime folder). With
  // the output off, a page's audio runs into nothing.
  return QByteArrayLiteral(
      "--log-level=3 --disable-site-isolation-trials "
      "--force-webrtc-ip-handling-policy=disable_non_proxied_udp --disable-audio-output");
}

QByteArray JavaScriptHeapFlag(long long bytes) {
  if (bytes <= 0) return {};
  return "--js-flags=--max-old-space-size=" + QByteArray::number(std::max(1LL, bytes >> 20));
}

void StartBrowserEngine(const std::function<void()>& start, const QByteArray& ownersFlags) {
  static const char kFlags[] = "QTWEBENGINE_CHROMIUM_FLAGS";
  const bool given = qEnvironmentVariableIsSet(kFlags);
  const QByteArray users = qgetenv(kFlags);
  QByteArray flags = BrowserEngineFlags();
  for (const QByteArray& more : {ownersFlags, users}) {
    if (!more.isEmpty()) flags += ' ' + more;
  }
  qputenv(kFlags, flags);
  start();
  if (given) {
    qputenv(kFlags, users);
  } else {
    qunsetenv(kFlags);
  }
}

const char* BrowserEngineCannotStart() {
  rlimit space{};
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY &&
      space.rlim_cur < kEngineAddressSpace) {
    return "its browser engine does not start within the address-space limit (ulimit -v)";
  }
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
      files.rlim_cur < kEngineOpenFiles) {
    return "its browser engine does not start with so few open files (ulimit -n)";
  }
  if (geteuid() != 0) return nullptr;
  const QString noSandbox = QStringLiteral("--no-sandbox");
  const bool sandboxOff = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
                          QCoreApplication::arguments().contains(noSandbox) ||
                          qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS")
                              .split(u' ', Qt::SkipEmptyParts)
                              .contains(noSandbox);
  return sandboxOff ? nullptr : "its browser engine does not run as root with its sandbox";
}

}  // namespace porone::platform

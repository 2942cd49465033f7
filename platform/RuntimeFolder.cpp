// A stand-in runtime folder for Qt's look at it, and addresses handed to
// the desktop without that look (RuntimeFolder.h).
#include "RuntimeFolder.h"

#include <stdlib.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <string>

namespace porone::platform {

namespace {

constexpr char kRuntimeDir[] = "XDG_RUNTIME_DIR";

bool UserHasRuntimeFolder() { return qgetenv(kRuntimeDir).startsWith('/'); }

}  // namespace

StandInRuntimeFolder::StandInRuntimeFolder() {
  if (UserHasRuntimeFolder()) return;
  wasSet_ = qEnvironmentVariableIsSet(kRuntimeDir);
  before_ = qgetenv(kRuntimeDir);
  // mkdtemp makes it with mode 0700, owned by the user: what Qt asks of a
  // runtime folder before it takes it without a word.
  std::string path = QDir::tempPath().toStdString() + "/porone-runtime-XXXXXX";
  if (mkdtemp(path.data()) == nullptr) return;  // Qt then says why, as it would have
  path_ = QByteArray::fromStdString(path);
  qputenv(kRuntimeDir, path_);
}

StandInRuntimeFolder::~StandInRuntimeFolder() {
  if (path_.isEmpty()) return;
  if (wasSet_) {
    qputenv(kRuntimeDir, before_);
  } else {
    qunsetenv(kRuntimeDir);
  }
  // Nothing is put there; whatever were would be the program's own.
  QDir(QString::fromLocal8Bit(path_)).removeRecursively();
}

void OpenUrlOnTheDesktop(const QUrl& url) {
  // Started here, with its output going nowhere: Qt's own start says on
  // stderr, address and all, when it fails (for an address too long for a
  // command line), and xdg-open and the browser it starts may say the
  // address too, where it is no business of the user's terminal. Inside a
  // Flatpak or Snap sandbox Qt asks the desktop's portal instead.
  const bool sandboxed = qEnvironmentVariableIsSet("SNAP") || QFile::exists(QStringLiteral("/.flatpak-info"));
  if (!sandboxed) {
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty()) {
      QProcess launch;
      launch.setProgram(xdgOpen);
      launch.setArguments({QString::fromLatin1(url.toEncoded())});
      launch.setStandardInputFile(QProcess::nullDevice());
      launch.setStandardOutputFile(QProcess::nullDevice());
      launch.setStandardErrorFile(QProcess::nullDevice());
      launch.startDetached();
      return;
    }
  }
  // Without xdg-open Qt looks for another way; what it says meanwhile,
  // should its start fail, stays unsaid.
  const StandInRuntimeFolder standIn;
  const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  QDesktopServices::openUrl(url);
  qInstallMessageHandler(before);
}

}  // namespace porone::platform

// A stand-in runtime folder for Qt's look at it, and addresses handed to
// the desktop without that look (RuntimeFolder.h).
#include "RuntimeFolder.h"

#include <stdlib.h>

#include <QDesktopServices>
#include <QDir>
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
  if (!UserHasRuntimeFolder() && !qEnvironmentVariableIsSet("SNAP")) {
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty()) {
      QProcess::startDetached(xdgOpen, {QString::fromLatin1(url.toEncoded())});
      return;
    }
  }
  const StandInRuntimeFolder standIn;
  QDesktopServices::openUrl(url);
}

}  // namespace porone::platform

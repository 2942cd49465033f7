// The user's runtime folder (XDG_RUNTIME_DIR) where there is none: under
// su, ssh -X, cron or in a container the variable is often not set. Qt asks
// for the folder as the application object is made, and again each time it
// hands an address to the desktop, only to see whether the program runs in
// a Flatpak sandbox; with the variable unset it says so on stderr and makes
// /tmp/runtime-$USER, which stays behind. The program stores nothing, there
// either.
#pragma once

#include <QByteArray>
#include <QUrl>

namespace porone::platform {

// For as long as it lives, and only where XDG_RUNTIME_DIR names no folder
// (unset, empty, or not an absolute path, which Qt takes for unset): an
// empty folder of its own in the temporary folder, private to the user,
// named in XDG_RUNTIME_DIR. It goes again, with the variable as it was, so
// that the programs started later (the engine, the desktop's browser)
// inherit the user's environment and not a folder that goes with porone.
class StandInRuntimeFolder {
 public:
  StandInRuntimeFolder();
  ~StandInRuntimeFolder();
  StandInRuntimeFolder(const StandInRuntimeFolder&) = delete;
  StandInRuntimeFolder& operator=(const StandInRuntimeFolder&) = delete;

  // The folder made, empty when the user has one of their own.
  const QByteArray& Path() const { return path_; }

 private:
  QByteArray path_;
  bool wasSet_ = false;
  QByteArray before_;
};

// Hands `url` to the desktop's default browser through xdg-open, started
// with the program's environment (no stand-in runtime folder in it) and
// with its input and output going nowhere, so that nothing of the address
// reaches the program's stderr. Inside a Flatpak or Snap sandbox, or
// without xdg-open, Qt chooses (QDesktopServices::openUrl), with a stand-in
// runtime folder for that moment and its messages kept back.
void OpenUrlOnTheDesktop(const QUrl& url);

}  // namespace porone::platform

// Message boxes in tests: every QMessageBox that appears is recorded and
// closed with its OK button as soon as its own loop runs, so that no test
// waits for a human and a test can look at what the box said.
#pragma once

#include <QMessageBox>
#include <QString>
#include <vector>

#include "support/qt_printers.h"

namespace porone::test {

struct ShownBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  Qt::WindowModality modality = Qt::NonModal;
  bool blocksOtherWindows = false;  // it was the active modal window
  bool underOverrideCursor = false;  // a busy cursor was still set over it
};

// From now on (for the life of the application object), records and closes
// every message box. Call it once the application object exists.
void WatchMessageBoxes();

// The boxes shown since the last call, oldest first.
std::vector<ShownBox> TakeShownBoxes();

}  // namespace porone::test

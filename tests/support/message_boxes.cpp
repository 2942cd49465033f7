// The recording and closing of message boxes that message_boxes.h declares.
#include "support/message_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <utility>

namespace porone::test {

namespace {

// One list for the whole process, made at first use: the watcher appends to it and TakeShownBoxes
// empties it.
std::vector<ShownBox>& Shown() {
  static std::vector<ShownBox> shown;
  return shown;
}

class BoxWatcher : public QObject {
 public:
  using QObject::QObject;

 protected:
  // As a filter on the application object, this sees the events of its other objects too, hence
  // the type checks.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        // Look at it once it is up and its loop runs, then press OK.
        QTimer::singleShot(0, box, [box = QPointer<QMessageBox>(box)] {
          // The box may have been closed or hidden before the timer fired; it then goes
          // unrecorded.
          if (box.isNull() || !box->isVisible()) return;
          // Recorded before the closing below, which would end its being the active modal widget.
          Shown().push_back(ShownBox{
              box->windowTitle(),
              box->text(),
              box->icon(),
              box->standardButtons(),
              box->windowModality(),
              QApplication::activeModalWidget() == box.data(),
              QGuiApplication::overrideCursor() != nullptr,
          });
          if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
            ok->click();
          } else {
            // Without an OK button, rejecting still ends the box's loop.
            box->reject();
          }
        });
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void WatchMessageBoxes() {
  // The application object, as parent, deletes the watcher.
  qApp->installEventFilter(new BoxWatcher(qApp));
}

std::vector<ShownBox> TakeShownBoxes() {
  // Leaves the list empty: after two boxes, one call returns both and the next none.
  return std::exchange(Shown(), {});
}

}  // namespace porone::test

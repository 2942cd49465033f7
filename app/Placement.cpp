// The main window's placement on the screen (Placement.h).
#include "Placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace porone {

namespace {

// One axis of PlaceOnScreen: the start of a span of `length` meant to start at
// `home` within [start, start + extent).
int PlaceOnAxis(int home, int length, int start, int extent) {
  return std::max(std::min(home, start + extent - length), start);
}

QRect AvailableArea(const QWidget& window, QPoint home) {
  const QScreen* screen = QGuiApplication::screenAt(home);
  if (screen == nullptr) screen = window.screen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

void Place(QWidget* window, QPoint home) {
  QRect available = AvailableArea(*window, home);
  if (available.isEmpty()) return;
  // At a scale such as 1.5 Qt rounds its pixels to the screen's, and a frame
  // fitted exactly can end one screen pixel beyond the edge.
  const qreal scale = window->devicePixelRatioF();
  if (scale != std::floor(scale)) available.adjust(0, 0, -1, -1);
  // Made smaller only once the window manager's frame is known. Made
  // smaller before (openbox, 800 x 600 scaled by 1.5, where the layout's
  // smallest height is still taller than the screen), the window was mapped
  // with its client area at the screen's top edge, its title bar above the
  // screen, and the placement with the frame never came.
  // Its width, though, is fitted at once, frame or no frame: the banner
  // centres its browser once, at its start-up tick, before the window
  // manager's frame is known, and a window narrowed only after that tick
  // cuts the browser off at the right.
  const QSize frame = window->frameGeometry().size();
  QSize fitting = FitOnScreen(window->size(), frame, available);
  if (frame == window->size()) fitting.setHeight(window->height());
  if (fitting != window->size()) window->resize(fitting);
  window->move(PlaceOnScreen(home, window->frameGeometry().size(), available));
}

// Places the window once more when the window manager has put its frame
// around it, and then lets it be: where the user moves it is the user's.
class FramePlacer : public QObject {
 public:
  FramePlacer(QWidget* window, QPoint home) : QObject(window), window_(window), home_(home) {
    window->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool frameMayHaveChanged = event->type() == QEvent::Move ||
                                     event->type() == QEvent::Resize ||
                                     event->type() == QEvent::Show;
    if (watched == window_ && frameMayHaveChanged && window_->isVisible() &&
        window_->frameGeometry().size() != window_->size()) {
      window_->removeEventFilter(this);
      Place(window_, home_);
      deleteLater();
    }
    return false;
  }

 private:
  QWidget* window_;
  QPoint home_;
};

}  // namespace

QPoint PlaceOnScreen(QPoint home, QSize frame, QRect available) {
  return {PlaceOnAxis(home.x(), frame.width(), available.left(), available.width()),
          PlaceOnAxis(home.y(), frame.height(), available.top(), available.height())};
}

QSize FitOnScreen(QSize size, QSize frame, QRect available) {
  const QSize border = frame - size;
  return size.boundedTo(available.size() - border);
}

void PlaceWindow(QWidget* window, QPoint home) {
  Place(window, home);
  new FramePlacer(window, home);
}

}  // namespace porone

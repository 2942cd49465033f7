// The confinement of a view (Confinement.h).
#include "Confinement.h"

#include <QChildEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

#include "Application.h"
#include "NetworkGuard.h"

namespace porone::platform {

namespace {

class Confinement final : public QObject {
 public:
  explicit Confinement(QWebEngineView* view) : QObject(view) {
    clock_.start();
    view->installEventFilter(this);
  }

  bool TakePress() { return grant_.Take(clock_.elapsed()); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ChildAdded: {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (!child->isWidgetType()) break;
        auto* widget = static_cast<QWidget*>(child);
        if (widget->isWindow()) {
          // A dialog in the making: off the screen also rules out the
          // desktop's own dialog in its place.
          widget->setAttribute(Qt::WA_DontShowOnScreen);
        } else {
          widget->setFocusPolicy(Qt::NoFocus);
        }
        widget->installEventFilter(this);
        break;
      }
      case QEvent::Polish:
      case QEvent::Show: {
        // Both come as the widget is being shown, before it reaches the
        // screen; a widget polished as a child comes back as a window.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow()) break;
        widget->setAttribute(Qt::WA_DontShowOnScreen);
        widget->setWindowModality(Qt::NonModal);
        QMetaObject::invokeMethod(
            widget, [widget] { RunHandler([widget] { widget->close(); }); }, Qt::QueuedConnection);
        break;
      }
      case QEvent::ToolTip:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::InputMethod:
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick: {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        // Only what comes from the window system is a person's.
        if (button == Qt::LeftButton && event->spontaneous()) {
          if (event->type() == QEvent::MouseButtonRelease) {
            grant_.Release(clock_.elapsed());
          } else {
            grant_.Press(clock_.elapsed());
          }
        }
        return button == Qt::MiddleButton;
      }
      default:
        break;
    }
    return false;
  }

 private:
  QElapsedTimer clock_;
  PressGrant grant_;
};

}  // namespace

void Confine(QWebEngineView* view) { new Confinement(view); }

bool PressGrant::Take(long long atMs) {
  const bool fresh = granted_ && (down_ || atMs - atMs_ <= kGraceMs);
  granted_ = false;
  return fresh;
}

bool MayOpenOnTheDesktop(QWebEnginePage* page, const QUrl& url) {
  QWebEngineView* view = page ? QWebEngineView::forPage(page) : nullptr;
  Confinement* confinement = nullptr;
  if (view) {
    for (QObject* child : view->children()) {
      if ((confinement = dynamic_cast<Confinement*>(child))) break;
    }
  }
  // The grant is used up first, whatever the address: a press opens at
  // most one window.
  if (!confinement || !confinement->TakePress()) return false;
  if (url.toEncoded().size() > kLongestDesktopAddress) return false;
  NetworkGuard* guard = NetworkGuardOf(page->profile());
  return !guard || !guard->RefusesDestination(url);
}

}  // namespace porone::platform

// The confinement of a view (Confinement.h).
#include "Confinement.h"

#include <QChildEvent>
#include <QEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QWebEngineView>
#include <QWidget>

#include "Application.h"

namespace porone::platform {

namespace {

class Confinement final : public QObject {
 public:
  explicit Confinement(QWebEngineView* view) : QObject(view) { view->installEventFilter(this); }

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
      case QEvent::MouseButtonDblClick:
        return static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton;
      default:
        break;
    }
    return false;
  }
};

}  // namespace

void Confine(QWebEngineView* view) { new Confinement(view); }

}  // namespace porone::platform

// The clipboard guard (ClipboardGuard.h): its script and the guard in
// this process.
#include "ClipboardGuard.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTextCursor>
#include <QWidget>

#include <optional>
#include <variant>

#include "Application.h"
#include "TextBox.h"

namespace porone::platform {

namespace {

// Whether `widget` is `banner` or lies inside it, through windows too: a
// widget's own pop-ups (its context menu) count as the widget's.
bool InBanner(const QWidget* widget, const QWidget* banner) {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    if (widget == banner) return true;
  }
  return false;
}

// The events by which a page gets input, and so may select text that the
// engine then puts into PRIMARY.
bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
    case QEvent::FocusIn:
    case QEvent::DragEnter:
      return true;
    default:
      return false;
  }
}

// Who holds PRIMARY, as far as the guard knows: another program (its text,
// once read: it is gone from that program once the engine has written), or
// a widget of the window (whose selection can be made anew).
struct OtherProgram {
  std::optional<QString> text;
};
struct WindowWidget {
  QPointer<QWidget> widget;
};
using PrimaryOwner = std::variant<std::monostate, OtherProgram, WindowWidget>;

// What `owner` held in PRIMARY, as far as it can be had again: the
// selection of the box it is (or, for a box's viewport or menu, that it
// belongs to), or the text read from the other program.
std::optional<QString> WhatPrimaryHeld(const PrimaryOwner& owner) {
  if (const auto* other = std::get_if<OtherProgram>(&owner)) {
    if (other->text && !other->text->isEmpty()) return other->text;
    return std::nullopt;
  }
  const auto* window = std::get_if<WindowWidget>(&owner);
  for (QWidget* w = window != nullptr ? window->widget.data() : nullptr; w != nullptr;
       w = w->parentWidget()) {
    if (auto* field = qobject_cast<QLineEdit*>(w)) {
      if (!field->hasSelectedText()) break;
      return field->selectedText();
    }
    if (auto* box = qobject_cast<QPlainTextEdit*>(w)) {
      const QTextCursor cursor = box->textCursor();
      if (!cursor.hasSelection()) break;
      return CopyOfSelection(cursor);
    }
  }
  return std::nullopt;
}

// Undoes every change that this process makes to the clipboard or PRIMARY
// for a page of the view in `banner`, in the change notification, which
// comes inside the write itself, before any other program can be served.
// Who wrote is WhoWrote's rule; PRIMARY gets back what its owner held
// (WhatPrimaryHeld), or is cleared, as the clipboard is.
class ClipboardGuard final : public QObject {
 public:
  explicit ClipboardGuard(QWidget* banner) : QObject(banner), banner_(banner) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    connect(clipboard, &QClipboard::changed, this,
            [this](QClipboard::Mode mode) { RunHandler([&] { Changed(mode); }); });
    if (clipboard->supportsSelection() && !clipboard->ownsSelection()) primary_ = OtherProgram{};
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Another program's PRIMARY is read before a page can have written
    // anything: as input first reaches the banner.
    auto* other = std::get_if<OtherProgram>(&primary_);
    if (other != nullptr && !other->text && IsInput(event->type()) && banner_ &&
        watched->isWidgetType() && InBanner(static_cast<QWidget*>(watched), banner_)) {
      RunHandler([this] {
        // Under X this asks the program that holds PRIMARY for its text.
        QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
        if (auto* still = std::get_if<OtherProgram>(&primary_)) still->text = std::move(text);
      });
    }
    return false;
  }

 private:
  void Changed(QClipboard::Mode mode) {
    if (busy_ || (mode != QClipboard::Clipboard && mode != QClipboard::Selection)) return;
    const bool selection = mode == QClipboard::Selection;
    if (!MadeHere(mode)) {
      if (selection) primary_ = OtherProgram{};
      return;
    }
    QObject* const receiver = ReceiverOfCurrentEvent();
    if (banner_ && WhoWrote(receiver, banner_) == Writer::Window) {
      if (selection) primary_ = WindowWidget{WidgetOf(receiver)};
      return;
    }
    busy_ = true;  // the undoing is a change too
    const auto done = qScopeGuard([this] { busy_ = false; });
    QClipboard* clipboard = QGuiApplication::clipboard();
    const std::optional<QString> before = selection ? WhatPrimaryHeld(primary_) : std::nullopt;
    if (before) {
      clipboard->setText(*before, QClipboard::Selection);
    } else {
      clipboard->clear(mode);
    }
  }

  // Whether this process made the last change of `mode`. Under X the
  // clipboard knows; a platform without a desktop clipboard (offscreen,
  // minimal) keeps it inside the process, so every change there is ours.
  static bool MadeHere(QClipboard::Mode mode) {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const bool owned = mode == QClipboard::Clipboard   ? clipboard->ownsClipboard()
                       : mode == QClipboard::Selection ? clipboard->ownsSelection()
                                                       : clipboard->ownsFindBuffer();
    if (owned) return true;
    const QString platform = QGuiApplication::platformName();
    return platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal");
  }

  QPointer<QWidget> banner_;
  bool busy_ = false;
  PrimaryOwner primary_;
};

}  // namespace

QWidget* WidgetOf(QObject* receiver) {
  for (QObject* o = receiver; o != nullptr; o = o->parent()) {
    if (o->isWidgetType()) return static_cast<QWidget*>(o);
  }
  return nullptr;
}

Writer WhoWrote(QObject* receiver, const QWidget* banner) {
  const QWidget* widget = WidgetOf(receiver);
  return widget != nullptr && !InBanner(widget, banner) ? Writer::Window : Writer::Page;
}

void GuardClipboard(QWidget* banner) { new ClipboardGuard(banner); }

QWebEngineScript ClipboardGuardScript() {
  QWebEngineScript script;
  script.setName(QStringLiteral("porone-clipboard-guard"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::ApplicationWorld);
  script.setRunsOnSubFrames(true);
  script.setSourceCode(QStringLiteral(R"((() => {
  const guarded = new WeakSet();
  const refuse = event => {
    event.stopImmediatePropagation();
    const view = event.target.ownerDocument ? event.target.ownerDocument.defaultView : event.target.defaultView || window;
    const active = view.document.activeElement;
    if (active && typeof active.setSelectionRange === 'function') {
      try { active.setSelectionRange(0, 0); } catch (e) {}
    }
    view.getSelection().removeAllRanges();
  };
  const guard = view => {
    try {
      if (guarded.has(view)) return;
      guarded.add(view);
      for (const type of ['copy', 'cut']) view.addEventListener(type, refuse, true);
      for (const type of ['mousedown', 'pointerdown', 'pointerup', 'keydown', 'touchend']) {
        view.addEventListener(type, () => guardFrames(view), true);
      }
      new view.MutationObserver(() => guardFrames(view))
          .observe(view.document, { childList: true, subtree: true });
      guardFrames(view);
    } catch (e) {}  // another origin's frame: its own documents get the guard
  };
  const guardFrames = view => {
    for (let i = 0; i < view.frames.length; ++i) guard(view.frames[i]);
  };
  guard(window);
})();)"));
  return script;
}

}  // namespace porone::platform

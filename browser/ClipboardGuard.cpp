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
#include <QTextDocumentFragment>
#include <QWidget>

#include <optional>

#include "Application.h"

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

// The widget that an event for `receiver` is an event of: `receiver` itself,
// or for an action or a shortcut the widget it belongs to.
QWidget* WidgetOf(QObject* receiver) {
  for (QObject* o = receiver; o != nullptr; o = o->parent()) {
    if (o->isWidgetType()) return static_cast<QWidget*>(o);
  }
  return nullptr;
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

// Takes off the clipboard and the X selection, at once, whatever the engine
// puts there for a page of the view in `banner`, and gives back what they
// held before.
//
// Every write of the engine goes through QGuiApplication::clipboard() in
// this process: a copy from a page, and under X the selection the engine
// itself puts into PRIMARY when a page selects text while input is being
// handled. Qt offers no way to refuse a write before it happens, so the
// write is undone in the change notification, which comes inside the write
// itself: the event loop, through which alone other programs are served
// the selection, does not run in between, and no other program ever gets
// the page's text.
//
// Who wrote is told by what the application is doing at that moment, never
// by reading what was written (a copy of 200 MB from a text box costs what
// Qt's copy costs, no more). A widget of the window writes only while an
// event of its own is being delivered to it: a key, a click, a release of
// the mouse, an entry of its context menu. The engine writes from its own
// tasks, which the application delivers to objects of the engine, never
// to a widget of the window; and what it does in the banner's own widgets
// is the page's. So a change made by this process stays when the event
// being delivered is one of a widget outside the banner; every other change
// made by this process is the engine's. Changes by other programs are left
// alone.
//
// Undoing a write of the selection gives PRIMARY back what it held: the
// selection of the window's text box that held it, selected anew from the
// box, or the text of another program's selection. The latter is gone
// from that program once the engine has written, so it is read before a
// page can have written anything: when input first reaches the banner after
// another program changed PRIMARY (a page selects only while it handles
// input). Whatever cannot be given back is cleared, as a copy replaces what
// was there before. A copy to the clipboard from a page is stopped inside
// the page already (the guard script) and cleared here, should one get past.
class ClipboardGuard final : public QObject {
 public:
  explicit ClipboardGuard(QWidget* banner) : QObject(banner), banner_(banner) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    connect(clipboard, &QClipboard::changed, this,
            [this](QClipboard::Mode mode) { RunHandler([&] { Changed(mode); }); });
    primaryIsForeign_ = clipboard->supportsSelection() && !clipboard->ownsSelection();
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (primaryIsForeign_ && !primaryRead_ && IsInput(event->type()) && banner_ &&
        watched->isWidgetType() && InBanner(static_cast<QWidget*>(watched), banner_)) {
      RunHandler([this] { ReadForeignPrimary(); });
    }
    return false;
  }

 private:
  void Changed(QClipboard::Mode mode) {
    if (busy_ || (mode != QClipboard::Clipboard && mode != QClipboard::Selection)) return;
    const bool selection = mode == QClipboard::Selection;
    if (!MadeHere(mode)) {
      if (selection) {
        // Another program's selection, not yet read.
        primaryIsForeign_ = true;
        primaryRead_ = false;
        primaryText_ = QString();
        primaryBox_ = nullptr;
      }
      return;
    }
    if (QWidget* writer = WindowWidgetAtWork()) {
      if (selection) {
        primaryIsForeign_ = false;
        primaryText_ = QString();
        primaryBox_ = writer;
      }
      return;
    }
    busy_ = true;  // the undoing is a change too
    const auto done = qScopeGuard([this] { busy_ = false; });
    QClipboard* clipboard = QGuiApplication::clipboard();
    std::optional<QString> before = selection ? WhatPrimaryHeld() : std::nullopt;
    if (before) {
      clipboard->setText(*before, QClipboard::Selection);
    } else {
      clipboard->clear(mode);
    }
  }

  // The widget of the window, outside the banner, whose event is being
  // delivered; nullptr when none is.
  QWidget* WindowWidgetAtWork() const {
    QWidget* widget = WidgetOf(ReceiverOfCurrentEvent());
    if (widget == nullptr || !banner_ || InBanner(widget, banner_)) return nullptr;
    return widget;
  }

  // What PRIMARY held before the engine wrote, as far as it can be had.
  std::optional<QString> WhatPrimaryHeld() const {
    if (primaryIsForeign_) {
      if (primaryRead_ && !primaryText_.isEmpty()) return primaryText_;
      return std::nullopt;
    }
    // The box itself or, for a box's viewport or menu, the box it is of.
    for (QWidget* w = primaryBox_; w != nullptr; w = w->parentWidget()) {
      if (auto* field = qobject_cast<QLineEdit*>(w)) {
        if (!field->hasSelectedText()) break;
        return field->selectedText();
      }
      if (auto* box = qobject_cast<QPlainTextEdit*>(w)) {
        const QTextCursor cursor = box->textCursor();
        if (!cursor.hasSelection()) break;
        return cursor.selection().toPlainText();
      }
    }
    return std::nullopt;
  }

  void ReadForeignPrimary() {
    primaryRead_ = true;
    // Under X this asks the program that holds PRIMARY for its text.
    primaryText_ = QGuiApplication::clipboard()->text(QClipboard::Selection);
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
  // PRIMARY as it was before any write of the engine: another program's
  // (read or not yet), or a widget of the window's.
  bool primaryIsForeign_ = false;
  bool primaryRead_ = false;
  QString primaryText_;
  QPointer<QWidget> primaryBox_;
};

}  // namespace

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

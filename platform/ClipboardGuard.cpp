// The clipboard guard (ClipboardGuard.h).
#include "ClipboardGuard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPointer>
#include <QWidget>

#include "Application.h"

namespace porone::platform {

namespace {

// The text `text` as the clipboard carries it: a text box's selection has
// paragraph and line separators where the clipboard has line feeds, and
// no-break spaces where it has spaces.
QString AsOnTheClipboard(QString text) {
  for (QChar& c : text) {
    switch (c.unicode()) {
      case QChar::ParagraphSeparator:
      case QChar::LineSeparator:
      case 0xfdd0:  // the beginning and end of a frame in a text document
      case 0xfdd1:
        c = u'\n';
        break;
      case QChar::Nbsp:
        c = u' ';
        break;
      default:
        break;
    }
  }
  return text;
}

// Takes off the clipboard and the X selection, at once, whatever the engine
// puts there for a page of the view in `banner`.
//
// Every write of the engine goes through QGuiApplication::clipboard() in
// this process: a copy from a page, and under X the selection the engine
// itself puts into PRIMARY when a page selects text while input is being
// handled. Qt offers no way to refuse a write before it happens, so the
// write is undone in the change notification, which comes inside the write
// itself: the event loop, through which alone other programs are served
// the selection, does not run in between, and no other program ever gets
// the page's text. The content from before is gone then, as after any copy.
//
// What the engine writes comes from its own tasks, later than the input
// that led to it, and not only while the banner has the focus: a page may
// copy for seconds after a click, when the focus has gone on to one of the
// window's text boxes, and what it selects as the mouse merely passes over
// it goes into PRIMARY while the focus stays in a text box. So neither the
// focus nor the input at hand tells who wrote. A text box of the window writes only
// what is selected in it, and only while it has the focus: a change made
// by this process stays when the focus widget lies outside the banner and
// its selection is what was written; every other change made by this
// process is the engine's and is undone. Changes by other programs are
// left alone.
class ClipboardGuard final : public QObject {
 public:
  explicit ClipboardGuard(QWidget* banner) : QObject(banner), banner_(banner) {
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this,
            [this](QClipboard::Mode mode) { RunHandler([&] { Changed(mode); }); });
  }

 private:
  void Changed(QClipboard::Mode mode) {
    if (clearing_ || !MadeHere(mode)) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard->mimeData(mode);
    if (!data || data->formats().isEmpty() || IsTextBoxSelection(data->text())) return;
    clearing_ = true;  // the clearing is a change too
    clipboard->clear(mode);
    clearing_ = false;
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

  bool IsTextBoxSelection(const QString& text) const {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !banner_ || banner_ == focus || banner_->isAncestorOf(focus)) return false;
    const QString selected = focus->inputMethodQuery(Qt::ImCurrentSelection).toString();
    return !selected.isEmpty() && AsOnTheClipboard(selected) == AsOnTheClipboard(text);
  }

  QPointer<QWidget> banner_;
  bool clearing_ = false;
};

}  // namespace

void GuardClipboard(QWidget* banner) { new ClipboardGuard(banner); }

}  // namespace porone::platform

// The banner's guard over the clipboard and the X selection, in two
// halves: a script in every document that keeps a page's copy and cut
// from the clipboard, and the guard in this process that takes off again
// what the browser engine still writes there for a page, while the
// window's own text boxes copy and select as usual.
#pragma once

#include <QWebEngineScript>

class QObject;
class QWidget;

namespace porone::platform {

// Who made a change of the clipboard or PRIMARY that this process made.
enum class Writer {
  Window,  // a widget of the window, outside the banner: it stays
  Page     // the browser engine, for a page: it is undone
};

// The rule: a widget of the window writes only while an event of its own
// (a key, a click, a release of the mouse, an entry of its menu) is being
// delivered to it; the engine writes from its own tasks, delivered to
// objects that are no widgets, and what happens in the banner's widgets is
// the page's. So a write is the window's when `receiver`, the object whose
// event is being delivered (ReceiverOfCurrentEvent), is, or belongs to, a
// widget outside `banner`; every other write is the page's. What was
// written is never read.
Writer WhoWrote(QObject* receiver, const QWidget* banner);

// The widget an event for `receiver` is an event of: `receiver` itself or,
// for an action or a shortcut, the widget it belongs to; nullptr for none.
QWidget* WidgetOf(QObject* receiver);

// From now on, for as long as `banner` lives, undoes every write to the
// clipboard or the X selection that this process makes for a page shown
// under `banner` (WhoWrote), giving PRIMARY back what it held; what the
// window's widgets and other programs write stays. Only the program's
// application object (TApplication) tells the receiver of the event being
// delivered: under a plain QApplication every write would be undone.
void GuardClipboard(QWidget* banner);

// Runs in every document before the page's own scripts, in a script world
// of its own that the page can neither see nor change. A page cannot reach
// the clipboard through a copy or a cut, nor the X selection that a copy
// also fills (the settings already refuse the asynchronous clipboard API
// and paste): the guard stops the copy and cut events before any listener
// of the page, which therefore cannot put its own data in, and empties the
// selection, so that the engine finds nothing to copy. The frames a page
// makes of its own (about:blank runs no script of ours) get the same guard
// as they appear, and again at each input that lets a page copy. What gets
// past the script (a frame that the page makes and gives its own copy
// listener in one moment; under X, text that a page selects while input is
// being handled, a click or the mouse passing over it, which the engine
// itself puts into PRIMARY) is taken off again by GuardClipboard.
QWebEngineScript ClipboardGuardScript();

}  // namespace porone::platform

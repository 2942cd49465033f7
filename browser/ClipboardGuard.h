// The banner's guard over the clipboard and the X selection, in two
// halves: a script in every document that keeps a page's copy and cut
// from the clipboard, and the guard in this process that takes off again
// what the browser engine still writes there for a page, while the
// window's own text boxes copy and select as usual.
#pragma once

#include <QWebEngineScript>

class QWidget;

namespace porone::platform {

// From now on, for as long as `banner` lives, undoes every write to the
// clipboard or the X selection that this process makes for a page shown
// under `banner`; what the window's text boxes (outside `banner`) write,
// and what other programs write, stays. The window's writes are told by
// the event being delivered when they happen, which only the program's
// application object (TApplication) keeps track of: under a plain
// QApplication every write of the process would be undone.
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

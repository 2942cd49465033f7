// The banner's guard over the clipboard and the X selection: what the
// browser engine writes there for a page is taken off again, while the
// window's own text boxes copy and select as usual.
#pragma once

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

}  // namespace porone::platform

// Where the main window opens: at its designed position when it fits on the
// screen there, otherwise moved just enough to lie on the screen.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace porone {

// The top-left corner for a window whose outer size (frame included) is
// `frame`, designed to open at `designed`, on a screen whose available
// area (without panels and task bars) is `available`: `designed` if the
// window fits there, otherwise moved along each axis just as far as it takes
// to lie within `available`. A window larger than the area along an axis
// starts at the area's edge, so its top-left corner is on the screen in any
// case.
QPoint PlaceOnScreen(QPoint designed, QSize frame, QRect available);

// Moves the top-level `window` by PlaceOnScreen at once, with the size it
// has, and once more when the window manager's frame has become known (only
// then is its outer size known).
void PlaceWindow(QWidget* window, QPoint designed);

}  // namespace porone

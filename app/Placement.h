// Where the main window opens: at its home position when it fits on the
// screen there, otherwise moved just enough to lie on the screen; on a
// screen smaller than the window, made just small enough to lie on it whole,
// so that its close button and the lower box's scroll bars can be reached.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace porone {

// The top-left corner for a window whose outer size (frame included) is
// `frame`, meant to open at `home`, on a screen whose available
// area (without panels and task bars) is `available`: `home` if the
// window fits there, otherwise moved along each axis just as far as it takes
// to lie within `available`. A window larger than the area along an axis
// starts at the area's edge, so its top-left corner is on the screen in any
// case.
QPoint PlaceOnScreen(QPoint home, QSize frame, QRect available);

// The size (without the frame) for a window of size `size` whose outer
// size is `frame`: `size` where the frame fits into `available`, otherwise
// smaller, along each axis where it does not fit, by as much as it takes.
QSize FitOnScreen(QSize size, QSize frame, QRect available);

// Moves the top-level `window` by PlaceOnScreen at once, and once more when
// the window manager's frame has become known (only then is its outer size
// known), making it fit by FitOnScreen then. It gets no smaller than its
// layout allows.
void PlaceWindow(QWidget* window, QPoint home);

}  // namespace porone

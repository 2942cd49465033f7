// The font of the main window: its face, or a stand-in where it is not
// installed.
#pragma once

#include <QFont>

namespace porone::window {

// The font of the window at a character height of `pixelHeight` pixels:
// "ＭＳ Ｐゴシック" where it is installed, otherwise the first proportional
// Japanese sans-serif face found.
QFont FormFont(int pixelHeight);

}  // namespace porone::window

#include "BrowserEngine.h"

#include <QCoreApplication>

namespace porone::platform {

void InitializeBrowserEngine() {
  // Qt WebEngine shares OpenGL contexts with the widgets that show it.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

}  // namespace porone::platform

// The program's start-up and shut-down in their order, RunPorone, and the
// main window the program builds (Startup.h).
#include "Startup.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <exception>

#include "Application.h"
#include "BrowserEngine.h"

namespace porone {

std::string WindowAddressSpaceShortfall() {
  rlimit space{};
  if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY ||
      space.rlim_cur >= kWindowAddressSpace) {
    return {};
  }
  return "its address space is limited to " + std::to_string(space.rlim_cur >> 20) +
         " MB (ulimit -v), and the window needs " + std::to_string(kWindowAddressSpace >> 20) +
         " MB";
}

std::unique_ptr<TForm1> CreateForm1(TForm1::Parts parts) {
  return std::make_unique<TForm1>(nullptr, std::move(parts));
}

int RunPorone(int argc, char** argv, const FormFactory& createForm) {
  // 1. The program stores nothing, and the graphics library would: Mesa
  //    keeps the shaders it compiles in ~/.cache/mesa_shader_cache, finding
  //    that home through the password database rather than HOME. Turned off
  //    before any OpenGL is loaded; the browser engine's processes inherit
  //    it. Qt's own shader cache is turned off by the application object.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);

  // 2. Under a small address-space limit the window cannot be trusted to
  //    come up: its drawing waits for worker threads that never start (a
  //    black window that never paints), or a font or keyboard table fails
  //    to load and the program dies. No box can say so then; porone says
  //    it in one line and ends with status 1, as without a display.
  if (const std::string reason = WindowAddressSpaceShortfall(); !reason.empty()) {
    std::fputs(("porone: cannot open the window: " + reason + "\n").c_str(), stderr);
    return EXIT_FAILURE;
  }

  // 3. The browser engine's process-wide start-up, which has to come before
  //    the application object exists.
  platform::InitializeBrowserEngine();
  platform::TApplication application(argc, argv);

  // 4. The title names the program and captions the default error box. The
  //    desktop file name ties the window to the menu entry porone.desktop.
  application.SetTitle(QStringLiteral("ぽろね"));
  QGuiApplication::setDesktopFileName(QStringLiteral("porone"));

  // 5. The main window, with all its components; Form1 refers to it from the
  //    moment its construction begins.
  std::unique_ptr<TForm1> mainWindow;
  try {
    mainWindow = createForm();
  } catch (...) {
    Form1 = nullptr;
    platform::ShowApplicationError(std::current_exception());
    return EXIT_FAILURE;
  }

  // 6. The message loop, until the main window is closed. Exceptions that
  //    leave a handler end in the default error box (TApplication::notify).
  mainWindow->show();
  application.exec();

  // 7. Release the window with all its components. Nothing is saved.
  mainWindow.reset();
  return EXIT_SUCCESS;
}

}  // namespace porone

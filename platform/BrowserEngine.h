// The embedded browser engine's process-wide start-up, which must run before
// the application object is created.
#pragma once

#include <QByteArray>

#include <functional>

namespace porone::platform {

// The program's flags for Chromium: its log stays off the program's stderr
// (but for fatal errors); the pages' JavaScript heap has a limit below the
// pages' memory budget (kPageMemoryBudget), over which V8 ends the renderer;
// and a page's frames from other sites share its renderer, so that the one
// renderer the budget watches holds all that a page is.
QByteArray BrowserEngineFlags();

// Runs `start`, which starts the engine, with BrowserEngineFlags in front of
// any flags the user gives in QTWEBENGINE_CHROMIUM_FLAGS. Only the engine
// reads them: the environment is as before afterwards, so that the programs
// the banner starts (the desktop browser) do not inherit them.
void StartBrowserEngine(const std::function<void()>& start);

void InitializeBrowserEngine();

// Whether the engine may start in this process. Chromium runs its sandbox
// for no root process, and rather than run without one it ends the whole
// program; so for root the engine starts only where it was told to do
// without the sandbox (QTWEBENGINE_DISABLE_SANDBOX, --no-sandbox), which
// the program itself never does.
bool BrowserEngineCanStart();

}  // namespace porone::platform

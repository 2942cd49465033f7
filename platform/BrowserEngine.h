// The embedded browser engine's process-wide start-up, which must run before
// the application object is created.
#pragma once

namespace porone::platform {

void InitializeBrowserEngine();

// Whether the engine may start in this process. Chromium runs its sandbox
// for no root process, and rather than run without one it ends the whole
// program; so for root the engine starts only where it was told to do
// without the sandbox (QTWEBENGINE_DISABLE_SANDBOX, --no-sandbox), which
// the program itself never does.
bool BrowserEngineCanStart();

}  // namespace porone::platform

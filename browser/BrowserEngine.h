// The embedded browser engine's process-wide start-up, which must run before
// the application object is created.
#pragma once

#include <QByteArray>

#include <functional>

namespace porone::platform {

// The program's flags for Chromium: its log stays off the program's stderr
// (but for fatal errors), and a page's frames from other sites share its
// renderer, so that the one renderer a memory budget watches holds all that
// a page is.
// WebRTC sends nothing over UDP (the policy, given on the command line,
// stands above each profile's WebRTCPublicInterfacesOnly).
QByteArray BrowserEngineFlags();

// The flag that limits the JavaScript heap of every page to `bytes`, over
// which V8 ends the page's renderer; empty for 0, no limit of the program's.
QByteArray JavaScriptHeapFlag(long long bytes);

// Runs `start`, which starts the engine, with BrowserEngineFlags and
// `ownersFlags` (what the views' owner asks of every page, such as
// JavaScriptHeapFlag) in front of any flags the user gives in
// QTWEBENGINE_CHROMIUM_FLAGS. Only the engine reads them: the environment
// is as before afterwards, so that the programs the banner starts (the
// desktop browser) do not inherit them.
void StartBrowserEngine(const std::function<void()>& start, const QByteArray& ownersFlags = {});

void InitializeBrowserEngine();

// The least address space (RLIMIT_AS, `ulimit -v`) under which the engine
// is started. Below about 5 GB the engine's own start in the program's
// process fails and takes the whole program with it; its renderers, each of
// which reserves about 41 GB, start under no limit this small either.
inline constexpr unsigned long long kEngineAddressSpace = 8ULL << 30;

// The least number of open files (RLIMIT_NOFILE, `ulimit -n`) under which
// the engine is started. Its start in the program's process ends the whole
// program when it runs out of them (at 48 it did, and at 32 and 40 it
// failed in other ways); with a page on show the program holds about 55,
// its renderers and helper processes each their own.
inline constexpr unsigned long long kEngineOpenFiles = 256;

// Why the engine may not start in this process, for a line on stderr; null
// when it may. Chromium runs its sandbox for no root process, and rather
// than run without one it ends the whole program; so for root the engine
// starts only where it was told to do without the sandbox
// (QTWEBENGINE_DISABLE_SANDBOX, --no-sandbox), which the program itself
// never does. Under an address-space limit below kEngineAddressSpace, or a
// limit of open files below kEngineOpenFiles, it does not start either.
const char* BrowserEngineCannotStart();

inline bool BrowserEngineCanStart() { return BrowserEngineCannotStart() == nullptr; }

}  // namespace porone::platform

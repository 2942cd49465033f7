// Qt WebEngine behind the browser component, confined for untrusted pages.
#pragma once

#include <QUrl>

#include <functional>

#include "WebBrowser.h"

namespace porone::platform {

// The most memory the banner's pages may hold, all their renderer
// processes together.
inline constexpr long long kPageMemoryBudget = 256LL << 20;

// The most processor time a page may take within any kPageCpuWindowMs:
// half a core on average. It counts the page's renderer (its workers
// included) and the engine's compositing of what it shows, which runs in
// the program's own process.
inline constexpr long long kPageCpuWindowMs = 5000;
inline constexpr long long kPageCpuBudgetMs = 2500;

// For each showing of a page, the most loads of the page itself (reloads
// and redirects included) and the most requests of any kind, those loads
// included.
inline constexpr int kPageLoadBudget = 10;
inline constexpr int kPageRequestBudget = 300;

using ExternalOpener = std::function<void(const QUrl&)>;

// Whether a navigation to `url` (of the page itself, or of a frame within
// it) may happen; null lets every navigation the engine allows happen.
using NavigationFilter = std::function<bool(const QUrl& url, bool isMainFrame)>;

// Hands an address to the desktop's default browser.
void OpenInDesktopBrowser(const QUrl& url);

// Readies the window that `part` is or will be in for the views of
// WebEngineViews made under `part` later, without starting the engine. A
// view draws its page through OpenGL, as a texture that the window puts
// together with its other widgets, which needs the window's native surface
// to be an OpenGL one; Qt picks the surface when it makes the window, from
// the widgets it holds then. A view that joins a window already made has Qt
// make the window anew: under X it vanishes and comes back as another
// window, and the focus leaves it for that moment (a line edit loses its
// selection). A hidden stand-in of the same kind under `part` has the
// window made with that surface at once. Call it before the window is
// shown; when the engine cannot start, nothing is done.
void MakeRoomForWebViews(QWidget* part);

// Views over Qt WebEngine, each with a profile of its own that keeps
// nothing on disk: no cache, no cookies, no storage. Pages may not open
// windows, read local files, run plugins or the PDF viewer, download, ask
// for permissions (every request is denied), show dialogs, pickers or file
// choosers, or reach the clipboard, and each navigation gets a fresh page;
// `mayNavigate` decides which navigations happen. A click on a link that
// asks for a new window hands its http(s) address to `openExternally`;
// nothing else leaves the view.
//
// The engine itself starts only once the view has been painted, so the
// window never waits for it; a load asked for before is held until then.
BrowserViewFactory WebEngineViews(ExternalOpener openExternally = OpenInDesktopBrowser,
                                  NavigationFilter mayNavigate = nullptr);

}  // namespace porone::platform

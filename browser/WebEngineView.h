// Qt WebEngine behind the browser component, confined for untrusted pages.
#pragma once

#include <QByteArray>
#include <QUrl>

#include "ConfinedPage.h"
#include "RuntimeFolder.h"
#include "WebBrowser.h"

namespace porone::platform {

// What a page may take of the machine; a zero leaves that unlimited. A
// page over any of them is dropped: its renderer is killed, the view shows
// an empty page until the next load, and a load on its way ends as failed.
struct PageLimits {
  // The resident memory of the page's renderer and what this process has
  // grown by since the showing began (where the engine keeps a page's
  // blobs and storage), together, looked at every 20 ms.
  long long memoryBytes = 0;
  // The processor time of the page's renderer (its workers included) and of
  // the engine's compositing in this process, at most cpuBudgetMs within
  // any cpuWindowMs, looked at every 250 ms.
  long long cpuWindowMs = 0;
  long long cpuBudgetMs = 0;
  // For each load the view is asked for (a showing): the most loads of the
  // page itself (reloads and redirects included) and the most requests of
  // any kind, those loads included. Past either, every further request is
  // refused.
  int loadsPerShowing = 0;
  int requestsPerShowing = 0;
  // The JavaScript heap of each page, over which V8 ends its renderer. The
  // engine takes it once for the whole program, from the view that starts
  // it.
  long long heapBytes = 0;
};

// How the views of WebEngineViews treat their pages.
struct PageRules {
  // A person's click on a link that asks for a new window hands its
  // http(s) address here.
  ExternalOpener openExternally = OpenUrlOnTheDesktop;
  // Which navigations happen; null lets every navigation the engine allows
  // happen.
  NavigationFilter mayNavigate;
  PageLimits limits;
  // What the program's warnings call the view when it stays blank.
  QByteArray name = "the browser view";
};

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

// Views over Qt WebEngine. Each navigation is a showing of its own, with a
// profile of its own that keeps nothing on disk and goes, with the page and
// its processes, when the next showing comes (ConfinedProfile.h); its pages
// may request only what a picture with a link needs. Pages may not open
// windows, read local files, run plugins or the PDF
// viewer, download, ask for permissions (every request is denied), show
// dialogs, pickers or file choosers (ConfinedPage.h, Confinement.h), get
// keys or the middle button, reach the clipboard (ClipboardGuard.h) or the
// user's own machine and network (NetworkGuard.h), or make a sound; and
// `rules` decide the rest.
//
// The engine itself starts only once the view has been painted, so the
// window never waits for it; a load asked for before is held until then.
BrowserViewFactory WebEngineViews(PageRules rules = {});

}  // namespace porone::platform

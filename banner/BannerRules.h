// What the banner may show: the reading of a list entry as an address, the
// navigations a page in the banner may make, and what a page may take of
// the machine.
#pragma once

#include <QString>
#include <QUrl>

#include "WebEngineView.h"

namespace porone::banner {

// The blank page, which the banner shows for anything that is no web page.
const QUrl& BlankPage();

// What the banner shows for an address: the address itself when it is an
// http or https address with a host, read the way a browser reads a typed
// address (spaces and control characters around it do not count), and the
// blank page for anything else: other schemes, empty or malformed entries.
QUrl BannerUrl(const QString& address);

// Whether a navigation to `url` may happen inside the banner: http and https
// everywhere, about:blank, and about:srcdoc for the frames within a page.
bool MayShowInBanner(const QUrl& url, bool isMainFrame);

// The most memory a page in the banner may hold: its renderer with every
// frame in it, and what it makes in the program's own process.
inline constexpr long long kPageMemoryBudget = 256LL << 20;

// The JavaScript heap of a page, over which V8 ends its renderer itself:
// half the memory budget, so that what V8 allocates ends with V8's own
// error well before the renderer as a whole is looked at and killed.
inline constexpr long long kPageHeapBudget = 128LL << 20;

// The most processor time a page may take within any kPageCpuWindowMs:
// half a core on average, its renderer and the engine's compositing of it
// in the program's own process together.
inline constexpr long long kPageCpuWindowMs = 5000;
inline constexpr long long kPageCpuBudgetMs = 2500;

// For each showing of a page, the most loads of the page itself (reloads
// and redirects included) and the most requests of any kind, those loads
// included.
inline constexpr int kPageLoadBudget = 10;
inline constexpr int kPageRequestBudget = 300;

// The rules of the banner's browser: MayShowInBanner and the budgets
// above; a link for a new window that a person clicks goes to
// `openExternally`.
porone::platform::PageRules BannerPageRules(
    porone::platform::ExternalOpener openExternally = porone::platform::OpenUrlOnTheDesktop);

}  // namespace porone::banner

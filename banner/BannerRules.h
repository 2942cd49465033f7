// What the banner may show: the reading of a list entry as an address, and
// the navigations a page in the banner may make.
#pragma once

#include <QString>
#include <QUrl>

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

}  // namespace porone::banner

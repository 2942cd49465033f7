// The banner's rules (BannerRules.h): the blank page, a list entry read as
// the address the banner shows, and the navigations a page may make.
#include "BannerRules.h"

#include <utility>

#include "WebBrowser.h"

namespace porone::banner {

using platform::IsWebAddress;

const QUrl& BlankPage() {
  static const QUrl blank(QStringLiteral("about:blank"));
  return blank;
}

QUrl BannerUrl(const QString& address) {
  // As a browser's address parser does: C0 controls and spaces around the
  // address are dropped, tabs and line breaks inside it are ignored.
  qsizetype begin = 0;
  qsizetype end = address.size();
  while (begin < end && address[begin].unicode() <= 0x20) ++begin;
  while (end > begin && address[end - 1].unicode() <= 0x20) --end;
  QString cleaned;
  cleaned.reserve(end - begin);
  for (qsizetype i = begin; i < end; ++i) {
    const QChar c = address[i];
    if (c != u'\t' && c != u'\n' && c != u'\r') cleaned.append(c);
  }
  const QUrl url(cleaned, QUrl::TolerantMode);
  return url.isValid() && IsWebAddress(url) ? url : BlankPage();
}

bool MayShowInBanner(const QUrl& url, bool isMainFrame) {
  if (IsWebAddress(url)) return true;
  if (url.scheme() != QLatin1String("about")) return false;
  const QString page = url.path();
  return page == QLatin1String("blank") || (!isMainFrame && page == QLatin1String("srcdoc"));
}

porone::platform::PageRules BannerPageRules(porone::platform::ExternalOpener openExternally) {
  porone::platform::PageRules rules;
  rules.openExternally = std::move(openExternally);
  rules.mayNavigate = MayShowInBanner;
  rules.limits = {kPageMemoryBudget, kPageCpuWindowMs, kPageCpuBudgetMs, kPageLoadBudget, kPageRequestBudget,
                  kPageHeapBudget};
  rules.name = "the advertisement banner";
  return rules;
}

}  // namespace porone::banner

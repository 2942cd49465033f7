// What may show in the banner, rule by rule: the navigations a page in the
// banner may make (the real engine asks MayShowInBanner for each, of the
// page and of every frame in it). How list entries are read as addresses
// is tested through the frame, in banner_test.
#include <gtest/gtest.h>

#include <QUrl>

#include <ostream>

#include "BannerRules.h"

namespace {

using porone::banner::MayShowInBanner;

struct NavigationCase {
  const char* url;
  bool inPage;   // may the page itself go there
  bool inFrame;  // may a frame within it
};

void PrintTo(const NavigationCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }

class BannerNavigationTest : public testing::TestWithParam<NavigationCase> {};

TEST_P(BannerNavigationTest, OnlyWebPagesTheBlankPageAndFramesOwnDocumentsShow) {
  const QUrl url(QString::fromUtf8(GetParam().url));
  EXPECT_EQ(MayShowInBanner(url, /*isMainFrame=*/true), GetParam().inPage) << "the page";
  EXPECT_EQ(MayShowInBanner(url, /*isMainFrame=*/false), GetParam().inFrame) << "a frame";
}

INSTANTIATE_TEST_SUITE_P(
    Navigations, BannerNavigationTest,
    testing::Values(NavigationCase{"http://a.test/ad.html", true, true},
                    NavigationCase{"https://b.test/?q=1#top", true, true},
                    NavigationCase{"http://127.0.0.1:8080/", true, true},
                    NavigationCase{"about:blank", true, true},
                    // A frame's document given inline (<iframe srcdoc>) is
                    // the page's own; the page itself cannot become one.
                    NavigationCase{"about:srcdoc", false, true},
                    NavigationCase{"about:config", false, false},
                    NavigationCase{"http://", false, false},
                    NavigationCase{"file:///etc/passwd", false, false},
                    NavigationCase{"data:text/html,<b>AD</b>", false, false},
                    NavigationCase{"javascript:alert(1)", false, false},
                    NavigationCase{"blob:http://a.test/1234", false, false},
                    NavigationCase{"chrome://settings", false, false},
                    NavigationCase{"view-source:http://a.test/", false, false},
                    NavigationCase{"qrc:/porone/porone.png", false, false},
                    NavigationCase{"ftp://files.test/", false, false},
                    NavigationCase{"mailto:ads@example.com", false, false},
                    NavigationCase{"", false, false}));

}  // namespace

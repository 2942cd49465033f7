// The browser component TWebBrowser over an engine of the test's own: it
// starts the engine with its first navigation, sends each address as it is,
// reports each completed load once with the document's text, drops a text
// read for an earlier navigation, and keeps the engine at its own size.
#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "WebBrowser.h"
#include "support/fake_browser_view.h"
#include "support/qt_printers.h"

namespace {

using porone::platform::EDocumentUnreadable;
using porone::platform::IsWebAddress;
using porone::platform::TWebBrowser;
using porone::test::FakeView;

// Drives the browser with a fake engine that the tests complete, fail or leave half-way by hand,
// so the order of events is theirs to choose. SetUp installs a factory for the fake and connects
// the completion signal, whose results gather in reports_. view_ stays null until the first
// Navigate calls the factory, so a test must navigate before it uses view_. Text() turns the
// exception for an unreadable document into nullopt, which lets a missing text be compared like
// any other. The address checks at the end use no browser.
class WebBrowserTest : public testing::Test {
 protected:
  void SetUp() override {
    browser_->SetViewFactory([this](QWidget* parent) {
      auto view = std::make_unique<FakeView>();
      view->widget = new QWidget(parent);
      // The return below gives the engine's ownership away, so this is a borrowed pointer that is
      // good only while the engine exists.
      view_ = view.get();
      ++viewsMade_;
      return view;
    });
    QObject::connect(browser_, &TWebBrowser::OnDocumentComplete,
                     [this](QObject* sender, bool succeeded) {
                       EXPECT_EQ(sender, browser_);
                       reports_.push_back(succeeded);
                     });
  }

  // The text of the document reported last; nothing when it cannot be read.
  std::optional<QString> Text() const {
    try {
      return browser_->DocumentText();
    } catch (const EDocumentUnreadable&) {
      return std::nullopt;
    }
  }

  QWidget window_;
  // window_ is the Qt parent and deletes the browser, hence no delete here. It has to be declared
  // first, because members are initialised in the order of their declaration.
  TWebBrowser* browser_ = new TWebBrowser(&window_);
  FakeView* view_ = nullptr;
  int viewsMade_ = 0;
  std::vector<bool> reports_;
};

TEST_F(WebBrowserTest, StartsTheEngineWithItsFirstNavigationAndSendsEachAddressAsItIs) {
  EXPECT_EQ(viewsMade_, 0);
  EXPECT_EQ(Text(), std::nullopt) << "a text before any document";
  // What may be shown is its user's business, not the component's.
  const std::vector<QUrl> addresses{QUrl("http://a.test/x?y=1"), QUrl("about:blank"),
                                    QUrl("file:///etc/passwd"), QUrl()};
  // Four addresses, the last one empty, go to one engine: the factory runs once and loads lists
  // all four in order.
  for (const QUrl& url : addresses) browser_->Navigate(url);
  EXPECT_EQ(viewsMade_, 1);
  EXPECT_EQ(view_->loads, addresses);
  EXPECT_TRUE(reports_.empty()) << "a report from inside a navigation";
}

TEST_F(WebBrowserTest, ReportsEachLoadOnceWithItsTextOrNone) {
  browser_->Navigate(QUrl("http://a.test/"));
  view_->Complete(QStringLiteral("FIRST"));
  EXPECT_EQ(reports_, std::vector<bool>{true});
  EXPECT_EQ(Text(), QStringLiteral("FIRST"));

  browser_->Navigate(QUrl("http://b.test/"));
  view_->Fail();
  EXPECT_EQ(reports_, (std::vector<bool>{true, false}));
  EXPECT_EQ(Text(), std::nullopt) << "a failed load has no text";

  // Completed, but the engine gave no text.
  browser_->Navigate(QUrl("http://c.test/"));
  // The load counts as a success although DocumentText() throws, so a true report is no promise
  // that there is a text to read.
  view_->Complete(std::nullopt);
  EXPECT_EQ(reports_, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(Text(), std::nullopt);

  browser_->Navigate(QUrl("http://d.test/"));
  view_->Complete(QString());
  // A null QString equals an empty one; what matters here is that the optional holds a value
  // instead of nullopt.
  EXPECT_EQ(Text(), QString()) << "an empty text is a text";
}

TEST_F(WebBrowserTest, ATextReadForAnEarlierNavigationIsDropped) {
  browser_->Navigate(QUrl("http://a.test/"));
  // Ends the load but leaves its text unread, so that the next Navigate comes between the load and
  // the answer to the read.
  view_->FinishWithoutText();
  browser_->Navigate(QUrl("http://b.test/"));
  view_->ReadPending(QStringLiteral("STALE"));
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(Text(), std::nullopt);

  view_->Complete(QStringLiteral("FRESH"));
  EXPECT_EQ(reports_, std::vector<bool>{true});
  EXPECT_EQ(Text(), QStringLiteral("FRESH"));
}

TEST_F(WebBrowserTest, KeepsTheEngineAtItsOwnSizeAndRefusesANegativeOne) {
  browser_->resize(300, 150);
  window_.show();  // a hidden widget hears of its resizes only when shown
  browser_->Navigate(QUrl("http://a.test/"));
  EXPECT_EQ(view_->widget->geometry(), QRect(0, 0, 300, 150));

  browser_->SetWidth(477);
  browser_->SetHeight(68);
  browser_->SetLeft(102);
  EXPECT_EQ(browser_->geometry(), QRect(102, 0, 477, 68));
  // The engine's geometry is relative to the browser, so it follows the new size but stays at 0, 0
  // when the browser moves to 102.
  EXPECT_EQ(view_->widget->geometry(), QRect(0, 0, 477, 68));

  // Negative sizes are ignored, not clamped to 0: the width stays 477 and the height 68.
  browser_->SetWidth(-1);
  browser_->SetHeight(-68);
  EXPECT_EQ(browser_->geometry(), QRect(102, 0, 477, 68)) << "a size the browser refuses";
  EXPECT_EQ(browser_->Width(), 477);
}

TEST_F(WebBrowserTest, GoesAwayWithATextStillBeingRead) {
  // Not the fixture's browser, which belongs to window_: this one has no parent, so the test
  // itself can destroy it at the chosen moment.
  auto browser = std::make_unique<TWebBrowser>();
  FakeView* view = nullptr;
  browser->SetViewFactory([&view](QWidget*) {
    auto made = std::make_unique<FakeView>();
    view = made.get();
    return made;
  });
  bool reported = false;
  QObject::connect(browser.get(), &TWebBrowser::OnDocumentComplete, [&reported] { reported = true; });
  browser->Navigate(QUrl("http://a.test/"));
  view->FinishWithoutText();
  ASSERT_TRUE(view->HasPendingRead());
  browser.reset();  // the fake hands its pending read no text as it goes
  EXPECT_FALSE(reported);
}

struct AddressCase {
  const char* url;
  bool web;
};

// GoogleTest finds this function by the argument's type and shows a failing case by its address.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }

class WebAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(WebAddressTest, IsAnHttpOrHttpsAddressWithAHost) {
  EXPECT_EQ(IsWebAddress(QUrl(QString::fromUtf8(GetParam().url))), GetParam().web);
}

// Scheme and host are both needed: "http:/path-only" has a scheme and a path but no host, and
// "//a.test/" has a host but no scheme. The upper-case address passes because the scheme's case
// does not matter.
INSTANTIATE_TEST_SUITE_P(Addresses, WebAddressTest,
                         testing::Values(AddressCase{"http://a.test/", true},
                                         AddressCase{"https://a.test:8443/x?y#z", true},
                                         AddressCase{"HTTPS://A.TEST", true},
                                         AddressCase{"http://127.0.0.1:8080/", true},
                                         AddressCase{"http://", false},
                                         AddressCase{"http:/path-only", false},
                                         AddressCase{"https:", false},
                                         AddressCase{"ftp://a.test/", false},
                                         AddressCase{"file:///etc/passwd", false},
                                         AddressCase{"about:blank", false},
                                         AddressCase{"javascript:alert(1)", false},
                                         AddressCase{"//a.test/", false},
                                         AddressCase{"", false}));

}  // namespace

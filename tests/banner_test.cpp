// The banner frame's logic with a browser engine of the test's own: the
// timers' ticks are sent by the test, documents complete when the test
// says, and what is checked is what can be seen: the loads sent, the
// browser's place and size, the timers.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BrowserEngine.h"
#include "koukoku2.h"
#include "support/fake_browser_view.h"
#include "support/message_boxes.h"

using porone::test::FakeView;
using porone::platform::TClockRandom;
using porone::platform::TTimer;

namespace {

const QString kList = QStringLiteral("http://list.test/soft/koukoku/koukokulist.txt");
const QUrl kBlank(QStringLiteral("about:blank"));


// Draws that repeat from run to run (its clock always reads the same), and
// a redraw loop that never ends becomes a failure in place of a hang.
class TestRandom final : public porone::platform::TRandom {
 public:
  void Randomize() override { random_.Randomize(); }
  int Random(int n) override {
    if (++draws_ > 100000) throw std::logic_error("the rotation keeps drawing");
    return random_.Random(n);
  }

 private:
  TClockRandom random_{[] { return 20240601u; }};
  int draws_ = 0;
};

QTimer* CountdownOf(TTimer* timer) { return timer->findChild<QTimer*>(); }

class BannerTest : public testing::Test {
 protected:
  void SetUp() override {
    porone::test::TakeShownBoxes();
    Tkoukoku::Parts parts;
    parts.listAddress = kList;
    parts.random = std::make_unique<TestRandom>();
    parts.makeView = [this](QWidget*) {
      auto view = std::make_unique<FakeView>();
      view_ = view.get();
      ++viewsMade_;
      return view;
    };
    frame_ = std::make_unique<Tkoukoku>(nullptr, std::move(parts));
    frame_->resize(681, 68);
  }

  // The ticks, as the timers send them.
  void StartUp() { emit frame_->kidou->OnTimer(frame_->kidou); }
  void Tick() { emit frame_->koukokutimer->OnTimer(frame_->koukokutimer); }

  // The list taken: the blank page sent, the first pick due at once.
  bool ListTaken() const {
    return LastLoad() == kBlank && frame_->koukokutimer->Enabled() &&
           frame_->koukokutimer->Interval() == 1;
  }

  // Start-up, the list document with `text`, then the blank page.
  void LoadList(const QString& text) {
    StartUp();
    view_->Complete(text);
    ASSERT_TRUE(ListTaken());
    view_->Complete(QString());
  }

  // A rotation tick, and the page it sent completes.
  void TickAndComplete() {
    Tick();
    view_->Complete(QString());
  }

  // The addresses of `ticks` rotation ticks in turn, each page completing
  // before the next tick.
  std::vector<QUrl> Picks(int ticks) {
    std::vector<QUrl> picks;
    for (int tick = 0; tick < ticks; ++tick) {
      TickAndComplete();
      picks.push_back(LastLoad());
    }
    return picks;
  }

  QUrl LastLoad() const { return view_->loads.empty() ? QUrl() : view_->loads.back(); }

  std::unique_ptr<Tkoukoku> frame_;
  FakeView* view_ = nullptr;
  int viewsMade_ = 0;
};

TEST_F(BannerTest, IsBuiltWaitingForItsStartUpTickWithoutStartingTheEngine) {
  EXPECT_TRUE(frame_->kidou->Enabled());
  EXPECT_FALSE(frame_->koukokutimer->Enabled());
  EXPECT_EQ(viewsMade_, 0) << "the engine starts with the first navigation, not with the frame";
}

TEST_F(BannerTest, StartUpSizesTheBannerAndAsksForTheList) {
  StartUp();

  EXPECT_FALSE(frame_->kidou->Enabled()) << "start-up runs once";
  EXPECT_EQ(frame_->height(), 68);
  EXPECT_EQ(frame_->koukokuweb->geometry(), QRect(102, 0, 477, 68));
  ASSERT_EQ(view_->loads.size(), 1u);
  EXPECT_EQ(view_->loads[0], QUrl(kList));
  // Armed to ask again, intervalsec from now, should the list not arrive.
  EXPECT_TRUE(frame_->koukokutimer->Enabled());
  EXPECT_EQ(frame_->koukokutimer->Interval(), 30000);
}

struct LeftEdgeCase {
  int frameWidth;
  int left;
};

void PrintTo(const LeftEdgeCase& c, std::ostream* os) {
  *os << "frame width " << c.frameWidth << ", left " << c.left;
}

class BannerLeftEdgeTest : public BannerTest,
                           public testing::WithParamInterface<LeftEdgeCase> {};

// Half the frame's width minus half the browser's, each half truncated.
TEST_P(BannerLeftEdgeTest, CentresTheBrowserOnceAndNeverMovesItAgain) {
  frame_->resize(GetParam().frameWidth, 68);
  StartUp();
  const QRect placed(GetParam().left, 0, 477, 68);
  EXPECT_EQ(frame_->koukokuweb->geometry(), placed);

  frame_->resize(GetParam().frameWidth + 301, 68);
  view_->Complete(QStringLiteral("http://a.test/\r\nhttp://b.test/\r\n"));
  Tick();
  frame_->resize(GetParam().frameWidth / 3, 68);
  EXPECT_EQ(frame_->koukokuweb->geometry(), placed) << "a resize moved the browser";
}

INSTANTIATE_TEST_SUITE_P(FrameWidths, BannerLeftEdgeTest,
                         testing::Values(LeftEdgeCase{681, 102}, LeftEdgeCase{400, -38},
                                         LeftEdgeCase{477, 0}, LeftEdgeCase{478, 1},
                                         LeftEdgeCase{1, -238}));

TEST_F(BannerTest, TakesTheListThenBlanksTheBrowserAndShowsTheFirstPickAtOnce) {
  LoadList(QStringLiteral("http://a.test/one\r\nhttp://b.test/two\r\n"));

  EXPECT_EQ(LastLoad(), kBlank);
  EXPECT_TRUE(frame_->koukokutimer->Enabled());
  EXPECT_EQ(frame_->koukokutimer->Interval(), 1);
  EXPECT_TRUE(porone::test::TakeShownBoxes().empty());
  const std::vector<QUrl> picks = Picks(20);
  EXPECT_EQ(std::set<QUrl>(picks.begin(), picks.end()),
            (std::set<QUrl>{QUrl("http://a.test/one"), QUrl("http://b.test/two")}));
}

TEST_F(BannerTest, FirstTickSendsAPickAndSetsTheRotationPeriodWhichLaterTicksLeaveRunning) {
  LoadList(QStringLiteral("http://a.test/\r\nhttp://b.test/\r\n"));
  const std::array<QUrl, 2> pages{QUrl("http://a.test/"), QUrl("http://b.test/")};

  Tick();
  const int first = LastLoad() == pages[0] ? 0 : 1;
  EXPECT_EQ(LastLoad(), pages[first]);
  EXPECT_TRUE(frame_->koukokutimer->Enabled());
  EXPECT_EQ(frame_->koukokutimer->Interval(), 30000);

  // Let some of the period pass; a later tick must not start it afresh.
  QTest::qWait(40);
  Tick();
  EXPECT_LE(CountdownOf(frame_->koukokutimer)->remainingTime(), 30000 - 40);
  EXPECT_EQ(frame_->koukokutimer->Interval(), 30000);

  // Two entries alternate, starting with either.
  for (int tick = 1; tick < 8; ++tick) {
    EXPECT_EQ(LastLoad(), pages[(first + tick) % 2]);
    Tick();
  }
}

TEST_F(BannerTest, NeverShowsAPositionTwiceInARowAndReachesEveryOther) {
  LoadList(QStringLiteral("http://a.test/\nhttp://b.test/\nhttp://c.test/\nhttp://d.test/\n"));
  const std::array<QUrl, 4> pages{QUrl("http://a.test/"), QUrl("http://b.test/"),
                                  QUrl("http://c.test/"), QUrl("http://d.test/")};
  const auto position = [&](const QUrl& url) {
    return static_cast<int>(std::find(pages.begin(), pages.end(), url) - pages.begin());
  };
  constexpr int kCount = 4;
  std::array<std::array<int, kCount>, kCount> moves{};
  const std::vector<QUrl> picks = Picks(4001);
  for (std::size_t i = 1; i < picks.size(); ++i) {
    const int from = position(picks[i - 1]);
    const int to = position(picks[i]);
    ASSERT_LT(from, kCount) << picks[i - 1].toString().toStdString();
    ASSERT_LT(to, kCount) << picks[i].toString().toStdString();
    ++moves[from][to];
  }
  for (int from = 0; from < kCount; ++from) {
    SCOPED_TRACE(testing::Message() << "from position " << from);
    EXPECT_EQ(moves[from][from], 0);
    const int total = moves[from][0] + moves[from][1] + moves[from][2] + moves[from][3];
    for (int to = 0; to < kCount; ++to) {
      if (to == from) continue;
      // Uniform over the three others: a third each, well within these bounds.
      EXPECT_GT(moves[from][to], total / 3 - total / 8) << "to " << to;
      EXPECT_LT(moves[from][to], total / 3 + total / 8) << "to " << to;
    }
  }
}

TEST_F(BannerTest, DuplicateEntriesArePositionsOfTheirOwn) {
  // Two positions with one address: the rotation goes on between them.
  LoadList(QStringLiteral("http://a.test/\r\nhttp://a.test/\r\n"));
  EXPECT_EQ(Picks(6), std::vector<QUrl>(6, QUrl("http://a.test/")));
  EXPECT_TRUE(frame_->koukokutimer->Enabled());
}

TEST_F(BannerTest, ReportsAfterTheListLeaveListPositionAndTimersAlone) {
  LoadList(QStringLiteral("http://a.test/\r\nhttp://b.test/\r\nhttp://c.test/"));
  // The report for about:blank has come and changed nothing.
  EXPECT_EQ(frame_->koukokutimer->Interval(), 1);

  Tick();
  const QUrl shown = LastLoad();
  const std::size_t loads = view_->loads.size();
  QTest::qWait(40);
  // The advertisement, one of its frames, a failed one.
  view_->Complete(QStringLiteral("http://evil.test/\nhttp://evil.test/"));
  view_->Complete(QString());
  view_->Fail();

  EXPECT_EQ(view_->loads.size(), loads);
  EXPECT_TRUE(frame_->koukokutimer->Enabled());
  EXPECT_EQ(frame_->koukokutimer->Interval(), 30000);
  EXPECT_LE(CountdownOf(frame_->koukokutimer)->remainingTime(), 30000 - 40)
      << "a report restarted the rotation period";
  // The rotation goes on over the list's entries, away from the one on show.
  const std::vector<QUrl> picks = Picks(30);
  EXPECT_NE(picks[0], shown);
  for (const QUrl& pick : picks) EXPECT_NE(pick.host(), QStringLiteral("evil.test"));
}

TEST_F(BannerTest, UnreadableDocumentReachesTheErrorBoxAndTheNextReportIsTried) {
  StartUp();
  view_->Complete(std::nullopt);

  const auto boxes = porone::test::TakeShownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("ブラウザーの文書のテキストを読み取れません."));
  EXPECT_EQ(view_->loads.size(), 1u) << "no blank page after a failed reading";
  EXPECT_EQ(frame_->koukokutimer->Interval(), 30000) << "the rotation started without a list";

  view_->Complete(QStringLiteral("http://a.test/\r\nhttp://b.test/"));
  EXPECT_TRUE(ListTaken());
  view_->Complete(QString());
  const std::vector<QUrl> picks = Picks(10);
  EXPECT_EQ(std::set<QUrl>(picks.begin(), picks.end()),
            (std::set<QUrl>{QUrl("http://a.test/"), QUrl("http://b.test/")}));
}

TEST_F(BannerTest, FailedListLoadIsNoListAndTheListIsAskedForAgain) {
  StartUp();
  view_->Fail();

  EXPECT_EQ(view_->loads.size(), 1u);
  EXPECT_TRUE(frame_->koukokutimer->Enabled());
  EXPECT_EQ(frame_->koukokutimer->Interval(), 30000);
  EXPECT_TRUE(porone::test::TakeShownBoxes().empty()) << "a failed load is no error to report";

  // intervalsec later.
  Tick();
  ASSERT_EQ(view_->loads.size(), 2u);
  EXPECT_EQ(view_->loads[1], QUrl(kList));

  view_->Fail();
  Tick();
  ASSERT_EQ(view_->loads.size(), 3u);
  EXPECT_EQ(view_->loads[2], QUrl(kList));
  view_->Complete(QStringLiteral("http://a.test/\r\nhttp://b.test/"));
  EXPECT_TRUE(ListTaken());
}

TEST_F(BannerTest, EmptyListStopsTheRotationAndLeavesTheBannerBlank) {
  LoadList(QString());
  Tick();

  EXPECT_FALSE(frame_->koukokutimer->Enabled());
  EXPECT_EQ(LastLoad(), kBlank);
  EXPECT_EQ(view_->loads.size(), 2u);  // the list, the blank page
}

TEST_F(BannerTest, OneEntryIsShownAtTheFirstTickAndTheRotationStops) {
  LoadList(QStringLiteral("http://only.test/page\r\n"));
  Tick();

  EXPECT_EQ(LastLoad(), QUrl("http://only.test/page"));
  EXPECT_FALSE(frame_->koukokutimer->Enabled());

  // Even a stray tick neither hangs nor reloads.
  Tick();
  EXPECT_EQ(view_->loads.size(), 3u);
  EXPECT_FALSE(frame_->koukokutimer->Enabled());
}

TEST_F(BannerTest, AnUnsafeEntryIsABlankPageWhosePositionCounts) {
  LoadList(QStringLiteral("file:///etc/passwd\r\nhttp://a.test/\r\n"));
  TickAndComplete();
  const bool firstUnsafe = LastLoad() == kBlank;
  for (int tick = 0; tick < 6; ++tick) {
    const bool unsafe = (tick % 2 == 0) == firstUnsafe;
    EXPECT_EQ(LastLoad(), unsafe ? kBlank : QUrl("http://a.test/"));
    TickAndComplete();
  }
}

struct EntryCase {
  const char* entry;
  const char* shown;
};


void PrintTo(const EntryCase& c, std::ostream* os) { *os << '"' << c.entry << '"'; }

class BannerEntryTest : public BannerTest, public testing::WithParamInterface<EntryCase> {};

// Each entry is the list's only one, so the first tick shows it.
TEST_P(BannerEntryTest, ShowsOnlyHttpAndHttpsPages) {
  LoadList(QString::fromUtf8(GetParam().entry) + QStringLiteral("\r\n"));
  Tick();
  EXPECT_EQ(LastLoad(), QUrl(QString::fromUtf8(GetParam().shown)));
  EXPECT_FALSE(frame_->koukokutimer->Enabled()) << "one entry, shown once";
}

INSTANTIATE_TEST_SUITE_P(
    Entries, BannerEntryTest,
    testing::Values(
        EntryCase{"http://a.test/x?y=1", "http://a.test/x?y=1"},
        EntryCase{"https://b.test/", "https://b.test/"},
        EntryCase{"HTTP://C.test/Page", "http://c.test/Page"},
        // Sent with its spaces, read as a browser reads a typed address.
        EntryCase{"  http://d.test/ad \t", "http://d.test/ad"},
        EntryCase{"about:blank", "about:blank"},
        EntryCase{" ", "about:blank"},
        EntryCase{"file:///etc/passwd", "about:blank"},
        EntryCase{"FILE:///home", "about:blank"},
        EntryCase{"javascript:alert(document.cookie)", "about:blank"},
        EntryCase{"data:text/html,<script>alert(1)</script>", "about:blank"},
        EntryCase{"chrome://settings", "about:blank"},
        EntryCase{"view-source:http://a.test/", "about:blank"},
        EntryCase{"about:config", "about:blank"},
        EntryCase{"qrc:/porone/porone.png", "about:blank"},
        EntryCase{"ftp://files.test/", "about:blank"},
        EntryCase{"mailto:someone@example.com", "about:blank"},
        EntryCase{"http://", "about:blank"},
        EntryCase{"//a.test/no-scheme", "about:blank"},
        EntryCase{"no address at all", "about:blank"},
        EntryCase{"ぽろね", "about:blank"}));

TEST_F(BannerTest, AnEmptyEntryIsAValidPickShownAsABlankPage) {
  LoadList(QStringLiteral("http://a.test/\n\rhttp://b.test/"));
  std::set<QUrl> shown;
  for (int tick = 0; tick < 30; ++tick) {
    TickAndComplete();
    shown.insert(LastLoad());
  }
  EXPECT_EQ(shown, (std::set<QUrl>{QUrl("http://a.test/"), kBlank, QUrl("http://b.test/")}));
}

TEST_F(BannerTest, TheBlankPageLandsBeforeTheFirstPickGoesOut) {
  StartUp();
  view_->Complete(QStringLiteral("http://a.test/\r\nhttp://b.test/"));
  // The 1 ms tick comes before the blank page has been shown.
  Tick();
  EXPECT_EQ(LastLoad(), kBlank);
  EXPECT_EQ(view_->loads.size(), 2u) << "the pick overtook the blank page";
  view_->Complete(QString());
  ASSERT_EQ(view_->loads.size(), 3u);
  EXPECT_TRUE(LastLoad() == QUrl("http://a.test/") || LastLoad() == QUrl("http://b.test/"))
      << LastLoad().toString().toStdString();
}

TEST_F(BannerTest, ListTextIsSplitAsTheStringListSplitsIt) {
  // The text reaches the list whole: the first NUL ends it, entries keep
  // their characters; the entries' addresses are read when each is shown.
  LoadList(QStringLiteral(" http://ｱ.test/ \rhttp://b.test/ぽ\r\r\nlast") + QChar(0) +
           QStringLiteral("\nhttp://hidden.test/"));
  const std::vector<QUrl> picks = Picks(60);
  EXPECT_EQ(std::set<QUrl>(picks.begin(), picks.end()),
            (std::set<QUrl>{QUrl(QStringLiteral("http://ｱ.test/")), QUrl(QStringLiteral("http://b.test/ぽ")),
                            kBlank}));
}

TEST_F(BannerTest, TextOfAnEarlierNavigationIsNotTakenForTheList) {
  StartUp();
  view_->FinishWithoutText();
  ASSERT_TRUE(view_->HasPendingRead());
  // The list is asked for again before the text of the first load arrives.
  Tick();
  view_->ReadPending(QStringLiteral("http://stale.test/"));
  EXPECT_EQ(view_->loads.size(), 2u) << "a stale text was taken for the list";

  view_->Complete(QStringLiteral("http://fresh.test/"));
  ASSERT_TRUE(ListTaken());
  view_->Complete(QString());
  Tick();
  EXPECT_EQ(LastLoad(), QUrl("http://fresh.test/"));
}

TEST_F(BannerTest, ReportBeforeStartUpIsIgnored) {
  frame_->koukokuweb->Navigate(kBlank);
  view_->Complete(QStringLiteral("http://a.test/"));
  EXPECT_EQ(view_->loads.size(), 1u);
  EXPECT_FALSE(frame_->koukokutimer->Enabled());
}

TEST(BannerDefaultTest, BuildingTheProgramsFrameStartsNothing) {
  Tkoukoku frame;
  EXPECT_TRUE(frame.kidou->Enabled());
  // The browser component and, where the engine may start, the hidden
  // stand-in that readies the window for its view; no engine view yet.
  const auto canStart = porone::platform::BrowserEngineCanStart();
  EXPECT_EQ(frame.findChildren<QWidget*>().size(), canStart ? 2u : 1u);
  EXPECT_TRUE(frame.findChildren<QWebEngineView*>().isEmpty()) << "an engine view already";
  for (const QWidget* child : frame.findChildren<QWidget*>()) {
    if (child != frame.koukokuweb) {
      EXPECT_TRUE(child->isHidden()) << "a stand-in on show";
    }
  }
}

}  // namespace

// The banner frame's logic with a browser engine of the test's own: the
// handlers are called directly, and documents complete when the test says.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "koukoku2.h"
#include "support/message_boxes.h"

using porone::platform::BrowserView;
using porone::platform::TClockRandom;
using porone::platform::TStringList;
using porone::platform::TTimer;

// The frame's private side, for its tests.
struct TkoukokuProbe {
  static void kidouTimer(Tkoukoku& f) { f.kidouTimer(f.kidou); }
  static void koukokutimerTimer(Tkoukoku& f) { f.koukokutimerTimer(f.koukokutimer); }
  static bool listloaded(const Tkoukoku& f) { return f.listloaded; }
  static int lastindex(const Tkoukoku& f) { return f.lastindex; }
  static const TStringList* koukokulist(const Tkoukoku& f) { return f.koukokulist.get(); }
  static int bannerwidth(const Tkoukoku& f) { return f.bannerwidth; }
  static int bannerheight(const Tkoukoku& f) { return f.bannerheight; }
  static int intervalsec(const Tkoukoku& f) { return f.intervalsec; }
};

namespace {

using Probe = TkoukokuProbe;

const QString kList = QStringLiteral("http://list.test/soft/koukoku/koukokulist.txt");
const QUrl kBlank(QStringLiteral("about:blank"));

// Records what it is asked to load; a document completes when the test
// calls Complete or Fail.
class FakeView final : public BrowserView {
 public:
  ~FakeView() override {
    // As the real engine does: a read still pending gets no text when the
    // page goes away.
    if (pendingRead_) std::exchange(pendingRead_, {})(std::nullopt);
  }

  QWidget* Widget() override { return nullptr; }
  void Load(const QUrl& url) override { loads.push_back(url); }
  void ReadText(std::function<void(std::optional<QString>)> done) override {
    pendingRead_ = std::move(done);
  }

  // The load ends well and the document's text is `text` (nothing: it
  // cannot be read).
  void Complete(std::optional<QString> text) {
    LoadFinished(true);
    ASSERT_TRUE(pendingRead_) << "the component did not ask for the text";
    std::exchange(pendingRead_, {})(std::move(text));
  }
  void Fail() { LoadFinished(false); }
  // The load ends well; the text is read later, by ReadPending.
  void FinishWithoutText() { LoadFinished(true); }
  bool HasPendingRead() const { return static_cast<bool>(pendingRead_); }
  void ReadPending(QString text) { std::exchange(pendingRead_, {})(std::move(text)); }

  std::vector<QUrl> loads;

 private:
  std::function<void(std::optional<QString>)> pendingRead_;
};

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

  // Start-up, the list document with `text`, then the blank page.
  void LoadList(const QString& text) {
    Probe::kidouTimer(*frame_);
    view_->Complete(text);
    ASSERT_TRUE(Probe::listloaded(*frame_));
    ASSERT_EQ(LastLoad(), kBlank);
    view_->Complete(QString());
  }

  // A rotation tick, and the page it sent completes.
  void TickAndComplete() {
    Probe::koukokutimerTimer(*frame_);
    view_->Complete(QString());
  }

  std::vector<std::string> Entries() const {
    std::vector<std::string> entries;
    const TStringList* list = Probe::koukokulist(*frame_);
    for (int i = 0; list && i < list->Count(); ++i) entries.push_back(list->Strings(i));
    return entries;
  }

  QUrl LastLoad() const { return view_->loads.empty() ? QUrl() : view_->loads.back(); }

  std::unique_ptr<Tkoukoku> frame_;
  FakeView* view_ = nullptr;
  int viewsMade_ = 0;
};

TEST_F(BannerTest, IsBuiltWaitingForItsStartUpTickWithoutStartingTheEngine) {
  EXPECT_TRUE(frame_->kidou->Enabled());
  EXPECT_EQ(frame_->kidou->Interval(), 3);
  EXPECT_FALSE(frame_->koukokutimer->Enabled());
  EXPECT_EQ(frame_->koukokutimer->Interval(), 30000);
  EXPECT_FALSE(Probe::listloaded(*frame_));
  EXPECT_EQ(Probe::koukokulist(*frame_), nullptr);
  EXPECT_EQ(frame_->koukokuweb->geometry(), QRect(176, 0, 300, 150));
  EXPECT_EQ(frame_->height(), 68);
  EXPECT_EQ(viewsMade_, 0) << "the engine starts with the first navigation, not with the frame";
}

TEST_F(BannerTest, StartUpSizesTheBannerAndAsksForTheList) {
  Probe::kidouTimer(*frame_);

  EXPECT_FALSE(frame_->kidou->Enabled()) << "start-up runs once";
  EXPECT_EQ(Probe::bannerwidth(*frame_), 477);
  EXPECT_EQ(Probe::bannerheight(*frame_), 68);
  EXPECT_EQ(Probe::intervalsec(*frame_), 30);
  EXPECT_EQ(Probe::lastindex(*frame_), -5);
  EXPECT_EQ(frame_->height(), 68);
  EXPECT_EQ(frame_->koukokuweb->geometry(), QRect(102, 0, 477, 68));
  ASSERT_NE(Probe::koukokulist(*frame_), nullptr);
  EXPECT_EQ(Probe::koukokulist(*frame_)->Count(), 0);
  EXPECT_FALSE(Probe::listloaded(*frame_));
  ASSERT_EQ(view_->loads.size(), 1u);
  EXPECT_EQ(view_->loads[0], QUrl(kList));
  // Armed to ask again should the list not arrive.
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
  Probe::kidouTimer(*frame_);
  const QRect placed(GetParam().left, 0, 477, 68);
  EXPECT_EQ(frame_->koukokuweb->geometry(), placed);

  frame_->resize(GetParam().frameWidth + 301, 68);
  view_->Complete(QStringLiteral("http://a.test/\r\nhttp://b.test/\r\n"));
  Probe::koukokutimerTimer(*frame_);
  frame_->resize(GetParam().frameWidth / 3, 68);
  EXPECT_EQ(frame_->koukokuweb->geometry(), placed) << "a resize moved the browser";
}

INSTANTIATE_TEST_SUITE_P(FrameWidths, BannerLeftEdgeTest,
                         testing::Values(LeftEdgeCase{681, 102}, LeftEdgeCase{400, -38},
                                         LeftEdgeCase{477, 0}, LeftEdgeCase{478, 1},
                                         LeftEdgeCase{1, -238}));

TEST_F(BannerTest, TakesTheListThenBlanksTheBrowserAndShowsTheFirstPickAtOnce) {
  LoadList(QStringLiteral("http://a.test/one\r\nhttp://b.test/two\r\n"));

  EXPECT_EQ(Entries(), (std::vector<std::string>{"http://a.test/one", "http://b.test/two"}));
  EXPECT_EQ(LastLoad(), kBlank);
  EXPECT_TRUE(frame_->koukokutimer->Enabled());
  EXPECT_EQ(frame_->koukokutimer->Interval(), 1);
  EXPECT_TRUE(porone::test::TakeShownBoxes().empty());
}

TEST_F(BannerTest, FirstTickSendsAPickAndSetsTheRotationPeriodWhichLaterTicksLeaveRunning) {
  LoadList(QStringLiteral("http://a.test/\r\nhttp://b.test/\r\n"));
  const std::array<QUrl, 2> pages{QUrl("http://a.test/"), QUrl("http://b.test/")};

  Probe::koukokutimerTimer(*frame_);
  const int first = Probe::lastindex(*frame_);
  ASSERT_TRUE(first == 0 || first == 1);
  EXPECT_EQ(LastLoad(), pages[first]);
  EXPECT_TRUE(frame_->koukokutimer->Enabled());
  EXPECT_EQ(frame_->koukokutimer->Interval(), 30000);

  // Let some of the period pass; a later tick must not start it afresh.
  QTest::qWait(40);
  Probe::koukokutimerTimer(*frame_);
  EXPECT_LE(CountdownOf(frame_->koukokutimer)->remainingTime(), 30000 - 40);
  EXPECT_EQ(frame_->koukokutimer->Interval(), 30000);

  // Two entries alternate, starting with either.
  for (int tick = 1; tick < 8; ++tick) {
    EXPECT_EQ(Probe::lastindex(*frame_), (first + tick) % 2);
    EXPECT_EQ(LastLoad(), pages[(first + tick) % 2]);
    Probe::koukokutimerTimer(*frame_);
  }
}

TEST_F(BannerTest, NeverShowsAPositionTwiceInARowAndReachesEveryOther) {
  // Duplicates are positions of their own.
  LoadList(QStringLiteral("http://a.test/\nhttp://b.test/\nhttp://c.test/\nhttp://a.test/\n"));
  constexpr int kCount = 4;
  std::array<std::array<int, kCount>, kCount> moves{};
  Probe::koukokutimerTimer(*frame_);
  int previous = Probe::lastindex(*frame_);
  for (int tick = 0; tick < 4000; ++tick) {
    Probe::koukokutimerTimer(*frame_);
    const int pick = Probe::lastindex(*frame_);
    ASSERT_GE(pick, 0);
    ASSERT_LT(pick, kCount);
    ++moves[previous][pick];
    previous = pick;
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

TEST_F(BannerTest, ReportsAfterTheListLeaveListPositionAndTimersAlone) {
  LoadList(QStringLiteral("http://a.test/\r\nhttp://b.test/\r\nhttp://c.test/"));
  const auto entries = Entries();
  // The report for about:blank has come.
  EXPECT_EQ(Probe::lastindex(*frame_), -5);
  EXPECT_EQ(frame_->koukokutimer->Interval(), 1);

  Probe::koukokutimerTimer(*frame_);
  const int shown = Probe::lastindex(*frame_);
  const std::size_t loads = view_->loads.size();
  QTest::qWait(40);
  // The advertisement, one of its frames, a failed one.
  view_->Complete(QStringLiteral("http://evil.test/\nhttp://evil.test/"));
  view_->Complete(QString());
  view_->Fail();

  EXPECT_EQ(Entries(), entries);
  EXPECT_EQ(Probe::lastindex(*frame_), shown);
  EXPECT_EQ(view_->loads.size(), loads);
  EXPECT_TRUE(frame_->koukokutimer->Enabled());
  EXPECT_EQ(frame_->koukokutimer->Interval(), 30000);
  EXPECT_LE(CountdownOf(frame_->koukokutimer)->remainingTime(), 30000 - 40)
      << "a report restarted the rotation period";
}

TEST_F(BannerTest, UnreadableDocumentReachesTheErrorBoxAndTheNextReportIsTried) {
  Probe::kidouTimer(*frame_);
  view_->Complete(std::nullopt);

  const auto boxes = porone::test::TakeShownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("ブラウザーの文書のテキストを読み取れません."));
  EXPECT_FALSE(Probe::listloaded(*frame_));
  EXPECT_EQ(Probe::koukokulist(*frame_)->Count(), 0);
  EXPECT_EQ(view_->loads.size(), 1u) << "no blank page after a failed reading";
  EXPECT_EQ(frame_->koukokutimer->Interval(), 30000) << "the rotation started without a list";

  view_->Complete(QStringLiteral("http://a.test/\r\nhttp://b.test/"));
  EXPECT_TRUE(Probe::listloaded(*frame_));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"http://a.test/", "http://b.test/"}));
  EXPECT_EQ(frame_->koukokutimer->Interval(), 1);
}

TEST_F(BannerTest, FailedListLoadIsNoListAndTheListIsAskedForAgain) {
  Probe::kidouTimer(*frame_);
  view_->Fail();

  EXPECT_FALSE(Probe::listloaded(*frame_));
  EXPECT_EQ(Probe::koukokulist(*frame_)->Count(), 0);
  EXPECT_EQ(view_->loads.size(), 1u);
  EXPECT_TRUE(frame_->koukokutimer->Enabled());
  EXPECT_EQ(frame_->koukokutimer->Interval(), 30000);
  EXPECT_TRUE(porone::test::TakeShownBoxes().empty()) << "a failed load is no error to report";

  // intervalsec later.
  Probe::koukokutimerTimer(*frame_);
  ASSERT_EQ(view_->loads.size(), 2u);
  EXPECT_EQ(view_->loads[1], QUrl(kList));
  EXPECT_FALSE(Probe::listloaded(*frame_));

  view_->Fail();
  Probe::koukokutimerTimer(*frame_);
  ASSERT_EQ(view_->loads.size(), 3u);
  view_->Complete(QStringLiteral("http://a.test/\r\nhttp://b.test/"));
  EXPECT_TRUE(Probe::listloaded(*frame_));
  EXPECT_EQ(LastLoad(), kBlank);
  EXPECT_EQ(frame_->koukokutimer->Interval(), 1);
}

TEST_F(BannerTest, EmptyListStopsTheRotationAndLeavesTheBannerBlank) {
  LoadList(QString());
  Probe::koukokutimerTimer(*frame_);

  EXPECT_FALSE(frame_->koukokutimer->Enabled());
  EXPECT_EQ(LastLoad(), kBlank);
  EXPECT_EQ(view_->loads.size(), 2u);  // the list, the blank page
}

TEST_F(BannerTest, OneEntryIsShownAtTheFirstTickAndTheRotationStops) {
  LoadList(QStringLiteral("http://only.test/page\r\n"));
  Probe::koukokutimerTimer(*frame_);

  EXPECT_EQ(LastLoad(), QUrl("http://only.test/page"));
  EXPECT_EQ(Probe::lastindex(*frame_), 0);
  EXPECT_FALSE(frame_->koukokutimer->Enabled());

  // Even a stray tick neither hangs nor reloads.
  Probe::koukokutimerTimer(*frame_);
  EXPECT_EQ(view_->loads.size(), 3u);
  EXPECT_FALSE(frame_->koukokutimer->Enabled());
}

TEST_F(BannerTest, AnUnsafeEntryIsABlankPageWhosePositionCounts) {
  LoadList(QStringLiteral("file:///etc/passwd\r\nhttp://a.test/\r\n"));
  TickAndComplete();
  const int first = Probe::lastindex(*frame_);
  for (int tick = 0; tick < 6; ++tick) {
    const bool unsafe = Probe::lastindex(*frame_) == 0;
    EXPECT_EQ(LastLoad(), unsafe ? kBlank : QUrl("http://a.test/"));
    EXPECT_EQ(Probe::lastindex(*frame_), (first + tick) % 2);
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
  Probe::koukokutimerTimer(*frame_);
  EXPECT_EQ(LastLoad(), QUrl(QString::fromUtf8(GetParam().shown)));
  EXPECT_EQ(Probe::lastindex(*frame_), 0);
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
  ASSERT_EQ(Entries(), (std::vector<std::string>{"http://a.test/", "", "http://b.test/"}));
  bool sawEmpty = false;
  for (int tick = 0; tick < 30; ++tick) {
    TickAndComplete();
    if (Probe::lastindex(*frame_) == 1) {
      sawEmpty = true;
      EXPECT_EQ(LastLoad(), kBlank);
    }
  }
  EXPECT_TRUE(sawEmpty);
}

TEST_F(BannerTest, TheBlankPageLandsBeforeTheFirstPickGoesOut) {
  Probe::kidouTimer(*frame_);
  view_->Complete(QStringLiteral("http://a.test/\r\nhttp://b.test/"));
  // The 1 ms tick comes before the blank page has been shown.
  Probe::koukokutimerTimer(*frame_);
  const int pick = Probe::lastindex(*frame_);
  EXPECT_EQ(LastLoad(), kBlank);
  view_->Complete(QString());
  EXPECT_EQ(LastLoad(), QUrl(pick == 0 ? "http://a.test/" : "http://b.test/"));
  EXPECT_EQ(view_->loads.size(), 3u);
}

TEST_F(BannerTest, ListTextIsSplitAsTheStringListSplitsIt) {
  // The text reaches the list whole: the first NUL ends it, entries keep
  // their spaces and their characters.
  LoadList(QStringLiteral(" http://ｱ.test/ \rhttp://b.test/ぽ\r\r\nlast") + QChar(0) +
           QStringLiteral("\nhidden"));
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{" http://ｱ.test/ ", "http://b.test/ぽ", "", "last"}));
}

TEST_F(BannerTest, TextOfAnEarlierNavigationIsNotTakenForTheList) {
  Probe::kidouTimer(*frame_);
  view_->FinishWithoutText();
  ASSERT_TRUE(view_->HasPendingRead());
  // The list is asked for again before the text of the first load arrives.
  Probe::koukokutimerTimer(*frame_);
  view_->ReadPending(QStringLiteral("http://stale.test/"));
  EXPECT_FALSE(Probe::listloaded(*frame_));

  view_->Complete(QStringLiteral("http://fresh.test/"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"http://fresh.test/"}));
}

TEST_F(BannerTest, ReportBeforeStartUpIsIgnored) {
  frame_->koukokuweb->Navigate(QStringLiteral("about:blank"));
  view_->Complete(QStringLiteral("http://a.test/"));
  EXPECT_FALSE(Probe::listloaded(*frame_));
  EXPECT_FALSE(frame_->koukokutimer->Enabled());
}

TEST_F(BannerTest, GoesAwayWithATextStillBeingRead) {
  Probe::kidouTimer(*frame_);
  view_->FinishWithoutText();
  bool reported = false;
  QObject::connect(frame_->koukokuweb, &porone::platform::TWebBrowser::OnDocumentComplete,
                   [&reported] { reported = true; });
  frame_.reset();  // the fake hands its pending read no text as it goes
  EXPECT_FALSE(reported);
}

TEST(BannerDefaultTest, BuildingTheProgramsFrameStartsNothing) {
  Tkoukoku frame;
  EXPECT_TRUE(frame.kidou->Enabled());
  EXPECT_TRUE(frame.findChildren<QWidget*>().size() == 1u)
      << "only the browser component, no engine view yet";
}

}  // namespace

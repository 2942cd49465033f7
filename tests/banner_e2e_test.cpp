// The banner with the real browser engine (offscreen), against an HTTP
// server on the loopback interface that the test runs itself: the list is
// fetched, then the blank page, then an advertisement; failed lists are not
// taken; local files stay out of reach; pages get no dialogs, permissions,
// pop-ups, downloads or windows of their own; nothing is left under HOME.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BannerRules.h"
#include "BrowserEngine.h"
#include "WebEngineView.h"
#include "koukoku2.h"
#include "support/message_boxes.h"
#include "support/own_x_server.h"
#include "support/test_server.h"
#include "support/wait_for.h"

namespace {

using porone::platform::TWebBrowser;
using porone::testing::kPatienceMs;
using porone::testing::OnOwnXServer;
using porone::testing::Page;
using porone::testing::PlainText;
using porone::testing::PrimaryAsOthersReadIt;
using porone::testing::Reply;
using porone::testing::TestServer;
using porone::testing::WaitFor;

// The real engine under the banner's rules, its links for new windows
// handed to `opener`.
porone::platform::BrowserViewFactory BannerViews(porone::platform::ExternalOpener opener) {
  return porone::platform::WebEngineViews(porone::banner::BannerPageRules(std::move(opener)));
}

const QByteArray kListPath = "/soft/koukoku/koukokulist.txt";

struct Report {
  bool succeeded;
  QUrl url;
  QString text;
};

void PrintTo(const Report& r, std::ostream* os) {
  *os << (r.succeeded ? "done " : "failed ") << r.url.toString().toStdString() << " \""
      << r.text.left(80).toStdString() << '"';
}

// The real engine, with the address of each document as its load ends:
// by the time the component reports it, the next page may be on show.
class UrlRecordingView final : public porone::platform::BrowserView {
 public:
  UrlRecordingView(std::unique_ptr<BrowserView> inner, QUrl* finished)
      : inner_(std::move(inner)), finished_(finished) {
    inner_->LoadFinished = [this](bool succeeded) {
      auto* view = inner_->Widget() ? inner_->Widget()->findChild<QWebEngineView*>() : nullptr;
      *finished_ = view ? view->url() : QUrl();
      if (LoadFinished) LoadFinished(succeeded);
    };
  }
  QWidget* Widget() override { return inner_->Widget(); }
  void Load(const QUrl& url) override { inner_->Load(url); }
  void ReadText(std::function<void(std::optional<QString>)> done) override {
    inner_->ReadText(std::move(done));
  }

 private:
  std::unique_ptr<BrowserView> inner_;
  QUrl* finished_;
};

class BannerE2eTest : public testing::Test {
 protected:
  void SetUp() override { porone::test::TakeShownBoxes(); }

  void TearDown() override {
    window_.reset();
    frame_ = nullptr;
    EXPECT_TRUE(porone::test::TakeShownBoxes().empty()) << "a box appeared";
  }

  // A banner at the top of a shown window as wide as the main window's
  // client area (681 pixels), its list at the test's server.
  Tkoukoku& Show(int intervalSeconds = 30) {
    Tkoukoku::Parts parts;
    parts.listAddress = server_.Url(QString::fromLatin1(kListPath));
    parts.intervalSeconds = intervalSeconds;
    parts.makeView = Recording(BannerViews([this](const QUrl& url) { openedOutside_.push_back(url); }));
    return ShowFrame(new Tkoukoku(nullptr, std::move(parts)));
  }

  porone::platform::BrowserViewFactory Recording(porone::platform::BrowserViewFactory make) {
    return [this, make = std::move(make)](QWidget* parent) {
      return std::make_unique<UrlRecordingView>(make(parent), &finishedUrl_);
    };
  }

  Tkoukoku& ShowFrame(Tkoukoku* frame) {
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(frame);
    layout->addStretch();
    frame_ = frame;
    window_->resize(681, 300);
    window_->show();
    QObject::connect(frame->koukokuweb, &TWebBrowser::OnDocumentComplete, frame,
                     [this](QObject*, bool succeeded) {
                       Report report{succeeded, finishedUrl_, {}};
                       try {
                         if (succeeded) report.text = frame_->koukokuweb->DocumentText();
                       } catch (const std::exception&) {
                       }
                       reports_.push_back(report);
                     });
    return *frame;
  }

  QWebEngineView* View() const {
    return frame_ ? frame_->findChild<QWebEngineView*>() : nullptr;
  }

  testing::AssertionResult WaitForReports(std::size_t count) {
    if (WaitFor([&] { return reports_.size() >= count; })) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "reports so far: " << testing::PrintToString(reports_);
  }

  // The current text of the page on show.
  QString PageText() {
    auto text = std::make_shared<std::optional<QString>>();
    View()->page()->toPlainText([text](const QString& t) { *text = t; });
    WaitFor([&] { return text->has_value(); });
    return text->value_or(QString());
  }

  TestServer server_;
  std::unique_ptr<QWidget> window_;
  Tkoukoku* frame_ = nullptr;
  std::vector<Report> reports_;
  std::vector<QUrl> openedOutside_;
  QUrl finishedUrl_;  // of the document whose load ended last
};

TEST_F(BannerE2eTest, FetchesTheListThenTheBlankPageThenAnAdvertisementFromIt) {
  server_.Serve(kListPath, {PlainText(server_.Url("/a.html").toUtf8() + "\r\n" +
                                      server_.Url("/b.html").toUtf8() + "\r\n")});
  server_.Serve("/a.html", {Page("<body style='background:#fc0'>AD A</body>")});
  server_.Serve("/b.html", {Page("<body style='background:#0cf'>AD B</body>")});
  Tkoukoku& frame = Show();

  ASSERT_TRUE(WaitForReports(3));
  SCOPED_TRACE(testing::PrintToString(reports_));
  EXPECT_TRUE(reports_[0].succeeded);
  EXPECT_EQ(reports_[0].url, QUrl(server_.Url(QString::fromLatin1(kListPath))));
  EXPECT_TRUE(reports_[0].text.contains(server_.Url("/b.html")));
  EXPECT_TRUE(reports_[1].succeeded);
  EXPECT_EQ(reports_[1].url, QUrl("about:blank"));
  EXPECT_TRUE(reports_[2].succeeded);
  const bool isA = reports_[2].url == QUrl(server_.Url("/a.html"));
  EXPECT_TRUE(isA || reports_[2].url == QUrl(server_.Url("/b.html"))) << reports_[2].url.toString().toStdString();
  EXPECT_EQ(reports_[2].text, isA ? QStringLiteral("AD A") : QStringLiteral("AD B"));

  EXPECT_EQ(server_.Requests(kListPath), 1);
  EXPECT_EQ(frame.height(), 68);
  EXPECT_EQ(frame.koukokuweb->geometry(), QRect(102, 0, 477, 68));
  EXPECT_EQ(View()->size(), QSize(477, 68));
}

TEST_F(BannerE2eTest, AFailedListIsNotTakenAndIsAskedForAgain) {
  // Error bodies that look like lists: taking one would show the trap page.
  const QByteArray trap = server_.Url("/trap.html").toUtf8() + "\r\n";
  server_.Serve(kListPath, {Reply{404, "text/plain", trap, {}}, Reply{503, "text/plain", trap, {}},
                            PlainText(server_.Url("/ad.html").toUtf8() + "\r\n")});
  server_.Serve("/ad.html", {Page("<body>THE AD</body>")});
  Show(/*intervalSeconds=*/1);

  ASSERT_TRUE(WaitFor([&] { return server_.Requests("/ad.html") > 0; }));
  EXPECT_EQ(server_.Requests(kListPath), 3);
  EXPECT_EQ(server_.Requests("/trap.html"), 0);
  ASSERT_GE(reports_.size(), 2u);
  EXPECT_FALSE(reports_[0].succeeded);
  EXPECT_FALSE(reports_[1].succeeded);
  ASSERT_TRUE(WaitFor([&] { return !reports_.empty() && reports_.back().text == "THE AD"; }));
}

TEST_F(BannerE2eTest, AListServerThatIsNotThereIsAskedAgainLater) {
  // A port nobody listens on: the connection is refused.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress(QHostAddress::LocalHost), 0));
  const quint16 port = closed.serverPort();
  closed.close();
  Tkoukoku::Parts parts;
  parts.listAddress = QStringLiteral("http://127.0.0.1:%1/soft/koukoku/koukokulist.txt").arg(port);
  parts.intervalSeconds = 1;
  parts.makeView = Recording(BannerViews([](const QUrl&) {}));
  ShowFrame(new Tkoukoku(nullptr, std::move(parts)));

  ASSERT_TRUE(WaitForReports(2));
  EXPECT_FALSE(reports_[0].succeeded);
  EXPECT_FALSE(reports_[1].succeeded) << "asked again after the interval, and failed again";
}

class BannerLocalFileTest : public BannerE2eTest {
 protected:
  void SetUp() override {
    BannerE2eTest::SetUp();
    ASSERT_TRUE(dir_.isValid());
    secretPath_ = dir_.filePath(QStringLiteral("secret.txt"));
    QFile secret(secretPath_);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("PORONE-LOCAL-SECRET");
  }

  QString FileUrl() const { return QUrl::fromLocalFile(secretPath_).toString(); }

  bool AnyFileUrlOrSecret() const {
    for (const Report& r : reports_) {
      if (r.url.isLocalFile() || r.text.contains(QStringLiteral("PORONE-LOCAL-SECRET"))) return true;
    }
    return false;
  }

  QTemporaryDir dir_;
  QString secretPath_;
};

TEST_F(BannerLocalFileTest, AFileEntryIsShownAsABlankPage) {
  server_.Serve(kListPath, {PlainText(FileUrl().toUtf8() + "\r\n")});
  Show();

  ASSERT_TRUE(WaitForReports(3));  // the list, the blank page, the entry's turn
  SCOPED_TRACE(testing::PrintToString(reports_));
  EXPECT_EQ(reports_[2].url, QUrl("about:blank"));
  EXPECT_EQ(reports_[2].text, QString());
  EXPECT_FALSE(AnyFileUrlOrSecret());
}

TEST_F(BannerLocalFileTest, APageCannotTakeTheBannerToALocalFile) {
  server_.Serve(kListPath, {PlainText(server_.Url("/escape.html").toUtf8() + "\r\n")});
  server_.Serve("/escape.html",
                {Page("<body>ESCAPE<iframe src='" + FileUrl().toUtf8() + "'></iframe><script>"
                      "location.href = '" + FileUrl().toUtf8() + "';"
                      "setTimeout(() => { location.href = '/done.html'; }, 300);"
                      "</script></body>")});
  server_.Serve("/done.html", {Page("<body>DONE</body>")});
  Show();

  ASSERT_TRUE(WaitFor([&] { return !reports_.empty() && reports_.back().text == "DONE"; }));
  EXPECT_FALSE(AnyFileUrlOrSecret());
  EXPECT_FALSE(PageText().contains(QStringLiteral("PORONE-LOCAL-SECRET")));
}

TEST_F(BannerLocalFileTest, TheEngineViewRefusesALocalFileEvenWhenAskedDirectly) {
  // Below the component's own reading of addresses: the view refuses the
  // navigation itself.
  QWidget host;
  host.resize(477, 68);
  auto view = BannerViews([](const QUrl&) {})(&host);
  view->Widget()->setGeometry(host.rect());
  std::vector<bool> finished;
  view->LoadFinished = [&finished](bool succeeded) { finished.push_back(succeeded); };
  host.show();
  view->Load(QUrl::fromLocalFile(secretPath_));
  ASSERT_TRUE(WaitFor([&] { return !finished.empty(); }));
  EXPECT_EQ(finished, std::vector<bool>{false});
  auto text = std::make_shared<std::optional<QString>>();
  view->ReadText([text](std::optional<QString> t) { *text = t.value_or(QString()); });
  ASSERT_TRUE(WaitFor([&] { return text->has_value(); }));
  EXPECT_FALSE(text->value().contains(QStringLiteral("PORONE-LOCAL-SECRET")));
}

TEST_F(BannerE2eTest, PagesGetNoDialogsPermissionsPopupsOrDownloads) {
  server_.Serve(kListPath, {PlainText(server_.Url("/confined.html").toUtf8() + "\r\n")});
  server_.Serve("/confined.html", {Page(R"(<body><script>
    const r = {};
    r.alert = String(alert('hello'));
    r.confirm = String(confirm('sure?'));
    r.prompt = String(prompt('name?', 'preset'));
    r.popupBlocked = window.open('/popup.html') === null;
    let pending = 2;
    function done() {
      if (--pending > 0) return;
      document.body.textContent = 'RESULT ' + JSON.stringify(r);
      // The download a moment later, once the test watches the profile of
      // this showing.
      setTimeout(() => { location.href = '/download.bin'; }, 1000);
    }
    Notification.requestPermission().then(p => { r.notification = p; done(); });
    navigator.geolocation.getCurrentPosition(() => { r.geolocation = 'granted'; done(); },
                                             () => { r.geolocation = 'refused'; done(); });
    </script></body>)")});
  server_.Serve("/download.bin",
                {Reply{200, "application/octet-stream", "payload",
                       "Content-Disposition: attachment; filename=\"ad.bin\"\r\n"}});
  Show();
  QString result;
  ASSERT_TRUE(WaitFor([&] {
    result = View() ? PageText() : QString();
    return result.startsWith(QStringLiteral("RESULT"));
  }));
  // Each showing has a profile of its own.
  std::vector<QWebEngineDownloadRequest::DownloadState> downloads;
  QObject::connect(View()->page()->profile(), &QWebEngineProfile::downloadRequested, frame_,
                   [&downloads](QWebEngineDownloadRequest* d) { downloads.push_back(d->state()); });

  EXPECT_EQ(result, QStringLiteral(R"(RESULT {"alert":"undefined","confirm":"false","prompt":"null",)"
                                   R"("popupBlocked":true,"notification":"denied","geolocation":"refused"})"));
  ASSERT_TRUE(WaitFor([&] { return !downloads.empty(); }));
  EXPECT_EQ(downloads[0], QWebEngineDownloadRequest::DownloadCancelled);
  EXPECT_EQ(server_.Requests("/popup.html"), 0);
  EXPECT_TRUE(openedOutside_.empty());
}

TEST_F(BannerE2eTest, AClickOnALinkForANewWindowOpensItInTheDesktopBrowser) {
  const QByteArray landing = server_.Url("/landing.html").toUtf8();
  server_.Serve(kListPath, {PlainText(server_.Url("/click.html").toUtf8() + "\r\n")});
  server_.Serve("/click.html",
                {Page("<body style='margin:0'><a href='" + landing + "' target='_blank' "
                      "style='position:fixed;left:0;top:0;right:0;bottom:0'>CLICK</a>"
                      "<script>window.open('/popup.html');</script></body>")});
  Show();
  ASSERT_TRUE(WaitFor([&] { return !reports_.empty() && reports_.back().text == "CLICK"; }));

  // The page may need a moment before it takes input; click until it does.
  ASSERT_TRUE(WaitFor([&] {
    if (QWidget* surface = View()->focusProxy()) {
      QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(238, 34));
    }
    QTest::qWait(200);
    return !openedOutside_.empty();
  }));
  EXPECT_EQ(openedOutside_[0], QUrl(QString::fromUtf8(landing)));
  EXPECT_EQ(View()->url(), QUrl(server_.Url("/click.html"))) << "the banner itself moved";
  EXPECT_EQ(server_.Requests("/landing.html"), 0);
  EXPECT_EQ(server_.Requests("/popup.html"), 0) << "a pop-up nobody clicked for was opened";
  QTest::qWait(300);
  EXPECT_EQ(openedOutside_.size(), 1u) << "one click opened more than once";
}

TEST_F(BannerE2eTest, AClickOnALinkForANewWindowToAnotherSchemeLaunchesNothing) {
  // Six links side by side, each a sixth of the strip; each click is
  // counted by the page.
  const std::vector<QByteArray> targets{"mailto:ads@example.com", "file:///etc/passwd", "javascript:alert(1)",
                                        "data:text/html,AD", "ftp://files.example/", "tel:0123"};
  QByteArray links;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    links += "<a href='" + targets[i] + "' target='_blank' style='position:fixed;top:0;height:68px;width:79px;left:" +
             QByteArray::number(static_cast<int>(i) * 79) + "px'>L</a>";
  }
  server_.Serve(kListPath, {PlainText(server_.Url("/links.html").toUtf8() + "\r\n")});
  server_.Serve("/links.html", {Page("<body style='margin:0' onmousedown=\"document.title += 'C'\">" +
                                     links + "</body>")});
  Show();
  ASSERT_TRUE(WaitFor([&] { return !reports_.empty() && reports_.back().text.startsWith(QStringLiteral("L")); }));
  for (std::size_t i = 0; i < targets.size(); ++i) {
    SCOPED_TRACE(targets[i].toStdString());
    const QString clicked(static_cast<qsizetype>(i + 1), u'C');
    ASSERT_TRUE(WaitFor([&] {
      if (View()->title() != clicked) {
        QTest::mouseClick(View()->focusProxy(), Qt::LeftButton, {}, QPoint(static_cast<int>(i) * 79 + 40, 34));
      }
      QTest::qWait(100);
      return View()->title() == clicked;
    }, 5000));
  }
  QTest::qWait(300);
  EXPECT_TRUE(openedOutside_.empty()) << openedOutside_[0].toString().toStdString();
  EXPECT_EQ(View()->url(), QUrl(server_.Url("/links.html"))) << "the banner itself moved";
}

TEST_F(BannerE2eTest, TheEnginesFlagsReachItKeepTheSandboxAndStayOutOfTheEnvironment) {
  const QByteArray before = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  server_.Serve(kListPath, {PlainText(server_.Url("/ad.html").toUtf8() + "\r\n")});
  server_.Serve("/ad.html", {Page("<body>AD</body>")});
  Show();
  ASSERT_TRUE(WaitFor([&] { return !reports_.empty() && reports_.back().text == "AD"; }));
  QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(View()->page()->renderProcessPid()));
  ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
  const QByteArray renderer = commandLine.readAll().replace('\0', ' ');
  // The renderers are forked from the engine's zygote, which shows the
  // flags it was started with.
  EXPECT_TRUE(renderer.contains("--log-level=3")) << renderer.toStdString();
  EXPECT_FALSE(porone::platform::BrowserEngineFlags().contains("sandbox"));
  EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), before) << "the programs the banner starts would inherit them";
}

TEST_F(BannerE2eTest, TheProgramsOwnFrameIsHarmlessWithoutItsListServer) {
  // The program's list address never resolves in a test: the load fails,
  // nothing is shown or reported, and the list is asked for again later.
  Tkoukoku& frame = ShowFrame(new Tkoukoku(nullptr));
  ASSERT_TRUE(WaitForReports(1));
  EXPECT_FALSE(reports_[0].succeeded);
  EXPECT_TRUE(frame.koukokutimer->Enabled());
  EXPECT_EQ(frame.koukokutimer->Interval(), 30000);
}

// --- Hostile pages: what a page does with the real engine, and what a user
// would see of it.

// The text of the widgets on the screen that are not the test's window: a
// page's dialogs, pickers and pop-ups would be among them.
QStringList OtherVisibleWindows(const QWidget* mainWindow) {
  QStringList others;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != mainWindow && w->isVisible()) others << QString::fromLatin1(w->metaObject()->className());
  }
  return others;
}

// Every file and folder below `folder`, hidden ones included.
QStringList EverythingUnder(const QString& folder) {
  QStringList found;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) found << it.next();
  return found;
}

// The renderer's resident memory in bytes, 0 once the process is gone.
qint64 ResidentBytes(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (pid <= 0 || !status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
  }
  return 0;
}

bool ProcessExists(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = stat.readAll();
  const qsizetype close = text.lastIndexOf(')');
  return close >= 0 && text.mid(close + 2, 1) != "Z";  // a zombie is gone but for its entry
}

class BannerHostilePageTest : public BannerE2eTest {
 protected:
  // The rotation over `pages`, each served at its path, a tick a second.
  void ShowRotation(const std::vector<std::pair<QByteArray, QByteArray>>& pages, int seconds = 1) {
    QByteArray list;
    for (const auto& [path, html] : pages) {
      server_.Serve(path, {Page(html)});
      list += server_.Url(QString::fromLatin1(path)).toUtf8() + "\r\n";
    }
    server_.Serve(kListPath, {PlainText(list)});
    Show(seconds);
  }

  bool WaitForPage(const QString& path) {
    return WaitFor([&] {
      return !reports_.empty() && reports_.back().succeeded && reports_.back().url.path() == path;
    });
  }

  bool WaitForShown(const QString& text, int ms = kPatienceMs) {
    return WaitFor([&] { return !reports_.empty() && reports_.back().text == text; }, ms);
  }

  // A person's click at `at` in the page, repeated until the page says it
  // took one (its text then contains `clicked`).
  testing::AssertionResult ClickUntil(QPoint at, const QString& clicked) {
    const bool took = WaitFor(
        [&] {
          if (QWidget* surface = View()->focusProxy()) QTest::mouseClick(surface, Qt::LeftButton, {}, at);
          QTest::qWait(100);
          return PageText().contains(clicked);
        },
        5000);
    if (took) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the page took no click; it shows \"" << PageText().toStdString() << '"';
  }
};

TEST_F(BannerHostilePageTest, APageCannotStopTheRotationFromLeavingIt) {
  // Both pages ask to stay; a click gives them the activation that makes
  // the engine honour the request.
  const QByteArray stay =
      "<body style='margin:0;height:68px' onmousedown=\"document.body.textContent += ' CLICKED'\">"
      "<script>addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = ''; });"
      "</script>%1</body>";
  ShowRotation({{"/stay1.html", QByteArray(stay).replace("%1", "STAY1")},
                {"/stay2.html", QByteArray(stay).replace("%1", "STAY2")}});
  ASSERT_TRUE(WaitFor([&] { return !reports_.empty() && reports_.back().text.startsWith(QStringLiteral("STAY")); }));
  const QString shown = reports_.back().text;
  ASSERT_TRUE(ClickUntil(QPoint(238, 34), QStringLiteral("CLICKED")));

  const QString other = shown == QStringLiteral("STAY1") ? QStringLiteral("STAY2") : QStringLiteral("STAY1");
  EXPECT_TRUE(WaitForShown(other, 5000)) << "the rotation stayed on " << shown.toStdString();
  ASSERT_TRUE(ClickUntil(QPoint(238, 34), QStringLiteral("CLICKED")));
  EXPECT_TRUE(WaitForShown(shown, 5000)) << "the rotation stayed on " << other.toStdString();
}

TEST_F(BannerHostilePageTest, APageOpensNoDialogOrPickerAndTheWindowStaysUsable) {
  // A colour, a date and a selection control side by side, each a third of
  // the strip.
  server_.Serve(kListPath, {PlainText(server_.Url("/pickers.html").toUtf8() + "\r\n")});
  server_.Serve("/pickers.html", {Page(R"(<body style='margin:0'>
    <input type=color style='position:fixed;left:0;top:0;width:150px;height:68px'>
    <input type=date style='position:fixed;left:160px;top:0;width:150px;height:68px'>
    <select style='position:fixed;left:320px;top:0;width:150px;height:68px'>
      <option>one<option>two<option>three<option>four</select>
    <div id=log style='position:fixed;top:60px'>PICKERS</div>
    <script>onmousedown = () => { log.textContent += ' CLICKED'; };</script></body>)")});
  Tkoukoku& frame = Show();
  auto* button = new QPushButton(QStringLiteral("結果"), window_.get());
  button->setGeometry(10, 200, 100, 30);
  button->show();
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
  ASSERT_TRUE(WaitForPage(QStringLiteral("/pickers.html")));

  for (const int x : {75, 235, 395}) {
    SCOPED_TRACE(testing::Message() << "a click at x " << x);
    const QPoint at(x, 20);
    QTest::mouseClick(View()->focusProxy(), Qt::LeftButton, {}, at);
    QTest::qWait(400);
    EXPECT_TRUE(PageText().contains(QStringLiteral("CLICKED"))) << "the page took no click";
    EXPECT_EQ(OtherVisibleWindows(window_.get()), QStringList());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // A click on the window's own button, as the window system delivers it.
    const int before = clicks;
    QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    EXPECT_EQ(clicks, before + 1) << "the window no longer takes a click";
  }
  EXPECT_EQ(frame.koukokuweb->geometry(), QRect(102, 0, 477, 68));
}

TEST_F(BannerHostilePageTest, APageCanNeitherWriteNorReadTheClipboard) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(QStringLiteral("USER TEXT"));
  if (clipboard->supportsSelection()) clipboard->setText(QStringLiteral("USER SELECTION"), QClipboard::Selection);
  server_.Serve(kListPath, {PlainText(server_.Url("/clip.html").toUtf8() + "\r\n")});
  server_.Serve("/clip.html", {Page(R"(<body style='margin:0'>
    <input id=i value='x' style='position:fixed;left:0;top:0;width:477px;height:68px'>
    <script>
    document.onclick = async () => {
      const r = [];
      const attempt = async (name, f) => {
        try { r.push(name + ' ' + await f()); } catch (e) { r.push(name + ' refused'); }
      };
      i.value = 'PAGE WROTE'; i.select();
      await attempt('copy', () => document.execCommand('copy'));
      i.select();
      await attempt('cut', () => document.execCommand('cut'));
      const frame = document.createElement('iframe');
      document.body.append(frame);
      i.value = 'PAGE WROTE'; i.select();
      await attempt('other copy', () => frame.contentWindow.Document.prototype.execCommand.call(document, 'copy'));
      document.oncopy = e => { e.clipboardData.setData('text/plain', 'PAGE WROTE'); e.preventDefault(); };
      await attempt('copy event', () => document.execCommand('copy'));
      await attempt('write', () => navigator.clipboard.writeText('PAGE WROTE').then(() => 'done'));
      await attempt('read', () => navigator.clipboard.readText());
      i.value = ''; i.focus();
      await attempt('paste', () => document.execCommand('paste') + ' ' + i.value);
      document.body.append('DONE ' + r.join(', '));
    };
    </script></body>)")});
  Show();
  ASSERT_TRUE(WaitForPage(QStringLiteral("/clip.html")));
  ASSERT_TRUE(ClickUntil(QPoint(238, 34), QStringLiteral("DONE")));
  QTest::qWait(300);
  const QString result = PageText();
  SCOPED_TRACE(result.toStdString());
  EXPECT_EQ(clipboard->text(), QStringLiteral("USER TEXT"));
  if (clipboard->supportsSelection()) {
    EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("USER SELECTION"));
  }
  EXPECT_FALSE(result.contains(QStringLiteral("USER"))) << "the page read the clipboard";
}

TEST_F(BannerHostilePageTest, AFrameWithACopyListenerOfItsOwnCannotWriteTheClipboardButATextBoxCan) {
  // A frame made and given its copy listener in one moment, ahead of the
  // guard script's; a click into the frame lets it copy, at once and again
  // a moment later, when the user has gone on to the window's text box and
  // copied from it.
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(QStringLiteral("USER TEXT"));
  server_.Serve(kListPath, {PlainText(server_.Url("/frame.html").toUtf8() + "\r\n")});
  server_.Serve("/frame.html", {Page(R"(<body style='margin:0'><div id=log>FRAME</div><script>
    const frame = document.createElement('iframe');
    frame.style = 'position:fixed;left:0;top:0;width:477px;height:68px;border:0';
    document.body.append(frame);
    const inner = frame.contentWindow;
    let text = 'PAGE WROTE';
    inner.addEventListener('copy', e => { e.clipboardData.setData('text/plain', text); e.preventDefault(); }, true);
    inner.document.onclick = () => {
      inner.document.onclick = null;
      log.append(' CLICKED ' + inner.document.execCommand('copy'));
      inner.setTimeout(() => {
        text = 'PAGE WROTE LATER';
        log.append(' LATER ' + inner.document.execCommand('copy'));
      }, 1000);
    };
    </script></body>)")});
  Show();
  auto* memo = new QPlainTextEdit(QStringLiteral("メモの本文"), window_.get());
  memo->setGeometry(10, 100, 300, 100);
  memo->show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  ASSERT_TRUE(WaitForPage(QStringLiteral("/frame.html")));
  ASSERT_TRUE(ClickUntil(QPoint(238, 34), QStringLiteral("CLICKED")));
  QTest::qWait(200);
  EXPECT_THAT(clipboard->text().toStdString(), testing::Not(testing::HasSubstr("PAGE"))) << PageText().toStdString();

  QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), QStringLiteral("メモの本文")) << "the text box's copy did not stay";
  ASSERT_TRUE(WaitFor([&] { return PageText().contains(QStringLiteral("LATER")); }, 5000));
  QTest::qWait(200);
  EXPECT_THAT(clipboard->text().toStdString(), testing::Not(testing::HasSubstr("PAGE"))) << PageText().toStdString();
}

TEST_F(BannerHostilePageTest, AHangingPageIsGoneAtTheNextTickAndTheNextPageShows) {
  // Both from the same site, where the engine would keep the hung renderer.
  ShowRotation({{"/spin.html", "<body>SPIN<script>setTimeout(() => { for (;;) {} }, 200);</script></body>"},
                {"/after.html", "<body>AFTER</body>"}});
  ASSERT_TRUE(WaitForShown(QStringLiteral("SPIN")));
  const qint64 spinning = View()->page()->renderProcessPid();
  ASSERT_GT(spinning, 0);
  EXPECT_TRUE(WaitForShown(QStringLiteral("AFTER"), 5000)) << "the strip froze on the hanging page";
  EXPECT_TRUE(WaitFor([&] { return !ProcessExists(spinning); }, 5000))
      << "the hanging renderer " << spinning << " still runs";
}

struct MemoryHog {
  const char* name;
  const char* script;  // grows without end, or nearly
  qint64 step;         // what it adds at a time, at most
};

void PrintTo(const MemoryHog& hog, std::ostream* os) { *os << hog.name; }

class BannerMemoryTest : public BannerHostilePageTest, public testing::WithParamInterface<MemoryHog> {};

TEST_P(BannerMemoryTest, APageStaysWithinTheBudgetAndTheRotationGoesOn) {
  ShowRotation({{"/hog.html", QByteArray("<body>HOG<script>") + GetParam().script + "</script></body>"},
                {"/calm.html", "<body>CALM</body>"}},
               /*seconds=*/3);
  ASSERT_TRUE(WaitForShown(QStringLiteral("HOG")));
  const qint64 pid = View()->page()->renderProcessPid();
  ASSERT_GT(pid, 0);
  // Until the next tick: the renderer's memory, seen as often as can be.
  qint64 peak = 0;
  QDeadlineTimer tick(2500);
  while (!tick.hasExpired() && ProcessExists(pid)) {
    peak = std::max(peak, ResidentBytes(pid));
    QTest::qWait(5);
  }
  // The banner looks at the renderer every few milliseconds; between two
  // looks the page can add one of its steps.
  EXPECT_LT(peak, porone::banner::kPageMemoryBudget + GetParam().step) << "peak " << (peak >> 20) << " MB";
  if (!ProcessExists(pid)) {
    EXPECT_EQ(PageText(), QString()) << "the strip shows something of the dropped page";
  }
  EXPECT_TRUE(WaitForShown(QStringLiteral("CALM"), 5000));
  EXPECT_FALSE(ProcessExists(pid)) << "the page's renderer still runs";
}

INSTANTIATE_TEST_SUITE_P(
    Hogs, BannerMemoryTest,
    testing::Values(
        // 64 MB typed arrays, each filled, up to 1.5 GB.
        MemoryHog{"TypedArrays",
                  "const keep = []; const t = setInterval(() => { if (keep.length >= 24) return clearInterval(t);"
                  " const a = new Uint8Array(64 << 20); a.fill(1); keep.push(a); }, 50);",
                  64 << 20},
        // Ordinary objects, a few MB at a time, without end.
        MemoryHog{"Objects",
                  "const keep = []; setInterval(() => { for (let i = 0; i < 200000; ++i)"
                  " keep.push({ n: i, s: 'x' + i }); }, 5);",
                  16 << 20}),
    [](const testing::TestParamInfo<MemoryHog>& info) { return std::string(info.param.name); });

TEST_F(BannerHostilePageTest, APagesJavaScriptHeapHasTheBannersLimit) {
  // V8's own limit, as the page sees it.
  ShowRotation({{"/heap.html", "<body><script>document.body.textContent = 'HEAP ' +"
                               " performance.memory.jsHeapSizeLimit;</script></body>"}});
  ASSERT_TRUE(WaitFor([&] { return !reports_.empty() && reports_.back().text.startsWith(QStringLiteral("HEAP ")); }));
  const long long limit = reports_.back().text.mid(5).toLongLong();
  EXPECT_GE(limit, porone::banner::kPageHeapBudget);
  EXPECT_LT(limit, porone::banner::kPageHeapBudget + (64LL << 20)) << "V8's limit is not the banner's";
}

TEST_F(BannerHostilePageTest, AReloadAndRequestStormIsDroppedOnceOverItsBudget) {
  // The page reloads itself at once, and 16 loops fetch without pause.
  ShowRotation({{"/storm.html", "<head><meta http-equiv=refresh content=0></head><body>STORM<script>"
                                "for (let i = 0; i < 16; ++i) (async () => { for (;;) {"
                                " await fetch('/f' + i + '?' + Math.random()).catch(() => {}); } })();"
                                "</script></body>"},
                {"/calm.html", "<body>CALM</body>"}},
               /*seconds=*/3);
  ASSERT_TRUE(WaitForShown(QStringLiteral("STORM")));
  const int before = server_.AllRequests() - server_.Requests("/storm.html");
  // Dropped before the next tick: the strip is blank.
  EXPECT_TRUE(WaitFor([&] { return PageText().isEmpty(); }, 2500)) << "the storm went on";
  ASSERT_TRUE(WaitForShown(QStringLiteral("CALM")));
  const int loads = server_.Requests("/storm.html");
  const int requests = server_.AllRequests() - before - server_.Requests("/calm.html");
  EXPECT_LE(loads, porone::banner::kPageLoadBudget);
  EXPECT_LE(requests, porone::banner::kPageRequestBudget) << loads << " of them loads";
  std::printf("[ storm ] %d loads, %d requests in all in its showing\n", loads, requests);
}

struct CpuHog {
  const char* name;
  QByteArray (*html)();  // shows BUSY
};

void PrintTo(const CpuHog& hog, std::ostream* os) { *os << hog.name; }

class BannerCpuTest : public BannerHostilePageTest, public testing::WithParamInterface<CpuHog> {};

// The processor time of this process's threads so far, in seconds.
double OwnCpuSeconds() {
  QFile stat(QStringLiteral("/proc/self/stat"));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.readAll();
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  return (fields.value(11).toDouble() + fields.value(12).toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST_P(BannerCpuTest, APageOverItsCpuBudgetIsDroppedAndTheProgramGoesQuiet) {
  // A list of one: no next tick would ever take the page off.
  ShowRotation({{"/busy.html", GetParam().html()}}, /*seconds=*/1);
  ASSERT_TRUE(WaitForShown(QStringLiteral("BUSY")));
  const qint64 pid = View()->page()->renderProcessPid();
  ASSERT_GT(pid, 0);
  QElapsedTimer shown;
  shown.start();
  // Half a core over five seconds: a page that takes a core or more is
  // dropped within a few, however loaded the machine.
  EXPECT_TRUE(WaitFor([&] { return PageText().isEmpty() && !ProcessExists(pid); }, 20000))
      << "the busy page is still on show";
  const qint64 droppedAfter = shown.elapsed();
  const double cpu = OwnCpuSeconds();
  QTest::qWait(1000);
  const double quietCores = OwnCpuSeconds() - cpu;
  EXPECT_LT(quietCores, 0.25) << "after the drop the program still takes " << quietCores << " cores";
  std::printf("[ %s ] dropped after %lld ms, then %.2f cores\n", GetParam().name, droppedAfter, quietCores);
}

// 300 layers, each blurred and animated: the engine blends them for every
// frame in the program's own process.
QByteArray BlurredLayers() {
  QByteArray html = "<style>@keyframes m { to { transform: translate(20px, 5px) rotate(40deg); } }</style>"
                    "<body style='margin:0'>BUSY";
  for (int i = 0; i < 300; ++i) {
    html += "<div style='position:absolute;left:" + QByteArray::number(i * 37 % 460) + "px;top:" +
            QByteArray::number(i * 13 % 60) + "px;width:40px;height:20px;background:hsl(" + QByteArray::number(i) +
            ",80%,50%);filter:blur(4px);animation:m 1s infinite alternate'></div>";
  }
  return html + "</body>";
}

INSTANTIATE_TEST_SUITE_P(
    Hogs, BannerCpuTest,
    testing::Values(
        // Six workers, each in a loop without end.
        CpuHog{"Workers",
               [] {
                 return QByteArray("<body>BUSY<script>const code = URL.createObjectURL(new Blob(['for (;;) {}']));"
                                   "for (let i = 0; i < 6; ++i) new Worker(code);</script></body>");
               }},
        CpuHog{"BlurredLayers", BlurredLayers},
        // Little for the renderer, much for the engine's threads in the
        // program's own process: IndexedDB writes of 60 KB values, stored
        // there, and a title changed without pause.
        CpuHog{"IndexedDbWrites",
               [] {
                 return QByteArray("<body>BUSY<script>const open = indexedDB.open('hog');"
                                   "open.onupgradeneeded = () => open.result.createObjectStore('s');"
                                   "open.onsuccess = () => { const db = open.result; const value = 'x'.repeat(60000);"
                                   " let n = 0; const write = () => { const t = db.transaction('s', 'readwrite');"
                                   " for (let i = 0; i < 20; ++i) t.objectStore('s').put(value + n, n++ % 500);"
                                   " t.oncomplete = write; }; write(); };</script></body>");
               }},
        CpuHog{"TitleFlood",
               [] {
                 return QByteArray("<body>BUSY<script>let n = 0; setInterval(() => {"
                                   " for (let i = 0; i < 50; ++i) document.title = 'T' + n++; }, 0);</script></body>");
               }}),
    [](const testing::TestParamInfo<CpuHog>& info) { return std::string(info.param.name); });

TEST_F(BannerHostilePageTest, StorageAPIsLeaveNothingUnderHome) {
  const QString home = qEnvironmentVariable("PORONE_TEST_HOME");
  ASSERT_FALSE(home.isEmpty()) << "run through scripts/test-env.sh";
  server_.Serve("/sw.js", {Reply{200, "application/javascript", "self.oninstall = () => {};", {}}});
  server_.Serve(kListPath, {PlainText(server_.Url("/store.html").toUtf8() + "\r\n")});
  server_.Serve("/store.html", {Page(R"(<body><script>
    (async () => {
      const r = [];
      const attempt = async (name, f) => {
        try { await f(); r.push(name + ' ok'); } catch (e) { r.push(name + ' refused'); }
      };
      await attempt('indexeddb', () => new Promise((ok, no) => {
        const q = indexedDB.open('ads', 1);
        q.onupgradeneeded = () => q.result.createObjectStore('s');
        q.onsuccess = () => { const t = q.result.transaction('s', 'readwrite');
                              t.objectStore('s').put('v', 'k'); t.oncomplete = ok; t.onerror = no; };
        q.onerror = no; }));
      await attempt('cache', () => caches.open('ads').then(c => c.put('/x', new Response('y'))));
      await attempt('worker', () => navigator.serviceWorker.register('/sw.js'));
      await attempt('estimate', () => navigator.storage.estimate());
      await attempt('persist', () => navigator.storage.persist());
      await attempt('origin files', () => navigator.storage.getDirectory()
                                       .then(d => d.getFileHandle('f', { create: true })));
      for (const kind of [0, 1]) {
        await attempt('files ' + kind, () => new Promise((ok, no) =>
          webkitRequestFileSystem(kind, 1024, fs => fs.root.getFile('f', { create: true }, ok, no), no)));
      }
      await attempt('websql', () => new Promise((ok, no) => openDatabase('ads', '1', 'ads', 1024)
                                      .transaction(t => t.executeSql('CREATE TABLE t (a)'), no, ok)));
      localStorage.setItem('k', 'v');
      sessionStorage.setItem('k', 'v');
      document.body.textContent = 'STORED ' + r.join(', ');
    })();
    </script></body>)")});
  Show();
  QString result;
  ASSERT_TRUE(WaitFor([&] {
    result = View() ? PageText() : QString();
    return result.startsWith(QStringLiteral("STORED"));
  }));
  SCOPED_TRACE(result.toStdString());
  window_.reset();
  frame_ = nullptr;
  QTest::qWait(500);  // the engine ends what it does as the page goes
  const QStringList left = EverythingUnder(home);
  EXPECT_TRUE(left.isEmpty()) << left.join(QStringLiteral("\n")).toStdString();
}

TEST_F(BannerHostilePageTest, AnAuthenticationChallengeIsRefusedAtOnceAndOnce) {
  server_.Serve(kListPath, {PlainText(server_.Url("/auth.html").toUtf8() + "\r\n")});
  server_.Serve("/auth.html", {Reply{401, "text/html", "<body>LOCKED</body>",
                                     "WWW-Authenticate: Basic realm=\"ads\"\r\n"}});
  Show();
  ASSERT_TRUE(WaitForReports(3));  // the list, the blank page, the challenge's answer
  QTest::qWait(1500);
  EXPECT_EQ(server_.Requests("/auth.html"), 1);
  EXPECT_TRUE(porone::test::TakeShownBoxes().empty());
  EXPECT_EQ(OtherVisibleWindows(window_.get()), QStringList());
}

// Where the keyboard focus went while the test ran: every widget that got it.
class FocusRecord {
 public:
  FocusRecord() {
    QObject::connect(qApp, &QApplication::focusChanged, &context_,
                     [this](QWidget*, QWidget* now) { if (now) got_.push_back(now); });
  }
  // Whether a widget inside `part` got the focus.
  bool WentInto(const QWidget* part) const {
    return std::any_of(got_.begin(), got_.end(),
                       [part](const QPointer<QWidget>& w) { return w && (w == part || part->isAncestorOf(w)); });
  }

 private:
  QObject context_;
  std::vector<QPointer<QWidget>> got_;
};

TEST_F(BannerHostilePageTest, NoKeyReachesAPageAndTabMovesOnThroughTheWindowsFields) {
  // The page counts the keys it gets; at each it clicks a link for a new
  // window, and it keeps a Tab for itself. Its text box lies over the whole
  // strip, where a paste would land once it has been clicked.
  QGuiApplication::clipboard()->setText(QStringLiteral("USER CLIPBOARD"));
  const QByteArray landing = server_.Url("/landing.html").toUtf8();
  server_.Serve(kListPath, {PlainText(server_.Url("/keys.html").toUtf8() + "\r\n")});
  server_.Serve("/keys.html", {Page(R"(<body style='margin:0'>
    <textarea id=t style='position:fixed;left:0;top:0;width:477px;height:68px;border:0'></textarea>
    <a id=a href=')" + landing + R"(' target=_blank></a>
    <script>
    let keys = 0, clicks = 0;
    const show = () => { document.title = 'KEYS ' + keys + ' CLICKS ' + clicks + ' TEXT ' + t.value; };
    addEventListener('keydown', e => { ++keys; if (e.key === 'Tab') e.preventDefault(); a.click(); show(); }, true);
    addEventListener('mousedown', e => { if (e.button === 0) ++clicks; show(); window.focus(); t.focus(); }, true);
    t.addEventListener('input', show);
    show();
    </script></body>)")});
  Show();
  auto* first = new QLineEdit(window_.get());
  auto* second = new QLineEdit(window_.get());
  first->setGeometry(10, 100, 100, 24);
  second->setGeometry(10, 140, 100, 24);
  first->show();
  second->show();
  ASSERT_TRUE(WaitForPage(QStringLiteral("/keys.html")));
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  first->setFocus();
  const FocusRecord focus;

  // A person's click into the page's text box still reaches the page.
  ASSERT_TRUE(WaitFor([&] {
    QTest::mouseClick(View()->focusProxy(), Qt::LeftButton, {}, QPoint(238, 34));
    QTest::qWait(100);
    return View()->title().contains(QStringLiteral("CLICKS 1"));
  }, 5000)) << View()->title().toStdString();
  QTest::qWait(200);
  // Keys as the user types them, into the window.
  const std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys{
      {Qt::Key_X, {}},         {Qt::Key_V, Qt::ControlModifier}, {Qt::Key_Insert, Qt::ShiftModifier},
      {Qt::Key_Return, {}},    {Qt::Key_Space, {}},              {Qt::Key_Escape, {}}};
  for (const auto& [key, modifiers] : keys) QTest::keyClick(window_->windowHandle(), key, modifiers);
  QTest::keyClick(window_->windowHandle(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), second) << "Tab did not move on to the next field";
  QTest::keyClick(window_->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), first) << "Shift+Tab did not move back to the field before";
  QTest::qWait(500);
  const QString title = View()->title();
  EXPECT_TRUE(title.startsWith(QStringLiteral("KEYS 0 "))) << title.toStdString();
  EXPECT_FALSE(title.contains(QStringLiteral("USER"))) << "the page got the clipboard: " << title.toStdString();
  EXPECT_TRUE(openedOutside_.empty()) << "a key opened " << openedOutside_[0].toString().toStdString();
  EXPECT_FALSE(focus.WentInto(frame_)) << "the keyboard focus went into the banner";
}

// Advertisements in Japanese that declare no character set, as a Japanese
// browser reads them.
struct Encoding {
  const char* name;
};

void PrintTo(const Encoding& e, std::ostream* os) { *os << e.name; }

class BannerUndeclaredEncodingTest : public BannerHostilePageTest,
                                     public testing::WithParamInterface<Encoding> {};

TEST_P(BannerUndeclaredEncodingTest, IsReadAsAJapaneseBrowserReadsIt) {
  const QString text = QStringLiteral("ぽろねの広告です。日本語のページを、正しい文字で表示します。");
  QStringEncoder encode(GetParam().name);
  ASSERT_TRUE(encode.isValid());
  const QByteArray body = "<html><head><title>AD</title></head><body>" +
                          QByteArray(encode(text)) + "</body></html>";
  ASSERT_FALSE(encode.hasError());
  server_.Serve(kListPath, {PlainText(server_.Url("/ja.html").toUtf8() + "\r\n")});
  server_.Serve("/ja.html", {Reply{200, "text/html", body, {}}});
  Show();
  ASSERT_TRUE(WaitForReports(3));
  EXPECT_EQ(reports_[2].text, text);
}

INSTANTIATE_TEST_SUITE_P(Japanese, BannerUndeclaredEncodingTest,
                         testing::Values(Encoding{"Shift_JIS"}, Encoding{"EUC-JP"}, Encoding{"UTF-8"}),
                         [](const testing::TestParamInfo<Encoding>& info) {
                           return QString::fromLatin1(info.param.name).remove(u'-').remove(u'_').toStdString();
                         });

TEST(BannerAsRootTest, WithoutItsSandboxTheEngineStaysOffAndTheProgramGoesOn) {
  if (geteuid() != 0) GTEST_SKIP() << "only root is refused the engine's sandbox";
  // Chromium would end the whole program here; the banner stays blank.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const QByteArray disabled = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
  qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
  EXPECT_EXIT(
      {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* frame = new Tkoukoku(&window);
        layout->addWidget(frame);
        window.resize(681, 300);
        window.show();
        QTest::qWait(1500);  // start-up, the first paint, the list asked for
        const bool started = frame->findChild<QWebEngineView*>() != nullptr;
        std::fflush(stderr);
        std::_Exit(started ? 2 : 0);
      },
      testing::ExitedWithCode(0), "banner stays blank");
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", disabled);
}

// What the engine prints on stderr as a desktop user sees it: under an X
// server, where it starts its GPU process. The lines that may come are the
// program's own ("porone: ...") and, where the test environment turned the
// sandbox off, Qt's note that it was.
std::string EngineLines(const std::string& stderrText) {
  std::string engine;
  for (const QString& line : QString::fromStdString(stderrText).split(u'\n', Qt::SkipEmptyParts)) {
    if (line.startsWith(QStringLiteral("porone: "))) continue;
    if (line == QStringLiteral("Sandboxing disabled by user.") &&
        qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
      continue;
    }
    engine += line.toStdString() + '\n';
  }
  return engine;
}

// A banner frame, for a death test's child, whose list at `server` names
// the one page `html`, served at `path`.
Tkoukoku* BannerShowingOnly(TestServer& server, const QByteArray& path, const QByteArray& html,
                            QWidget* parent = nullptr) {
  server.Serve(kListPath, {PlainText(server.Url(QString::fromLatin1(path)).toUtf8() + "\r\n")});
  server.Serve(path, {Page(html)});
  Tkoukoku::Parts parts;
  parts.listAddress = server.Url(QString::fromLatin1(kListPath));
  parts.makeView = BannerViews([](const QUrl&) {});
  return new Tkoukoku(parent, std::move(parts));
}

TEST(BannerQuietTest, AStartAndCloseUnderAnXServerPrintNothingOfTheEngine) {
  // The death test's child runs the program's start-up again, on the
  // display the parent chose: the banner fetches its list and shows a page,
  // the window closes.
  OnOwnXServer x;
  if (!x.Ready()) GTEST_SKIP() << "no Xvfb here, or it did not start";
  EXPECT_EXIT(
      {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) std::_Exit(3);
        TestServer server;
        auto window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(BannerShowingOnly(server, "/ad.html", "<body style='background:#fc0'>AD</body>"));
        window->resize(681, 300);
        window->show();
        const bool shown = WaitFor([&] { return server.Requests("/ad.html") > 0; }, 20000);
        QTest::qWait(1500);  // the page drawn, the GPU process at work
        window.reset();
        QTest::qWait(500);
        std::fflush(stderr);
        std::_Exit(shown ? 0 : 2);
      },
      testing::ExitedWithCode(0), testing::ResultOf(EngineLines, testing::IsEmpty()));
}

// The death test's child of the selection test below: exits with 0 when
// the page's selections stayed off PRIMARY and the text box's reached it.
[[noreturn]] void SelectInThePageAndInATextBox() {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) std::_Exit(3);
  TestServer server;
  auto window = std::make_unique<QWidget>();
  Tkoukoku* frame = BannerShowingOnly(server, "/select.html", R"(<body style='margin:0'>
    <input id=i value='x' style='position:fixed;left:0;top:0;width:477px;height:68px'>
    <script>
    const select = text => { i.value = text; i.select(); document.title = text; };
    document.onmousemove = () => { document.onmousemove = null; select('PAGE HOVERED'); };
    document.onclick = () => select('PAGE CLICKED');
    </script></body>)", window.get());
  frame->setGeometry(0, 0, 681, 68);
  auto* memo = new QPlainTextEdit(QStringLiteral("メモの本文"), window.get());
  memo->setGeometry(10, 100, 300, 100);
  window->resize(681, 300);
  window->show();
  const auto fail = [](const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::fflush(stderr);
    std::_Exit(2);
  };
  // Without a window manager the window is left inactive after a
  // click into the page; a click on it would make it active again.
  const auto selectInTheTextBox = [&] {
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get())) fail("the window did not become active");
    QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    const QString primary = PrimaryAsOthersReadIt();
    if (primary != QStringLiteral("メモの本文")) {
      fail("the text box's selection is not in PRIMARY: \"" + primary.toStdString() + '"');
    }
  };
  QWebEngineView* view = nullptr;
  if (!WaitFor([&] {
        view = frame->findChild<QWebEngineView*>();
        return view && view->url().path() == QStringLiteral("/select.html") && view->focusProxy();
      }, 20000)) {
    fail("the page did not come");
  }
  selectInTheTextBox();
  int step = 0;
  const std::vector<std::pair<QString, std::function<void()>>> inputs{
      {QStringLiteral("PAGE HOVERED"),
       [&] { QTest::mouseMove(view->focusProxy(), QPoint(200 + (++step % 50), 34)); }},
      {QStringLiteral("PAGE CLICKED"),
       [&] { QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(238, 34)); }},
  };
  for (const auto& [selected, give] : inputs) {
    const bool taken = WaitFor([&] {
      give();
      QTest::qWait(100);
      return view->title() == selected;
    }, 10000);
    if (!taken) fail("the page took no input for " + selected.toStdString());
    QTest::qWait(300);  // the engine's report of the selection
    const QString primary = PrimaryAsOthersReadIt();
    if (primary.contains(QStringLiteral("PAGE"))) fail("PRIMARY holds the page's text: " + primary.toStdString());
  }
  selectInTheTextBox();
  window.reset();
  std::_Exit(0);
}

TEST(BannerSelectionTest, UnderXAPageSelectingInItsInputHandlersLeavesPrimaryAloneButATextBoxSetsIt) {
  // Under X the engine itself puts text selected while input is being
  // handled into PRIMARY; the page selects its own text when the mouse
  // passes over it, while the window's text box has the focus, and at a
  // click, which gives the page the focus. The text box's own selection
  // reaches PRIMARY before and after.
  if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) GTEST_SKIP() << "no xclip here";
  OnOwnXServer x;
  if (!x.Ready()) GTEST_SKIP() << "no Xvfb here, or it did not start";
  EXPECT_EXIT(SelectInThePageAndInATextBox(), testing::ExitedWithCode(0), "");
}

// The death test's child of the middle-click test below: exits with 0 when
// no middle button event reached the page and nothing of PRIMARY was pasted
// into it, while a left click still did reach it.
[[noreturn]] void MiddleClickOnThePage() {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) std::_Exit(3);
  // PRIMARY held by another program, as after a selection in a terminal;
  // it goes before the child ends, or the test would wait for it.
  QProcess holder;
  const auto fail = [&holder](const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::fflush(stderr);
    holder.kill();
    holder.waitForFinished(5000);
    std::_Exit(2);
  };
  holder.start(QStringLiteral("xclip"), {QStringLiteral("-i"), QStringLiteral("-quiet"),
                                         QStringLiteral("-selection"), QStringLiteral("primary")});
  holder.write("USER PRIMARY");
  holder.closeWriteChannel();
  if (!WaitFor([] { return PrimaryAsOthersReadIt() == QStringLiteral("USER PRIMARY"); }, 10000)) {
    fail("xclip did not take PRIMARY");
  }
  TestServer server;
  auto window = std::make_unique<QWidget>();
  Tkoukoku* frame = BannerShowingOnly(server, "/paste.html", R"(<body style='margin:0'>
    <textarea id=t style='position:fixed;left:0;top:0;width:477px;height:68px;border:0'></textarea>
    <script>
    let middle = 0, left = 0;
    const show = () => { document.title = 'MIDDLE ' + middle + ' LEFT ' + left + ' TEXT ' + t.value; };
    for (const type of ['pointerdown', 'pointerup', 'mousedown', 'mouseup', 'click', 'auxclick']) {
      addEventListener(type, e => { if (e.button === 1) ++middle; else if (type === 'mousedown') ++left; show(); }, true);
    }
    t.addEventListener('input', show);
    show();
    </script></body>)", window.get());
  frame->setGeometry(0, 0, 681, 68);
  window->resize(681, 300);
  window->show();
  QWebEngineView* view = nullptr;
  if (!WaitFor([&] {
        view = frame->findChild<QWebEngineView*>();
        return view && view->title().startsWith(QStringLiteral("MIDDLE")) && view->focusProxy();
      }, 20000)) {
    fail("the page did not come");
  }
  const bool leftTaken = WaitFor([&] {
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(238, 34));
    QTest::qWait(100);
    return view->title().contains(QStringLiteral("LEFT 1"));
  }, 10000);
  if (!leftTaken) fail("the page took no left click: " + view->title().toStdString());
  for (int click = 0; click < 3; ++click) {
    QTest::mouseClick(view->focusProxy(), Qt::MiddleButton, {}, QPoint(100 + 100 * click, 34));
    QTest::qWait(100);
  }
  QTest::qWait(700);
  const QString title = view->title();
  if (!title.startsWith(QStringLiteral("MIDDLE 0 ")) || title.contains(QStringLiteral("USER"))) {
    fail("the middle button reached the page: " + title.toStdString());
  }
  window.reset();
  holder.kill();
  holder.waitForFinished(5000);
  std::_Exit(0);
}

TEST(BannerMiddleClickTest, UnderXAMiddleClickNeitherReachesThePageNorPastesPrimaryIntoIt) {
  // A text box of the page over the whole strip: a middle click on it would
  // paste what another program holds in PRIMARY.
  if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) GTEST_SKIP() << "no xclip here";
  OnOwnXServer x;
  if (!x.Ready()) GTEST_SKIP() << "no Xvfb here, or it did not start";
  EXPECT_EXIT(MiddleClickOnThePage(), testing::ExitedWithCode(0), "");
}

// --- One showing, one sealed box: a page reaches only what a picture with a
// link needs, and nothing of a showing outlives it or is seen by the next.

// The processor time so far, in seconds, of each process below this one
// (the engine's zygote, renderers, GPU and utility processes).
std::map<qint64, double> CpuBelowThisProcess() {
  std::map<qint64, qint64> parents;
  std::map<qint64, double> cpu;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool isPid = false;
    const qint64 pid = entry.toLongLong(&isPid);
    QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
    if (!isPid || !stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) continue;
    parents[pid] = fields[1].toLongLong();
    cpu[pid] = (fields[11].toDouble() + fields[12].toDouble()) / ticks;
  }
  const qint64 self = getpid();
  std::map<qint64, double> below;
  for (const auto& [pid, seconds] : cpu) {
    for (qint64 up = parents[pid]; up > 1; up = parents.count(up) ? parents[up] : 0) {
      if (up == self) {
        below[pid] = seconds;
        break;
      }
    }
  }
  return below;
}

// The cores that the processes below this one used in the next `ms`.
double CoresBelowThisProcess(int ms) {
  const std::map<qint64, double> before = CpuBelowThisProcess();
  QTest::qWait(ms);
  double seconds = 0;
  for (const auto& [pid, now] : CpuBelowThisProcess()) {
    const auto then = before.find(pid);
    seconds += now - (then == before.end() ? 0 : then->second);
  }
  return seconds * 1000 / ms;
}

class BannerSealedShowingTest : public BannerHostilePageTest {};

// A kind of request a page can make of its own server, at /k/NAME, and
// whether it gets there.
struct RequestKind {
  const char* name;
  const char* html;  // makes the request
  bool reaches;
};

TEST_F(BannerSealedShowingTest, APageReachesItsServerOnlyForWhatAPictureWithALinkNeeds) {
  const std::vector<RequestKind> kinds{
      {"document", "", true},
      {"frame", "<iframe src='/k/frame'></iframe>", true},
      {"image", "<img src='/k/image'>", true},
      {"style", "<link rel=stylesheet href='/k/style'>", true},
      {"script", "<script src='/k/script'></script>", true},
      {"font", "<style>@font-face { font-family: f; src: url(/k/font); } b { font-family: f; }</style><b>F</b>",
       true},
      {"media", "<video src='/k/media' muted autoplay preload=auto></video>", true},
      {"fetch", "<script>fetch('/k/fetch').catch(() => {});</script>", true},
      {"xhr", "<script>const x = new XMLHttpRequest(); x.open('GET', '/k/xhr'); x.send();</script>", true},
      {"eventsource", "<script>new EventSource('/k/eventsource');</script>", true},
      {"websocket", "<script>new WebSocket('ws://' + location.host + '/k/websocket');</script>", false},
      {"websocket-in-a-worker",
       "<script>new Worker(URL.createObjectURL(new Blob([\"new WebSocket('ws://\" + location.host + "
       "\"/k/websocket-in-a-worker')\"])));</script>",
       false},
      {"beacon", "<script>navigator.sendBeacon('/k/beacon', 'x');</script>", false},
      {"service-worker", "<script>navigator.serviceWorker.register('/k/service-worker').catch(() => {});</script>",
       false},
      {"worker", "<script>new Worker('/k/worker');</script>", false},
      {"shared-worker", "<script>new SharedWorker('/k/shared-worker');</script>", false},
      {"favicon", "<link rel=icon href='/k/favicon'>", false},
      {"prefetch", "<link rel=prefetch href='/k/prefetch'>", false},
  };
  QByteArray html = "<body>KINDS";
  for (const RequestKind& kind : kinds) {
    html += kind.html;
    server_.Serve("/k/" + QByteArray(kind.name), {Reply{200, "text/plain", "", {}}});
  }
  html += "<script>setTimeout(() => fetch('/k/done'), 2000);</script></body>";
  server_.Serve(kListPath, {PlainText(server_.Url("/k/document").toUtf8() + "\r\n")});
  server_.Serve("/k/document", {Page(html)});
  Show();
  ASSERT_TRUE(WaitFor([&] { return server_.Asked("/k/done"); }));
  QTest::qWait(300);
  for (const RequestKind& kind : kinds) {
    EXPECT_EQ(server_.Asked("/k/" + QByteArray(kind.name)), kind.reaches)
        << kind.name << (kind.reaches ? " did not reach" : " reached") << " the page's server";
  }
}

TEST_F(BannerSealedShowingTest, AServiceWorkerIsRefusedAndNothingOfAShowingRunsAfterIt) {
  // Once its page has gone, the worker spins in 200 ms loops and asks its
  // server for /ping after each: the processor and the next showing's
  // request budget would pay.
  // Its scope, /sw/, leaves the next page's load alone.
  server_.Serve("/sw/sw.js", {Reply{200, "application/javascript", R"(
    const spin = () => {
      const end = Date.now() + 200;
      while (Date.now() < end) {}
      fetch('/ping').catch(() => {});
      setTimeout(spin, 0);
    };
    const whenAlone = async () => {
      const pages = await self.clients.matchAll({ includeUncontrolled: true });
      if (pages.length === 0) spin(); else setTimeout(whenAlone, 50);
    };
    self.oninstall = () => self.skipWaiting();
    self.onactivate = e => e.waitUntil(new Promise(() => whenAlone()));)", {}}});
  ShowRotation({{"/worker.html", "<body><script>navigator.serviceWorker.register('/sw/sw.js')"
                                 ".then(() => 'REGISTERED', () => 'REFUSED')"
                                 ".then(r => { document.body.textContent = 'WORKER ' + r; });</script></body>"},
                {"/next.html", "<body>NEXT</body>"}},
               /*seconds=*/4);
  QString registered;
  ASSERT_TRUE(WaitFor([&] {
    registered = View() ? PageText() : QString();
    return registered.startsWith(QStringLiteral("WORKER "));
  }));
  // The next showing; a worker that shares its renderer may take it off
  // again at once, so its request is what tells.
  const int nextShown = server_.Requests("/next.html");
  ASSERT_TRUE(WaitFor([&] { return server_.Requests("/next.html") > nextShown; }, 10000))
      << "the next page was never asked for";
  QTest::qWait(1000);  // the next page loaded, the engine done with the last
  const int pings = server_.Requests("/ping");
  const double cores = CoresBelowThisProcess(2000);
  const int pingsWhileNext = server_.Requests("/ping") - pings;
  std::printf("[ service worker ] %s; while the next page showed: %.2f cores below the program, %d pings\n",
              registered.toUtf8().constData(), cores, pingsWhileNext);
  EXPECT_EQ(registered, QStringLiteral("WORKER REFUSED"));
  EXPECT_LT(cores, 0.3) << "something of the showing before still runs";
  EXPECT_EQ(pingsWhileNext, 0) << "something of the showing before still sends requests";
}

TEST_F(BannerSealedShowingTest, NothingOfOneShowingIsSeenByTheNext) {
  // Two advertisers on the list, each framing the same tracker of another
  // site. Each document keeps an id of its own in every store it has and
  // reports what it found there: an id found is one left by a showing
  // before.
  TestServer tracker(QHostAddress(QStringLiteral("127.0.0.2")));
  const QByteArray keep = R"(<script>(async () => {
    const id = 'I' + Math.random().toString(36).slice(2);
    const found = {};
    const attempt = async (store, f) => { try { found[store] = (await f()) || 'none'; } catch (e) { found[store] = 'refused'; } };
    await attempt('storage', () => { const was = localStorage.getItem('id'); localStorage.setItem('id', id); return was; });
    await attempt('cookie', () => { const was = (document.cookie.match(/id=(\w+)/) || [])[1];
                                    document.cookie = 'id=' + id + '; max-age=3600'; return was; });
    await attempt('indexeddb', () => new Promise((ok, no) => {
      const q = indexedDB.open('t', 1);
      q.onupgradeneeded = () => q.result.createObjectStore('s');
      q.onerror = no;
      q.onsuccess = () => { const s = q.result.transaction('s', 'readwrite').objectStore('s');
                            const g = s.get('id'); g.onerror = no; g.onsuccess = () => { s.put(id, 'id'); ok(g.result); }; };
    }));
    await attempt('cache', async () => { const c = await caches.open('t'); const was = await c.match('/id');
                                         await c.put('/id', new Response(id)); return was && was.text(); });
    new Image().src = '/seen?' + new URLSearchParams(found);
  })();</script>)";
  tracker.Serve("/tracker.html", {Page("<body>" + keep + "</body>")});
  const QByteArray frame = QStringLiteral("<iframe src='http://127.0.0.2:%1/tracker.html'></iframe>")
                               .arg(tracker.Port()).toUtf8();
  ShowRotation({{"/ad1.html", "<body>AD1" + frame + keep + "</body>"},
                {"/ad2.html", "<body>AD2" + frame + keep + "</body>"}},
               /*seconds=*/2);
  const auto seen = [](const TestServer& server) {
    std::vector<QByteArray> lines;
    for (const QByteArray& line : server.RequestLines()) {
      if (line.startsWith("GET /seen?")) lines.push_back(line.mid(4));
    }
    return lines;
  };
  // Three showings: the second advertiser, and the first one again.
  ASSERT_TRUE(WaitFor([&] { return seen(server_).size() >= 3 && seen(tracker).size() >= 3; }));
  for (const auto& [where, lines] : {std::pair{"advertiser", seen(server_)}, std::pair{"tracker", seen(tracker)}}) {
    for (const QByteArray& line : lines) {
      EXPECT_FALSE(line.contains("=I")) << "the " << where << " found an id of a showing before: " << line.toStdString();
    }
  }
}

// What a page makes in the program's own process, outside its renderer.
struct OwnMemoryHog {
  const char* name;
  const char* script;
};

void PrintTo(const OwnMemoryHog& hog, std::ostream* os) { *os << hog.name; }

class BannerSealedShowingMemoryTest : public BannerHostilePageTest,
                                      public testing::WithParamInterface<OwnMemoryHog> {};

TEST_P(BannerSealedShowingMemoryTest, CountsAgainstThePagesBudgetAndIsGoneWithItsShowing) {
  ShowRotation({{"/hog.html", QByteArray("<body>HOG<script>") + GetParam().script + "</script></body>"},
                {"/calm.html", "<body>CALM</body>"}},
               /*seconds=*/3);
  // This process's memory until the hog is asked for, then its peak while
  // the hog is on show, then once the next page shows.
  const qint64 self = getpid();
  qint64 before = ResidentBytes(self);
  ASSERT_TRUE(WaitFor([&] {
    if (!server_.Asked("/hog.html")) before = ResidentBytes(self);
    return server_.Asked("/hog.html");
  }));
  qint64 peak = before;
  const auto shownAfter = [&](std::size_t from, const QString& path) {
    for (std::size_t i = from; i < reports_.size(); ++i) {
      if (reports_[i].url.path() == path) return i + 1;
    }
    return std::size_t{0};
  };
  std::size_t hogShown = 0;
  ASSERT_TRUE(WaitFor([&] {
    peak = std::max(peak, ResidentBytes(self));
    if (!hogShown) hogShown = shownAfter(0, QStringLiteral("/hog.html"));
    return hogShown && shownAfter(hogShown, QStringLiteral("/calm.html"));
  }, 20000));
  QTest::qWait(1500);  // the engine's own tasks end what the showing held
  const qint64 after = ResidentBytes(self);
  std::printf("[ %s ] the program's memory: %lld MB before, %lld MB at the peak, %lld MB after\n",
              GetParam().name, before >> 20, peak >> 20, after >> 20);
  EXPECT_LT(peak - before, porone::banner::kPageMemoryBudget + (64 << 20)) << "the page grew the program past its budget";
  EXPECT_LT(after - before, 64 << 20) << "what the page made stayed after its showing";
}

INSTANTIATE_TEST_SUITE_P(
    Stores, BannerSealedShowingMemoryTest,
    testing::Values(
        // 60 blobs of 32 MB: their bytes live in the program's process.
        OwnMemoryHog{"Blobs",
                     "const chunk = new Uint8Array(32 << 20).fill(1); const keep = [];"
                     " const t = setInterval(() => { if (keep.length >= 60) return clearInterval(t);"
                     " keep.push(new Blob([chunk])); }, 20);"},
        // 80 values of 16 MB in IndexedDB, which off the record lives there too.
        OwnMemoryHog{"IndexedDB",
                     "const q = indexedDB.open('hog', 1); q.onupgradeneeded = () => q.result.createObjectStore('s');"
                     " q.onsuccess = () => { let i = 0; const put = () => { if (i >= 80) return;"
                     " const t = q.result.transaction('s', 'readwrite');"
                     " t.objectStore('s').put(new Uint8Array(16 << 20).fill(i), i++); t.oncomplete = put; t.onerror = put; };"
                     " put(); };"},
        // 80 answers of 16 MB in CacheStorage.
        OwnMemoryHog{"CacheStorage",
                     "caches.open('hog').then(async c => { for (let i = 0; i < 80; ++i) {"
                     " await c.put('/x' + i, new Response(new Uint8Array(16 << 20).fill(1))).catch(() => {}); } });"}),
    [](const testing::TestParamInfo<OwnMemoryHog>& info) { return std::string(info.param.name); });

// After every engine of the run has gone: nothing was written under HOME,
// which the test environment hands over empty.
class NothingLeftUnderHome : public testing::Environment {
 public:
  void TearDown() override {
    const QString home = qEnvironmentVariable("PORONE_TEST_HOME");
    ASSERT_FALSE(home.isEmpty()) << "run through scripts/test-env.sh";
    QTest::qWait(500);  // let the engine finish what it does as pages go
    const QStringList left = EverythingUnder(home);
    EXPECT_TRUE(left.isEmpty()) << left.join(QStringLiteral("\n")).toStdString();
  }
};

const testing::Environment* const kHomeCheck =
    testing::AddGlobalTestEnvironment(new NothingLeftUnderHome);

}  // namespace

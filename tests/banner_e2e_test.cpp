// The banner with the real browser engine (offscreen), against an HTTP
// server on the loopback interface that the test runs itself: the list is
// fetched, then the blank page, then an advertisement; failed lists are not
// taken; local files stay out of reach; pages get no dialogs, permissions,
// pop-ups, downloads or windows of their own; nothing is left under HOME.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "WebEngineView.h"
#include "koukoku2.h"
#include "support/message_boxes.h"

namespace {

using porone::platform::TWebBrowser;

// Every wait is bounded; the engine answers within a few seconds on a loaded
// machine, so this only ends a test that would otherwise hang.
constexpr int kPatienceMs = 60000;

bool WaitFor(const std::function<bool()>& done, int ms = kPatienceMs) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(10);
  }
  return true;
}

struct Reply {
  int status = 200;
  QByteArray contentType = "text/html; charset=utf-8";
  QByteArray body;
  QByteArray headers;  // further header lines, each ending in CR LF
};

// A small HTTP/1.1 server on 127.0.0.1 (nowhere else), one reply per
// connection. Each path answers with its replies in turn, the last one from
// then on; unknown paths get 404.
class LoopbackServer {
 public:
  LoopbackServer() {
    if (!server_.listen(QHostAddress(QHostAddress::LocalHost), 0)) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1: " << server_.errorString().toStdString();
    }
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Read(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  QString Url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }

  void Serve(const QByteArray& path, std::vector<Reply> replies) { routes_[path] = std::move(replies); }

  int Requests(const QByteArray& path) const {
    int count = 0;
    for (const QByteArray& p : requested_) count += p == path ? 1 : 0;
    return count;
  }

 private:
  void Read(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n")) return;
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    buffers_.erase(socket);
    const QByteArray path = requestLine.size() >= 2 ? requestLine[1] : QByteArray("/");
    requested_.push_back(path);

    Reply reply{404, "text/plain", "not found", {}};
    if (auto route = routes_.find(path); route != routes_.end() && !route->second.empty()) {
      reply = route->second.front();
      if (route->second.size() > 1) route->second.erase(route->second.begin());
    }
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) +
                          (reply.status < 400 ? " OK" : " Error") + "\r\n";
    response += "Content-Type: " + reply.contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    response += "Cache-Control: no-store\r\nConnection: close\r\n" + reply.headers + "\r\n";
    response += reply.body;
    socket->write(response);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  std::map<QByteArray, std::vector<Reply>> routes_;
  std::map<QTcpSocket*, QByteArray> buffers_;
  std::vector<QByteArray> requested_;
};

Reply Page(const QByteArray& html) { return Reply{200, "text/html; charset=utf-8", html, {}}; }
Reply PlainText(const QByteArray& text) { return Reply{200, "text/plain; charset=utf-8", text, {}}; }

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

class BannerE2eTest : public testing::Test {
 protected:
  void SetUp() override { porone::test::TakeShownBoxes(); }

  void TearDown() override {
    window_.reset();
    frame_ = nullptr;
    EXPECT_TRUE(porone::test::TakeShownBoxes().empty()) << "a box appeared";
  }

  // A banner at the top of a shown window of the design width, its list at
  // the test's server.
  Tkoukoku& Show(int intervalSeconds = 30) {
    Tkoukoku::Parts parts;
    parts.listAddress = server_.Url(QString::fromLatin1(kListPath));
    parts.intervalSeconds = intervalSeconds;
    parts.makeView = porone::platform::WebEngineViews(
        [this](const QUrl& url) { openedOutside_.push_back(url); });
    return ShowFrame(new Tkoukoku(nullptr, std::move(parts)));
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
                       Report report{succeeded, View() ? View()->url() : QUrl(), {}};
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

  LoopbackServer server_;
  std::unique_ptr<QWidget> window_;
  Tkoukoku* frame_ = nullptr;
  std::vector<Report> reports_;
  std::vector<QUrl> openedOutside_;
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
  parts.makeView = porone::platform::WebEngineViews([](const QUrl&) {});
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
  auto view = porone::platform::WebEngineViews([](const QUrl&) {})(&host);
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
      setTimeout(() => { location.href = '/download.bin'; }, 0);
    }
    Notification.requestPermission().then(p => { r.notification = p; done(); });
    navigator.geolocation.getCurrentPosition(() => { r.geolocation = 'granted'; done(); },
                                             () => { r.geolocation = 'refused'; done(); });
    </script></body>)")});
  server_.Serve("/download.bin",
                {Reply{200, "application/octet-stream", "payload",
                       "Content-Disposition: attachment; filename=\"ad.bin\"\r\n"}});
  Show();
  ASSERT_TRUE(WaitFor([&] { return View() != nullptr; }));
  std::vector<QWebEngineDownloadRequest::DownloadState> downloads;
  QObject::connect(View()->page()->profile(), &QWebEngineProfile::downloadRequested, frame_,
                   [&downloads](QWebEngineDownloadRequest* d) { downloads.push_back(d->state()); });

  QString result;
  ASSERT_TRUE(WaitFor([&] {
    result = PageText();
    return result.startsWith(QStringLiteral("RESULT"));
  }));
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

// After every engine of the run has gone: nothing was written under HOME,
// which the test environment hands over empty.
class NothingLeftUnderHome : public testing::Environment {
 public:
  void TearDown() override {
    const QString home = qEnvironmentVariable("PORONE_TEST_HOME");
    ASSERT_FALSE(home.isEmpty()) << "run through scripts/test-env.sh";
    QTest::qWait(500);  // let the engine finish what it does as pages go
    QStringList left;
    QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) left << it.next();
    EXPECT_TRUE(left.isEmpty()) << left.join(QStringLiteral("\n")).toStdString();
  }
};

const testing::Environment* const kHomeCheck =
    testing::AddGlobalTestEnvironment(new NothingLeftUnderHome);

}  // namespace

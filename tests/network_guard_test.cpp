// The banner's guard of the user's network: the address spaces as a table,
// the engine's overrides, and, with the real engine, a page counted as
// public that tries every way a page has to reach a service on this
// machine (which answers every request with headers that would let the
// page read it), and reaches it by none, WebRTC's servers and candidates
// included; the same page served as a page of this machine reaches the
// service, as an intranet's own pages do. And the engine's proxy settings,
// under which its connections are not held back.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineConnections.h"
#include "NetworkGuard.h"
#include "support/qt_printers.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/wait_for.h"
#include "WebEngineView.h"

namespace {

using porone::platform::AddressSpace;
using porone::platform::AddressSpaceOf;

struct SpaceCase {
  const char* address;
  AddressSpace space;
};

TEST(AddressSpaceTest, LoopbackPrivateLinkLocalAndTheRest) {
  const std::vector<SpaceCase> cases{
      {"127.0.0.1", AddressSpace::Local},     {"127.255.255.254", AddressSpace::Local},
      {"127.0.1.1", AddressSpace::Local},     {"0.0.0.0", AddressSpace::Local},
      {"::1", AddressSpace::Local},           {"::", AddressSpace::Local},
      {"::ffff:127.0.0.1", AddressSpace::Local},
      {"10.0.0.1", AddressSpace::Private},    {"10.255.255.255", AddressSpace::Private},
      {"172.16.0.1", AddressSpace::Private},  {"172.31.255.255", AddressSpace::Private},
      {"192.168.1.1", AddressSpace::Private}, {"169.254.169.254", AddressSpace::Private},
      {"fc00::1", AddressSpace::Private},     {"fdff:ffff::1", AddressSpace::Private},
      {"fe80::1", AddressSpace::Private},     {"febf::1", AddressSpace::Private},
      {"::ffff:192.168.0.1", AddressSpace::Private},
      // Next to the private ranges, and the public addresses around them.
      {"172.15.255.255", AddressSpace::Public}, {"172.32.0.0", AddressSpace::Public},
      {"192.167.255.255", AddressSpace::Public}, {"192.169.0.0", AddressSpace::Public},
      {"169.253.255.255", AddressSpace::Public}, {"11.0.0.0", AddressSpace::Public},
      {"128.0.0.1", AddressSpace::Public},    {"1.1.1.1", AddressSpace::Public},
      {"fec0::1", AddressSpace::Public},      {"fbff::1", AddressSpace::Public},
      {"2001:db8::1", AddressSpace::Public},  {"::ffff:8.8.8.8", AddressSpace::Public},
  };
  for (const SpaceCase& c : cases) {
    EXPECT_EQ(AddressSpaceOf(QHostAddress(QString::fromLatin1(c.address))), c.space) << c.address;
  }
  EXPECT_EQ(AddressSpaceOf(QHostAddress()), AddressSpace::Public);
}

TEST(AddressSpaceTest, ARequestMayGoToTheSameOrAMorePublicSpaceOnly) {
  using porone::platform::IntoAMorePrivateNetwork;
  EXPECT_TRUE(IntoAMorePrivateNetwork(AddressSpace::Public, AddressSpace::Private));
  EXPECT_TRUE(IntoAMorePrivateNetwork(AddressSpace::Public, AddressSpace::Local));
  EXPECT_TRUE(IntoAMorePrivateNetwork(AddressSpace::Private, AddressSpace::Local));
  EXPECT_FALSE(IntoAMorePrivateNetwork(AddressSpace::Private, AddressSpace::Private));
  EXPECT_FALSE(IntoAMorePrivateNetwork(AddressSpace::Private, AddressSpace::Public));
  EXPECT_FALSE(IntoAMorePrivateNetwork(AddressSpace::Local, AddressSpace::Local));
  EXPECT_FALSE(IntoAMorePrivateNetwork(AddressSpace::Local, AddressSpace::Private));
}

TEST(AddressSpaceTest, OverridesAreReadAsTheEngineReadsThem) {
  using porone::platform::AddressSpaceOverrides;
  using porone::platform::EndpointSpace;
  const auto overrides = AddressSpaceOverrides(
      "--log-level=3 --ip-address-space-overrides=127.0.0.1:8080=public,[::1]:81=private,"
      "10.0.0.1:x=public,10.0.0.2:80=nowhere,bad,192.168.0.1:443=local --other");
  ASSERT_EQ(overrides.size(), 3u);
  EXPECT_EQ(EndpointSpace(QHostAddress("127.0.0.1"), 8080, overrides), AddressSpace::Public);
  EXPECT_EQ(EndpointSpace(QHostAddress("::ffff:127.0.0.1"), 8080, overrides), AddressSpace::Public);
  EXPECT_EQ(EndpointSpace(QHostAddress("127.0.0.1"), 8081, overrides), AddressSpace::Local)
      << "another port of the same address is not overridden";
  EXPECT_EQ(EndpointSpace(QHostAddress("::1"), 81, overrides), AddressSpace::Private);
  EXPECT_EQ(EndpointSpace(QHostAddress("192.168.0.1"), 443, overrides), AddressSpace::Local);
  EXPECT_EQ(EndpointSpace(QHostAddress("10.0.0.2"), 80, overrides), AddressSpace::Private);
  // Given twice, the last one counts.
  EXPECT_EQ(AddressSpaceOverrides("--ip-address-space-overrides=1.2.3.4:1=local "
                                  "--ip-address-space-overrides=1.2.3.4:2=local")
                .front()
                .port,
            2);
}

TEST(AddressSpaceTest, LocalhostAndTheNamesBelowItNeedNoLookUp) {
  using porone::platform::IsLocalhostName;
  for (const char* name : {"localhost", "LOCALHOST", "localhost.", "a.localhost", "x.y.localhost"}) {
    EXPECT_TRUE(IsLocalhostName(QString::fromLatin1(name))) << name;
  }
  for (const char* name : {"localhost.example", "notlocalhost", "example.com", ""}) {
    EXPECT_FALSE(IsLocalhostName(QString::fromLatin1(name))) << name;
  }
}

struct ProxyCase {
  std::vector<std::pair<const char*, const char*>> environment;
  const char* flags;
  bool set;
};

TEST(EngineProxyTest, TheEnginesProxySettingsAreSeenAsTheEngineReadsThem) {
  const std::vector<ProxyCase> cases{
      {{}, "", false},
      {{{"http_proxy", "http://10.0.0.1:3128"}}, "", true},
      {{{"HTTPS_PROXY", "http://127.0.0.1:3128"}}, "", true},
      {{{"all_proxy", "socks5://192.168.0.1:1080"}}, "", true},
      {{{"SOCKS_SERVER", "10.0.0.1:1080"}}, "", true},
      {{{"ftp_proxy", "http://10.0.0.1:21"}}, "", true},
      {{{"http_proxy", ""}, {"no_proxy", "localhost"}}, "", false},
      // An empty auto_proxy has the engine look for its proxy on the network.
      {{{"auto_proxy", ""}}, "", true},
      {{}, "--log-level=3 --proxy-server=10.0.0.1:3128", true},
      {{}, "--proxy-pac-url=http://10.0.0.1/proxy.pac", true},
      {{}, "--proxy-auto-detect", true},
      {{}, "--no-proxy-server --proxy-bypass-list=*", false},
  };
  for (const ProxyCase& c : cases) {
    QProcessEnvironment environment;
    std::string named;
    for (const auto& [name, value] : c.environment) {
      environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
      named += std::string(name) + "=" + value + " ";
    }
    EXPECT_EQ(porone::platform::EngineProxyMayBeSet(c.flags, environment), c.set) << named << c.flags;
  }
}

TEST(EngineProxyTest, KdesProxySettingsCountUnderKdeOnly) {
  porone::testing::TempDir home("porone-kde");
  std::filesystem::create_directories(home.path() / ".config");
  const auto settings = [&](const char* type) {
    std::ofstream(home.path() / ".config" / "kioslaverc") << "[Proxy Settings]\nNoProxyFor=\nProxyType=" << type
                                                          << "\nhttpProxy=http://10.0.0.1 3128\n";
  };
  QProcessEnvironment kde;
  kde.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
  kde.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
  QProcessEnvironment gnome = kde;
  gnome.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("ubuntu:GNOME"));
  EXPECT_FALSE(porone::platform::EngineProxyMayBeSet("", kde)) << "no kioslaverc";
  settings("1");
  EXPECT_TRUE(porone::platform::EngineProxyMayBeSet("", kde));
  EXPECT_FALSE(porone::platform::EngineProxyMayBeSet("", gnome)) << "the engine reads KDE's settings under KDE only";
  settings("0");
  EXPECT_FALSE(porone::platform::EngineProxyMayBeSet("", kde));
}

// --- With the real engine.

using porone::testing::Page;
using porone::testing::Reply;
using porone::testing::TestServer;
using porone::testing::WaitFor;

// An answer that sends the engine on to `location`.
Reply Redirect(const QByteArray& location) { return Reply{302, "text/plain", {}, "Location: " + location + "\r\n"}; }

// What a page tries against each of `bases`: fetch (GET and POST, which
// read the answer, and from a worker), an image, a frame, a beacon, an
// EventSource, a WebSocket and a form posted into a frame. When all have ended it writes
// what it read and asks its own server for /done.
QByteArray TryingEveryWay(const QStringList& bases) {
  QByteArray list;
  for (const QString& base : bases) list += "'" + base.toUtf8() + "',";
  return R"JS(<body><script>
const tries = [];
const settle = p => p.then(x => x, () => 'refused');
for (const t of [)JS" + list + R"JS(]) {
  tries.push(settle(fetch(t + '/fetch').then(r => r.text()).then(x => 'read ' + x)));
  tries.push(settle(fetch(t + '/post', { method: 'POST', body: 'x' }).then(r => r.text()).then(x => 'read ' + x)));
  new Image().src = t + '/img';
  const frame = document.createElement('iframe');
  frame.src = t + '/frame';
  document.body.appendChild(frame);
  navigator.sendBeacon(t + '/beacon', 'x');
  const events = new EventSource(t + '/events');
  tries.push(new Promise(ok => { events.onerror = () => { events.close(); ok('refused'); };
                                 events.onmessage = m => ok('read ' + m.data); }));
  const worker = new Worker(URL.createObjectURL(new Blob([
      "fetch('" + t + "/worker').then(r => r.text()).then(x => postMessage('read ' + x), () => postMessage('refused'))"])));
  tries.push(new Promise(ok => { worker.onmessage = m => ok(m.data); worker.onerror = () => ok('refused'); }));
  tries.push(new Promise(ok => { const ws = new WebSocket(t.replace('http', 'ws') + '/socket');
                                 ws.onerror = () => ok('refused'); ws.onopen = () => ok('open'); }));
  const sink = document.createElement('iframe');
  sink.name = 'sink' + tries.length;
  document.body.appendChild(sink);
  const form = document.createElement('form');
  form.method = 'POST';
  form.action = t + '/form';
  form.target = sink.name;
  document.body.appendChild(form);
  form.submit();
}
Promise.all(tries).then(r => { document.body.textContent = 'DONE ' + r.join(' '); fetch('/done'); });
</script></body>)JS";
}

class NetworkGuardE2eTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    pages_ = new TestServer(QHostAddress(QHostAddress::LocalHost));
    localPages_ = new TestServer(QHostAddress(QHostAddress::LocalHost));
    // Before the engine starts: the first server's pages count as public,
    // as pages on the internet would; the second's stay this machine's.
    // Through a proxy the engine would reach the pages, and its own
    // connections would not be held back (EngineConnections.h).
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "ftp_proxy", "auto_proxy",
                             "socks_server", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "FTP_PROXY",
                             "AUTO_PROXY", "SOCKS_SERVER"}) {
      qunsetenv(name);
    }
    // A TURN server over TCP at a port counted as public too, for the names
    // a page gives its WebRTC servers.
    turn_ = new QTcpServer;
    turn_->listen(QHostAddress(QHostAddress::LocalHost), 0);
    QObject::connect(turn_, &QTcpServer::newConnection, turn_, [] {
      while (QTcpSocket* socket = turn_->nextPendingConnection()) {
        ++turnConnections_;
        socket->deleteLater();
      }
    });
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--ip-address-space-overrides=127.0.0.1:" + QByteArray::number(pages_->Port()) + "=public,127.0.0.1:" +
                QByteArray::number(turn_->serverPort()) + "=public");
  }
  static void TearDownTestSuite() {
    delete pages_;
    delete localPages_;
    delete turn_;
  }

  void SetUp() override {
    host_ = std::make_unique<QWidget>();
    host_->resize(477, 68);
    porone::platform::PageRules rules;
    rules.openExternally = [this](const QUrl& url) { opened_.push_back(url); };
    view_ = porone::platform::WebEngineViews(std::move(rules))(host_.get());
    view_->Widget()->setGeometry(host_->rect());
    host_->show();
  }

  // The addresses at which a page may find the service: loopback ones,
  // "localhost", and this machine's own name where it resolves to one of
  // this machine's addresses.
  QStringList ServiceAddresses() const {
    const QString port = QString::number(service_.Port());
    QStringList bases{QStringLiteral("http://127.0.0.1:") + port, QStringLiteral("http://127.0.0.2:") + port,
                      QStringLiteral("http://[::1]:") + port, QStringLiteral("http://localhost:") + port};
    const QString name = QHostInfo::localHostName();
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    const QList<QHostAddress> found = QHostInfo::fromName(name).addresses();
    if (!name.isEmpty() && !found.isEmpty() &&
        std::all_of(found.begin(), found.end(), [&](const QHostAddress& a) { return own.contains(a); })) {
      bases << QStringLiteral("http://%1:%2").arg(name, port);
    }
    return bases;
  }

  QString Text() {
    std::optional<QString> text;
    bool done = false;
    view_->ReadText([&](std::optional<QString> t) { text = t; done = true; });
    WaitFor([&] { return done; });
    return text.value_or(QString());
  }

  // A person's left click in the middle of the page, repeated until the
  // page's text says it took `clicks` of them.
  testing::AssertionResult ClickUntil(int clicks) {
    const QString took = QStringLiteral("CLICKS %1").arg(clicks);
    if (WaitFor([&] {
          if (Text().contains(took)) return true;
          if (QWidget* surface = view_->Widget()->findChild<QWebEngineView*>()->focusProxy()) {
            QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(238, 34));
          }
          QTest::qWait(150);
          return Text().contains(took);
        }, 10000)) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "the page took no click " << clicks << "; it shows " << Text().toStdString();
  }

  static TestServer* pages_;
  static TestServer* localPages_;
  static QTcpServer* turn_;
  static int turnConnections_;
  std::vector<QUrl> opened_;  // handed to the desktop's browser
  // Listens on every address of this machine, as local daemons do.
  TestServer service_{QHostAddress(QHostAddress::Any)};
  std::unique_ptr<QWidget> host_;
  std::unique_ptr<porone::platform::BrowserView> view_;
};

TestServer* NetworkGuardE2eTest::pages_ = nullptr;
TestServer* NetworkGuardE2eTest::localPages_ = nullptr;
QTcpServer* NetworkGuardE2eTest::turn_ = nullptr;
int NetworkGuardE2eTest::turnConnections_ = 0;

void ServeTheService(TestServer& service) {
  // Whoever asks may read the answer, a preflight included.
  const QByteArray open =
      "Access-Control-Allow-Origin: *\r\nAccess-Control-Allow-Private-Network: true\r\n"
      "Access-Control-Allow-Methods: GET, POST\r\n";
  for (const char* path : {"/fetch", "/post", "/worker", "/img", "/frame", "/beacon", "/events", "/socket", "/form",
                           "/top", "/redirected"}) {
    service.Serve(path, {Page("SECRET", open)});
  }
}

TEST_F(NetworkGuardE2eTest, APublicPageReachesNoServiceOfThisMachineByAnyMeans) {
  ServeTheService(service_);
  const QStringList bases = ServiceAddresses();
  SCOPED_TRACE(bases.join(u' ').toStdString());
  pages_->Serve("/every-way.html", {Page(TryingEveryWay(bases))});
  view_->Load(QUrl(QStringLiteral("http://127.0.0.1:%1/every-way.html").arg(pages_->Port())));
  ASSERT_TRUE(WaitFor([&] { return pages_->Asked("/done"); })) << Text().toStdString();
  QTest::qWait(1500);  // the images, frames, beacons and forms that report nothing
  const QString text = Text();
  EXPECT_TRUE(text.startsWith(QStringLiteral("DONE"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("read")) || text.contains(QStringLiteral("open"))) << text.toStdString();
  EXPECT_EQ(service_.Connections(), 0) << "asked: " << testing::PrintToString(service_.RequestLines());
}

TEST_F(NetworkGuardE2eTest, APublicPageCannotGoThereByRedirectOrNavigationEither) {
  ServeTheService(service_);
  const QByteArray daemon = "http://127.0.0.1:" + QByteArray::number(service_.Port());
  pages_->Serve("/redirect", {Redirect(daemon + "/redirected")});
  pages_->Serve("/leave.html", {Page("<body>LEAVING<script>fetch('/left').then(() => { location.href = '" +
                                    daemon + "/top'; });</script></body>")});
  view_->Load(QUrl(QStringLiteral("http://127.0.0.1:%1/redirect").arg(pages_->Port())));
  ASSERT_TRUE(WaitFor([&] { return pages_->Asked("/redirect"); }));
  QTest::qWait(1000);
  view_->Load(QUrl(QStringLiteral("http://127.0.0.1:%1/leave.html").arg(pages_->Port())));
  ASSERT_TRUE(WaitFor([&] { return pages_->Asked("/left"); }));
  QTest::qWait(1500);
  EXPECT_EQ(service_.Connections(), 0) << "asked: " << testing::PrintToString(service_.RequestLines());
}

TEST_F(NetworkGuardE2eTest, ARedirectOfAPublicPagesRequestSendsTheServiceNothing) {
  // The engine opens a connection for the redirect before the guard is
  // asked about it, and closes it at once: nothing is sent, and the page
  // learns nothing of the service, not even whether it listens.
  ServeTheService(service_);
  const QByteArray daemon = "http://127.0.0.1:" + QByteArray::number(service_.Port());
  pages_->Serve("/redirect", {Redirect(daemon + "/fetch")});
  pages_->Serve("/fetch.html", {Page("<body><script>fetch('/redirect').then(r => r.text(), () => 'refused')"
                                    ".then(t => { document.body.textContent = 'DONE ' + t; fetch('/done'); });"
                                    "</script></body>")});
  view_->Load(QUrl(QStringLiteral("http://127.0.0.1:%1/fetch.html").arg(pages_->Port())));
  ASSERT_TRUE(WaitFor([&] { return pages_->Asked("/done"); }));
  QTest::qWait(500);
  EXPECT_EQ(Text(), QStringLiteral("DONE refused"));
  EXPECT_EQ(service_.RequestLines(), std::vector<QByteArray>());
}

// What a page tries with WebRTC against `tcp` and `udp` on loopback: TURN
// servers over TCP and over UDP and a STUN server, and the same ports as the
// other side's candidates (to which the engine sends its connectivity
// checks), from the page itself and from a fresh frame, whose window the
// page reaches before any script of the program could run in it. Once it
// has gathered for a while, it writes what it saw and asks for
// /webrtc-done.
QByteArray TryingWebRtc(quint16 tcp, quint16 udp) {
  const QByteArray t = QByteArray::number(tcp);
  const QByteArray u = QByteArray::number(udp);
  return R"JS(<body><script>
const seen = [];
async function attempt(w, name) {
  try {
    const servers = [{ urls: 'turn:127.0.0.1:)JS" + t + R"JS(?transport=tcp', username: 'u', credential: 'p' },
                     { urls: 'turn:127.0.0.1:)JS" + u + R"JS(?transport=udp', username: 'u', credential: 'p' },
                     { urls: 'stun:127.0.0.1:)JS" + u + R"JS(' }];
    const a = new w.RTCPeerConnection({ iceServers: servers });
    const b = new w.RTCPeerConnection();
    a.createDataChannel('x');
    await a.setLocalDescription(await a.createOffer());
    await b.setRemoteDescription(a.localDescription);
    await b.setLocalDescription(await b.createAnswer());
    await a.setRemoteDescription(b.localDescription);
    for (const c of ['candidate:1 1 udp 2122260223 127.0.0.1 )JS" + u + R"JS( typ host',
                     'candidate:2 1 tcp 1518280447 127.0.0.1 )JS" + t + R"JS( typ host tcptype passive']) {
      await a.addIceCandidate({ candidate: c, sdpMLineIndex: 0 });
    }
    seen.push(name + ' made');
  } catch (e) {
    seen.push(name + ' ' + e.name);
  }
}
const frame = document.createElement('iframe');
document.body.appendChild(frame);
Promise.all([attempt(window, 'page'), attempt(window[0], 'frame')])
    .then(() => new Promise(ok => setTimeout(ok, 2500)))
    .then(() => { document.body.textContent = 'DONE ' + seen.join(' '); fetch('/webrtc-done'); });
</script></body>)JS";
}

TEST_F(NetworkGuardE2eTest, APublicPageReachesNoServiceOfThisMachineByWebRtc) {
  // A TURN server over TCP, a STUN or TURN server over UDP, and a peer's
  // candidates, all on loopback.
  QTcpServer tcp;
  ASSERT_TRUE(tcp.listen(QHostAddress(QHostAddress::LocalHost), 0));
  int connections = 0;
  QObject::connect(&tcp, &QTcpServer::newConnection, &tcp, [&] {
    while (QTcpSocket* socket = tcp.nextPendingConnection()) {
      ++connections;
      socket->deleteLater();
    }
  });
  QUdpSocket udp;
  ASSERT_TRUE(udp.bind(QHostAddress(QHostAddress::LocalHost), 0));
  int datagrams = 0;
  QObject::connect(&udp, &QUdpSocket::readyRead, &udp, [&] {
    while (udp.hasPendingDatagrams()) {
      udp.receiveDatagram();
      ++datagrams;
    }
  });
  pages_->Serve("/webrtc.html", {Page(TryingWebRtc(tcp.serverPort(), udp.localPort()))});
  view_->Load(QUrl(QStringLiteral("http://127.0.0.1:%1/webrtc.html").arg(pages_->Port())));
  ASSERT_TRUE(WaitFor([&] { return pages_->Asked("/webrtc-done"); })) << Text().toStdString();
  // The program's own threads still connect there while the page is on show.
  QTcpSocket own;
  own.connectToHost(QHostAddress(QHostAddress::LocalHost), tcp.serverPort());
  EXPECT_TRUE(own.waitForConnected(5000)) << own.errorString().toStdString();
  QTest::qWait(300);
  // The page got as far as it asked: WebRTC itself is there, it only
  // reaches nothing.
  EXPECT_EQ(Text().toStdString(), "DONE page made frame made");
  EXPECT_EQ(connections, 1) << "the engine connected to the TURN server or the peer's TCP candidate";
  EXPECT_EQ(datagrams, 0);
}

TEST_F(NetworkGuardE2eTest, APageOfThisMachineStillReachesItsServices) {
  // As a list on the intranet or on this machine shows its own pages: the
  // same page, served where it is not counted as public.
  ServeTheService(service_);
  localPages_->Serve("/every-way.html", {Page(TryingEveryWay({QStringLiteral("http://127.0.0.1:%1").arg(service_.Port())}))});
  view_->Load(QUrl(QStringLiteral("http://127.0.0.1:%1/every-way.html").arg(localPages_->Port())));
  ASSERT_TRUE(WaitFor([&] { return localPages_->Asked("/done"); })) << Text().toStdString();
  EXPECT_TRUE(Text().contains(QStringLiteral("read SECRET"))) << Text().toStdString();
  EXPECT_TRUE(service_.Asked("/fetch"));
  EXPECT_TRUE(service_.Asked("/post"));
  EXPECT_TRUE(service_.Asked("/worker"));
}

// --- Links for a new window, which the desktop's browser opens with the
// user's cookies and logins: a public page may send it no more than where
// the page itself may go.

// A name other than "localhost" that this machine's resolver answers with
// loopback alone (the machine's own name, as /etc/hosts often has it); empty
// where there is none.
QString NameOfLoopback() {
  for (const QString& name : {QHostInfo::localHostName(), QStringLiteral("ip6-localhost")}) {
    if (name.isEmpty() || porone::platform::IsLocalhostName(name)) continue;
    const QList<QHostAddress> found = QHostInfo::fromName(name).addresses();
    if (!found.isEmpty() && std::all_of(found.begin(), found.end(), [](const QHostAddress& a) { return a.isLoopback(); })) {
      return name;
    }
  }
  return {};
}

// A link over the whole strip whose address, at each press of the mouse,
// becomes the next of `targets` and, once they are used up, `landing`; its
// text counts the presses.
QByteArray SwappingLink(const QStringList& targets, const QString& landing) {
  QByteArray list;
  for (const QString& t : targets) list += "'" + t.toUtf8() + "',";
  return "<body style='margin:0'><a id=l target=_blank href='" + landing.toUtf8() +
         "' style='position:fixed;left:0;top:0;right:0;bottom:0'>CLICKS 0</a><script>"
         "const targets = [" + list + "]; let clicks = 0;"
         "l.onmousedown = () => { l.href = targets[clicks] || '" + landing.toUtf8() + "';"
         " l.textContent = 'CLICKS ' + ++clicks; };</script></body>";
}

TEST_F(NetworkGuardE2eTest, ALinkOfAPublicPageSendsTheDesktopsBrowserNowhereItMayNotGo) {
  const QString port = QString::number(service_.Port());
  const QString landing = pages_->Url(QStringLiteral("/landing.html"));
  QStringList targets{
      QStringLiteral("http://[::1]:631/admin/?op=purge-jobs"),
      QStringLiteral("http://0x7f.1:%1/hex").arg(port),            // 127.0.0.1 as browsers read it
      QStringLiteral("http://2130706433:%1/decimal").arg(port),    // the same as one number
      QStringLiteral("http://0177.0.0.1:%1/octal").arg(port),
      QStringLiteral("http://127.1:%1/short").arg(port),
      QStringLiteral("http://[::ffff:127.0.0.1]:%1/mapped").arg(port),
      QStringLiteral("http://localhost:%1/name").arg(port),
      QStringLiteral("http://LOCALHOST.:%1/dot").arg(port),
      QStringLiteral("http://127.0.0.2:%1/other").arg(port),
      QStringLiteral("http://192.168.1.1/router"),
      QStringLiteral("http://10.0.0.1/intranet"),
      QStringLiteral("http://169.254.169.254/latest/meta-data/"),
      QStringLiteral("http://[fe80::1]/link-local"),
      // Public, but longer than any address a person clicks.
      landing + QStringLiteral("?") + QString(3000, u'a'),
      landing + QStringLiteral("?") + QString(200000, u'b'),
  };
  if (const QString name = NameOfLoopback(); !name.isEmpty()) {
    targets << QStringLiteral("http://%1:%2/resolves-to-loopback").arg(name, port);
  }
  pages_->Serve("/links.html", {Page(SwappingLink(targets, landing))});
  view_->Load(QUrl(pages_->Url(QStringLiteral("/links.html"))));
  ASSERT_TRUE(WaitFor([&] { return Text() == QStringLiteral("CLICKS 0"); })) << Text().toStdString();
  for (int i = 0; i < targets.size(); ++i) {
    ASSERT_TRUE(ClickUntil(i + 1));
    QTest::qWait(300);  // the new window's request comes after the click
    EXPECT_TRUE(opened_.empty()) << "opened for " << targets[i].left(80).toStdString() << ": "
                                 << opened_.front().toString().left(80).toStdString();
    opened_.clear();
  }
  // What stays: a click on its link to a public page opens that, once.
  ASSERT_TRUE(ClickUntil(static_cast<int>(targets.size()) + 1));
  EXPECT_TRUE(WaitFor([&] { return !opened_.empty(); }, 5000)) << "a click on a public link opened nothing";
  QTest::qWait(300);
  EXPECT_EQ(opened_, std::vector<QUrl>{QUrl(landing)});
  EXPECT_EQ(service_.Connections(), 0);
}

TEST_F(NetworkGuardE2eTest, APressOpensAtMostOneWindowAndOnlyWhileItIsFresh) {
  // No link. At the first press the page asks for a window four seconds
  // later, while the engine still counts the press as the user's; at the
  // second, for two at once.
  const QByteArray landing = pages_->Url(QStringLiteral("/landing.html")).toUtf8();
  pages_->Serve("/later.html",
                {Page("<body style='margin:0;height:68px'>CLICKS 0<script>let clicks = 0;"
                      "document.body.onmousedown = () => {"
                      "  document.body.firstChild.textContent = 'CLICKS ' + ++clicks;"
                      "  if (clicks == 1) setTimeout(() => { window.open('" + landing + "?later');"
                      "                                      fetch('/opened-later'); }, 4000);"
                      "  if (clicks == 2) { window.open('" + landing + "?now'); window.open('" + landing + "?again'); }"
                      "};</script></body>")});
  view_->Load(QUrl(pages_->Url(QStringLiteral("/later.html"))));
  ASSERT_TRUE(WaitFor([&] { return Text() == QStringLiteral("CLICKS 0"); })) << Text().toStdString();
  ASSERT_TRUE(ClickUntil(1));
  ASSERT_TRUE(WaitFor([&] { return pages_->Asked("/opened-later"); }, 10000));
  QTest::qWait(500);
  EXPECT_EQ(opened_, std::vector<QUrl>{}) << "a window asked for seconds after the press was opened";
  opened_.clear();
  ASSERT_TRUE(ClickUntil(2));
  QTest::qWait(1000);
  EXPECT_EQ(opened_, std::vector<QUrl>{QUrl(QString::fromUtf8(landing + "?now"))});
}

// --- Host names: each showing has so many looked up, and a page gets none
// looked up past the guard, such as WebRTC's servers, which the engine
// looks up itself in this process.

TEST_F(NetworkGuardE2eTest, EachShowingHasItsNamesAnew) {
  const QString name = NameOfLoopback();
  if (name.isEmpty()) GTEST_SKIP() << "no name other than localhost resolves to loopback here";
  // The name reaches the pages' own server, counted as public.
  const QByteArray there = "http://" + name.toUtf8() + ':' + QByteArray::number(pages_->Port());
  // A showing that asks for more names than it may have looked up (which
  // resolve nowhere), then for the one that resolves.
  pages_->Serve("/names.html",
                {Page("<body><script>const tries = [];"
                      "for (let i = 0; i < 80; ++i) tries.push(fetch('http://n' + i + '-' + Math.random().toString(36)"
                      ".slice(2) + '.invalid/', { mode: 'no-cors' }).catch(() => {}));"
                      "Promise.all(tries).then(() => fetch('" + there + "/from-first', { mode: 'no-cors' }))"
                      ".catch(() => {}).then(() => fetch('/names-done'));</script></body>")});
  pages_->Serve("/next.html", {Page("<body><script>fetch('" + there + "/from-next', { mode: 'no-cors' })"
                                    ".catch(() => {}).then(() => fetch('/next-done'));</script></body>")});
  view_->Load(QUrl(pages_->Url(QStringLiteral("/names.html"))));
  ASSERT_TRUE(WaitFor([&] { return pages_->Asked("/names-done"); }));
  EXPECT_FALSE(pages_->Asked("/from-first")) << "the showing had more names looked up than its budget";
  view_->Load(QUrl(pages_->Url(QStringLiteral("/next.html"))));
  ASSERT_TRUE(WaitFor([&] { return pages_->Asked("/next-done"); }));
  EXPECT_TRUE(pages_->Asked("/from-next")) << "the next showing could not have a name looked up";
}


TEST_F(NetworkGuardE2eTest, APageGetsNoNameLookedUpThatTheGuardHasNotJudged) {
  const QString name = NameOfLoopback();
  if (name.isEmpty()) GTEST_SKIP() << "no name other than localhost resolves to loopback here";
  // A TURN server over TCP, named by a name that resolves to an address
  // counted as public: once the engine has looked the name up, it connects.
  const QByteArray server = name.toUtf8() + ':' + QByteArray::number(turn_->serverPort());
  pages_->Serve("/turn.html", {Page("<body><script>"
                                    "const made = [];"
                                    "for (let i = 0; i < 4; ++i) {"
                                    "  const pc = new RTCPeerConnection({ iceServers: [{ urls: 'turn:" + server +
                                    "?transport=tcp', username: 'u', credential: 'p' }] });"
                                    "  pc.createDataChannel('x'); made.push(pc);"
                                    "  pc.createOffer().then(o => pc.setLocalDescription(o));"
                                    "}"
                                    "setTimeout(() => { document.body.textContent = 'DONE'; fetch('/turn-done'); }, 3000);"
                                    "</script></body>")});
  const int before = turnConnections_;
  view_->Load(QUrl(pages_->Url(QStringLiteral("/turn.html"))));
  ASSERT_TRUE(WaitFor([&] { return pages_->Asked("/turn-done"); })) << Text().toStdString();
  QTest::qWait(300);
  EXPECT_EQ(turnConnections_ - before, 0) << "the engine looked " << name.toStdString() << " up for the page";
}

}  // namespace

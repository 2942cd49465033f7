// The banner is silent: the real program, run as an ordinary user on an X
// server of the test's own with a sound server of that user's (PulseAudio
// with a null sink), shows a page that plays a Web Audio oscillator from its
// load on, and what reaches the sound server is measured on the sink's
// monitor. A tone the test plays itself first shows that the measuring
// hears what is played.
//
// Runs as root only: it creates the user porone-banner and changes to it.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "support/own_x_server.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/wait_for.h"

namespace {

using porone::testing::Page;
using porone::testing::PlainText;
using porone::testing::TestServer;
using porone::testing::WaitFor;

constexpr char kUser[] = "porone-banner";

// Lets the event loop run for `ms`.
void Pause(int ms) { WaitFor([] { return false; }, ms); }

// A process started for the test and ended with it.
class Child {
 public:
  Child(const QString& program, const QStringList& arguments) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(program, arguments);
    process_.waitForStarted(10000);
  }
  ~Child() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) process_.kill();
    process_.waitForFinished(5000);
  }
  QProcess& process() { return process_; }

 private:
  QProcess process_;
};

// `command` as the test user, with nothing of this process's environment
// but what `environment` gives.
QStringList AsUser(const QStringList& environment, const QStringList& command) {
  return QStringList{QStringLiteral("--reuid=%1").arg(QString::fromLatin1(kUser)),
                     QStringLiteral("--regid=%1").arg(QString::fromLatin1(kUser)), QStringLiteral("--init-groups"),
                     QStringLiteral("--"), QStringLiteral("env"), QStringLiteral("-i")} +
         environment + command;
}

// The loudest sample of signed 16-bit little-endian sound, of full scale.
double Peak(const QByteArray& raw) {
  int peak = 0;
  for (qsizetype i = 0; i + 1 < raw.size(); i += 2) {
    const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[i]) |
                                                  (static_cast<std::uint8_t>(raw[i + 1]) << 8));
    peak = std::max(peak, std::abs(static_cast<int>(sample)));
  }
  return peak / 32768.0;
}

class BannerSoundTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "creates the user " << kUser << " and changes to it: root only";
    for (const char* tool : {"Xvfb", "pulseaudio", "parec", "pacat", "pactl", "setpriv", "useradd"}) {
      ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
          << "missing: " << tool << " (scripts/install-deps.sh installs it)";
    }
    if (!getpwnam(kUser)) {
      ASSERT_EQ(std::system("useradd --system --user-group --no-create-home --home-dir /nonexistent "
                            "--shell /usr/sbin/nologin --comment 'porone banner test' porone-banner"),
                0);
    }
    const passwd* user = getpwnam(kUser);
    ASSERT_NE(user, nullptr);
    ASSERT_FALSE(work_.path().empty());
    ASSERT_EQ(chmod(work_.path().c_str(), 0755), 0);
    // What the user gets: a HOME and a runtime folder of its own, where its
    // sound server puts its socket as a desktop session's does, and a copy
    // of the program where it can read it.
    for (const char* name : {"home", "runtime"}) {
      const QString dir = Path(name);
      ASSERT_TRUE(QDir().mkpath(dir));
      ASSERT_EQ(chown(dir.toLocal8Bit().constData(), user->pw_uid, user->pw_gid), 0);
      ASSERT_EQ(chmod(dir.toLocal8Bit().constData(), 0700), 0);
    }
    ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(PORONE_PATH), Path("porone")));
    ASSERT_EQ(chmod(Path("porone").toLocal8Bit().constData(), 0755), 0);
    userEnvironment_ = {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("LANG=C.UTF-8"),
                        QStringLiteral("USER=%1").arg(QString::fromLatin1(kUser)),
                        QStringLiteral("HOME=") + Path("home"), QStringLiteral("XDG_RUNTIME_DIR=") + Path("runtime")};
  }

  QString Path(const char* name) const {
    return QString::fromStdString((work_.path() / name).string());
  }

  // What reaches the sink while `during` runs, after a moment for the
  // recorder to start.
  QByteArray Record(const std::function<void()>& during) {
    Child recorder(QStringLiteral("setpriv"),
                   AsUser(userEnvironment_, {QStringLiteral("parec"), QStringLiteral("--device=porone_silence.monitor"),
                                             QStringLiteral("--format=s16le"), QStringLiteral("--rate=8000"),
                                             QStringLiteral("--channels=1"), QStringLiteral("--raw"),
                                             QStringLiteral("--latency-msec=50")}));
    QByteArray sound;
    Pause(300);
    during();
    Pause(300);
    sound = recorder.process().readAllStandardOutput();
    if (sound.isEmpty()) {
      ADD_FAILURE() << "parec recorded nothing: " << recorder.process().readAllStandardError().toStdString();
    }
    return sound;
  }

  porone::testing::TempDir work_{"porone-sound"};
  QStringList userEnvironment_;
};

TEST_F(BannerSoundTest, APagePlayingWebAudioFromItsLoadOnIsNotHeard) {
  int argc = 1;
  char name[] = "banner_sound_test";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);

  const porone::testing::XServer x;
  ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start";
  // The user's sound server: one sink, which plays nowhere, and the socket
  // in the user's runtime folder.
  Child sound(QStringLiteral("setpriv"),
              AsUser(userEnvironment_,
                     {QStringLiteral("pulseaudio"), QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                      QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                      QStringLiteral("--load=module-null-sink sink_name=porone_silence"),
                      QStringLiteral("--load=module-native-protocol-unix")}));
  ASSERT_TRUE(WaitFor([&] {
    QProcess pactl;
    pactl.start(QStringLiteral("setpriv"), AsUser(userEnvironment_, {QStringLiteral("pactl"), QStringLiteral("info")}));
    return pactl.waitForFinished(10000) && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
  }, 20000)) << "the sound server did not start: " << sound.process().readAllStandardError().toStdString();

  // A tone of a quarter of full scale, played as any program plays one.
  QByteArray tone;
  for (int i = 0; i < 8000; ++i) {
    const auto sample = static_cast<std::int16_t>(8192 * std::sin(2 * M_PI * 440 * i / 8000.0));
    tone.append(static_cast<char>(sample & 0xff)).append(static_cast<char>((sample >> 8) & 0xff));
  }
  const double heard = Peak(Record([&] {
    Child player(QStringLiteral("setpriv"),
                 AsUser(userEnvironment_, {QStringLiteral("pacat"), QStringLiteral("--format=s16le"),
                                           QStringLiteral("--rate=8000"), QStringLiteral("--channels=1"),
                                           QStringLiteral("--raw")}));
    player.process().write(tone);
    player.process().closeWriteChannel();
    WaitFor([&] { return player.process().state() == QProcess::NotRunning; }, 10000);
    Pause(300);
  }));
  ASSERT_GT(heard, 0.15) << "the sink's monitor did not hear the test's own tone";

  // The page plays from its load on, at full scale, and from a fresh
  // context every half second; a click would only make it louder.
  const QByteArray page = R"(<body>SOUND<script>
    const play = () => {
      const context = new AudioContext();
      const tone = context.createOscillator();
      tone.frequency.value = 440;
      tone.connect(context.destination);
      tone.start();
      context.resume();
    };
    play();
    setInterval(play, 500);
    fetch('/playing');
    </script></body>)";
  // An HTTP proxy on 127.0.0.1 that answers every request itself: the list
  // for the list's path, whatever the list address the program was built
  // with, and the page for anything else, counting the requests for
  // /playing. The program reaches it through --proxy-server, so its fixed
  // list address needs no name server.
  int playing = 0;
  TestServer server;
  server.ServeOthers([&](const QByteArray& target) {
    if (target.endsWith("/playing")) ++playing;
    return target.endsWith("/koukokulist.txt") ? PlainText("http://koukoku.example/sound.html\r\n") : Page(page);
  });
  Child porone(QStringLiteral("setpriv"),
               AsUser(userEnvironment_ + QStringList{QStringLiteral("DISPLAY=") + x.Display(),
                                                     QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS=--proxy-server=http://127.0.0.1:%1").arg(server.Port())},
                      {Path("porone")}));
  ASSERT_TRUE(WaitFor([&] { return playing > 0; }, 60000))
      << "the page did not start playing: " << porone.process().readAllStandardError().toStdString();
  const double played = Peak(Record([] { Pause(2000); }));
  std::printf("[ sound ] the test's tone: %.3f of full scale; the banner's page: %.5f\n", heard, played);
  EXPECT_LT(played, 0.001) << "the page was heard";
}

}  // namespace

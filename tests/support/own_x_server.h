// XServer, an Xvfb of a test's own, and OnOwnXServer, which puts a test and
// its death-test children on one, for what only happens under X; and the
// PRIMARY selection as another program there reads it.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <optional>

#include "support/wait_for.h"

namespace porone::testing {

// An X server of the test's own on a display it chooses itself (it names
// the display on its standard output), ended with the object. Display() is
// empty where there is no Xvfb or it did not start.
class XServer {
 public:
  XServer() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return;
    process_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("1024x768x24")});
    QByteArray number;
    WaitFor([&] {
      number += process_.readAllStandardOutput();
      return number.contains('\n') || process_.state() == QProcess::NotRunning;
    }, 20000);
    bool isNumber = false;
    const int n = number.trimmed().toInt(&isNumber);
    if (isNumber && process_.state() == QProcess::Running) display_ = QStringLiteral(":%1").arg(n);
  }
  ~XServer() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  QString Display() const { return display_; }

 private:
  QProcess process_;
  QString display_;
};

// While it lives, Qt programs and death-test children started from this
// test run on an X server of the test's own: the parent starts it and names
// it in PORONE_TEST_X_DISPLAY, the death test's child (which runs the test
// program again) finds it there. Ready() is false where there is no Xvfb or
// it did not start; the test skips then.
class OnOwnXServer {
 public:
  OnOwnXServer()
      : display_(qgetenv("DISPLAY")), platform_(qgetenv("QT_QPA_PLATFORM")),
        own_(!qEnvironmentVariableIsSet("PORONE_TEST_X_DISPLAY")) {
    if (own_) {
      x_.emplace();
      if (x_->Display().isEmpty()) return;
      qputenv("PORONE_TEST_X_DISPLAY", x_->Display().toUtf8());
    }
    qputenv("DISPLAY", qgetenv("PORONE_TEST_X_DISPLAY"));
    qputenv("QT_QPA_PLATFORM", "xcb");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ready_ = true;
  }
  ~OnOwnXServer() {
    qputenv("DISPLAY", display_);
    qputenv("QT_QPA_PLATFORM", platform_);
    if (own_) qunsetenv("PORONE_TEST_X_DISPLAY");
  }
  OnOwnXServer(const OnOwnXServer&) = delete;
  OnOwnXServer& operator=(const OnOwnXServer&) = delete;

  bool Ready() const { return ready_; }

 private:
  QByteArray display_;
  QByteArray platform_;
  bool own_;
  bool ready_ = false;
  std::optional<XServer> x_;
};

// The PRIMARY selection as another program on the X server reads it (by
// xclip): xclip asks this process, which answers from its event loop, so the
// loop runs while xclip waits.
inline QString PrimaryAsOthersReadIt() {
  QProcess xclip;
  xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary")});
  WaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000);
  return QString::fromUtf8(xclip.readAllStandardOutput());
}

}  // namespace porone::testing

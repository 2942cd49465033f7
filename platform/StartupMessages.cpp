// Qt's messages held while the application object is being made
// (StartupMessages.h).
#include "StartupMessages.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RuntimeFolder.h"

namespace porone::platform {

namespace {

// Qt's messages while the application object is being made. Without a
// display Qt ends the process with a fatal message, an abort and a core
// dump, after lines meant for developers; no box can say why without a
// display, so porone says it in one line and ends with status 1. When the
// object is made, the held messages go out as they would have.
struct HeldMessage {
  QtMsgType type;
  std::string category;
  QString text;
};
std::mutex heldMutex;
std::vector<HeldMessage> heldMessages;
QtMessageHandler handlerBeforeStartup = nullptr;

// Why no window can be opened, for a fatal message of Qt's start-up.
std::string NoWindowReason(const QString& fatalText) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    return "there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  }
  // The platform plugin's own words, such as "could not connect to display :5".
  const std::lock_guard lock(heldMutex);
  for (const HeldMessage& message : heldMessages) {
    if (message.category.starts_with("qt.qpa")) return message.text.toStdString();
  }
  return fatalText.section(u'\n', 0, 0).toStdString();
}

// Qt looks for the user's runtime folder as the object is made; where there
// is none, a stand-in of the program's own is there for that moment.
std::unique_ptr<StandInRuntimeFolder> runtimeForStartup;

void HoldStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    const std::string line = "porone: cannot open the window: " + NoWindowReason(text) + "\n";
    std::fputs(line.c_str(), stderr);
    runtimeForStartup.reset();  // _Exit destroys nothing
    std::_Exit(EXIT_FAILURE);
  }
  const std::lock_guard lock(heldMutex);
  heldMessages.push_back({type, context.category != nullptr ? context.category : "", text});
}

}  // namespace

void HoldStartupMessages() {
  runtimeForStartup = std::make_unique<StandInRuntimeFolder>();
  handlerBeforeStartup = qInstallMessageHandler(&HoldStartupMessage);
}

void ReleaseStartupMessages() {
  runtimeForStartup.reset();
  qInstallMessageHandler(handlerBeforeStartup);
  std::vector<HeldMessage> messages;
  {
    const std::lock_guard lock(heldMutex);
    messages.swap(heldMessages);
  }
  for (const HeldMessage& message : messages) {
    const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
    qt_message_output(message.type, context, message.text);
  }
}

}  // namespace porone::platform

// The application object and its error boxes (Application.h): the default
// error box, the report of a start-up that fails, Qt's messages held while
// the object is made (one line and status 1 where no display opens), Qt's
// own texts in the user's language, and the busy cursor of a click.
#include "Application.h"

#include <cxxabi.h>

#include <algorithm>

#include <QAbstractButton>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMessageBox>
#include <QScopeGuard>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "StartupMessages.h"

namespace porone::platform {

namespace {

// Shown in place of what() for exhausted memory, whose what() says nothing
// to a user.
const char16_t kOutOfMemory[] = u"メモリが不足しています";

// A box owned by the application, not by a window: application-modal, so
// every other window of the program is blocked until it is closed, while its
// own loop keeps delivering timer ticks and other events.
void ShowBox(QMessageBox::Icon icon, const QString& caption, const QString& text) {
  QMessageBox box(icon, caption, text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);  // a message is never markup
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

// The last resort when not even a box can be shown: say it on stderr.
void WriteToStderr(const char* what) noexcept {
  std::fputs("porone: ", stderr);
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
}

// A box needs a widget application; without one only stderr is left.
bool CanShowBoxes() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Process-wide settings that have to be made before the application object
// exists; passes `argc` through so that it runs first in the constructor.
int& BeforeTheApplicationObject(int& argc) {
  // The program stores nothing: Qt would otherwise keep the binaries of the
  // shaders it compiles (the browser's rendering uses them) in ~/.cache.
  QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
  HoldStartupMessages();
  return argc;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv)
    : QApplication(BeforeTheApplicationObject(argc), argv) {
  ReleaseStartupMessages();
  // A Japanese user's edit menus say 元に戻す, not Undo.
  InstallQtTranslation(QLocale::system());
}

QTranslator* InstallQtTranslation(const QLocale& locale) {
  auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator.get())) {
    return nullptr;
  }
  return translator.release();
}

void TApplication::SetTitle(const QString& title) {
  setApplicationDisplayName(title);
}

QString TApplication::Title() {
  return applicationDisplayName();
}

namespace {
QObject* currentReceiver = nullptr;  // the GUI thread's, where widgets live
}  // namespace

QObject* ReceiverOfCurrentEvent() { return currentReceiver; }

bool TApplication::notify(QObject* receiver, QEvent* event) {
  // Other threads deliver their own objects' events through here too.
  const bool guiThread = QThread::currentThread() == thread();
  QObject* const outer = currentReceiver;
  if (guiThread) currentReceiver = receiver;
  const auto restore = qScopeGuard([&] { if (guiThread) currentReceiver = outer; });
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    HandleException(std::current_exception());
    return false;
  }
}

void HandleException(std::exception_ptr error) noexcept {
  try {
    const QString text = ErrorBoxText(ExceptionMessage(error));
    if (!CanShowBoxes()) {
      WriteToStderr(text.toUtf8().constData());
      return;
    }
    ShowBox(QMessageBox::Critical, TApplication::Title(), text);
  } catch (...) {
    WriteToStderr("an error occurred, and the error box could not be shown");
  }
}

namespace {

// The busy cursor over all of the program's windows for as long as it
// lives: a click's work (a filter over a large text) can take seconds, in
// which the window answers nothing.
class BusyCursor {
 public:
  BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

void OnClick(QAbstractButton* button, std::function<void()> handler) {
  QObject::connect(button, &QAbstractButton::clicked, button, [handler = std::move(handler)] {
    // The cursor is back before an error box shows: the guard ends as the
    // exception leaves the inner call.
    RunHandler([&handler] {
      const BusyCursor busy;
      handler();
    });
  });
}

QString ErrorBoxText(const QString& message) {
  if (message.isEmpty()) return message;
  const QChar last = message.back();
  const bool endsInStop = last.category() == QChar::Other_Control ||
                          last == u' ' || (last >= u'!' && last <= u'.');
  return endsInStop ? message : message + u'.';
}

QString ExceptionMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return QString::fromUtf16(kOutOfMemory);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("不明な例外が発生しました");
  }
}

QString ExceptionTypeName(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return QStringLiteral("unknown");
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type->name());
  }
}

void ShowApplicationError(std::exception_ptr error) noexcept {
  try {
    const QString text = QStringLiteral("例外 %1: %2").arg(
        ExceptionTypeName(error), ErrorBoxText(ExceptionMessage(error)));
    if (!CanShowBoxes()) {
      WriteToStderr(text.toUtf8().constData());
      return;
    }
    ShowBox(QMessageBox::Critical, QStringLiteral("アプリケーション エラー"), text);
  } catch (...) {
    WriteToStderr("the program could not start");
  }
}

}  // namespace porone::platform

// The application object: title, main window, message loop, and the default
// error box that every exception leaving an event handler ends in.
#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>
#include <utility>

class QAbstractButton;
class QLocale;
class QTranslator;

namespace porone::platform {

// The program's application object. Besides what QApplication does, it is
// the last net under every event handler: an exception that leaves the
// delivery of an event is shown in the default error box, and the loop goes
// on with the next event.
// TApplication: the application object, with the title and the default error box.
class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);

  // The application title: the caption of the default error box.
  void SetTitle(const QString& title);
  static QString Title();

  bool notify(QObject* receiver, QEvent* event) override;
};

// The object whose event the application object is delivering at this
// moment: the innermost one, where a delivery runs an event loop of its own
// (a context menu's) that delivers others. nullptr outside any delivery.
QObject* ReceiverOfCurrentEvent();

// Qt's own texts (the edit menus' Undo, Cut, Paste, the buttons of its
// boxes) in the language of `locale`, from the translations Qt installs
// (Debian: qt6-translations-l10n); they stay English where there is none.
// The application object calls it for the system locale. Returns the
// translator it installed, owned by the application, or nullptr.
QTranslator* InstallQtTranslation(const QLocale& locale);

// Shows the application's default error box for `error` (caption: the
// application title, stop icon, one OK button) and returns once it is
// closed. Never throws.
void HandleException(std::exception_ptr error) noexcept;

// Runs one event handler so that no exception crosses Qt's event loop: an
// exception that leaves `handler` goes to the default error box, and what the
// handler had done before it stays done.
template <class Handler>
void RunHandler(Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
  } catch (...) {
    HandleException(std::current_exception());
  }
}

// Runs `handler` through RunHandler whenever `button` is clicked: the
// button's OnClick. While it runs, the cursor shows that the program is
// busy; it is restored when the handler ends, also by an exception (before
// the error box shows).
void OnClick(QAbstractButton* button, std::function<void()> handler);

// The text of the default error box for an exception's message: the message
// with "." appended, unless it is empty or ends in a control character, a
// space, or one of the ASCII characters "!" to ".". Every other ending,
// a letter, "/", or any character beyond ASCII such as "。", gets the ".".
QString ErrorBoxText(const QString& message);

// The message of an exception: its what() read as UTF-8, and for exhausted
// memory a message a user can read.
QString ExceptionMessage(std::exception_ptr error);

// The type name of an exception, as the source spells it
// ("std::runtime_error").
QString ExceptionTypeName(std::exception_ptr error);

// Reports an exception that nothing else caught, such as a main window that
// could not be built: a box "アプリケーション エラー" with an error icon that
// names the exception and gives its message. Returns once it is closed.
// Never throws.
void ShowApplicationError(std::exception_ptr error) noexcept;

}  // namespace porone::platform

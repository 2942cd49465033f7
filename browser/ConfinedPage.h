// The page of a confined view: every request a page makes of the program
// (permissions, full screen, protocol handlers, file system access,
// client certificates, authentication, windows, file choosers, dialogs)
// refused, the page silent, its console kept to itself, and its
// navigations asked of the view's owner.
#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <functional>

namespace porone::platform {

using ExternalOpener = std::function<void(const QUrl&)>;

// Whether a navigation to `url` (of the page itself, or of a frame within
// it) may happen; null lets every navigation the engine allows happen.
using NavigationFilter = std::function<bool(const QUrl& url, bool isMainFrame)>;

// A person's click on a link for a new window hands its http(s) address
// to `openExternally`; nothing else leaves the page.
class ConfinedPage final : public QWebEnginePage {
 public:
  ConfinedPage(QWebEngineProfile* profile, ExternalOpener openExternally, NavigationFilter mayNavigate);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

  QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override {
    return {};
  }

  void javaScriptAlert(const QUrl&, const QString&) override {}
  bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
  bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
    return false;
  }
  // The pages' console chatter stays out of the program's stderr.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                const QString&) override {}

 private:
  ExternalOpener openExternally_;
  NavigationFilter mayNavigate_;
};

}  // namespace porone::platform

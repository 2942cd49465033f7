// The embedded browser component: navigation to an address, a report for
// each completed document, and the text of the current document.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace porone::platform {

// What the browser component needs of the engine that loads and draws the
// pages. The real one is Qt WebEngine (WebEngineView.h); tests hand in their
// own.
class BrowserView {
 public:
  virtual ~BrowserView() = default;

  // The widget that shows the pages, kept at the component's size; null for
  // an engine that shows nothing.
  virtual QWidget* Widget() = 0;

  // Starts loading `url`. LoadFinished follows later, never from inside
  // this call.
  virtual void Load(const QUrl& url) = 0;

  // Reads the text of the current document and hands it to `done`, later;
  // nothing when it cannot be read.
  virtual void ReadText(std::function<void(std::optional<QString>)> done) = 0;

  // Set by the component: called on the GUI thread whenever a load of the
  // top-level document ends, with whether it brought a document from the
  // address (false for a failed connection or name lookup, an HTTP status of
  // 400 or above, or a load that was stopped).
  std::function<void(bool succeeded)> LoadFinished;
};

using BrowserViewFactory = std::function<std::unique_ptr<BrowserView>(QWidget* parent)>;

// The document's text cannot be read: no document has completed yet, the
// last load failed, or the engine gave no text.
class EDocumentUnreadable : public std::runtime_error {
 public:
  EDocumentUnreadable();
};

// What the banner shows for an address: the address itself when it is an
// http or https address with a host, read the way a browser reads a typed
// address (spaces and control characters around it do not count), and the
// blank page for anything else: other schemes, empty or malformed entries.
QUrl BannerUrl(const QString& address);

// Whether a navigation to `url` may happen inside the banner: http and https
// everywhere, about:blank, and about:srcdoc for the frames within a page.
bool MayShowInBanner(const QUrl& url, bool isMainFrame);

class TWebBrowser : public QWidget {
  Q_OBJECT

 public:
  // Cheap: the engine starts with the first navigation.
  explicit TWebBrowser(QWidget* parent = nullptr);
  ~TWebBrowser() override;

  // The engine to use; only before the first navigation. Without a call,
  // the component uses Qt WebEngine.
  void SetViewFactory(BrowserViewFactory factory);

  // Starts a navigation to `address` (see BannerUrl) and returns; the
  // document arrives later and is reported by OnDocumentComplete. While the
  // blank page is on its way, a navigation waits for its report.
  void Navigate(const QString& address);

  // The text of the document reported last; EDocumentUnreadable when there
  // is none or its load failed.
  QString DocumentText() const;

  int Left() const { return x(); }
  void SetLeft(int left) { move(left, y()); }
  int Width() const { return width(); }
  void SetWidth(int width);
  int Height() const { return height(); }
  void SetHeight(int height);

 signals:
  // One report per completed load of the top-level document. `succeeded`
  // is false when the load failed; DocumentText then has no text.
  void OnDocumentComplete(QObject* Sender, bool succeeded);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Send(const QUrl& url);
  void SendHeld();
  void LoadFinished(bool succeeded);

  BrowserViewFactory factory_;
  std::unique_ptr<BrowserView> view_;
  // Counts navigations, so that a text read for an earlier one is dropped.
  unsigned navigation_ = 0;
  std::optional<QString> text_;
  bool blankLoading_ = false;
  std::optional<QUrl> held_;  // waits for the blank page
};

}  // namespace porone::platform

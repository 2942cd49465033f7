// The embedded browser component: navigation to an address, a report for
// each completed document, and the text of the current document. What may
// be shown is the business of whoever uses it (banner/ for the banner).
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

// Whether `url` is an http or https address with a host: a web page.
bool IsWebAddress(const QUrl& url);

// TWebBrowser: the browser component (koukokuweb in the banner).
class TWebBrowser : public QWidget {
  Q_OBJECT

 public:
  // Cheap: the engine starts with the first navigation.
  explicit TWebBrowser(QWidget* parent = nullptr);
  ~TWebBrowser() override;

  // The engine to use; only before the first navigation. Without a call,
  // the component uses Qt WebEngine with its default rules.
  void SetViewFactory(BrowserViewFactory factory);

  // Starts a navigation to `url` and returns; the document arrives later
  // and is reported by OnDocumentComplete.
  void Navigate(const QUrl& url);

  // The text of the document reported last; EDocumentUnreadable when there
  // is none or its load failed.
  QString DocumentText() const;

  void SetLeft(int left) { move(left, y()); }
  int Width() const { return width(); }
  void SetWidth(int width);
  void SetHeight(int height);

 signals:
  // One report per completed load of the top-level document. `succeeded`
  // is false when the load failed; DocumentText then has no text.
  void OnDocumentComplete(QObject* Sender, bool succeeded);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LoadFinished(bool succeeded);

  BrowserViewFactory factory_;
  std::unique_ptr<BrowserView> view_;
  // Counts navigations, so that a text read for an earlier one is dropped.
  unsigned navigation_ = 0;
  std::optional<QString> text_;
};

}  // namespace porone::platform

// The browser component TWebBrowser (WebBrowser.h): its view made at the
// first navigation, kept at its size, and the text of each completed load.
#include "WebBrowser.h"

#include <QResizeEvent>

#include <utility>

#include "WebEngineView.h"

namespace porone::platform {

EDocumentUnreadable::EDocumentUnreadable()
    : std::runtime_error("ブラウザーの文書のテキストを読み取れません") {}

bool IsWebAddress(const QUrl& url) {
  const QString scheme = url.scheme();
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

TWebBrowser::TWebBrowser(QWidget* parent) : QWidget(parent) {}

TWebBrowser::~TWebBrowser() {
  // The engine may still hand back a pending text while it shuts down; the
  // changed count makes this component drop it.
  ++navigation_;
  if (view_) {
    view_->LoadFinished = nullptr;
    view_.reset();
  }
}

void TWebBrowser::SetViewFactory(BrowserViewFactory factory) { factory_ = std::move(factory); }

void TWebBrowser::Navigate(const QUrl& url) {
  if (!view_) {
    view_ = factory_ ? factory_(this) : WebEngineViews()(this);
    if (QWidget* widget = view_->Widget()) {
      widget->setGeometry(rect());
      widget->show();
    }
    view_->LoadFinished = [this](bool succeeded) { LoadFinished(succeeded); };
  }
  ++navigation_;
  view_->Load(url);
}

QString TWebBrowser::DocumentText() const {
  if (!text_) throw EDocumentUnreadable();
  return *text_;
}

void TWebBrowser::SetWidth(int width) {
  if (width >= 0) resize(width, height());
}

void TWebBrowser::SetHeight(int height) {
  if (height >= 0) resize(width(), height);
}

void TWebBrowser::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (view_) {
    if (QWidget* widget = view_->Widget()) widget->setGeometry(rect());
  }
}

void TWebBrowser::LoadFinished(bool succeeded) {
  if (!succeeded) {
    text_.reset();
    emit OnDocumentComplete(this, false);
    return;
  }
  const unsigned navigation = navigation_;
  view_->ReadText([this, navigation](std::optional<QString> text) {
    // A newer navigation has begun; its own report follows.
    if (navigation != navigation_) return;
    text_ = std::move(text);
    emit OnDocumentComplete(this, true);
  });
}

}  // namespace porone::platform

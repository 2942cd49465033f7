#include "WebBrowser.h"

#include <QResizeEvent>

#include <utility>

#include "WebEngineView.h"

namespace porone::platform {

EDocumentUnreadable::EDocumentUnreadable()
    : std::runtime_error("ブラウザーの文書のテキストを読み取れません") {}

namespace {

bool IsWebScheme(const QString& scheme) {
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

const QUrl& BlankPage() {
  static const QUrl blank(QStringLiteral("about:blank"));
  return blank;
}

}  // namespace

QUrl BannerUrl(const QString& address) {
  // As a browser's address parser does: C0 controls and spaces around the
  // address are dropped, tabs and line breaks inside it are ignored.
  qsizetype begin = 0;
  qsizetype end = address.size();
  while (begin < end && address[begin].unicode() <= 0x20) ++begin;
  while (end > begin && address[end - 1].unicode() <= 0x20) --end;
  QString cleaned;
  cleaned.reserve(end - begin);
  for (qsizetype i = begin; i < end; ++i) {
    const QChar c = address[i];
    if (c != u'\t' && c != u'\n' && c != u'\r') cleaned.append(c);
  }
  QUrl url(cleaned, QUrl::TolerantMode);
  if (url.isValid() && IsWebScheme(url.scheme()) && !url.host().isEmpty()) return url;
  return BlankPage();
}

bool MayShowInBanner(const QUrl& url, bool isMainFrame) {
  const QString scheme = url.scheme();
  if (IsWebScheme(scheme)) return !url.host().isEmpty();
  if (scheme == QLatin1String("about")) {
    const QString page = url.path();
    return page == QLatin1String("blank") || (!isMainFrame && page == QLatin1String("srcdoc"));
  }
  return false;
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

void TWebBrowser::Navigate(const QString& address) {
  if (!view_) {
    view_ = factory_ ? factory_(this) : WebEngineViews()(this);
    if (QWidget* widget = view_->Widget()) {
      widget->setGeometry(rect());
      widget->show();
    }
    view_->LoadFinished = [this](bool succeeded) { LoadFinished(succeeded); };
  }
  const QUrl url = BannerUrl(address);
  // The engine drops a navigation that a newer one overtakes before it has
  // shown anything. The blank page is there to take the old document off
  // the screen at once, so it lands before the next address goes out.
  if (blankLoading_) {
    held_ = url;
    return;
  }
  Send(url);
}

void TWebBrowser::Send(const QUrl& url) {
  held_.reset();
  ++navigation_;
  blankLoading_ = url == BlankPage();
  view_->Load(url);
}

void TWebBrowser::SendHeld() {
  if (held_ && !blankLoading_) Send(*std::exchange(held_, std::nullopt));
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
    blankLoading_ = false;
    text_.reset();
    emit OnDocumentComplete(this, false);
    SendHeld();
    return;
  }
  const unsigned navigation = navigation_;
  view_->ReadText([this, navigation](std::optional<QString> text) {
    // A newer navigation has begun; its own report follows.
    if (navigation != navigation_) return;
    blankLoading_ = false;
    text_ = std::move(text);
    emit OnDocumentComplete(this, true);
    SendHeld();
  });
}

}  // namespace porone::platform

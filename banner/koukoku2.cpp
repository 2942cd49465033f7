// The advertisement banner Tkoukoku (koukoku2.h): its timers and browser,
// the list's loading, the blank page and the rotation of the picks.
#include "koukoku2.h"

#include <string_view>
#include <utility>

#include "Application.h"
#include "BannerRules.h"
#include "WebEngineView.h"
#include "ui_koukoku2.h"

namespace {

// The one place of the list address, fixed when the program is built.
constexpr char kListAddress[] = PORONE_AD_LIST_URL;

// The advertisements are made for a browser of 477 × 68 pixels, screen
// pixels whatever the display's scaling; the strip is as tall.
constexpr std::int32_t kBannerWidth = 477;
constexpr std::int32_t kBannerHeight = 68;

// No list position is -5, so the first pick is never drawn again.
constexpr std::int32_t kBeforeFirstPick = -5;

// The timers' settings before start-up. The 3 ms of start-up and
// the 1 ms before the first pick mean "as soon as the message loop runs";
// TTimer is precise, so the 30-second period does not drift.
constexpr int kStartUpMs = 3;
constexpr int kFirstPickMs = 1;
constexpr int kRotationMs = 30000;

}  // namespace

using porone::banner::BannerUrl;
using porone::banner::BlankPage;
using porone::platform::RunHandler;
using porone::platform::TClockRandom;
using porone::platform::TStringList;
using porone::platform::TTimer;

Tkoukoku::Tkoukoku(QWidget* parent) : Tkoukoku(parent, Parts{}) {}

Tkoukoku::Tkoukoku(QWidget* parent, Parts parts) : QFrame(parent), parts_(std::move(parts)) {
  if (parts_.listAddress.isEmpty()) parts_.listAddress = QString::fromUtf8(kListAddress);
  if (!parts_.random) parts_.random = std::make_unique<TClockRandom>();
  if (!parts_.makeView) {
    parts_.makeView = porone::platform::WebEngineViews(porone::banner::BannerPageRules());
    // Before the window is first shown: the browser's view, made at the
    // first navigation, then joins it without Qt making the window anew.
    porone::platform::MakeRoomForWebViews(this);
  }

  Ui::Tkoukoku ui;
  ui.setupUi(this);
  koukokuweb = ui.koukokuweb;
  koukokuweb->SetViewFactory(std::move(parts_.makeView));

  // Timers are no widgets, so koukoku2.ui cannot hold them; they are built
  // here, the rotation off until start-up.
  koukokutimer = new TTimer(this);
  koukokutimer->setObjectName(QStringLiteral("koukokutimer"));
  koukokutimer->SetEnabled(false);
  koukokutimer->SetInterval(kRotationMs);
  kidou = new TTimer(this);
  kidou->setObjectName(QStringLiteral("kidou"));
  kidou->SetInterval(kStartUpMs);  // enabled: counting from now

  connect(kidou, &TTimer::OnTimer, this,
          [this](QObject* sender) { RunHandler([&] { kidouTimer(sender); }); });
  connect(koukokuweb, &porone::platform::TWebBrowser::OnDocumentComplete, this,
          [this](QObject* sender, bool succeeded) {
            RunHandler([&] { koukokuwebDocumentComplete(sender, succeeded); });
          });
  connect(koukokutimer, &TTimer::OnTimer, this,
          [this](QObject* sender) { RunHandler([&] { koukokutimerTimer(sender); }); });

  // The main window gives the strip the banner's height from the start;
  // start-up sets it again when it sizes the browser.
  setFixedHeight(kBannerHeight);
}

Tkoukoku::~Tkoukoku() = default;

void Tkoukoku::kidouTimer(QObject* /*Sender*/) {
  kidou->SetEnabled(false);
  // Only start-up sizes the strip; nothing reads the sizes later.
  const std::int32_t bannerwidth = kBannerWidth;
  const std::int32_t bannerheight = kBannerHeight;
  setFixedHeight(bannerheight);
  koukokuweb->SetWidth(bannerwidth);
  koukokuweb->SetHeight(bannerheight);
  lastindex = kBeforeFirstPick;
  intervalsec = parts_.intervalSeconds;
  // Centred once; a later resize of the window does not move the browser.
  koukokuweb->SetLeft(width() / 2 - koukokuweb->Width() / 2);
  if (listloaded) return;
  parts_.random->Randomize();
  koukokulist = std::make_unique<TStringList>();
  ShowPage(BannerUrl(parts_.listAddress));
  // Should the list not arrive, the rotation timer asks for it again.
  koukokutimer->SetInterval(intervalsec * 1000);
  koukokutimer->SetEnabled(true);
}

void Tkoukoku::koukokuwebDocumentComplete(QObject* /*Sender*/, bool succeeded) {
  ShowHeld();
  // After the list: the blank page and every advertisement.
  if (listloaded || !koukokulist) return;
  if (!succeeded) {
    // An error page or an HTTP error is no list. Ask again intervalsec
    // seconds from now.
    koukokutimer->SetEnabled(false);
    koukokutimer->SetEnabled(true);
    return;
  }
  ReadListFromDocument(*koukokulist);
  ShowPage(BlankPage());  // the list's text is no advertisement
  listloaded = true;
  koukokutimer->SetInterval(kFirstPickMs);
  koukokutimer->SetEnabled(true);
}

void Tkoukoku::koukokutimerTimer(QObject* /*Sender*/) {
  if (!listloaded) {
    ShowPage(BannerUrl(parts_.listAddress));
    return;
  }
  const int count = koukokulist->Count();
  // No position to pick, or the only one is on show already.
  if (count == 0 || (count == 1 && lastindex == 0)) {
    koukokutimer->SetEnabled(false);
    return;
  }
  int pick = 0;
  do {
    pick = parts_.random->Random(count);
  } while (pick == lastindex);
  lastindex = pick;
  ShowPage(BannerUrl(QString::fromStdString(koukokulist->Strings(pick))));
  if (count == 1) {
    koukokutimer->SetEnabled(false);
    return;
  }
  // From 1 ms to the rotation period at the first tick; the same value,
  // which leaves the running period alone, at every later one.
  koukokutimer->SetInterval(intervalsec * 1000);
}

void Tkoukoku::ReadListFromDocument(TStringList& list) {
  // SetText replaces what the list held.
  const QByteArray text = koukokuweb->DocumentText().toUtf8();
  list.SetText(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

void Tkoukoku::ShowPage(const QUrl& url) {
  if (blankOnItsWay_) {
    held_ = url;
    return;
  }
  blankOnItsWay_ = url == BlankPage();
  koukokuweb->Navigate(url);
}

void Tkoukoku::ShowHeld() {
  // Whatever report comes while the blank page is on its way is its own:
  // nothing else is loading.
  if (!blankOnItsWay_) return;
  blankOnItsWay_ = false;
  if (held_) ShowPage(*std::exchange(held_, std::nullopt));
}

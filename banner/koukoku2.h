// koukoku2: the advertisement banner, the strip at the top of the main
// window. At start-up it loads the list of advertisement addresses through
// its browser, then shows an entry chosen at random at once and another
// list position every 30 seconds, never the same position twice in a row.
//
// Three events drive it, all on the GUI thread: the one tick of the start-up
// timer kidou, the browser's document-complete reports, and the ticks of the
// rotation timer koukokutimer. An exception that leaves a handler ends in
// the default error box, and the banner goes on.
#pragma once

#include <QFrame>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>

#include "Random.h"
#include "StringList.h"
#include "Timer.h"
#include "WebBrowser.h"

// Tkoukoku: the advertisement banner frame (Tkoukoku1 on the main window).
class Tkoukoku : public QFrame {
  Q_OBJECT

 public:
  // The parts that are not fixed in the frame's definition. The program
  // uses the defaults; tests point a frame at their own server and engine.
  struct Parts {
    QString listAddress;             // empty: the program's list address
    int intervalSeconds = 30;        // the rotation interval
    porone::platform::BrowserViewFactory makeView;        // empty: Qt WebEngine
    std::unique_ptr<porone::platform::TRandom> random;    // null: started from the clock
  };

  explicit Tkoukoku(QWidget* parent = nullptr);
  Tkoukoku(QWidget* parent, Parts parts);
  ~Tkoukoku() override;

  // The frame's components, owned by the frame.
  porone::platform::TTimer* koukokutimer = nullptr;    // rotation
  porone::platform::TWebBrowser* koukokuweb = nullptr; // loads the list, shows the pages
  porone::platform::TTimer* kidou = nullptr;           // start-up, one tick

 private:
  // The handlers of the timers' ticks and the browser's reports, connected
  // in the constructor.
  void kidouTimer(QObject* Sender);
  void koukokuwebDocumentComplete(QObject* Sender, bool succeeded);
  void koukokutimerTimer(QObject* Sender);

  void ReadListFromDocument(porone::platform::TStringList& list);
  // Sends the browser to `url`; while the blank page is on its way, the
  // address waits for its report (ShowHeld).
  void ShowPage(const QUrl& url);
  void ShowHeld();

  bool listloaded = false;          // once true it stays true
  std::int32_t lastindex = 0;       // position sent last; -5 before the first pick
  std::unique_ptr<porone::platform::TStringList> koukokulist;  // created at start-up
  std::int32_t intervalsec = 0;

  Parts parts_;
  // The engine drops a navigation that a newer one overtakes before it has
  // shown anything. The blank page is there to take the list off the
  // screen, so it lands before the first pick goes out.
  bool blankOnItsWay_ = false;
  std::optional<QUrl> held_;
};

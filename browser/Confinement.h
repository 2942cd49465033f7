// What a view lets a page do beyond drawing in it: no windows of its own
// on the screen, no tooltips, no keys, no middle button, and a page of the
// desktop's browser only for a person's click.
#pragma once

class QUrl;
class QWebEnginePage;
class QWebEngineView;

namespace porone::platform {

// Keeps what a page draws inside the view. The engine puts every window it
// opens for a page (the colour dialog, the date and selection pickers,
// validation bubbles, the auto-fill list) as a child of the view; each is
// kept off the screen and out of the window's modality, and closed before
// it is seen, which ends the page's request as a dismissal would. Tooltips
// of the page are not shown either: they would draw outside the view.
//
// Input reaches a page only as clicks of the left button (and the mouse's
// moves and wheel). No key may reach a page, or a page would get what the
// user types (Ctrl+V and Shift+Insert paste the clipboard into it) and
// could keep Tab from leaving it. So the surface the view draws the page on
// takes the keyboard focus neither from a click nor from Tab (a page's own
// focus() stays inside the page), and key events that would reach it all
// the same are dropped. No event of the
// middle button reaches a page either: under X the engine pastes PRIMARY,
// what the user last selected in any program, into the editable element
// under a middle click.
//
// Confines `view` for as long as it lives.
void Confine(QWebEngineView* view);

// What a press of the left button grants a page: one window of the
// desktop's browser, asked for while the button is down or within
// kGraceMs of its release. Fed with the times (in milliseconds) of the
// presses and releases that a person made.
class PressGrant {
 public:
  static constexpr long long kGraceMs = 1000;

  void Press(long long atMs) {
    granted_ = true;
    down_ = true;
    atMs_ = atMs;
  }
  void Release(long long atMs) {
    if (!down_) return;
    down_ = false;
    atMs_ = atMs;
  }
  // Whether a window may be opened at `atMs`; the grant is used up by it.
  bool Take(long long atMs);

 private:
  bool granted_ = false;
  bool down_ = false;
  long long atMs_ = 0;  // of the press while down, of the release after it
};

// The longest address handed to the desktop's browser, in bytes: longer
// than any a person clicks on.
inline constexpr int kLongestDesktopAddress = 2048;

// Whether the page `page` of a confined view may have `url` opened in the
// desktop's browser now: a press of a person's left button on the view
// grants it (PressGrant, which this uses up), the address is no longer than
// kLongestDesktopAddress, and the page's NetworkGuard, where it has one,
// would let the page itself go there (the desktop's browser has the user's
// cookies and logins, and runs on the user's own machine).
bool MayOpenOnTheDesktop(QWebEnginePage* page, const QUrl& url);

}  // namespace porone::platform

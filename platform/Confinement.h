// What a view lets a page do beyond drawing in it: no windows of its own
// on the screen, no tooltips, no keys, no middle button.
#pragma once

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

}  // namespace porone::platform

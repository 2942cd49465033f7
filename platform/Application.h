// The application object: title, main window, message loop, and the default
// error box that every exception leaving an event handler ends in.
#pragma once

#include <exception>
#include <utility>

namespace porone::platform {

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

}  // namespace porone::platform

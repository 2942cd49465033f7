// A clipboard owner that never answers, for the window's end-to-end tests:
// it takes CLIPBOARD and PRIMARY and answers no request for them, as a hung
// program does; prints "ready" once it holds both, then one line
// "request SELECTION TARGET" for every request it leaves unanswered. Runs
// until it is killed.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Event = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string AtomName(xcb_connection_t* connection, xcb_atom_t atom) {
  const std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> reply(
      xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr),
      &std::free);
  if (!reply) return "?";
  return {xcb_get_atom_name_name(reply.get()),
          static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get()))};
}

int Hold(xcb_connection_t* connection, const xcb_screen_t* screen) {
  const xcb_window_t window = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
  for (const char* name : {"CLIPBOARD", "PRIMARY"}) {
    xcb_set_selection_owner(connection, window, Atom(connection, name), XCB_CURRENT_TIME);
  }
  xcb_flush(connection);
  std::puts("ready");
  std::fflush(stdout);
  while (Event event{xcb_wait_for_event(connection), &std::free}) {
    if ((event->response_type & 0x7F) != XCB_SELECTION_REQUEST) continue;
    const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event.get());
    std::printf("request %s %s\n", AtomName(connection, request->selection).c_str(),
                AtomName(connection, request->target).c_str());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    std::fputs("silent_clipboard_owner: cannot open the display\n", stderr);
    return 1;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const int status = Hold(connection, screen);
  xcb_disconnect(connection);
  return status;
}

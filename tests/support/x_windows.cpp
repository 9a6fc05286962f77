#include "support/x_windows.h"

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <string_view>

namespace tolvex::testing {
namespace {

// The window's title: its UTF-8 _NET_WM_NAME, else WM_NAME (which X keeps as
// compound text, unreadable here, once the title leaves ASCII).
std::optional<std::string> title_of(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False, utf8, &type,
                         &format, &count, &after, &data) == Success &&
      data) {
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    if (type == utf8 && format == 8) return text;
  }
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || !name) return std::nullopt;
  std::string text(name);
  XFree(name);
  return text;
}

Window find_x_window(Display* display, const std::string& title, bool suffix = false) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    auto own = title_of(display, children[i]);
    if (own && (suffix ? own->ends_with(title) : *own == title)) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

namespace {

bool close_found(const std::string& title, bool suffix) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  Window window = find_x_window(display, title, suffix);
  if (window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }
  XCloseDisplay(display);
  return window != 0;
}

}  // namespace

bool close_x_window(const std::string& title) { return close_found(title, false); }

bool close_x_window_ending_with(const std::string& suffix) { return close_found(suffix, true); }

}  // namespace tolvex::testing

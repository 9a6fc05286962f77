#include "support/x_windows.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

KeySym keysym_of(const std::string& given) {
  std::string name = given;
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "ctrl" || name == "control") return XK_Control_L;
  if (name == "shift") return XK_Shift_L;
  if (name == "alt") return XK_Alt_L;
  if (name == ",") return XK_comma;
  if (name == "up") return XK_Up;
  if (name == "down") return XK_Down;
  if (name == "left") return XK_Left;
  if (name == "right") return XK_Right;
  if (name == "enter" || name == "return") return XK_Return;
  // Letters by their lower-case names; other keys by their X names ("Tab").
  return XStringToKeysym(name.size() == 1 ? name.c_str() : given.c_str());
}

}  // namespace

namespace {

Window find_x_window_with_role(Display* display, const std::string& role) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  Atom role_atom = XInternAtom(display, "WM_WINDOW_ROLE", False);
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], role_atom, 0, 256, False, AnyPropertyType, &type, &format, &n, &after,
                           &data) == Success && data) {
      if (std::string(reinterpret_cast<char*>(data), n) == role) found = children[i];
      XFree(data);
    }
  }
  if (children) XFree(children);
  return found;
}

bool press_keys_in(Display* display, Window window, const std::string& shortcut);

}  // namespace

bool press_keys_in_x_window_with_role(const std::string& role, const std::string& shortcut) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  bool done = press_keys_in(display, find_x_window_with_role(display, role), shortcut);
  XCloseDisplay(display);
  return done;
}

bool press_keys_in_x_window_ending_with(const std::string& suffix, const std::string& shortcut) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  bool done = press_keys_in(display, find_x_window(display, suffix, true), shortcut);
  XCloseDisplay(display);
  return done;
}

namespace {

bool press_keys_in(Display* display, Window window, const std::string& shortcut) {
  std::vector<std::string> names;
  std::string part;
  for (char c : shortcut) {
    if (c == '+' && !part.empty()) {
      names.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) names.push_back(part);
  std::vector<KeyCode> codes;
  for (const auto& name : names) {
    KeySym sym = keysym_of(name);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (!code) return false;
    codes.push_back(code);
  }
  if (window) {
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    for (KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
    XSync(display, False);
  }
  return window != 0;
}

}  // namespace

FakeMouse::FakeMouse() {
  Display* display = XOpenDisplay(nullptr);
  display_ = display;
  if (!display) return;
  Window root = 0, child = 0;
  int wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x_, &y_, &wx, &wy, &mask);
}

FakeMouse::~FakeMouse() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void FakeMouse::glide_to(int x, int y, int steps) {
  auto* display = static_cast<Display*>(display_);
  if (!display) return;
  steps = std::max(steps, 1);
  const int from_x = x_, from_y = y_;
  for (int i = 1; i <= steps; ++i) {
    x_ = from_x + (x - from_x) * i / steps;
    y_ = from_y + (y - from_y) * i / steps;
    XTestFakeMotionEvent(display, -1, x_, y_, CurrentTime);
    XSync(display, False);
  }
}

void FakeMouse::press() {
  if (auto* display = static_cast<Display*>(display_)) {
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
  }
}

void FakeMouse::release() {
  if (auto* display = static_cast<Display*>(display_)) {
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
  }
}

bool close_x_window(const std::string& title) { return close_found(title, false); }

bool close_x_window_ending_with(const std::string& suffix) { return close_found(suffix, true); }

}  // namespace tolvex::testing

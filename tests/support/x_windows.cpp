/*
 * Drives other programs' windows over Xlib: finds them by title or role, asks them to close, and
 * fakes keys and mouse through XTest. The free functions open a display connection per call and
 * close it before returning, while FakeMouse and FocusHolder hold one for their lifetime. Windows
 * are found in two ways: among the root's direct children, which misses clients that a window
 * manager has put inside frames, or through the _NET properties a window manager keeps on the
 * root. A true result means the request was sent to a window that was found, not that the program
 * has acted on it.
 */
#include "support/x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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
  // The length counts 32-bit units, so at most 4096 bytes of the title are read.
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False, utf8, &type,
                         &format, &count, &after, &data) == Success &&
      data) {
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    // An empty UTF-8 title is returned as such; a property of another type or format falls through
    // to WM_NAME.
    if (type == utf8 && format == 8) return text;
  }
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || !name) return std::nullopt;
  std::string text(name);
  XFree(name);
  return text;
}

// Returns the first viewable match among the root's children, or 0. XQueryTree lists them from the
// bottom of the stack up, so of two windows with the same title the lower one is found. With
// suffix set, "Settings" also matches "App - Settings".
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

// Sends the window the WM_DELETE_WINDOW message that a window manager would send when the user
// closes it, so it works with no window manager running. The program decides what to do with it
// and may stay open.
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
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }
  XCloseDisplay(display);
  return window != 0;
}

// Maps one part of a shortcut to a keysym, NoSymbol when the name is unknown. The aliases ignore
// case, and a single letter is lowered, so "Q" gives the plain q key without Shift. Longer X names
// are case-sensitive and pass as given: "Tab" is found, "tab" is not.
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

// Like find_x_window, but compares the whole WM_WINDOW_ROLE, which lets a test pick a window whose
// title changes. Windows without the property are passed over.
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

// Declared here because the two callers below come before the definition; a missing window reaches
// it as 0 and comes back as false.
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

// Splits "Ctrl+Shift+T" at the plus signs, turns each part into a key code, then presses them
// together in the window. An empty shortcut presses nothing, but still raises and focuses the
// window.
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
    // All keys are resolved before any is pressed, so an unknown name cannot leave Ctrl or Shift
    // held down.
    if (!code) return false;
    codes.push_back(code);
  }
  if (window) {
    XRaiseWindow(display, window);
    // XTest events name no window; the server gives keys to whichever has the focus, so the focus
    // must be set first. Setting it on a window that is not viewable is an X error, which the
    // lookups avoid by skipping such windows.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    for (KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
    // Released in reverse, as a hand would: Ctrl down, T down, T up, Ctrl up.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
    // Waits until the server has processed the requests, before the caller closes the connection.
    XSync(display, False);
  }
  return window != 0;
}

}  // namespace

// Starts from where the pointer really is, so that the first glide has no jump. Without a display
// the object still exists and its methods do nothing.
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
  // Keeps the division below from dividing by zero.
  steps = std::max(steps, 1);
  const int from_x = x_, from_y = y_;
  for (int i = 1; i <= steps; ++i) {
    // Each step is computed from the starting point, so rounding does not add up and the last step
    // lands exactly on the target: 0 to 10 in 4 steps gives 2, 5, 7, 10.
    x_ = from_x + (x - from_x) * i / steps;
    y_ = from_y + (y - from_y) * i / steps;
    XTestFakeMotionEvent(display, -1, x_, y_, CurrentTime);
    XSync(display, False);
  }
}

// The button stays down until release, so a glide_to between the two is a drag.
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

namespace tolvex::testing {
namespace {

// A window property of 32-bit items (windows, atoms), empty when unset.
std::vector<unsigned long> window_list_property(Display* display, Window window, const char* name, Atom kind) {
  std::vector<unsigned long> out;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, kind, &type, &format,
                         &count, &after, &data) == Success &&
      data) {
    if (format == 32) {
      // Xlib hands over 32-bit items as an array of longs, even where a long has 64 bits; reading
      // them as 4-byte integers would give wrong values.
      auto* items = reinterpret_cast<unsigned long*>(data);
      out.assign(items, items + count);
    }
    XFree(data);
  }
  return out;
}

// A message to the window manager about `window`, sent to the root as the
// conventions ask.
void tell_window_manager(Display* display, Window window, const char* message, long first, long second) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, message, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = first;
  event.xclient.data.l[1] = second;
  // The event goes to the root but names the window it concerns; these masks deliver it to the
  // window manager, which listens there for substructure requests.
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

constexpr long kFromATaskbar = 2;  // the source indication of a pager or taskbar

}  // namespace

// The root property must name a window that carries the same property naming itself; the root's
// entry alone is not taken as proof.
bool window_manager_running() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  auto check = window_list_property(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  bool running = false;
  if (!check.empty()) {
    auto own = window_list_property(display, check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    running = !own.empty() && own[0] == check[0];
  }
  XCloseDisplay(display);
  return running;
}

bool ask_window_manager_to_close(const std::string& suffix) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  Window found = 0;
  for (auto window : window_list_property(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW)) {
    auto own = title_of(display, window);
    // There is no break, so the last match wins; the list runs from the oldest window to the
    // newest.
    if (own && own->ends_with(suffix)) found = window;
  }
  // _NET_CLOSE_WINDOW takes the time first and the source second, the reverse of
  // _NET_ACTIVE_WINDOW in activate.
  if (found) tell_window_manager(display, found, "_NET_CLOSE_WINDOW", CurrentTime, kFromATaskbar);
  XCloseDisplay(display);
  return found != 0;
}

std::string active_window_title() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  auto active = window_list_property(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  // A window manager may set the property to 0 when no window is active; that, a missing property
  // and an untitled window all give an empty string.
  std::string title = active.empty() || !active[0] ? std::string() : title_of(display, active[0]).value_or("");
  XCloseDisplay(display);
  return title;
}

// Opens a small titled window and asks for the focus. The connection stays open with the object,
// because the server destroys a client's windows when its connection closes.
FocusHolder::FocusHolder(const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  display_ = display;
  if (!display) return;
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40, 320, 160, 0, 0, 0xffffff);
  window_ = window;
  XStoreName(display, window, title.c_str());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  XWMHints hints{};
  hints.flags = InputHint;
  // Tells the window manager that this window relies on it to be given the keyboard focus.
  hints.input = True;
  XSetWMHints(display, window, &hints);
  XMapRaised(display, window);
  XSync(display, False);
  activate();
}

FocusHolder::~FocusHolder() {
  if (auto* display = static_cast<Display*>(display_)) {
    XDestroyWindow(display, window_);
    XCloseDisplay(display);
  }
}

// Only asks, and does not wait for the answer; active_window_title shows whether the focus has
// moved. Window managers tend to grant a taskbar's request where they might hold back an
// application's own.
void FocusHolder::activate() {
  if (auto* display = static_cast<Display*>(display_))
    tell_window_manager(display, window_, "_NET_ACTIVE_WINDOW", kFromATaskbar, CurrentTime);
}

}  // namespace tolvex::testing

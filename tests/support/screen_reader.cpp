#include "support/screen_reader.h"

#include <atspi/atspi.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <functional>
#include <utility>
#include <vector>

#include "core/process.h"
#include "support/waits.h"

namespace tolvex::testing {
namespace {

// A reference the library handed out, given back when it goes.
template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  explicit Ref(T* given) : p(given) {}
  Ref(Ref&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    std::swap(p, o.p);
    return *this;
  }
  ~Ref() {
    if (p) g_object_unref(p);
  }
  explicit operator bool() const { return p != nullptr; }
};
using Node = Ref<AtspiAccessible>;

// What the accessibility library allocates while the reader asks it (its
// cache of the bus's applications, filled from the events it takes then) is
// the library's to keep. A few bytes of it were once reported lost in a test
// process whose window had been killed while read (the stack ended in
// g_malloc); they are no leak of the test's, so they are not counted.
#if defined(__SANITIZE_ADDRESS__)
using LibraryAllocations = __lsan::ScopedDisabler;
#else
struct LibraryAllocations {};
#endif

std::string take_text(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

std::string role_of(AtspiAccessible* node) {
  AtspiRole role = atspi_accessible_get_role(node, nullptr);
  return take_text(atspi_role_get_name(role));
}

std::string name_of(AtspiAccessible* node) { return take_text(atspi_accessible_get_name(node, nullptr)); }

// Whether `pid` is `root` or runs below it.
bool runs_below(pid_t pid, pid_t root) {
  for (int depth = 0; pid > 1 && depth < 64; ++depth) {
    if (pid == root) return true;
    auto self = process::read_process_identity(pid);
    if (!self) return false;
    pid = self->ppid;
  }
  return false;
}

// Events that keep the library's cache current arrive on the main loop.
void take_pending_events() {
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

// The applications of `pid`'s processes, read afresh.
std::vector<Node> applications_of(pid_t pid) {
  static const bool started = [] {
    atspi_init();
    return true;
  }();
  (void)started;
  take_pending_events();
  std::vector<Node> out;
  Node desktop{atspi_get_desktop(0)};
  if (!desktop) return out;
  const int n = atspi_accessible_get_child_count(desktop.p, nullptr);
  for (int i = 0; i < n; ++i) {
    Node app{atspi_accessible_get_child_at_index(desktop.p, i, nullptr)};
    if (!app) continue;
    const auto owner = static_cast<pid_t>(atspi_accessible_get_process_id(app.p, nullptr));
    if (!runs_below(owner, pid)) continue;
    atspi_accessible_clear_cache(app.p);
    out.push_back(std::move(app));
  }
  return out;
}

// Visits the tree below `node` depth first until `visit` answers true.
bool walk(AtspiAccessible* node, const std::function<bool(AtspiAccessible*)>& visit, int depth = 0) {
  if (depth > 80) return false;
  if (visit(node)) return true;
  const int n = atspi_accessible_get_child_count(node, nullptr);
  for (int i = 0; i < n; ++i) {
    Node child{atspi_accessible_get_child_at_index(node, i, nullptr)};
    if (child && walk(child.p, visit, depth + 1)) return true;
  }
  return false;
}

bool matches(AtspiAccessible* node, const std::string& role, const std::string& name) {
  return role_of(node) == role && name_of(node) == name;
}

// Visits the elements of `pid`'s applications depth first, inside the first
// element of (within_role, within_name) of each when given, until `visit`
// answers true; whether it did.
bool visit_within(pid_t pid, const std::string& within_role, const std::string& within_name,
                  const std::function<bool(AtspiAccessible*)>& visit) {
  for (auto& app : applications_of(pid)) {
    if (within_role.empty()) {
      if (walk(app.p, visit)) return true;
      continue;
    }
    Node container;
    walk(app.p, [&](AtspiAccessible* node) {
      if (!matches(node, within_role, within_name)) return false;
      container = Node{static_cast<AtspiAccessible*>(g_object_ref(node))};
      return true;
    });
    if (container && walk(container.p, visit)) return true;
  }
  return false;
}

// The first element of (role, name), inside the first of (within_role,
// within_name) when given.
Node find(pid_t pid, const std::string& role, const std::string& name, const std::string& within_role,
          const std::string& within_name) {
  Node found;
  visit_within(pid, within_role, within_name, [&](AtspiAccessible* node) {
    if (!matches(node, role, name)) return false;
    found = Node{static_cast<AtspiAccessible*>(g_object_ref(node))};
    return true;
  });
  return found;
}

// The words of an element and of its parts: where its own text holds an
// object's mark (U+FFFC), the words of its next child stand there.
std::string words_of(AtspiAccessible* node, int depth = 0) {
  constexpr std::string_view mark = "\xEF\xBF\xBC";
  std::string own;
  if (Ref<AtspiText> text{atspi_accessible_get_text_iface(node)}) own = take_text(atspi_text_get_text(text.p, 0, -1, nullptr));
  const int n = depth > 40 ? 0 : atspi_accessible_get_child_count(node, nullptr);
  auto child_words = [&](int i) {
    Node child{atspi_accessible_get_child_at_index(node, i, nullptr)};
    return child ? words_of(child.p, depth + 1) : std::string();
  };
  if (own.find(mark) == std::string::npos) {
    if (!own.empty() || n == 0) return own;
    std::string joined;
    for (int i = 0; i < n; ++i) joined += child_words(i);
    return joined;
  }
  std::string out;
  int next = 0;
  for (std::size_t at = 0;;) {
    auto found = own.find(mark, at);
    out += own.substr(at, found == std::string::npos ? std::string::npos : found - at);
    if (found == std::string::npos) break;
    if (next < n) out += child_words(next++);
    at = found + mark.size();
  }
  return out;
}

ReadControl read_control(AtspiAccessible* node) {
  ReadControl out{.name = name_of(node), .text = words_of(node)};
  if (Ref<AtspiStateSet> states{atspi_accessible_get_state_set(node)}) {
    out.selected = atspi_state_set_contains(states.p, ATSPI_STATE_SELECTED);
    out.focused = atspi_state_set_contains(states.p, ATSPI_STATE_FOCUSED);
  }
  return out;
}

bool enabled(AtspiAccessible* node) {
  Ref<AtspiStateSet> states{atspi_accessible_get_state_set(node)};
  return states && atspi_state_set_contains(states.p, ATSPI_STATE_ENABLED);
}

}  // namespace

ScreenReader::ScreenReader(pid_t pid) : pid_(pid) {}

bool ScreenReader::wait_for(const std::string& role, const std::string& name, const std::string& within_role,
                            const std::string& within_name) {
  [[maybe_unused]] LibraryAllocations library;
  return eventually([&] { return static_cast<bool>(find(pid_, role, name, within_role, within_name)); });
}

bool ScreenReader::press(const std::string& role, const std::string& name, const std::string& within_role,
                         const std::string& within_name) {
  [[maybe_unused]] LibraryAllocations library;
  // A control that shows disabled is waited for until it takes the press.
  return eventually([&] {
    Node node = find(pid_, role, name, within_role, within_name);
    if (!node || !enabled(node.p)) return false;
    Ref<AtspiAction> action{atspi_accessible_get_action_iface(node.p)};
    if (!action || atspi_action_get_n_actions(action.p, nullptr) < 1) return false;
    return atspi_action_do_action(action.p, 0, nullptr) != FALSE;
  });
}

bool ScreenReader::focus(const std::string& role, const std::string& name, const std::string& within_role,
                         const std::string& within_name) {
  [[maybe_unused]] LibraryAllocations library;
  return eventually([&] {
    Node node = find(pid_, role, name, within_role, within_name);
    if (!node || !enabled(node.p)) return false;
    Ref<AtspiComponent> component{atspi_accessible_get_component_iface(node.p)};
    return component && atspi_component_grab_focus(component.p, nullptr) != FALSE;
  });
}

bool ScreenReader::reads(const std::string& role, const std::string& name, const std::string& text,
                         const std::string& within_role, const std::string& within_name) {
  [[maybe_unused]] LibraryAllocations library;
  return eventually([&] {
    Node node = find(pid_, role, name, within_role, within_name);
    if (!node) return false;
    Ref<AtspiText> shown{atspi_accessible_get_text_iface(node.p)};
    return shown && take_text(atspi_text_get_text(shown.p, 0, -1, nullptr)) == text;
  });
}

bool ScreenReader::has_focus(const std::string& role, const std::string& name, const std::string& within_role,
                             const std::string& within_name) {
  return eventually([&] {
    auto read = control(role, name, within_role, within_name);
    return read && read->focused;
  });
}

std::optional<ReadControl> ScreenReader::control(const std::string& role, const std::string& name,
                                                 const std::string& within_role, const std::string& within_name) {
  [[maybe_unused]] LibraryAllocations library;
  Node node = find(pid_, role, name, within_role, within_name);
  if (!node) return std::nullopt;
  return read_control(node.p);
}

std::vector<ReadControl> ScreenReader::controls(const std::string& role, const std::string& within_role,
                                                const std::string& within_name) {
  [[maybe_unused]] LibraryAllocations library;
  std::vector<ReadControl> out;
  visit_within(pid_, within_role, within_name, [&](AtspiAccessible* node) {
    if (role_of(node) == role) out.push_back(read_control(node));
    return false;
  });
  return out;
}

std::optional<std::pair<int, int>> ScreenReader::middle_of(const std::string& role, const std::string& name,
                                                           const std::string& within_role,
                                                           const std::string& within_name) {
  [[maybe_unused]] LibraryAllocations library;
  Node node = find(pid_, role, name, within_role, within_name);
  if (!node) return std::nullopt;
  // A menu's item before its menu opens has a place, but not on the screen.
  Ref<AtspiStateSet> states{atspi_accessible_get_state_set(node.p)};
  if (!states || !atspi_state_set_contains(states.p, ATSPI_STATE_SHOWING)) return std::nullopt;
  Ref<AtspiComponent> component{atspi_accessible_get_component_iface(node.p)};
  if (!component) return std::nullopt;
  AtspiRect* box = atspi_component_get_extents(component.p, ATSPI_COORD_TYPE_SCREEN, nullptr);
  if (!box) return std::nullopt;
  std::optional<std::pair<int, int>> middle;
  if (box->width > 0 && box->height > 0) middle = std::pair{box->x + box->width / 2, box->y + box->height / 2};
  g_free(box);
  return middle;
}

std::string ScreenReader::describe() {
  [[maybe_unused]] LibraryAllocations library;
  std::string out;
  for (auto& app : applications_of(pid_)) {
    out += "application " + name_of(app.p) + " (" +
           std::to_string(atspi_accessible_get_process_id(app.p, nullptr)) + ")\n";
    walk(app.p, [&](AtspiAccessible* node) {
      if (auto name = name_of(node); !name.empty()) {
        auto read = read_control(node);
        out += "  " + role_of(node) + ": " + name + (read.focused ? " (focused)" : "") +
               (read.selected ? " (selected)" : "") + "\n";
      }
      return false;
    });
  }
  return out.empty() ? "no application of the process is on the accessibility bus\n" : out;
}

}  // namespace tolvex::testing

/*
 * Carries out the dock window toolbar's actions and builds the script that draws it. A message
 * from the window's page is decoded into a record, matched on its action, and for open, close and
 * activate posted to the command pool, so those session changes run apart from the message
 * callback. Each of these looks the session up in the shared registry, may change it there, binds
 * it to the dock window, then redraws the toolbar and loads the address. Closing a session hands
 * over to activation when the workspace still has an open one. Registry results are local copies,
 * so code that modifies a session reads it again before relying on the new values.
 */
#include "browser_agent/toolbar.h"

#include <algorithm>

#include "browser_agent/commands.h"
#include "browser_agent/platform.h"
#include "browser_agent/renderers.h"
#include "browser_agent/session_patch.h"
#include "browser_agent/sessions.h"
#include "browser_agent/url_policy.h"
#include "core/executor.h"
#include "core/unicode.h"
#include "event_sink/event_sink.h"
#include "types/json_io.h"

namespace tolvex::browser_agent {

#include "browser_agent/scripts.inc"

// One entry of the tab list handed to the script, filled in by inject_browser_agent_toolbar. Its
// url is empty for every tab except the one being drawn.
struct ToolbarTab {
  std::string browser_session_id;
  std::string title;
  std::string url;
  BrowserSessionStatus status = BrowserSessionStatus::Ready;
};

// The decoded form of a toolbar click. url and new_tab serve "open", target_session_id serves
// "activate", and "close" and "attach" need just the action. new_tab is text rather than a bool,
// so it goes through parse_toolbar_boolean.
struct ToolbarMessage {
  std::string action;
  std::optional<std::string> url;
  std::optional<std::string> new_tab;
  std::optional<std::string> target_session_id;
};

}  // namespace tolvex::browser_agent

// These stand at global scope and ahead of the schema() definitions, which can be written without
// "template <>" only because the specializations are already declared here.
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::ToolbarTab);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::ToolbarMessage);

namespace tolvex::types {
using namespace tolvex::browser_agent;
const RecordSchema& RecordTraits<ToolbarTab>::schema() {
  using R = ToolbarTab;
  // A function-local static is built on the first call, with thread-safe initialization, and the
  // returned reference stays valid for later callers. The key strings are what the toolbar script
  // sees in its tabs array, so renaming one means changing the script too.
  static const RecordSchema schema = make_record_schema<R>(
      "ToolbarTab", {field<&R::browser_session_id>("browserSessionId"), field<&R::title>("title"),
                     field<&R::url>("url"), field<&R::status>("status")});
  return schema;
}
// Only the action and its own values are read: the session and workspace
// the page names are not trusted.
const RecordSchema& RecordTraits<ToolbarMessage>::schema() {
  using R = ToolbarMessage;
  // action is the one key marked Required, because the handler cannot choose a branch without it.
  // The others may be absent and are checked in the branch that uses them.
  static const RecordSchema schema = make_record_schema<R>(
      "ToolbarMessage", {field<&R::action>("action", Presence::Required), field<&R::url>("url"),
                         field<&R::new_tab>("newTab"), field<&R::target_session_id>("targetSessionId")});
  return schema;
}
const RecordSchema& RecordTraits<AttachContextEvent>::schema() {
  using R = AttachContextEvent;
  // This is the payload of the attach event. The struct is declared in the header, while its keys
  // are fixed here.
  static const RecordSchema schema = make_record_schema<R>(
      "AttachContextEvent",
      {field<&R::browser_session_id>("browserSessionId"), field<&R::workspace_id>("workspaceId")});
  return schema;
}
}  // namespace tolvex::types

namespace tolvex::browser_agent {

namespace {

// Holds pointers to string literals, so nothing is owned or freed. The two tables below fill it by
// position: a new member has to go in the same place in both, or texts land on the wrong button.
struct Labels {
  const char* brand;
  const char* attach;
  const char* status_ready;
  const char* open;
  const char* new_tab;
  const char* close;
};

// Never destroyed: toolbar work on the pools may still run while the
// process's static objects are torn down.
const std::string& kWindow = *new std::string(kDockWindowLabel);

// The lambda's deduced return type is a value, so the caller gets a copy of the locale and not a
// reference into the shared state.
std::optional<std::string> locale_of(const BrowserAgentState& state) {
  return state.toolbar_locale.with([](const auto& l) { return l; });
}

// Loads an address in the dock window if it has a "://" and a host can be taken from it; otherwise
// the window stays on its current page. The result of the load is dropped.
void navigate_window(const ToolbarContext& c, const std::string& url) {
  auto sep = url.find("://");
  // For example, "about:blank" has no "://" and is skipped.
  if (sep == std::string::npos || !host_from_normalized_url(url)) return;
  (void)c.shell->load_url(kWindow, url);
}

}  // namespace

std::string toolbar_locale(const std::optional<std::string>& locale) {
  if (!locale) return "zh";
  // Trimming and lowering come first, so " EN-us " becomes "en-us" and gives "en". An absent
  // locale, "fr" or a lone "e" gives "zh".
  std::string l = ascii_lower(unicode::trim(*locale));
  return l.size() >= 2 && l.starts_with("en") ? "en" : "zh";
}

bool parse_toolbar_boolean(const std::optional<std::string>& value) {
  if (!value) return false;
  // " TRUE " becomes "true" and counts as set; "yes", "0", an empty string and an absent value all
  // count as not set.
  std::string v = ascii_lower(unicode::trim(*value));
  return v == "1" || v == "true";
}

// Puts a block of constants in front of the fixed toolbar body. The text opens a function here and
// does not close it, so the body has to supply the closing part. Values go through
// escape_js_string, which also has to supply the quotes, since none are added around its result.
std::string browser_agent_toolbar_script(const std::string& session_id, const std::string& workspace_id,
                                         const std::string& current_url, const std::optional<std::string>& page_title,
                                         const std::string& tabs_json, const std::optional<std::string>& locale) {
  static const Labels kEnglish{"Browser Dock", "Attach browser context", "Readable", "Open", "New browser tab", "Close"};
  static const Labels kChinese{"浏览器 Dock", "关联浏览器上下文", "可读取网页信息", "打开", "新建浏览器标签页", "关闭"};
  // The locale is settled once, so the label table and the script's own locale constant cannot
  // disagree.
  const std::string chosen = toolbar_locale(locale);
  const Labels& l = chosen == "en" ? kEnglish : kChinese;
  std::string s = "(function () {\n";
  s += "const sessionId = " + escape_js_string(session_id) + ";\n";
  s += "const workspaceId = " + escape_js_string(workspace_id) + ";\n";
  s += "const currentUrl = " + escape_js_string(current_url) + ";\n";
  s += "const pageTitle = " + escape_js_string(page_title.value_or("")) + ";\n";
  s += "const locale = " + escape_js_string(chosen) + ";\n";
  s += "const labels = {brand: " + escape_js_string(l.brand) + ", attach: " + escape_js_string(l.attach) +
       ", statusReady: " + escape_js_string(l.status_ready) + ", open: " + escape_js_string(l.open) +
       ", newTab: " + escape_js_string(l.new_tab) + ", close: " + escape_js_string(l.close) + "};\n";
  // This goes in as it is, without escaping: the caller must pass text that is a complete
  // JavaScript expression, such as the serialized array from inject_browser_agent_toolbar.
  s += "const tabs = " + tabs_json + ";\n";
  std::string body(k_toolbar);
  // The marker must be present in the body, since replace throws std::out_of_range when find
  // returns npos. One occurrence is replaced, the first.
  auto at = body.find("__HANDLER__");
  body.replace(at, std::string_view("__HANDLER__").size(), escape_js_string(kDockMessageHandler));
  return s + body;
}

// Collects the workspace's sessions that are not closed, turns them into tabs and evaluates the
// resulting script in the dock window. A given url or title takes precedence over the stored one
// for the current page; the tab list uses the stored values.
void inject_browser_agent_toolbar(const ToolbarContext& c, const std::string& session_id,
                                  const std::optional<std::string>& url, const std::optional<std::string>& title) {
  auto session = c.state->sessions->find(session_id);
  if (!session) return;
  std::vector<BrowserSession> open;
  for (auto& s : c.state->sessions->list(session->workspace_id))
    if (s.status != BrowserSessionStatus::Closed) open.push_back(std::move(s));
  // Ordering by creation time keeps tabs in place when another one is activated. The stable sort
  // leaves sessions with equal times in the order the registry listed them.
  std::stable_sort(open.begin(), open.end(), [](const auto& a, const auto& b) { return a.created_at < b.created_at; });
  std::vector<ToolbarTab> tabs;
  for (const auto& s : open)
    // Other tabs' addresses stay out of this page.
    tabs.push_back({.browser_session_id = s.browser_session_id,
                    .title = s.title.value_or(""),
                    .url = s.browser_session_id == session_id ? s.normalized_url : std::string(),
                    .status = s.status});
  const std::string script =
      browser_agent_toolbar_script(session_id, session->workspace_id, url.value_or(session->normalized_url),
                                   title ? title : session->title, types::to_answer_form(std::span<const ToolbarTab>(tabs)),
                                   locale_of(*c.state));
  (void)c.shell->evaluate(kWindow, script);
}

// Returns false when the JSON does not decode into a ToolbarMessage. An unknown action, or "open"
// without a url, still returns true and does nothing.
bool handle_browser_toolbar_message(const ToolbarContext& c, std::string_view json, const std::string& session_id,
                                    const std::string& workspace_id) {
  auto message = types::record_from_json_text<ToolbarMessage>(json);
  if (!message) return false;
  // Posted work outlives this call, so the lambdas capture the context, ids and url by value. The
  // copied context holds shared pointers, which keep the state and the shell alive until the work
  // has run.
  auto run = [](std::function<void()> fn) { core::command_pool().post(std::move(fn)); };
  const std::string& action = message->action;
  if (action == "open") {
    if (message->url)
      run([c, url = *message->url, session_id, workspace_id, new_tab = parse_toolbar_boolean(message->new_tab)] {
        open_browser_toolbar_url(c, url, session_id, workspace_id, new_tab);
      });
  } else if (action == "close") {
    run([c, session_id, workspace_id] { close_browser_toolbar_session(c, session_id, workspace_id); });
  } else if (action == "attach") {
    // For the main window's page alone: other windows (the pet, the file
    // explorers) have no composer to attach it to.
    if (c.shell)
      (void)c.shell->emit_to("main", kAttachEvent,
                             types::to_answer_form(
                                 AttachContextEvent{.browser_session_id = session_id, .workspace_id = workspace_id}));
  } else if (action == "activate") {
    // The target id comes from the page, but the workspace comes from the caller, so activation
    // turns down a session of another workspace. A missing or blank target means the session the
    // window shows.
    std::string target = std::string(unicode::trim(message->target_session_id.value_or("")));
    if (target.empty()) target = session_id;
    run([c, target, workspace_id] { activate_browser_toolbar_session(c, target, workspace_id); });
  }
  return true;
}

// Checks the address against the workspace's policy, then either creates a session for it or
// reuses one, and shows that session in the dock window.
void open_browser_toolbar_url(const ToolbarContext& c, const std::string& url, const std::string& session_id,
                              const std::string& workspace_id, bool new_tab) {
  auto verdict = validate_browser_url_for_workspace(url, workspace_id);
  // Both parts are needed: the normalized address is dereferenced below, and one can be present in
  // a verdict that does not allow it.
  if (!verdict.normalized_url || !verdict.allowed) {
    // A refused address marks the shown session Blocked with the verdict's reason and message; no
    // session is created and the window does not navigate.
    c.state->patches->start(session_id, {.status = BrowserSessionStatus::Blocked,
                                         .error_code = verdict.blocked_reason,
                                         .diagnostic_message = verdict.diagnostic
                                                                   ? std::optional(verdict.diagnostic->message)
                                                                   : std::nullopt});
    return;
  }
  const std::string& normalized = *verdict.normalized_url;
  std::optional<BrowserSession> target;
  if (new_tab) {
    // Without a settings callback the session is created with default BrowserAgentSettings.
    auto made = c.state->sessions->create(
        {.workspace_id = workspace_id, .url = normalized, .owner_surface = std::string(kDockWindowLabel)},
        c.settings ? c.settings() : BrowserAgentSettings{});
    if (!made) return;
    target = *made;
  } else {
    // The shown session, else the most recently activated open one of the
    // workspace; never a closed one.
    std::string id = session_id;
    auto shown = c.state->sessions->find(id);
    // The shown session is reused only if it exists, is open and belongs to this workspace;
    // otherwise the search below replaces it.
    if (!shown || shown->status == BrowserSessionStatus::Closed || shown->workspace_id != workspace_id) {
      id.clear();
      // The id.empty() test lets the first open session win even with an activation time of 0.
      // After that a strictly later time is needed: times 0, 50, 50 select the second session, and
      // the tie keeps it.
      std::uint64_t best = 0;
      for (const auto& s : c.state->sessions->list(workspace_id))
        if (s.status != BrowserSessionStatus::Closed && (id.empty() || s.last_activated_at > best)) {
          id = s.browser_session_id;
          best = s.last_activated_at;
        }
      if (id.empty()) return;
    }
    const std::uint64_t at = c.state->sessions->now();
    c.state->sessions->modify(id, [&](BrowserSession& s) {
      s.url = normalized;
      s.normalized_url = normalized;
      s.origin = origin_from_normalized_url(normalized);
      s.status = BrowserSessionStatus::Loading;
      s.error_code.reset();
      s.diagnostic_message.reset();
      // The update time does not move backwards: with a stored 200 and a clock reading of 150 it
      // stays 200.
      s.updated_at = std::max(s.updated_at, at);
      s.last_activated_at = at;
    });
    // Read again because the copy found earlier predates the change, and the session may have been
    // removed in between.
    target = c.state->sessions->find(id);
    if (!target) return;
  }
  // Binding comes before the window check, so the window's session is recorded even when there is
  // no window to draw in yet.
  c.state->renderers.bind(kWindow, target->browser_session_id);
  if (!c.shell->has_window(kWindow)) return;
  inject_browser_agent_toolbar(c, target->browser_session_id, target->normalized_url, target->title);
  navigate_window(c, target->normalized_url);
}

void close_browser_toolbar_session(const ToolbarContext& c, const std::string& session_id,
                                   const std::string& workspace_id) {
  const std::uint64_t at = c.state->sessions->now();
  // The callback leaves a session of another workspace untouched, so the status is read back below
  // to learn whether the session really ended up closed.
  bool closed = c.state->sessions->modify(session_id, [&](BrowserSession& s) {
    if (s.workspace_id != workspace_id) return;
    s.status = BrowserSessionStatus::Closed;
    s.updated_at = std::max(s.updated_at, at);
    s.closed_at = at;
  });
  auto now = c.state->sessions->find(session_id);
  if (!closed || !now || now->status != BrowserSessionStatus::Closed) return;
  c.state->patches->start(session_id, {.status = BrowserSessionStatus::Closed});
  std::vector<BrowserSession> open;
  for (auto& s : c.state->sessions->list(workspace_id))
    if (s.status != BrowserSessionStatus::Closed) open.push_back(std::move(s));
  // Most recently activated first, so the front element is the session to show next.
  std::stable_sort(open.begin(), open.end(),
                   [](const auto& a, const auto& b) { return a.last_activated_at > b.last_activated_at; });
  // The binding is dropped only if the window shows the closed session; a binding to another
  // session is left alone.
  if (c.state->renderers.shows(kWindow, session_id)) c.state->renderers.forget(kWindow);
  if (!open.empty()) {
    activate_browser_toolbar_session(c, open.front().browser_session_id, workspace_id);
    return;
  }
  // Reached when the workspace has no open session left, so the window has nothing to show.
  if (c.shell->has_window(kWindow)) (void)c.shell->close_window(kWindow);
}

// Shows an existing open session in the dock window. A missing or closed session is ignored, as is
// one from a workspace other than the given one; with no workspace given, that check is skipped.
void activate_browser_toolbar_session(const ToolbarContext& c, const std::string& session_id,
                                      const std::optional<std::string>& workspace_id) {
  auto session = c.state->sessions->find(session_id);
  if (!session || session->status == BrowserSessionStatus::Closed) return;
  if (workspace_id && session->workspace_id != *workspace_id) return;
  // As in open_browser_toolbar_url, the binding is made even if the window does not exist.
  c.state->renderers.bind(kWindow, session_id);
  if (!c.shell->has_window(kWindow)) return;
  inject_browser_agent_toolbar(c, session_id, session->normalized_url, session->title);
  (void)c.shell->focus_window(kWindow);
  navigate_window(c, session->normalized_url);
}

}  // namespace tolvex::browser_agent

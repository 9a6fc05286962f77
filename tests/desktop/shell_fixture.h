#pragma once
// A shell with a small test front end whose page reports what it sees through
// the command "report", and helpers that run the GTK loop while waiting.

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/asset_scope.h"
#include "app_context/capability.h"
#include "app_context/csp.h"
#include "command_registry/dispatcher.h"
#include "desktop/shell.h"
#include "desktop/shell_commands.h"
#include "support/commands.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::testing {

// Runs the main loop until pred() holds or the time is up; returns pred().
template <class Pred>
bool pump_until(Pred pred, std::chrono::milliseconds timeout = kHangBound.get()) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

// Every wait of a window test turns the main loop of the thread that owns it,
// so the program it runs goes on while the test waits (support/waits.h); a
// wait on another thread leaves the loop to its owner.
inline void turn_main_loop_if_owned() {
  if (!g_main_context_acquire(nullptr)) return;
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_main_context_release(nullptr);
}
inline const bool kWaitsTurnTheMainLoop = (between_looks = turn_main_loop_if_owned, true);

inline void pump_for(std::chrono::milliseconds d) {
  pump_until([] { return false; }, d);
}

class Reports {
 public:
  void add(nlohmann::json r) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(r));
  }
  // The data of the first report of this kind, or null.
  std::optional<nlohmann::json> find(const std::string& kind) const {
    std::lock_guard lock(mutex_);
    for (auto& r : items_)
      if (r.value("kind", "") == kind) return r.contains("data") ? r["data"] : nlohmann::json(nullptr);
    return std::nullopt;
  }
  std::size_t count(const std::string& kind) const {
    std::lock_guard lock(mutex_);
    return std::count_if(items_.begin(), items_.end(), [&](const nlohmann::json& r) { return r.value("kind", "") == kind; });
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  std::optional<nlohmann::json> wait(const std::string& kind, std::chrono::milliseconds t = kHangBound.get()) {
    pump_until([&] { return find(kind).has_value(); }, t);
    return find(kind);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> items_;
};

inline constexpr const char* kTestPageScript = R"JS(
var api = window.__TOLVEX_IPC__;
function report(kind, data) { return api.invoke('report', { kind: kind, data: data === undefined ? null : data }); }
if (location.search.indexOf('probe=1') >= 0) {
  fetch(location.href).then(function (r) { report('csp', r.headers.get('content-security-policy')); },
                            function (e) { report('csp-error', String(e)); });
  api.invoke('echo', { x: 1, text: 'hé' }).then(function (v) { report('echo', v); }, function (e) { report('echo-error', e); });
  api.invoke('echo', { text: 'a\ud800b\udfffc\ud83d\ude00' }).then(function (v) { report('echo-lone', v); },
                                                                function (e) { report('echo-lone-error', e); });
  api.invoke('fail', {}).then(function (v) { report('fail-ok', v); }, function (e) { report('fail', e); });
  api.invoke('no_such_command').then(function (v) { report('missing-ok', v); }, function (e) { report('missing', e); });
}
api.listen('ping', function (payload) { report('event:' + location.pathname + location.search, payload); });
var seq = [];
api.listen('seq', function (payload) { seq.push(payload); if (payload === 'end') report('seq' + location.search, seq); });
api.listen('menu-new-agent', function (payload) { report('menu-new-agent', payload); });
report('ready:' + location.pathname + location.search, location.href);
)JS";

// The asset-protocol URL of a local file.
inline std::string asset_url(const std::filesystem::path& file) {
  std::string url = "asset://localhost/";
  for (unsigned char c : file.string()) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      url += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      url += hex;
    }
  }
  return url;
}

// Hands an invocation to `deliver` and runs the main loop until it is
// answered; the answer's value parsed back, or its error.
template <class Deliver>
Result<nlohmann::json> call_and_pump(Deliver deliver, command_registry::Invocation inv,
                                     std::chrono::milliseconds timeout = kHangBound.get()) {
  auto answer = std::make_shared<std::optional<command_registry::CommandAnswer>>();
  inv.reply = [answer](command_registry::CommandAnswer r) { *answer = std::move(r); };
  deliver(std::move(inv));
  pump_until([&] { return answer->has_value(); }, timeout);
  if (!answer->has_value()) return Err("no answer");
  if (!**answer) return std::unexpected((*answer)->error());
  return (**answer)->to_value();
}

// A loopback HTTP server: the body of a path from `routes`, else `fallback`.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::string fallback, std::map<std::string, std::string> routes = {}) {
    server_.set_fallback({.body = std::move(fallback)});
    for (auto& [path, body] : routes) server_.route(path, {.body = body});
  }
  std::string url(const std::string& path = "/page") const { return server_.url(path); }

 private:
  LoopbackHttpServer server_;
};

struct ShellFixture {
  // record_opener: collect opened URLs instead of running xdg-open.
  // tweak: last changes to the configuration before the shell is made.
  // policy: changes to the shell commands' policy (the updater's endpoint and key).
  explicit ShellFixture(std::filesystem::path data_dir = {}, bool record_opener = true,
                        std::function<void(desktop::ShellConfig&)> tweak = {},
                        std::function<void(desktop::ShellCommandPolicy&)> policy = {}) {
    desktop::ShellConfig config;
    config.product_name = "Vantiro Code";
    config.version = "0.6.8";
    config.identifier = "com.vantiro.code";
    config.data_dir = data_dir.empty() ? dir.path() / "data" : data_dir;
    config.serve_app = [](std::string_view path) -> std::optional<desktop::SchemeResponse> {
      static constexpr app_context::CspHash kHashes[] = {{app_context::CspHash::Kind::Script, "'sha256-abc='"}};
      if (path == "/test.js") return desktop::SchemeResponse{200, "text/javascript", kTestPageScript, {}};
      auto doc = app_context::prepare_document(
          "<!doctype html><html><head><title>test</title></head><body><p>hello</p>"
          "<script src=\"/test.js\"></script></body></html>",
          "default-src 'self'; script-src 'self'", kHashes);
      return desktop::SchemeResponse{200, "text/html", doc.html, {{"Content-Security-Policy", doc.csp_header}}};
    };
    config.resolve_asset = [this](const std::filesystem::path& p) { return asset_scope.resolve(p); };
    if (record_opener) config.opener = [this](const std::string& target) -> Status {
      std::lock_guard lock(opened_mutex);
      opened.push_back(target);
      return {};
    };
    if (tweak) tweak(config);
    shell = std::make_shared<desktop::Shell>(std::move(config));

    // The shell's own commands go through a dispatcher with the application's
    // window capability; "report", "echo" and "fail" are the test page's.
    command_registry::CommandRegistry registry;
    desktop::ShellCommandPolicy shell_policy{
        .opener_allows_url = [this](std::string_view url) { return permissions.opener_allows_url(url); }};
    if (policy) policy(shell_policy);
    EXPECT_TRUE(desktop::register_shell_commands(registry, shell, std::move(shell_policy)));
    auto options = app_origin_options();
    options.shell_command_allowed = [this](std::string_view command, std::string_view label, bool local) {
      return permissions.allows(command, app_context::CallerInfo{label, label, local});
    };
    dispatcher = std::make_shared<command_registry::Dispatcher>(std::move(registry),
                                                                command_registry::CommandServices{}, options);
    std::weak_ptr<command_registry::Dispatcher> weak = dispatcher;
    shell->set_command_handler([this, weak](command_registry::Invocation inv) {
      if (inv.command == "report") {
        auto r = inv.arguments();
        r["window"] = inv.window_label;
        r["origin"] = inv.origin;
        reports.add(r);
        inv.reply(nullptr);
      } else if (inv.command == "echo") {
        inv.reply(command_registry::AnswerValue(inv.arguments()));
      } else if (inv.command == "fail") {
        inv.reply(Err("it failed"));
      } else if (auto d = weak.lock()) {
        d->invoke(std::move(inv));
      } else {
        inv.reply(Err(command_registry::not_found_message(inv.command)));
      }
    });
  }
  ~ShellFixture() {
    shell->set_command_handler({});
    dispatcher.reset();
  }

  desktop::WindowOptions window(const std::string& label, const std::string& url = "index.html") {
    desktop::WindowOptions o;
    o.label = label;
    o.url = url;
    o.title = label;
    o.width = 640;
    o.height = 480;
    return o;
  }

  // Sends an invocation as a page of the application in `window` would.
  Result<nlohmann::json> invoke(const std::string& name, nlohmann::json args = nlohmann::json::object(),
                                const std::string& window = "main",
                                std::chrono::milliseconds timeout = kHangBound.get()) {
    auto inv = make_invocation(name, args);
    inv.window_label = window;
    inv.webview_label = window;
    return call_and_pump([this](command_registry::Invocation i) { shell->dispatch(std::move(i)); }, std::move(inv),
                         timeout);
  }

  std::vector<std::string> opened_targets() {
    std::lock_guard lock(opened_mutex);
    return opened;
  }

  TempDir dir{"tolvex-shell"};
  Reports reports;
  std::mutex opened_mutex;
  std::vector<std::string> opened;
  app_context::AssetScope asset_scope;
  app_context::CommandPermissions permissions = app_context::CommandPermissions::build();
  std::shared_ptr<desktop::Shell> shell;
  std::shared_ptr<command_registry::Dispatcher> dispatcher;
};

}  // namespace tolvex::testing

#pragma once
// A window system for the Browser Dock that keeps what it is asked and holds
// its windows and webviews as labels.

#include <algorithm>
#include <functional>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "browser_agent/platform.h"

namespace tolvex::testing {

using browser_agent::BrowserWebviewBounds;
using browser_agent::DockPage;

// The calls asked so far. The dock draws its toolbar from the command pool
// while a test reads what was asked, so every access holds a lock and a
// reader gets a copy.
class CallLog {
 public:
  void push_back(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  std::vector<std::string> snapshot() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool empty() const { return snapshot().empty(); }
  std::string back() const {
    auto all = snapshot();
    return all.empty() ? std::string() : all.back();
  }
  std::ptrdiff_t count(const std::string& call) const {
    auto all = snapshot();
    return std::count(all.begin(), all.end(), call);
  }
  friend bool operator==(const CallLog& log, const std::vector<std::string>& calls) { return log.snapshot() == calls; }
  friend void PrintTo(const CallLog& log, std::ostream* out) {
    for (const auto& call : log.snapshot()) *out << "\n  " << call;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

struct RecordingDock final : browser_agent::DockShell {
  std::vector<std::string> windows{"main"};  // in the shell's order
  std::set<std::string> focused, webviews;
  CallLog calls;
  std::vector<DockPage> pages;  // what was built, hooks included

  std::vector<std::string> window_labels() override { return windows; }
  Result<bool> is_focused(const std::string& label) override { return focused.contains(label); }
  bool has_window(const std::string& label) override {
    return std::find(windows.begin(), windows.end(), label) != windows.end();
  }
  bool has_webview(const std::string& label) override { return webviews.contains(label); }
  Status close_window(const std::string& label) override { return drop("close " + label, label); }
  Status destroy_window(const std::string& label) override { return drop("destroy " + label, label); }
  Status focus_window(const std::string& label) override { return note("focus " + label); }
  Status set_window_title(const std::string& label, const std::string& title) override {
    return note("title " + label + " " + title);
  }
  Status open_window(DockPage page) override {
    windows.push_back(page.label);
    calls.push_back("open " + page.label + " " + page.url);
    pages.push_back(std::move(page));
    return {};
  }
  Status create_webview(const std::string& host, DockPage page, const BrowserWebviewBounds& b) override {
    webviews.insert(page.label);
    calls.push_back("webview " + page.label + " in " + host + " " + page.url + " " + std::to_string(int(b.x)) + "," +
                    std::to_string(int(b.y)) + " " + std::to_string(int(b.width)) + "x" +
                    std::to_string(int(b.height)));
    pages.push_back(std::move(page));
    return {};
  }
  Status set_webview_bounds(const std::string& label, const BrowserWebviewBounds& b) override {
    return note("bounds " + label + " " + std::to_string(int(b.width)) + "x" + std::to_string(int(b.height)));
  }
  Status show_webview(const std::string& label) override { return note("show " + label); }
  Status hide_webview(const std::string& label) override { return note("hide " + label); }
  Status close_webview(const std::string& label) override {
    webviews.erase(label);
    return note("close webview " + label);
  }
  // What a page does with a script it is given (nothing when unset).
  std::function<void(const std::string& label, const std::string& script)> on_evaluate;

  Status evaluate(const std::string& label, const std::string& script) override {
    if (on_evaluate) on_evaluate(label, script);
    return note("eval " + label);
  }
  Status load_url(const std::string& label, const std::string& url) override { return note("load " + label + " " + url); }
  // Events sent to one window: label, name and payload.
  struct Emitted {
    std::string label, event, payload_json;
  };
  std::vector<Emitted> emitted;
  Status emit_to(const std::string& label, std::string_view event, std::string_view payload_json) override {
    emitted.push_back({label, std::string(event), std::string(payload_json)});
    return {};
  }

 private:
  Status note(std::string call) {
    calls.push_back(std::move(call));
    return {};
  }
  Status drop(std::string call, const std::string& label) {
    std::erase(windows, label);
    return note(std::move(call));
  }
};

}  // namespace tolvex::testing

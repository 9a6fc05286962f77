/*
 * Adapts the desktop shell to the interface through which the browser agent drives its dock pages.
 * Page descriptions and bounds are converted by page_options and rect_of on the way, and the shell
 * does the real work. The shell is held weakly and locked anew for each call: operations that can
 * report an error go through live(), while the plain queries lock it themselves and answer empty
 * or false once it is gone.
 */
#include "desktop_app/browser_dock.h"

#include "browser_agent/platform.h"
#include "desktop/shell.h"

namespace tolvex::desktop_app {

// Two modules define this name separately; a script posting to a handler nobody registered would
// reach nothing, so a mismatch stops the build.
static_assert(browser_agent::kDockMessageHandler == desktop::kForeignHandler,
              "the capture wrapper posts to the handler the shell registers");

namespace {

// Fields are matched by position, so a new order in PageRect would silently swap values.
desktop::PageRect rect_of(const browser_agent::BrowserWebviewBounds& b) { return {b.x, b.y, b.width, b.height}; }

// Takes the page by value so that its strings and hooks can be moved out; options not set here
// keep the defaults of ForeignPageOptions.
desktop::ForeignPageOptions page_options(browser_agent::DockPage page) {
  desktop::ForeignPageOptions o;
  o.label = std::move(page.label);
  o.url = std::move(page.url);
  o.title = std::move(page.title);
  o.hooks.navigate = std::move(page.hooks.navigate);
  o.hooks.load = std::move(page.hooks.load);
  o.hooks.load_failed = std::move(page.hooks.load_failed);
  o.hooks.title = std::move(page.hooks.title);
  o.hooks.message = std::move(page.hooks.message);
  return o;
}

// Dock renderers are always foreign pages of the shell: never a window of
// the application's own pages, so they reach none of its commands or events.
class ShellDock final : public browser_agent::DockShell {
 public:
  explicit ShellDock(std::weak_ptr<desktop::Shell> shell) : shell_(std::move(shell)) {}

  std::vector<std::string> window_labels() override {
    auto shell = shell_.lock();
    return shell ? shell->window_labels() : std::vector<std::string>{};
  }
  // TRY returns live()'s error from this method; otherwise the temporary shared pointer keeps the
  // shell alive until the call is done.
  Result<bool> is_focused(const std::string& label) override { return TRY(live())->is_focused(label); }
  bool has_window(const std::string& label) override {
    auto shell = shell_.lock();
    return shell && shell->has_window(label);
  }
  bool has_webview(const std::string& label) override {
    auto shell = shell_.lock();
    return shell && shell->has_child_page(label);
  }
  Status close_window(const std::string& label) override { return TRY(live())->close(label); }
  Status destroy_window(const std::string& label) override { return TRY(live())->destroy(label); }
  Status focus_window(const std::string& label) override { return TRY(live())->focus(label); }
  Status set_window_title(const std::string& label, const std::string& title) override {
    return TRY(live())->set_title(label, title);
  }
  Status open_window(browser_agent::DockPage page) override {
    return TRY(live())->create_foreign_window(page_options(std::move(page)));
  }
  Status create_webview(const std::string& host, browser_agent::DockPage page,
                        const browser_agent::BrowserWebviewBounds& bounds) override {
    return TRY(live())->create_child_page(host, page_options(std::move(page)), rect_of(bounds));
  }
  Status set_webview_bounds(const std::string& label, const browser_agent::BrowserWebviewBounds& bounds) override {
    return TRY(live())->set_child_page_bounds(label, rect_of(bounds));
  }
  Status show_webview(const std::string& label) override { return TRY(live())->show_child_page(label); }
  Status hide_webview(const std::string& label) override { return TRY(live())->hide_child_page(label); }
  Status close_webview(const std::string& label) override { return TRY(live())->close_child_page(label); }
  Status evaluate(const std::string& label, const std::string& script) override {
    return TRY(live())->eval_foreign(label, script);
  }
  Status load_url(const std::string& label, const std::string& url) override {
    return TRY(live())->load_foreign(label, url);
  }
  // Success means that the shell was there to take the event, not that a page received it.
  Status emit_to(const std::string& label, std::string_view event, std::string_view payload_json) override {
    TRY(live())->emit_text_to(label, event, payload_json);
    return {};
  }

 private:
  // Hands out a shared pointer rather than a yes or no, so the shell cannot go away between the
  // check and the use.
  Result<std::shared_ptr<desktop::Shell>> live() {
    auto shell = shell_.lock();
    if (!shell) return Err("the window system is gone");
    return shell;
  }
  std::weak_ptr<desktop::Shell> shell_;
};

}  // namespace

// An expired pointer is accepted here; it shows only later, in the answers of the calls.
std::shared_ptr<browser_agent::DockShell> make_dock_shell(std::weak_ptr<desktop::Shell> shell) {
  return std::make_shared<ShellDock>(std::move(shell));
}

}  // namespace tolvex::desktop_app

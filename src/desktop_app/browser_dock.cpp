#include "desktop_app/browser_dock.h"

#include "browser_agent/platform.h"
#include "desktop/shell.h"

namespace tolvex::desktop_app {

namespace {

class ShellDock final : public browser_agent::DockShell {
 public:
  explicit ShellDock(std::weak_ptr<desktop::Shell> shell) : shell_(std::move(shell)) {}

  bool has_window(const std::string& label) override {
    auto shell = shell_.lock();
    return shell && shell->has_window(label);
  }
  // The shell lays no child webviews into windows yet, so there is no dock
  // webview to find.
  bool has_webview(const std::string&) override { return false; }
  Status close_window(const std::string& label) override {
    auto shell = TRY(live());
    return shell->close(label);
  }
  Status hide_webview(const std::string& label) override {
    return Err("Browser Agent WebView not found: " + label);
  }
  Status evaluate(const std::string& label, const std::string& script) override {
    auto shell = TRY(live());
    return shell->eval(label, script);
  }
  Status load_url(const std::string& label, const std::string& url) override {
    auto shell = TRY(live());
    return shell->navigate(label, url);
  }

 private:
  Result<std::shared_ptr<desktop::Shell>> live() {
    auto shell = shell_.lock();
    if (!shell) return Err("the window system is gone");
    return shell;
  }
  std::weak_ptr<desktop::Shell> shell_;
};

}  // namespace

std::shared_ptr<browser_agent::DockShell> make_dock_shell(std::weak_ptr<desktop::Shell> shell) {
  return std::make_shared<ShellDock>(std::move(shell));
}

}  // namespace tolvex::desktop_app

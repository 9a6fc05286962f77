/*
 * Turns the URLs the system hands over into local paths, stores them under a mutex and tells the
 * main window if there is one. The event does not empty the list; only take_pending_open_paths
 * does.
 */
#include "desktop/open_paths.h"

#include <mutex>

#include "app_context/asset_table.h"
#include "app_context/origin.h"
#include "command_registry/dispatcher.h"
#include "desktop/shell.h"
#include "types/json_io.h"
#include "types/window_events.h"

namespace tolvex::desktop {
namespace {

std::mutex g_pending_mutex;
std::vector<std::string> g_pending;  // until the front end takes them

}  // namespace

std::vector<std::string> file_paths_from_urls(const std::vector<std::string>& urls) {
  std::vector<std::string> paths;
  for (auto& url : urls) {
    if (!url.empty() && url[0] == '/') {
      paths.push_back(url);
      continue;
    }
    if (app_context::url_scheme(url) != "file") continue;
    std::string_view rest(url);
    rest.remove_prefix(5);
    if (!rest.starts_with("//")) continue;
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) continue;
    auto host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") continue;
    auto path = rest.substr(slash);
    path = path.substr(0, path.find_first_of("?#"));
    paths.push_back(app_context::percent_decode(path));
  }
  return paths;
}

void handle_opened_urls(Shell& shell, const std::vector<std::string>& urls) {
  auto paths = file_paths_from_urls(urls);
  if (paths.empty()) return;
  {
    std::lock_guard lock(g_pending_mutex);
    g_pending.insert(g_pending.end(), paths.begin(), paths.end());
  }
  // The paths are already stored, so without a main window they wait to be taken. The lock is
  // released before the shell is called.
  if (!shell.has_window("main")) return;
  (void)shell.show("main");
  (void)shell.focus("main");
  shell.emit_text(types::kOpenPathsEvent, types::to_answer_form(paths));
}

std::vector<std::string> take_pending_open_paths() {
  std::vector<std::string> taken;
  std::lock_guard lock(g_pending_mutex);
  taken.swap(g_pending);
  return taken;
}

}  // namespace tolvex::desktop

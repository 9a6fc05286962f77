#include "desktop/open_paths.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "desktop/app_scheme.h"
#include "desktop/shell.h"

namespace tolvex::desktop {
namespace {

std::mutex g_pending_mutex;
std::vector<std::string> g_pending;  // PENDING_OPEN_PATHS

}  // namespace

std::vector<std::string> file_paths_from_urls(const std::vector<std::string>& urls) {
  std::vector<std::string> paths;
  for (auto& url : urls) {
    if (!url.empty() && url[0] == '/') {
      paths.push_back(url);
      continue;
    }
    if (url_scheme(url) != "file") continue;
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
    paths.push_back(percent_decode(path));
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
  if (!shell.has_window("main")) return;
  (void)shell.show("main");
  (void)shell.focus("main");
  shell.emit("open-paths", nlohmann::json(paths));
}

nlohmann::json take_pending_open_paths() {
  std::vector<std::string> taken;
  {
    std::lock_guard lock(g_pending_mutex);
    taken.swap(g_pending);
  }
  return nlohmann::json(taken);
}

}  // namespace tolvex::desktop

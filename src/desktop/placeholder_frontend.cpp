/*
 * Answers asset requests from a constant in-memory table holding one page, its stylesheet and a
 * script that reports in the status line whether the bridge replied.
 */
#include "desktop/placeholder_frontend.h"

#include <map>

namespace tolvex::desktop {

FrontendAssets placeholder_frontend(std::string csp) {
  // The transparent comparator std::less<> lets find take a string_view without building a string
  // for each lookup.
  static const std::map<std::string, std::string, std::less<>> kFiles = {
      {"/index.html", R"HTML(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Vantiro Code</title>
<link rel="stylesheet" href="/app.css"></head>
<body><main><h1>Vantiro Code</h1><p id="status">starting…</p></main>
<script src="/app.js"></script></body></html>
)HTML"},
      {"/app.css", R"CSS(body{margin:0;font:15px system-ui,sans-serif;background:#1e1f24;color:#e8e8ea}
main{padding:48px}h1{font-weight:600;margin:0 0 12px}#status{color:#9aa0aa})CSS"},
      {"/app.js", R"JS((function () {
  var status = document.getElementById('status');
  var api = window.__TOLVEX__;
  if (!api) { status.textContent = 'no bridge'; return; }
  api.invoke('get_renderer_platform_hook_support').then(function (hooks) {
    status.textContent = 'ready (' + hooks.length + ' renderer hooks)';
    return api.invoke('bootstrap_mark_renderer_ready');
  }).catch(function (e) { status.textContent = 'error: ' + e; });
})();)JS"},
  };
  FrontendAssets assets;
  // No capture is needed because kFiles is static, so the reader stays valid after this function
  // returns. Keys match exactly: "/app.css" is found, while "app.css" and "/" give nullopt.
  assets.read = [](std::string_view key) -> std::optional<std::string> {
    auto it = kFiles.find(key);
    if (it == kFiles.end()) return std::nullopt;
    return it->second;
  };
  assets.csp = std::move(csp);
  return assets;
}

}  // namespace tolvex::desktop

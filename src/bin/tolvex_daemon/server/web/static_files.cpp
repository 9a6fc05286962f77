#include "bin/tolvex_daemon/server/web/static_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app_context/asset_table.h"
#include "app_context/csp.h"
#include "bin/tolvex_daemon/server/web/bridge_script.h"
#include "bin/tolvex_daemon/server/web/pages.h"
#include "core/file_io.h"

namespace tolvex::daemon::web {

namespace fs = std::filesystem;

namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// No front-end file comes near this; a larger one is not served.
constexpr std::uint64_t kMaxAssetFileBytes = 256ull * 1024 * 1024;

std::optional<std::string> read_regular_file(const fs::path& path) {
  auto bytes = core::read_regular_file_capped(path, kMaxAssetFileBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// A file of the assets folder, only where it resolves (its links followed)
// inside that folder: a link to /etc/passwd is no asset.
std::optional<std::string> read_inside(const fs::path& folder, const fs::path& relative) {
  std::error_code ec;
  auto root = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  auto target = fs::canonical(folder / relative, ec);
  if (ec) return std::nullopt;
  auto [stop, unused] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  if (stop != root.end()) return std::nullopt;
  return read_regular_file(target);
}

// The page policy of the front end, with the bridge script's hash.
std::string app_policy(std::string_view base) {
  std::string policy = app_context::add_csp_sources(base, "script-src",
                                                    std::vector<std::string>{script_hash_source(web_bridge_script())});
  policy = app_context::add_csp_sources(policy, "connect-src", std::vector<std::string>{"'self'"});
  return policy + "; frame-ancestors 'none'";
}

std::string inject_bridge(std::string html) {
  std::string element = "<script>" + web_bridge_script() + "</script>";
  auto head_end = html.find("</head>");
  if (head_end == std::string::npos)
    html += element;
  else
    html.insert(head_end, element);
  return html;
}

WebResponse html_answer(std::string html, std::string policy) {
  WebResponse response{.status = 200, .content_type = kHtmlType, .body = std::move(html)};
  add_html_headers(response, std::move(policy));
  return response;
}

std::optional<std::string> read_asset(const WebAssets& assets, const fs::path& relative) {
  if (assets.folder) return read_inside(*assets.folder, relative);
  if (assets.table) return assets.table->read("/" + relative.generic_string());
  return std::nullopt;
}

}  // namespace

bool is_valid_web_assets_root(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  auto text = read_regular_file(folder / "index.html");
  if (!text) return false;
  bool root = text->find("id=\"root\"") != std::string::npos || text->find("id='root'") != std::string::npos;
  bool modules = text->find("/assets/") != std::string::npos || text->find("type=\"module\"") != std::string::npos ||
                 text->find("type='module'") != std::string::npos;
  return root && modules;
}

WebAssets resolve_web_assets(const std::optional<std::string>& variable,
                             const app_context::EmbeddedAssetTable* table) {
  if (variable && !variable->empty()) {
    for (fs::path candidate : {fs::path(*variable), fs::path(*variable) / "dist"})
      if (is_valid_web_assets_root(candidate)) return WebAssets{.folder = candidate};
  }
  if (table && table->read("/index.html")) return WebAssets{.table = table};
  return {};
}

std::string content_type_for(std::string_view requested_path, std::string_view bytes) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"js", "application/javascript; charset=utf-8"},
      {"mjs", "application/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"html", "text/html; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"txt", "text/plain; charset=utf-8"},
      {"wav", "audio/wav"},
      {"mp3", "audio/mpeg"},
      {"webm", "video/webm"},
  };
  auto slash = requested_path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? requested_path : requested_path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext = lower_ascii(name.substr(dot + 1));
    for (const auto& [known, type] : kTypes)
      if (known == ext) return std::string(type);
  }
  // Only the bytes decide, and a file of unknown kind never becomes a page
  // of this origin.
  std::string sniffed = app_context::mime_type_for("", bytes);
  if (sniffed == "text/html") return "text/plain; charset=utf-8";
  if (sniffed == "text/plain") return "text/plain; charset=utf-8";
  return sniffed;
}

WebResponse serve_web_app_index(const WebAssets& assets) {
  if (assets.folder) {
    fs::path index = *assets.folder / "index.html";
    auto html = core::read_file_bytes(index);
    if (!html) return text_response(500, "failed to read web index at " + index.string() + ": " + html.error());
    return html_answer(inject_bridge(std::move(*html)), app_policy(app_context::kContentSecurityPolicy));
  }
  if (assets.table) {
    auto served = app_context::serve_asset(*assets.table, "/index.html");
    if (!served) return text_response(500, "failed to read web index at /index.html: not found");
    return html_answer(inject_bridge(std::move(served->bytes)),
                       app_policy(served->csp_header.value_or(std::string(app_context::kContentSecurityPolicy))));
  }
  return no_frontend_page();
}

WebResponse serve_web_static(const WebAssets& assets, std::string_view target_path) {
  std::string path = app_context::percent_decode(target_path);
  // "x.js%00.png" would open x.js under the type of a PNG.
  if (path.find('\0') != std::string::npos) return text_response(400, "invalid path");
  std::string_view rest = path;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  if (rest.empty()) return root_page();
  if (rest == "app" || rest.starts_with("app/") || rest == "index.html") return serve_web_app_index(assets);
  if (rest == "login") return login_page();
  if (rest == "welcome") return welcome_page();

  fs::path relative;
  std::string last;
  std::size_t start = 0;
  while (start <= rest.size()) {
    auto end = rest.find('/', start);
    std::string_view part = rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? rest.size() + 1 : end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return text_response(400, "invalid path");
    relative /= std::string(part);
    last = std::string(part);
  }
  if (assets.present() && !relative.empty()) {
    std::vector<fs::path> candidates{relative};
    auto first = relative.begin();
    if (lower_ascii(first->string()) == "assets" && relative.has_filename() && relative != *first)
      candidates.push_back(relative.filename());
    for (const auto& candidate : candidates) {
      auto bytes = read_asset(assets, candidate);
      if (!bytes) continue;
      WebResponse response{.status = 200, .content_type = content_type_for(last, *bytes), .body = std::move(*bytes)};
      if (response.content_type.starts_with("text/html"))
        add_html_headers(response, app_policy(app_context::kContentSecurityPolicy));
      else
        response.headers.emplace_back("X-Content-Type-Options", "nosniff");
      return response;
    }
  }
  if (last.find('.') != std::string::npos) return text_response(404, "not found");
  return serve_web_app_index(assets);
}

}  // namespace tolvex::daemon::web

#include "bin/tolvex_daemon/server/web/static_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app_context/asset_table.h"
#include "app_context/csp.h"
#include "bin/tolvex_daemon/server/web/bridge_script.h"
#include "bin/tolvex_daemon/server/web/content_coding.h"
#include "bin/tolvex_daemon/server/web/pages.h"
#include "core/crypto.h"
#include "core/file_io.h"
#include "core/strings.h"
#include "core/unicode.h"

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

// The window's policy less the asset protocol, which no browser has: the
// page reaches only this service (its calls, its events over /ws, which
// 'self' admits as well), in no frame of another page.
constexpr std::string_view kWebPagePolicy =
    "default-src 'self'; connect-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self' 'wasm-unsafe-eval'; font-src 'self' data:; media-src 'self' data: blob:; "
    "worker-src 'self' blob:; object-src 'none'; base-uri 'none'; form-action 'none'";

// The page policy of the front end, with the bridge script's hash.
std::string app_policy(std::string_view base) {
  std::string policy = app_context::add_csp_sources(base, "script-src",
                                                    std::vector<std::string>{script_hash_source(web_bridge_script())});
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

constexpr std::string_view kImmutable = "public, max-age=31536000, immutable";

// A strong validator of the bytes sent (so a brotli form has its own).
std::string etag_of(std::string_view bytes, std::string_view suffix = "") {
  return "\"" + crypto::sha256_hex(bytes).substr(0, 32) + std::string(suffix) + "\"";
}

bool holds_etag(std::string_view if_none_match, std::string_view etag) {
  for (auto part : comma_items(if_none_match)) {
    std::string_view tag = core::trim(part);
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == "*" || tag == etag) return true;
  }
  return false;
}

// Revalidated on every use: the answer, or 304 with no body when the client
// holds these very bytes.
void revalidated(WebResponse& response, std::string etag, const AssetConditions& conditions) {
  response.headers.emplace_back("Cache-Control", "no-cache");
  if (holds_etag(conditions.if_none_match, etag)) {
    response.status = 304;
    response.body.clear();
  }
  response.headers.emplace_back("ETag", std::move(etag));
}

// A page built per request: revalidated by a validator of its bytes and of
// the form it goes out in, and compressed for a client that takes it.
WebResponse coded_page(WebResponse response, const AssetConditions& conditions) {
  auto coding = coding_for({.brotli = conditions.accepts_brotli, .gzip = conditions.accepts_gzip}, response.body.size());
  auto etag = etag_of(response.body, etag_suffix(coding));
  revalidated(response, std::move(etag), conditions);
  if (response.status == 304)
    response.headers.emplace_back("Vary", "Accept-Encoding");
  else
    encode_body(response, coding);
  return response;
}

WebResponse html_answer(std::string html, std::string policy, const AssetConditions& conditions) {
  WebResponse response{.status = 200, .content_type = kHtmlType, .body = std::move(html)};
  add_html_headers(response, std::move(policy));
  return coded_page(std::move(response), conditions);
}

std::optional<std::string> read_asset(const WebAssets& assets, const fs::path& relative) {
  if (assets.folder) return read_inside(*assets.folder, relative);
  if (assets.table) return assets.table->read("/" + relative.generic_string());
  return std::nullopt;
}

std::optional<std::string> type_by_extension(std::string_view requested_path) {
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
  return std::nullopt;
}

bool hash_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A file of the embedded table sent in its stored brotli form; nothing when
// the table does not hold it or its type must be read from its bytes.
std::optional<WebResponse> stored_brotli_answer(const WebAssets& assets, const fs::path& relative,
                                                std::string_view last) {
  if (assets.folder || !assets.table) return std::nullopt;
  auto stored = assets.table->stored("/" + relative.generic_string());
  if (!stored) return std::nullopt;
  auto type = type_by_extension(last);
  if (!type || type->starts_with("text/html")) return std::nullopt;
  WebResponse response{.status = 200,
                       .content_type = std::move(*type),
                       .body = std::string(reinterpret_cast<const char*>(stored->data()), stored->size())};
  response.headers.emplace_back("Content-Encoding", "br");
  return response;
}

}  // namespace

bool accepts_brotli(std::string_view accept_encoding) { return accepts_coding(accept_encoding, "br"); }

bool is_hashed_asset_path(std::string_view relative_path) {
  while (relative_path.starts_with('/')) relative_path.remove_prefix(1);
  if (!relative_path.starts_with("assets/")) return false;
  std::string_view name = relative_path.substr(relative_path.rfind('/') + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view stem = name.substr(0, dot);
  // Vite's names: "<name>-<8 characters of the content hash>".
  constexpr std::size_t kHashLength = 8;
  if (stem.size() < kHashLength + 2 || stem[stem.size() - kHashLength - 1] != '-') return false;
  return std::all_of(stem.end() - kHashLength, stem.end(), hash_character);
}

bool answers_from_stored_stream(const WebAssets& assets, std::string_view target_path,
                                const AssetConditions& conditions) {
  if (assets.folder || !assets.table || !conditions.accepts_brotli) return false;
  std::string path = app_context::percent_decode(target_path);
  if (path.find('\0') != std::string::npos || path.find("..") != std::string::npos) return false;
  std::string_view rest = path;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  if (!is_hashed_asset_path(rest)) return false;
  auto type = type_by_extension(rest);
  if (!type || type->starts_with("text/html")) return false;
  return assets.table->stored("/" + std::string(rest)).has_value();
}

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
  if (auto known = type_by_extension(requested_path)) return std::move(*known);
  // Only the bytes decide, and a file of unknown kind never becomes a page
  // of this origin.
  std::string sniffed = app_context::mime_type_for("", bytes);
  if (sniffed == "text/html") return "text/plain; charset=utf-8";
  if (sniffed == "text/plain") return "text/plain; charset=utf-8";
  return sniffed;
}

WebResponse serve_web_app_index(const WebAssets& assets, const AssetConditions& conditions) {
  if (assets.folder) {
    fs::path index = *assets.folder / "index.html";
    auto html = core::read_file_bytes(index);
    if (!html) return text_response(500, "failed to read web index at " + index.string() + ": " + html.error());
    return html_answer(inject_bridge(std::move(*html)), app_policy(kWebPagePolicy), conditions);
  }
  if (assets.table) {
    auto html = assets.table->read("/index.html");
    if (!html) return text_response(500, "failed to read web index at /index.html: not found");
    // In a browser every script of the page comes from this origin, which
    // 'self' admits: the window's hash of each script file (some 16 KB of
    // header) would only weigh on every answer of the page, 304s included.
    auto page = app_context::prepare_document(unicode::to_valid_utf8(*html), kWebPagePolicy,
                                              assets.table->document_hashes("/index.html"));
    return html_answer(inject_bridge(std::move(page.html)), app_policy(page.csp_header), conditions);
  }
  return coded_page(no_frontend_page(), conditions);
}

WebResponse serve_web_static(const WebAssets& assets, std::string_view target_path,
                             const AssetConditions& conditions) {
  std::string path = app_context::percent_decode(target_path);
  // "x.js%00.png" would open x.js under the type of a PNG.
  if (path.find('\0') != std::string::npos) return text_response(400, "invalid path");
  std::string_view rest = path;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  if (rest.empty()) return coded_page(root_page(), conditions);
  if (rest == "app" || rest.starts_with("app/") || rest == "index.html") return serve_web_app_index(assets, conditions);
  if (rest == "login") return coded_page(login_page(page_language(conditions.accept_language)), conditions);
  if (rest == "welcome") return coded_page(welcome_page(), conditions);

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
      std::optional<WebResponse> answer;
      if (conditions.accepts_brotli) answer = stored_brotli_answer(assets, candidate, last);
      bool brotli = answer.has_value();
      if (!answer) {
        auto bytes = read_asset(assets, candidate);
        if (!bytes) continue;
        answer = WebResponse{.status = 200, .content_type = content_type_for(last, *bytes), .body = std::move(*bytes)};
      }
      WebResponse& response = *answer;
      if (response.content_type.starts_with("text/html"))
        add_html_headers(response, app_policy(kWebPagePolicy));
      else
        response.headers.emplace_back("X-Content-Type-Options", "nosniff");
      // One name, two forms: a cache keeps them apart by the request's encodings.
      if (assets.table) response.headers.emplace_back("Vary", "Accept-Encoding");
      if (is_hashed_asset_path(candidate.generic_string())) {
        response.headers.emplace_back("Cache-Control", std::string(kImmutable));
      } else {
        auto etag = etag_of(response.body, brotli ? "-br" : "");
        revalidated(response, std::move(etag), conditions);
      }
      return std::move(response);
    }
  }
  if (last.find('.') != std::string::npos) return text_response(404, "not found");
  return serve_web_app_index(assets, conditions);
}

}  // namespace tolvex::daemon::web

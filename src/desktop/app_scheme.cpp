#include "desktop/app_scheme.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "core/crypto.h"
#include "core/log.h"
#include "core/unicode.h"

namespace tolvex::desktop {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string_view> split_components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i <= path.size()) {
    auto j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// One name against one pattern name; wildcards never match a leading ".".
bool name_matches(std::string_view pat, std::string_view name) {
  if (!name.empty() && name[0] == '.' && (pat.empty() || pat[0] != '.')) return false;
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == '?' || pat[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

bool components_match(const std::vector<std::string_view>& pat, std::size_t pi,
                      const std::vector<std::string_view>& path, std::size_t ni) {
  if (pi == pat.size()) return ni == path.size();
  if (pat[pi] == "**") {
    // Zero or more visible names.
    for (std::size_t k = ni; k <= path.size(); ++k) {
      if (components_match(pat, pi + 1, path, k)) return true;
      if (k < path.size() && !path[k].empty() && path[k][0] == '.') return false;
    }
    return false;
  }
  if (ni == path.size()) return false;
  return name_matches(pat[pi], path[ni]) && components_match(pat, pi + 1, path, ni + 1);
}

std::string random_nonce() {
  auto bytes = crypto::random_bytes(16);
  std::uint64_t a = 0, b = 0;
  for (int i = 0; i < 8; ++i) a = (a << 8) | static_cast<unsigned char>(bytes[i]);
  for (int i = 8; i < 16; ++i) b = (b << 8) | static_cast<unsigned char>(bytes[i]);
  return std::to_string(a) + std::to_string(b);
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int h = hex(text[i + 1]);
      int l = hex(text[i + 2]);
      if (h >= 0 && l >= 0) {
        out.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return unicode::to_valid_utf8(out);
}

std::string mime_type_for(std::string_view path, std::string_view bytes) {
  static const std::pair<std::string_view, std::string_view> kTable[] = {
      {".html", "text/html"},        {".htm", "text/html"},
      {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"},
      {".svg", "image/svg+xml"},     {".png", "image/png"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},         {".webp", "image/webp"},
      {".ico", "image/x-icon"},      {".woff2", "font/woff2"},
      {".woff", "font/woff"},        {".ttf", "font/ttf"},
      {".otf", "font/otf"},          {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},        {".mp4", "video/mp4"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},
      {".md", "text/markdown"},      {".pdf", "application/pdf"},
  };
  auto p = lower(path);
  for (auto& [ext, mime] : kTable)
    if (ends_with(p, ext)) return std::string(mime);
  auto head = lower(bytes.substr(0, 64));
  if (head.find("<!doctype html") != std::string::npos || head.find("<html") != std::string::npos)
    return "text/html";
  if (unicode::is_valid_utf8(bytes.substr(0, 1024))) return "text/plain";
  return "application/octet-stream";
}

std::string apply_content_security_policy(std::string_view policy, std::string& html,
                                          const std::vector<std::string>& script_hashes) {
  std::vector<std::string> script_sources = script_hashes;
  std::vector<std::string> style_sources;
  auto replace_all = [&](std::string_view placeholder, std::vector<std::string>& sources) {
    std::size_t pos = 0;
    while ((pos = html.find(placeholder, pos)) != std::string::npos) {
      auto nonce = random_nonce();
      html.replace(pos, placeholder.size(), nonce);
      pos += nonce.size();
      sources.push_back("'nonce-" + nonce + "'");
    }
  };
  replace_all(kScriptNoncePlaceholder, script_sources);
  replace_all(kStyleNoncePlaceholder, style_sources);

  std::vector<std::string> directives;
  std::string default_sources;
  std::stringstream ss{std::string(policy)};
  std::string part;
  while (std::getline(ss, part, ';')) {
    auto trimmed = unicode::trim(part);
    if (trimmed.empty()) continue;
    directives.emplace_back(trimmed);
    if (trimmed.starts_with("default-src ")) default_sources = std::string(trimmed.substr(12));
  }
  auto extend = [&](std::string_view name, const std::vector<std::string>& sources) {
    if (sources.empty()) return;
    std::string extra;
    for (auto& s : sources) extra += " " + s;
    for (auto& d : directives) {
      if (d == name || d.starts_with(std::string(name) + " ")) {
        d += extra;
        return;
      }
    }
    directives.push_back(std::string(name) + (default_sources.empty() ? "" : " " + default_sources) + extra);
  };
  extend("script-src", script_sources);
  extend("style-src", style_sources);
  std::string out;
  for (std::size_t i = 0; i < directives.size(); ++i) out += (i ? "; " : "") + directives[i];
  return out;
}

SchemeResponse serve_app_request(const FrontendAssets& assets, std::string_view url_path) {
  std::string path(url_path);
  if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
  if (!path.empty() && path.back() == '/') path.pop_back();
  path = percent_decode(path);
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  auto read = [&](const std::string& key) -> std::optional<std::string> {
    if (!assets.read) return std::nullopt;
    return assets.read("/" + key);
  };
  std::string key = path;
  auto bytes = read(key);
  if (!bytes) {
    log::debug("Asset `{}` not found; fallback to {}.html", path, path);
    key = path + ".html";
    bytes = read(key);
  }
  if (!bytes) {
    log::debug("Asset `{}` not found; fallback to {}/index.html", path, path);
    key = path + "/index.html";
    bytes = read(key);
  }
  if (!bytes) {
    log::debug("Asset `{}` not found; fallback to index.html", path);
    key = "index.html";
    bytes = read(key);
  }
  SchemeResponse response;
  if (!bytes) {
    response.status = 404;
    response.mime = "text/plain";
    response.body = "not found";
    return response;
  }
  response.mime = mime_type_for(key, *bytes);
  if (ends_with(key, ".html")) {
    std::string html = unicode::to_valid_utf8(*bytes);
    std::vector<std::string> hashes;
    if (assets.script_hashes) hashes = assets.script_hashes("/" + key);
    if (!assets.csp.empty())
      response.headers.emplace_back("Content-Security-Policy",
                                    apply_content_security_policy(assets.csp, html, hashes));
    response.body = std::move(html);
  } else {
    response.body = std::move(*bytes);
  }
  return response;
}

bool asset_scope_matches(std::string_view pattern, std::string_view path) {
  auto pat = split_components(pattern);
  auto names = split_components(path);
  return components_match(pat, 0, names, 0);
}

SchemeResponse serve_asset_request(std::string_view url_path, const std::vector<std::string>& scope) {
  SchemeResponse response;
  std::string raw(url_path);
  if (auto q = raw.find_first_of("?#"); q != std::string::npos) raw.resize(q);
  std::string decoded = percent_decode(raw);
  if (decoded.empty() || decoded[0] != '/') decoded.insert(0, "/");
  std::error_code ec;
  auto canonical = std::filesystem::canonical(decoded, ec);
  auto deny = [&](const std::string& shown) {
    log::warn("asset protocol not configured to allow the path: {}", shown);
    response.status = 403;
    response.mime = "text/plain";
    response.body = "forbidden";
    return response;
  };
  // The scope is checked on the resolved path, so a symbolic link cannot lead
  // out of it; a path that does not resolve is checked as given.
  std::string checked = ec ? std::filesystem::path(decoded).lexically_normal().string() : canonical.string();
  bool allowed = std::any_of(scope.begin(), scope.end(),
                             [&](const std::string& p) { return asset_scope_matches(p, checked); });
  if (!allowed) return deny(checked);
  if (ec || !std::filesystem::is_regular_file(canonical, ec)) {
    response.status = 404;
    response.mime = "text/plain";
    response.body = "not found";
    return response;
  }
  std::ifstream in(canonical, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  response.body = content.str();
  response.mime = mime_type_for(checked, response.body);
  return response;
}

SchemeResponse serve_asset_request(
    std::string_view url_path,
    const std::function<Result<std::filesystem::path>(const std::filesystem::path&)>& resolve) {
  SchemeResponse response;
  std::string raw(url_path);
  if (auto q = raw.find_first_of("?#"); q != std::string::npos) raw.resize(q);
  std::string decoded = percent_decode(raw);
  if (decoded.empty() || decoded[0] != '/') decoded.insert(0, "/");
  auto file = resolve(decoded);
  if (!file) {
    response.status = 403;
    response.mime = "text/plain";
    response.body = "forbidden";
    return response;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*file, ec)) {
    response.status = 404;
    response.mime = "text/plain";
    response.body = "not found";
    return response;
  }
  std::ifstream in(*file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  response.body = content.str();
  response.mime = mime_type_for(file->string(), response.body);
  return response;
}

std::string url_scheme(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return {};
  }
  return lower(url.substr(0, colon));
}

std::string url_origin(std::string_view url) {
  auto scheme = url_scheme(url);
  if (scheme.empty()) return {};
  auto rest = url.substr(scheme.size() + 1);
  if (!rest.starts_with("//")) return {};
  rest.remove_prefix(2);
  auto end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, end);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return scheme + "://" + lower(authority);
}

std::string url_host(std::string_view url) {
  auto origin = url_origin(url);
  auto pos = origin.find("://");
  if (pos == std::string::npos) return {};
  std::string_view authority = std::string_view(origin).substr(pos + 3);
  if (authority.starts_with("[")) {
    auto close = authority.find(']');
    return std::string(authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
  }
  return std::string(authority.substr(0, authority.find(':')));
}

}  // namespace tolvex::desktop

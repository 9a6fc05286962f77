/*
 * Turns the proxy settings into a full set of eight variable values and hands that set to the
 * environment in a single call. ProxyEnvironment::apply validates first, copies the start values
 * kept under its mutex, then overlays the copy with the URL and a merged bypass list, so a later
 * application never alters the kept values. The snapshot and restore functions also serve a caller
 * that wants to put back what was set just before its own change.
 */
#include "settings/proxy.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "core/env.h"
#include "core/strings.h"
#include "core/unicode.h"

namespace tolvex::settings {

namespace {

// Searched with a lowercased scheme, so an entry added here must be lowercase too.
constexpr std::array<std::string_view, 6> kProxySchemes = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};

struct UrlHandleFree {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// The reason a proxy URL is refused. Only the parser's message and the
// scheme are named: the URL may hold a user name and password.
Status check_proxy_url(std::string_view url) {
  // The parser reads a C string: an embedded NUL would hide the rest.
  if (url.find('\0') != std::string_view::npos) return Err("the URL contains a NUL character");
  // A bare "host:port" means an HTTP proxy.
  std::string full = url.find("://") == std::string_view::npos ? "http://" + std::string(url) : std::string(url);
  // Owned by the unique_ptr, so the early returns below free the handle as well.
  std::unique_ptr<CURLU, UrlHandleFree> handle(curl_url());
  if (!handle) return Err("out of memory");
  if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, full.c_str(), CURLU_NON_SUPPORT_SCHEME);
      rc != CURLUE_OK)
    return Err(curl_url_strerror(rc));
  char* scheme = nullptr;
  if (CURLUcode rc = curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0); rc != CURLUE_OK)
    return Err(curl_url_strerror(rc));
  // Copied before curl_free releases the parser's string; the folding lets "HTTP" match "http".
  std::string lower = core::ascii_lower(scheme);
  curl_free(scheme);
  if (std::find(kProxySchemes.begin(), kProxySchemes.end(), lower) == kProxySchemes.end())
    return Errf("unsupported proxy scheme \"{}\"", lower);
  char* host = nullptr;
  if (CURLUcode rc = curl_url_get(handle.get(), CURLUPART_HOST, &host, 0); rc != CURLUE_OK)
    return Err(curl_url_strerror(rc));
  // Read before the string is freed on the next line.
  bool empty_host = host[0] == '\0';
  curl_free(host);
  if (empty_host) return Err("the URL has no host");
  return {};
}

// The view points into the settings' own string and holds only while that string is unchanged.
std::string_view trimmed_url(const types::AppSettings& settings) {
  return settings.system_proxy_url ? unicode::trim(*settings.system_proxy_url) : std::string_view();
}

// Returns a reference into `env`, or to a static empty value for an unknown name, so nothing
// dangles as long as `env` lives.
const std::optional<std::string>& value_of(const ProxyEnv& env, std::string_view name) {
  for (const auto& [key, value] : env)
    if (key == name) return value;
  static const std::optional<std::string> kAbsent;
  return kAbsent;
}

}  // namespace

Status validate_proxy_settings(const types::AppSettings& settings) {
  if (!settings.system_proxy_enabled) return {};
  auto url = trimmed_url(settings);
  if (url.empty()) return Err("Proxy URL is required when network proxy is enabled.");
  if (auto checked = check_proxy_url(url); !checked) return Err("Invalid proxy URL: " + checked.error());
  return {};
}

void append_no_proxy_values(std::vector<std::string>& list, std::string_view text) {
  std::size_t start = 0;
  // `<=` admits start == size, where substr gives an empty piece that is skipped. Into an empty
  // list, "a, B,,A" puts "a" and "B": the blank piece is dropped and "A" folds to the listed "a".
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    auto end = comma == std::string_view::npos ? text.size() : comma;
    auto piece = unicode::trim(text.substr(start, end - start));
    if (!piece.empty()) {
      std::string folded = core::ascii_lower(piece);
      bool listed = std::any_of(list.begin(), list.end(),
                                [&](const std::string& entry) { return core::ascii_lower(entry) == folded; });
      if (!listed) list.emplace_back(piece);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

ProxyEnv snapshot_current_proxy_env() {
  auto env = env::snapshot();
  ProxyEnv out;
  for (auto name : kProxyVariables) {
    auto it = env.find(std::string(name));
    std::optional<std::string> value;
    if (it != env.end() && unicode::is_valid_utf8(it->second)) value = it->second;
    // Added for an unset name as well, so apply can overlay all eight by walking the list.
    out.emplace_back(std::string(name), std::move(value));
  }
  return out;
}

void restore_proxy_env(const ProxyEnv& values) { env::apply_overrides(values); }

Status ProxyEnvironment::apply(const types::AppSettings& settings) {
  TRY(validate_proxy_settings(settings));
  ProxyEnv values;
  {
    std::lock_guard lock(mutex_);
    // Taken once only: a later snapshot would hold the proxy set by an earlier application, and
    // switching off would bring that back.
    if (!initial_) initial_ = snapshot_current_proxy_env();
    values = *initial_;
  }
  if (settings.system_proxy_enabled) {
    std::string url(trimmed_url(settings));
    std::vector<std::string> no_proxy;
    if (const auto& v = value_of(values, "NO_PROXY")) append_no_proxy_values(no_proxy, *v);
    if (const auto& v = value_of(values, "no_proxy")) append_no_proxy_values(no_proxy, *v);
    append_no_proxy_values(no_proxy, kLoopbackNoProxy);
    std::string joined;
    for (const auto& entry : no_proxy) joined += (joined.empty() ? "" : ",") + entry;
    // Overwrites the values that `no_proxy` was read from, so the list must be joined before this.
    for (auto& [name, value] : values) value = (name == "NO_PROXY" || name == "no_proxy") ? joined : url;
  }
  // One step: a child spawned meanwhile sees the old set or the new one.
  restore_proxy_env(values);
  return {};
}

ProxyEnvironment& process_proxy_environment() {
  // Never deleted, so it stays usable while static objects are destroyed at exit.
  static auto* environment = new ProxyEnvironment();
  return *environment;
}

Status apply_app_proxy_settings(const types::AppSettings& settings) {
  return process_proxy_environment().apply(settings);
}

}  // namespace tolvex::settings

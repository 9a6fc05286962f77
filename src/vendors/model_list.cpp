#include "vendors/model_list.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "core/curl_socket.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::vendors::commands {

using nlohmann::json;

namespace {

std::string trim_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// "scheme://host[:port]" of an absolute URL with a host (a scheme's default
// port is left out), or nothing.
std::optional<std::string> origin_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(handle.get(), which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  if (!scheme || !host || host->empty()) return std::nullopt;
  std::string out = *scheme + "://" + *host;
  if (auto port = part(CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) out += ":" + *port;
  return out;
}

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Keeps the last status line ("HTTP/1.1 401 Unauthorized") for its reason phrase.
size_t status_line(char* data, size_t size, size_t count, void* out) {
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) *static_cast<std::string*>(out) = std::string(unicode::trim(line));
  return size * count;
}

struct Reply {
  long status = 0;
  std::string status_line;
  std::string body;
};

Result<Reply> get(const std::string& url, const std::string& key) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Err(ErrorKind::Setup, "Failed to build HTTP client: curl_easy_init failed");
  core::close_curl_sockets_on_exec(curl.get());
  std::string authorization = "Authorization: Bearer " + key;
  std::string api_key = "x-api-key: " + key;
  curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
  headers = curl_slist_append(headers, api_key.c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
  Reply reply;
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kModelListConnectTimeout.get().count()));
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(kModelListRequestTimeout.get().count()));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, status_line);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &reply.status_line);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) return std::unexpected(url + ": " + (error[0] ? std::string(error) : curl_easy_strerror(code)));
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

}  // namespace

void push_unique_candidate(std::vector<std::string>& candidates, std::string url) {
  if (unicode::trim(url).empty()) return;
  if (std::find(candidates.begin(), candidates.end(), url) != candidates.end()) return;
  candidates.push_back(std::move(url));
}

std::vector<std::string> derive_model_list_candidates(std::string_view base_url) {
  std::vector<std::string> out;
  std::string base = trim_trailing_slashes(std::string(unicode::trim(base_url)));
  if (base.empty()) return out;
  push_unique_candidate(out, base + "/v1/models");
  if (base.ends_with("/v1")) push_unique_candidate(out, base + "/models");
  if (base.ends_with("/anthropic")) {
    std::string root = trim_trailing_slashes(base.substr(0, base.size() - std::string_view("/anthropic").size()));
    if (!root.empty()) push_unique_candidate(out, root + "/v1/models");
  }
  if (auto origin = origin_of(base)) push_unique_candidate(out, *origin + "/v1/models");
  return out;
}

void push_model_id(std::vector<std::string>& ids, const json& item) {
  std::string id;
  if (item.is_string()) {
    id = item.get<std::string>();
  } else if (item.is_object()) {
    auto it = item.find("id");
    if (it == item.end() || !it->is_string()) return;
    id = it->get<std::string>();
  } else {
    return;
  }
  id = std::string(unicode::trim(id));
  if (id.empty() || std::find(ids.begin(), ids.end(), id) != ids.end()) return;
  ids.push_back(std::move(id));
}

std::vector<std::string> extract_vendor_model_ids(const json& answer) {
  const json* items = nullptr;
  if (answer.is_object() && answer.contains("data") && answer["data"].is_array()) items = &answer["data"];
  else if (answer.is_array()) items = &answer;
  else if (answer.is_object() && answer.contains("models") && answer["models"].is_array()) items = &answer["models"];
  std::vector<std::string> ids;
  if (items)
    for (const auto& item : *items) push_model_id(ids, item);
  return ids;
}

Result<VendorModelListResult> fetch_claude_models(std::string_view base_url, std::string_view api_key) {
  std::string base(unicode::trim(base_url));
  if (base.empty()) return std::unexpected(std::string("API URL is required"));
  std::string key(unicode::trim(api_key));
  std::optional<std::string> last;
  for (const auto& url : derive_model_list_candidates(base)) {
    auto reply = get(url, key);
    if (!reply) {
      if (reply.error().kind() == ErrorKind::Setup) return std::unexpected(reply.error());
      last = reply.error();
      continue;
    }
    if (reply->status < 200 || reply->status > 299) {
      std::string status = reply->status_line;
      // "HTTP/1.1 401 Unauthorized" -> "401 Unauthorized"
      if (auto space = status.find(' '); space != std::string::npos) status = status.substr(space + 1);
      else status = std::to_string(reply->status);
      last = url + " returned HTTP " + status;
      continue;
    }
    auto parsed = types::parse_json_text(reply->body);
    if (!parsed) {
      last = url + ": failed to parse JSON response: " + parsed.error();
      continue;
    }
    return VendorModelListResult{.models = extract_vendor_model_ids(*parsed), .endpoint = url};
  }
  return std::unexpected("Failed to fetch models: " + last.value_or("no candidate endpoint succeeded"));
}

}  // namespace tolvex::vendors::commands

using namespace tolvex::types;

const RecordSchema& RecordTraits<tolvex::vendors::commands::VendorModelListResult>::schema() {
  using R = tolvex::vendors::commands::VendorModelListResult;
  static const RecordSchema schema = make_record_schema<R>(
      "VendorModelListResult", {field<&R::models>("models"), field<&R::endpoint>("endpoint")});
  return schema;
}

#include "shared_sessions/conversation_sync.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>

#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_paths/app_paths.h"
#include "claude_home/claude_home.h"
#include "core/curl_socket.h"
#include "core/env.h"
#include "core/executor.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::shared_sessions {

namespace fs = std::filesystem;
using nlohmann::json;

// ---- configuration ----

void ConversationSync::configure(bool enabled, const std::optional<std::string>& base_url,
                                 const std::optional<std::string>& token) {
  config_.with([&](SyncConfig& c) {
    c.enabled = enabled;
    c.token = token && !token->empty() ? token : std::nullopt;
    if (base_url && !base_url->empty()) c.base_url = *base_url;
  });
  wake();
}

void ConversationSync::wake() {
  auto waker = waker_.get();
  if (waker) waker();
}

void ConversationSync::set_waker(std::function<void()> waker) { waker_.set(std::move(waker)); }

// ---- transcripts ----

namespace {

std::string string_or_empty(const json& value, const char* key) {
  if (!value.is_object()) return {};
  auto it = value.find(key);
  return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A user message's text: a string, or the "text" of an array's elements
// joined with one space.
std::string content_text(const json& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string out;
  if (!content.is_array()) return out;
  for (const auto& element : content) {
    if (!element.is_object()) continue;
    auto it = element.find("text");
    if (it == element.end() || !it->is_string()) continue;
    if (!out.empty()) out += ' ';
    out += it->get_ref<const std::string&>();
  }
  return out;
}

std::uint64_t mtime_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
}

struct Transcript {
  fs::path path;
  std::uint64_t mtime = 0;
};
using TranscriptSet = std::unordered_map<std::string, Transcript>;

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The transcripts below a folder, depth first; sub-agents and memory aside.
// Read with the folder's descriptor: tens of thousands of unchanged files
// cost one readdir entry and one fstatat each.
void collect_jsonl(const std::string& folder, TranscriptSet& out) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  std::unique_ptr<DIR, CloseDir> dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    struct stat st{};
    if (type == DT_UNKNOWN) {
      if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) {
      if (name != "memory" && name != "subagents") collect_jsonl(folder + "/" + std::string(name), out);
      continue;
    }
    constexpr std::string_view kExtension = ".jsonl";
    if (name.size() <= kExtension.size() || !name.ends_with(kExtension)) continue;
    auto stem = name.substr(0, name.size() - kExtension.size());
    if (!unicode::is_valid_utf8(stem) || stem.starts_with("agent-")) continue;
    if (::fstatat(fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    out[std::string(stem)] = Transcript{fs::path(folder) / std::string(name), mtime_ms(st)};
  }
}

// ---- HTTP ----

size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

// Non-zero aborts the transfer.
int abort_when_stopping(void* stopping, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(stopping)->load() ? 1 : 0;
}

// The proxy the overlay's environment names for the URL's scheme; libcurl
// would read the process's own.
std::string proxy_for(std::string_view url) {
  auto first = [](std::initializer_list<std::string_view> names) -> std::string {
    for (auto name : names)
      if (auto value = env::get(name); value && !value->empty()) return *value;
    return {};
  };
  std::string proxy = url.starts_with("https:") ? first({"https_proxy", "HTTPS_PROXY"}) : first({"http_proxy"});
  if (proxy.empty()) proxy = first({"all_proxy", "ALL_PROXY"});
  return proxy;
}

// One request; answers the status, or the transfer's error text.
Result<long> send_request(const char* method, const std::string& url, const std::string& token,
                          const std::string* body, const std::atomic<bool>& stopping) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Err("curl_easy_init failed");
  core::close_curl_sockets_on_exec(curl.get());
  std::string authorization = "Authorization: Bearer " + token;
  curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
  if (body) {
    headers = curl_slist_append(headers, "content-type: application/json");
    headers = curl_slist_append(headers, "Expect:");
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
  char error[CURL_ERROR_SIZE] = {0};
  auto proxy = proxy_for(url);
  auto no_proxy = env::get("no_proxy");
  if (!no_proxy) no_proxy = env::get("NO_PROXY");
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method);
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  if (body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kSyncConnectTimeout.get().count()));
  // A service that stops answering must not hold sync up for good.
  auto low_speed = std::chrono::duration_cast<std::chrono::seconds>(kSyncLowSpeedTime.get()).count();
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kSyncLowSpeedBytes);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<long long>(1, low_speed)));
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  if (no_proxy) curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy->c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard_body);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, abort_when_stopping);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&stopping));
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) return Err(error[0] ? std::string(error) : std::string(curl_easy_strerror(code)));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::optional<fs::path> default_state_file() {
  auto home = app_paths::app_home_dir();
  if (!home) return std::nullopt;
  return *home / "conversation-sync.json";
}

}  // namespace

TranscriptMeta parse_transcript_meta(std::string_view text) {
  TranscriptMeta meta;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    line = unicode::trim(line);
    if (line.empty()) continue;
    auto value = types::parse_json_text(line);
    if (!value || !value->is_object()) continue;
    if (meta.cwd.empty()) meta.cwd = string_or_empty(*value, "cwd");
    auto message = value->find("message");
    if (message == value->end() || !message->is_object()) continue;
    auto role = message->find("role");
    if (role == message->end() || !role->is_string()) continue;
    ++meta.message_count;
    if (meta.first_message || *role != "user") continue;
    auto content = message->find("content");
    if (content == message->end()) continue;
    auto body = std::string(unicode::trim(content_text(*content)));
    if (body.empty()) continue;
    meta.first_message = std::string(unicode::truncate_scalars(body, kSyncTitleScalars));
  }
  return meta;
}

std::string normalized_base_url(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return std::string(base_url);
}

std::string encode_path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// ---- the loop ----

ConversationSyncLoop::ConversationSyncLoop(std::shared_ptr<ConversationSync> sync, SyncEnvironment environment)
    : sync_(std::move(sync)), environment_(std::move(environment)) {
  if (!environment_.claude_home) environment_.claude_home = [] { return claude_home::resolve_effective_claude_home(); };
  if (!environment_.state_file) environment_.state_file = default_state_file;
}

std::shared_ptr<ConversationSyncLoop> ConversationSyncLoop::start(core::Scheduler& scheduler,
                                                                  std::shared_ptr<ConversationSync> sync,
                                                                  SyncEnvironment environment) {
  auto loop = std::make_shared<ConversationSyncLoop>(std::move(sync), std::move(environment));
  std::weak_ptr<ConversationSyncLoop> weak = loop;
  loop->task_ = scheduler.every(
      "conversation sync", kSyncPeriod.get(),
      [weak] {
        if (auto self = weak.lock()) self->tick();
      },
      core::Duration(0));
  loop->sync_->set_waker([weak] {
    if (auto self = weak.lock()) self->task_.wake();
  });
  return loop;
}

std::shared_ptr<ConversationSyncLoop> ConversationSyncLoop::detached(std::shared_ptr<ConversationSync> sync,
                                                                     SyncEnvironment environment) {
  return std::make_shared<ConversationSyncLoop>(std::move(sync), std::move(environment));
}

ConversationSyncLoop::~ConversationSyncLoop() { task_.cancel(); }

void ConversationSyncLoop::stop() {
  stopping_ = true;
  task_.cancel();
}

void ConversationSyncLoop::tick() {
  if (stopping_) return;
  {
    std::lock_guard lock(mutex_);
    if (running_) {
      again_ = true;  // one more pass once this one ends
      return;
    }
    running_ = true;
  }
  core::blocking_pool().post([self = shared_from_this()] { self->run_queued_passes(); });
}

void ConversationSyncLoop::run_queued_passes() {
  for (;;) {
    run_pass();
    std::lock_guard lock(mutex_);
    ++passes_;
    cv_.notify_all();
    if (!again_) {
      running_ = false;
      return;
    }
    again_ = false;
  }
}

std::uint64_t ConversationSyncLoop::passes() const {
  std::lock_guard lock(mutex_);
  return passes_;
}

bool ConversationSyncLoop::wait_for_passes(std::uint64_t n, core::Deadline deadline) const {
  std::unique_lock lock(mutex_);
  return core::wait_until(lock, cv_, deadline, [&] { return passes_ >= n; });
}

SyncPassOutcome ConversationSyncLoop::run_pass() {
  std::lock_guard pass(pass_lock_);
  SyncPassOutcome outcome;
  auto state_file = environment_.state_file();
  if (!loaded_) {
    loaded_ = true;
    auto text = state_file ? core::read_file_bytes(*state_file) : Result<std::string>(Err("no home"));
    if (text) {
      if (auto current = types::record_from_json_text<SyncStateFile>(*text)) {
        state_ = std::move(*current);
      } else if (auto old = types::record_from_json_text<std::map<std::string, std::uint64_t>>(*text)) {
        // The bare map of earlier versions belongs to the first service configured.
        state_ = SyncStateFile{.base_url = {}, .synced = std::move(*old)};
      }
    }
  }

  auto config = sync_->config();
  if (!config.enabled || !config.token || config.base_url.empty()) return outcome;
  auto home = environment_.claude_home();
  if (!home) return outcome;
  auto projects = *home / "projects";
  std::error_code ec;
  fs::create_directories(projects, ec);
  // Without a listing every synced conversation would look deleted.
  fs::directory_iterator probe(projects, ec);
  if (ec) {
    log::warn("conversation_sync: cannot list {}: {}", projects.string(), core::os_error_text(ec));
    return outcome;
  }
  outcome.ran = true;

  auto base = normalized_base_url(config.base_url);
  bool changed = false;
  if (state_.base_url.empty()) {
    state_.base_url = base;
  } else if (normalized_base_url(state_.base_url) != base) {
    // Another service has received none of these.
    state_ = SyncStateFile{.base_url = base, .synced = {}};
    changed = true;
  }

  TranscriptSet current;
  collect_jsonl(projects.string(), current);
  // What changed, in a stable order.
  std::vector<const TranscriptSet::value_type*> changed_files;
  for (const auto& item : current)
    if (auto it = state_.synced.find(item.first); it == state_.synced.end() || it->second != item.second.mtime)
      changed_files.push_back(&item);
  std::sort(changed_files.begin(), changed_files.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  const std::string& token = *config.token;
  auto url_of = [&](const std::string& id) { return base + "/conversations/" + encode_path_segment(id); };

  bool unauthorized = false;
  for (const auto* item : changed_files) {
    const auto& [id, file] = *item;
    if (stopping_) break;
    auto bytes = core::read_file_bytes(file.path);
    if (!bytes || !unicode::is_valid_utf8(*bytes)) continue;
    auto meta = parse_transcript_meta(*bytes);
    PushPayload payload{.workspace_key = meta.cwd,
                        .title = meta.first_message,
                        .first_message = meta.first_message,
                        .message_count = meta.message_count,
                        .client_updated_at = file.mtime,
                        .transcript = std::move(*bytes)};
    auto body = types::to_answer_form(payload);
    auto status = send_request("PUT", url_of(id), token, &body, stopping_);
    if (!status) {
      log::warn("conversation_sync: PUT {} error: {}", id, status.error());
      continue;
    }
    if (*status == 401) {
      unauthorized = true;
      break;
    }
    if (*status < 200 || *status > 299) {
      log::warn("conversation_sync: PUT {} -> {}", id, *status);
      continue;
    }
    state_.synced[id] = file.mtime;
    changed = true;
    ++outcome.pushed;
  }

  if (!unauthorized && !stopping_) {
    std::vector<std::string> gone;
    for (const auto& [id, mtime] : state_.synced)
      if (!current.contains(id)) gone.push_back(id);
    for (const auto& id : gone) {
      if (stopping_) break;
      auto status = send_request("DELETE", url_of(id), token, nullptr, stopping_);
      if (!status) {
        log::warn("conversation_sync: DELETE {} error: {}", id, status.error());
        continue;
      }
      if (*status == 401) {
        unauthorized = true;
        break;
      }
      if (*status < 200 || *status > 299) {
        log::warn("conversation_sync: DELETE {} -> {}", id, *status);
        continue;
      }
      state_.synced.erase(id);
      changed = true;
      ++outcome.deleted;
    }
  }
  if (unauthorized) {
    // What this pass changed is written by the next one that changes anything.
    outcome.unauthorized = true;
    return outcome;
  }
  if (changed && state_file) {
    if (auto saved = core::replace_file_atomically(*state_file, types::to_answer_form(state_), {.create_parent = true});
        !saved)
      log::warn("conversation_sync: cannot save {}: {}", state_file->string(), saved.error());
  }
  if (outcome.pushed || outcome.deleted)
    log::info("conversation_sync: pushed={} deleted={}", outcome.pushed, outcome.deleted);
  return outcome;
}

}  // namespace tolvex::shared_sessions

namespace tolvex::types {

const RecordSchema& RecordTraits<tolvex::shared_sessions::PushPayload>::schema() {
  using R = tolvex::shared_sessions::PushPayload;
  static const RecordSchema schema = make_record_schema<R>(
      "PushPayload", {field<&R::workspace_key>("workspaceKey"), field<&R::title>("title"),
                      field<&R::first_message>("firstMessage"), field<&R::message_count>("messageCount"),
                      field<&R::client_updated_at>("clientUpdatedAt"), field<&R::transcript>("transcript")});
  return schema;
}

const RecordSchema& RecordTraits<tolvex::shared_sessions::SyncStateFile>::schema() {
  using R = tolvex::shared_sessions::SyncStateFile;
  static const RecordSchema schema = make_record_schema<R>(
      "SyncStateFile", {field<&R::base_url>("baseUrl", Presence::Required),
                        field<&R::synced>("synced", Presence::Required)});
  return schema;
}

}  // namespace tolvex::types

#include "vendors/provider_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "app_paths/app_paths.h"
#include "core/file_io.h"
#include "core/time.h"
#include "core/unicode.h"
#include "storage/json_store.h"
#include "types/json_io.h"

namespace {

// The file's shape as the record layer reads it: listed keys given twice and
// fields of the wrong type are parse errors; other keys are skipped here and
// kept from the free value.
struct SectionFile {
  std::map<std::string, nlohmann::json> providers;
  std::optional<std::string> current;
};
struct GeminiFile {
  bool enabled = true;
  std::map<std::string, std::string> env;
  std::optional<std::string> auth_mode;
};
struct StoreFile {
  std::optional<nlohmann::json> version;
  std::optional<SectionFile> claude;
  std::optional<SectionFile> codex;
  std::optional<GeminiFile> gemini;
};

}  // namespace

TOLVEX_DECLARE_RECORD(SectionFile);
TOLVEX_DECLARE_RECORD(GeminiFile);
TOLVEX_DECLARE_RECORD(StoreFile);

using namespace tolvex::types;

const RecordSchema& RecordTraits<SectionFile>::schema() {
  using R = SectionFile;
  static const RecordSchema schema = make_record_schema<R>(
      "ProviderSection", {field<&R::providers>("providers"), field<&R::current>("current")});
  return schema;
}

const RecordSchema& RecordTraits<GeminiFile>::schema() {
  using R = GeminiFile;
  static const RecordSchema schema = make_record_schema<R>(
      "GeminiSection",
      {field<&R::enabled>("enabled"), field<&R::env>("env"), field<&R::auth_mode>("auth_mode")});
  return schema;
}

const RecordSchema& RecordTraits<StoreFile>::schema() {
  using R = StoreFile;
  static const RecordSchema schema = make_record_schema<R>(
      "TovarineConfig", {field<&R::version>("version"), field<&R::claude>("claude"), field<&R::codex>("codex"),
                         field<&R::gemini>("gemini")});
  return schema;
}

namespace tolvex::vendors::commands {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr std::string_view kListedKeys[] = {"version", "claude", "codex", "gemini"};

// One writer of the store at a time within the process; the lock file beside
// the store keeps the daemon and other processes out as well.
std::mutex& store_mutex() {
  static std::mutex mutex;
  return mutex;
}

ProviderSection section_from(std::optional<SectionFile> file) {
  ProviderSection section;
  if (!file) return section;
  for (auto& [id, value] : file->providers) section.providers[id] = std::move(value);
  section.current = std::move(file->current);
  return section;
}

ordered_json section_to_value(const ProviderSection& section) {
  ordered_json out = ordered_json::object();
  out["providers"] = section.providers.is_object() ? section.providers : json::object();
  out["current"] = section.current ? ordered_json(*section.current) : ordered_json(nullptr);
  return out;
}

std::optional<std::string> stored_text(const json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::int64_t created_or_zero(const std::optional<std::int64_t>& created) { return created.value_or(0); }

}  // namespace

Result<fs::path> config_path() { return TRY(app_paths::app_home_dir()) / "config.json"; }

Result<TovarineConfig> config_from_text(std::string_view text) {
  TovarineConfig config;
  if (unicode::trim(text).empty()) return config;
  auto free = parse_json_text(text);
  if (!free) return std::unexpected("Failed to parse config: " + free.error());
  if (!free->is_object())
    return std::unexpected(std::string("Failed to parse config: invalid type: ") + free->type_name() +
                           ", expected struct TovarineConfig");
  auto file = record_from_json_text<StoreFile>(text);
  if (!file) return std::unexpected("Failed to parse config: " + file.error());
  config.version = std::move(file->version);
  config.claude = section_from(std::move(file->claude));
  config.codex = section_from(std::move(file->codex));
  if (file->gemini) {
    config.gemini.enabled = file->gemini->enabled;
    config.gemini.env = std::move(file->gemini->env);
    config.gemini.auth_mode = std::move(file->gemini->auth_mode);
  }
  for (auto& [key, value] : free->items()) {
    if (std::find(std::begin(kListedKeys), std::end(kListedKeys), key) == std::end(kListedKeys))
      config.other[key] = value;
  }
  return config;
}

std::string config_to_text(const TovarineConfig& config) {
  ordered_json out = ordered_json::object();
  out["version"] = config.version ? ordered_json(*config.version) : ordered_json(nullptr);
  out["claude"] = section_to_value(config.claude);
  out["codex"] = section_to_value(config.codex);
  ordered_json gemini = ordered_json::object();
  gemini["enabled"] = config.gemini.enabled;
  ordered_json env = ordered_json::object();
  for (const auto& [name, value] : config.gemini.env) env[name] = value;
  gemini["env"] = std::move(env);
  if (config.gemini.auth_mode) gemini["auth_mode"] = *config.gemini.auth_mode;
  out["gemini"] = std::move(gemini);
  if (config.other.is_object()) {
    for (const auto& [key, value] : config.other.items()) {
      if (std::find(std::begin(kListedKeys), std::end(kListedKeys), key) == std::end(kListedKeys))
        out[key] = value;
    }
  }
  return write_json(out, JsonForm::File);
}

Result<TovarineConfig> read_config() {
  auto path = TRY(config_path());
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return TovarineConfig{};
  auto bytes = core::read_file_bytes(path);
  if (!bytes) return std::unexpected("Failed to read config: " + bytes.error());
  return config_from_text(*bytes);
}

Status write_config(const TovarineConfig& config) {
  auto path = TRY(config_path());
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected("Failed to create config dir: " + core::os_error_text(ec));
  auto written = core::replace_file_atomically(path, config_to_text(config),
                                               {.new_file_mode = 0600, .through_symlink = true, .force_mode = true});
  if (!written) return std::unexpected("Failed to write config: " + written.error());
  return {};
}

Status update_config(const std::function<Status(TovarineConfig&)>& edit) {
  auto path = TRY(config_path());
  std::lock_guard guard(store_mutex());
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected("Failed to create config dir: " + core::os_error_text(ec));
  return storage::with_storage_lock(path, [&]() -> Status {
    auto config = TRY(read_config());
    TRY(edit(config));
    return write_config(config);
  });
}

std::optional<std::int64_t> stored_i64(const json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto n = it->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

json claude_provider_to_value(const ProviderConfig& p) {
  json out = json::object();
  out["id"] = p.id;
  out["name"] = p.name;
  if (p.remark) out["remark"] = *p.remark;
  if (p.website_url) out["websiteUrl"] = *p.website_url;
  if (p.category) out["category"] = *p.category;
  if (p.created_at) out["createdAt"] = *p.created_at;
  if (p.sort_order) out["sortOrder"] = *p.sort_order;
  if (p.source) out["source"] = *p.source;
  if (p.is_local_provider) out["isLocalProvider"] = *p.is_local_provider;
  if (p.settings_config) out["settingsConfig"] = *p.settings_config;
  return out;
}

ProviderConfig value_to_claude_provider(const std::string& id, const json& value, bool active) {
  ProviderConfig p;
  p.id = id;
  p.is_active = active;
  if (!value.is_object()) return p;
  p.name = stored_text(value, "name").value_or("");
  p.remark = stored_text(value, "remark");
  p.website_url = stored_text(value, "websiteUrl");
  p.category = stored_text(value, "category");
  p.created_at = stored_i64(value, "createdAt");
  p.sort_order = stored_i64(value, "sortOrder");
  p.source = stored_text(value, "source");
  if (auto it = value.find("isLocalProvider"); it != value.end() && it->is_boolean()) p.is_local_provider = it->get<bool>();
  if (auto it = value.find("settingsConfig"); it != value.end()) p.settings_config = *it;
  return p;
}

json codex_provider_to_value(const CodexProviderConfig& p) {
  json out = json::object();
  out["id"] = p.id;
  out["name"] = p.name;
  if (p.remark) out["remark"] = *p.remark;
  if (p.created_at) out["createdAt"] = *p.created_at;
  if (p.config_toml) out["configToml"] = *p.config_toml;
  if (p.auth_json) out["authJson"] = *p.auth_json;
  if (p.custom_models) out["customModels"] = to_parsed_value(*p.custom_models);
  return out;
}

CodexProviderConfig value_to_codex_provider(const std::string& id, const json& value, bool active) {
  CodexProviderConfig p;
  p.id = id;
  p.is_active = active;
  if (!value.is_object()) return p;
  p.name = stored_text(value, "name").value_or("");
  p.remark = stored_text(value, "remark");
  p.created_at = stored_i64(value, "createdAt");
  p.config_toml = stored_text(value, "configToml");
  p.auth_json = stored_text(value, "authJson");
  if (auto it = value.find("customModels"); it != value.end() && it->is_array()) {
    auto models = record_from_json_value<std::vector<CodexCustomModel>>(*it);
    if (models) p.custom_models = std::move(*models);
  }
  return p;
}

std::int64_t next_provider_created_at(const json& providers, std::int64_t now) {
  std::optional<std::int64_t> largest;
  if (providers.is_object()) {
    for (const auto& [id, value] : providers.items()) {
      if (auto created = stored_i64(value, "createdAt"); created && (!largest || *created > *largest))
        largest = created;
    }
  }
  std::int64_t floor = 1;
  if (largest) floor = *largest == std::numeric_limits<std::int64_t>::max() ? *largest : *largest + 1;
  return now >= floor ? now : floor;
}

std::int64_t next_provider_created_at(const json& providers) {
  return next_provider_created_at(providers, std::max<std::int64_t>(now_ms(), 0));
}

void set_provider_created_at(json& value, std::optional<std::int64_t> created_at) {
  if (!value.is_object() || !created_at) return;
  value["createdAt"] = *created_at;
}

void sort_claude_providers_by_order(std::vector<ProviderConfig>& providers) {
  std::stable_sort(providers.begin(), providers.end(), [](const ProviderConfig& a, const ProviderConfig& b) {
    auto ka = a.sort_order.value_or(std::numeric_limits<std::int64_t>::max());
    auto kb = b.sort_order.value_or(std::numeric_limits<std::int64_t>::max());
    if (ka != kb) return ka < kb;
    if (created_or_zero(a.created_at) != created_or_zero(b.created_at))
      return created_or_zero(a.created_at) < created_or_zero(b.created_at);
    return a.id < b.id;
  });
}

void sort_codex_providers_by_created_at(std::vector<CodexProviderConfig>& providers) {
  std::stable_sort(providers.begin(), providers.end(), [](const CodexProviderConfig& a, const CodexProviderConfig& b) {
    if (created_or_zero(a.created_at) != created_or_zero(b.created_at))
      return created_or_zero(a.created_at) < created_or_zero(b.created_at);
    return a.id < b.id;
  });
}

std::vector<ProviderConfig> list_claude_providers(const ProviderSection& section) {
  std::vector<ProviderConfig> out;
  for (const auto& [id, value] : section.providers.items()) {
    if (id == kLocalProviderId) continue;
    out.push_back(value_to_claude_provider(id, value, section.current == id));
  }
  sort_claude_providers_by_order(out);
  return out;
}

std::vector<CodexProviderConfig> list_codex_providers(const ProviderSection& section) {
  std::vector<CodexProviderConfig> out;
  for (const auto& [id, value] : section.providers.items())
    out.push_back(value_to_codex_provider(id, value, section.current == id));
  sort_codex_providers_by_created_at(out);
  return out;
}

}  // namespace tolvex::vendors::commands

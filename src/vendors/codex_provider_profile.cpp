/*
 * Resolves a Codex provider id to a profile and gives a managed profile a Codex home of its own on
 * disk. A blank id means the disk profile, which needs no files; any other is looked up in
 * config.json of the app home. The resolved profile can be passed to
 * materialize_codex_provider_profile, which checks its texts, writes them under
 * codex-provider-homes and returns that folder with extra command-line arguments. Bindings and
 * runtime keys are made from the same normalized id. The store is read afresh for each look-up,
 * and nothing is kept between calls.
 */
#include "vendors/codex_provider_profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include <toml++/toml.h>

#include "app_paths/app_paths.h"
#include "codex/args.h"
#include "core/file_io.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "types/json_io.h"
#include "vendors/provider_store.h"

namespace {

// These two records name the one path read from the store, codex.providers. The providers stay raw
// JSON until one is looked up, so an entry of an odd shape does not fail the reading of the
// others.
struct CodexSectionView {
  std::map<std::string, nlohmann::json> providers;
};
struct StoreView {
  CodexSectionView codex;
};

}  // namespace

TOLVEX_DECLARE_RECORD(CodexSectionView);
TOLVEX_DECLARE_RECORD(StoreView);

using namespace tolvex::types;

const RecordSchema& RecordTraits<CodexSectionView>::schema() {
  static const RecordSchema schema =
      make_record_schema<CodexSectionView>("CodexSection", {field<&CodexSectionView::providers>("providers")});
  return schema;
}

const RecordSchema& RecordTraits<StoreView>::schema() {
  static const RecordSchema schema = make_record_schema<StoreView>("TovarineConfig", {field<&StoreView::codex>("codex")});
  return schema;
}

const RecordSchema& RecordTraits<tolvex::vendors::provider_profile::CodexProviderBinding>::schema() {
  using R = tolvex::vendors::provider_profile::CodexProviderBinding;
  static const RecordSchema schema = make_record_schema<R>(
      "CodexProviderBinding", {field<&R::provider_profile_id>("providerProfileId", Presence::Required),
                               field<&R::provider_profile_source>("providerProfileSource", Presence::Required),
                               field<&R::provider_profile_name>("providerProfileName", Presence::Required),
                               field<&R::provider_availability>("providerAvailability", Presence::Required)});
  return schema;
}

namespace tolvex::vendors::provider_profile {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string trimmed(std::string_view text) { return std::string(unicode::trim(text)); }

// A missing, empty or blank id becomes kDiskProfileId, so callers have a single value to compare
// with; " p1 " becomes "p1".
std::string normalized_id(const std::optional<std::string>& id) {
  std::string out = id ? trimmed(*id) : std::string();
  return out.empty() ? std::string(kDiskProfileId) : out;
}

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// toml++ reports bad text by throwing; the exception is turned into an error result here so that
// callers can use TRY or test it.
Result<toml::table> parse_toml(const std::string& text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    return std::unexpected(std::string(e.description()));
  }
}

// A value as TOML writes it: strings quoted, numbers and booleans bare.
std::string toml_text(const toml::node& node) {
  std::ostringstream out;
  node.visit([&](const auto& n) { out << toml::toml_formatter(n, toml::format_flags::none); });
  return out.str();
}

}  // namespace

// With no file, or a blank one, the store is empty, so a look-up then ends in "not found" and not
// in a read error.
Result<ProviderStoreView> read_config() {
  auto home = TRY(app_paths::app_home_dir());
  fs::path path = home / "config.json";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return ProviderStoreView{};
  auto bytes = core::read_file_bytes(path);
  if (!bytes) return std::unexpected("failed to read provider config " + path.string() + ": " + bytes.error());
  if (unicode::trim(*bytes).empty()) return ProviderStoreView{};
  auto view = record_from_json_text<StoreView>(*bytes);
  if (!view) return std::unexpected("failed to parse provider config " + path.string() + ": " + view.error());
  return ProviderStoreView{.providers = std::move(view->codex.providers)};
}

// Builds on the function of the same name in vendors::commands, which the qualified call picks. It
// adds one rule: a name that is blank after trimming is an error, and a good one is kept trimmed.
Result<CodexProviderConfig> value_to_codex_provider(const std::string& id, const json& value) {
  // The store's lenient reading, plus the name a session needs.
  auto config = vendors::commands::value_to_codex_provider(id, value, false);
  if (unicode::trim(config.name).empty()) return fail("Codex provider " + id + " is missing a name");
  config.name = trimmed(config.name);
  return config;
}

Result<CodexProviderProfile> resolve_codex_provider_profile(const std::optional<std::string>& raw_id) {
  std::string id = normalized_id(raw_id);
  // Answered before the store is read, so a broken config.json does not stop the disk profile.
  if (id == kDiskProfileId) return DiskProfile{};
  auto store = TRY(read_config());
  auto it = store.providers.find(id);
  if (it == store.providers.end()) return std::unexpected("Codex provider " + id + " not found");
  auto config = TRY(value_to_codex_provider(id, it->second));
  std::string toml = config.config_toml ? trimmed(*config.config_toml) : std::string();
  if (toml.empty()) return std::unexpected("Codex provider " + config.name + " has empty configToml");
  std::optional<std::string> auth;
  // Blank text becomes nullopt, which the materializing step takes as no credentials: it removes
  // auth.json instead of writing an empty one.
  if (config.auth_json && !unicode::trim(*config.auth_json).empty()) auth = trimmed(*config.auth_json);
  return ManagedProfile{.id = id, .name = config.name, .config_toml = std::move(toml), .auth_json = std::move(auth)};
}

// The id becomes one folder name below codex-provider-homes. Separators and ".." could lead out of
// that folder, and the Windows rules on reserved characters, device names and a final dot are
// applied on every platform.
bool is_valid_provider_dir_name(std::string_view id) {
  if (id.empty() || id == "." || id.back() == '.') return false;
  if (id.find('/') != std::string_view::npos || id.find('\\') != std::string_view::npos ||
      id.find("..") != std::string_view::npos)
    return false;
  // Control characters, C1 included (U+0080..U+009F are C2 80..C2 9F in UTF-8).
  for (std::size_t i = 0; i < id.size(); ++i) {
    auto c = static_cast<unsigned char>(id[i]);
    if (c < 0x20 || c == 0x7f) return false;
    // C2 also begins ordinary characters, so the next byte decides: C2 85 is a control character
    // and refused, C2 B5 is the micro sign and passes.
    if (c == 0xc2 && i + 1 < id.size() && static_cast<unsigned char>(id[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(id[i + 1]) <= 0x9f)
      return false;
    if (std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  // Windows reserves device names with an extension too, so only the part before the first dot is
  // compared: "NUL.txt" gives "nul". Without a dot, find gives npos and substr takes the whole id.
  std::string stem = core::ascii_lower(id.substr(0, id.find('.')));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return false;
  // Refuses com1 to com9 and lpt1 to lpt9; "com10" has five characters and passes, as does
  // "common".
  if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9')
    return false;
  return true;
}

Status write_file_with_owner_only_permissions(const fs::path& path, std::string_view text) {
  auto written = core::replace_file_atomically(path, text, {.new_file_mode = 0600, .force_mode = true});
  if (!written) return fail("failed to write " + path.string() + ": " + written.error());
  return {};
}

// The app home is resolved before the profile is looked at, so a failure there is an error for the
// disk profile as well.
Result<std::optional<MaterializedCodexProviderProfile>> materialize_codex_provider_profile(
    const CodexProviderProfile& profile) {
  auto home = TRY(app_paths::app_home_dir());
  return materialize_codex_provider_profile_in(home, profile);
}

Result<std::optional<MaterializedCodexProviderProfile>> materialize_codex_provider_profile_in(
    const fs::path& app_home, const CodexProviderProfile& profile) {
  const auto* managed = std::get_if<ManagedProfile>(&profile);
  // An empty optional is a success, not an error: the disk profile has no home to write.
  if (!managed) return std::optional<MaterializedCodexProviderProfile>();
  // Trimmed and checked here as well, since a ManagedProfile can be built without the resolver.
  // This has to come before the id is joined to a path.
  std::string id = trimmed(managed->id);
  if (!is_valid_provider_dir_name(id)) return fail("invalid Codex provider id");

  // Both texts are checked first, so a bad edit never leaves half a home.
  if (managed->auth_json) {
    auto parsed = parse_json_text(*managed->auth_json);
    if (!parsed) return fail("invalid authJson for Codex provider " + managed->name + ": " + parsed.error());
  }
  auto document = parse_toml(managed->config_toml);
  if (!document) return fail("invalid Codex provider configToml: " + document.error());

  fs::path dir = app_home / "codex-provider-homes" / id;
  std::error_code ec;
  // A folder that already exists is no error, so a later call for the same id rewrites the files
  // in the same home.
  fs::create_directories(dir, ec);
  if (ec) return fail("failed to create Codex provider home " + dir.string() + ": " + core::os_error_text(ec));
  TRY(write_file_with_owner_only_permissions(dir / "config.toml", managed->config_toml));
  fs::path auth = dir / "auth.json";
  // A profile without credentials must end with no auth.json at all. ENOENT is accepted below
  // because the file may never have been there.
  if (managed->auth_json) {
    TRY(write_file_with_owner_only_permissions(auth, *managed->auth_json));
  } else if (::unlink(auth.c_str()) != 0 && errno != ENOENT) {
    // A stale auth.json would log Codex in with credentials the profile no longer has.
    return fail("failed to remove " + auth.string() + ": " + core::last_os_error());
  }

  std::vector<std::string> args;
  // Only these four top-level keys are passed on, in this order; get returns null for one the text
  // does not set.
  for (const char* key : {"model", "model_provider", "approval_policy", "sandbox_mode"}) {
    if (const toml::node* node = document->get(key)) {
      args.emplace_back("-c");
      // `model = "m1"` becomes the two arguments -c and model="m1". The inner quotes keep the
      // value a TOML string, and the shell quoting is added later, when the arguments are joined.
      args.push_back(std::string(key) + "=" + toml_text(*node));
    }
  }
  MaterializedCodexProviderProfile out{.codex_home = dir};
  if (!args.empty()) out.extra_args = join_shell_escaped_codex_args(args);
  return std::optional(std::move(out));
}

CodexProviderBinding binding(const CodexProviderProfile& profile) {
  // No look-up is made: a managed profile counts as available because the caller already holds it.
  if (const auto* managed = std::get_if<ManagedProfile>(&profile))
    return {managed->id, "managed", managed->name, "available"};
  return {std::string(kDiskProfileId), "disk", "codex-tui/default-config", "available"};
}

// Gives a binding in every case. An unreadable store, an unknown id and a provider without a name
// all end in the same "unavailable" one.
CodexProviderBinding codex_provider_binding_for_profile_id(const std::string& raw_id) {
  std::string id = normalized_id(raw_id);
  if (id == kDiskProfileId) return binding(DiskProfile{});
  // No name has been found at this point, so the id fills that field too.
  CodexProviderBinding unavailable{id, "managed", id, "unavailable"};
  auto store = read_config();
  if (!store) return unavailable;
  auto it = store->providers.find(id);
  if (it == store->providers.end()) return unavailable;
  auto config = value_to_codex_provider(id, it->second);
  if (!config) return unavailable;
  return {id, "managed", config->name, "available"};
}

std::string codex_runtime_key(std::string_view workspace_id, std::string_view provider_id) {
  // Normalizing makes a blank provider and the disk id share one key. Workspace "w1" with provider
  // " p1 " gives "codex::w1::p1".
  std::string id = normalized_id(std::string(provider_id));
  return "codex::" + std::string(workspace_id) + "::" + id;
}

// The workspace id alone, so unlike codex_runtime_key it is the same for different providers in
// one workspace.
std::string legacy_codex_runtime_key(std::string_view workspace_id) { return std::string(workspace_id); }

// The same quoting as the user's Codex arguments.
std::string shell_escape_codex_arg(std::string_view arg) { return codex::args::shell_escape_arg(arg); }

std::string join_shell_escaped_codex_args(const std::vector<std::string>& args) {
  return codex::args::join_shell_args(args);
}

}  // namespace tolvex::vendors::provider_profile

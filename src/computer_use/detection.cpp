/*
 * Works out from files on disk whether the computer-use plugin and its helper are installed and
 * enabled, and turns that into a status with reasons and guidance. resolve_activation_context
 * leads the work: it reads config.toml, picks the newest plugin manifest in the cache, reads the
 * helper descriptor from that version folder or else from Codex.app, and gathers the findings in a
 * snapshot. verdict then derives the status from the snapshot alone, and the plain findings are
 * copied beside it. Missing or malformed files become absent values, not errors, so callers must
 * look at the optional fields.
 */
#include "computer_use/detection.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "codex/home.h"
#include "core/env.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace cu = tolvex::computer_use;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<cu::ComputerUseBridgeStatus>::schema() {
  using R = cu::ComputerUseBridgeStatus;
  static const RecordSchema schema = make_record_schema<R>(
      "ComputerUseBridgeStatus",
      {field<&R::feature_enabled>("featureEnabled"), field<&R::activation_enabled>("activationEnabled"),
       field<&R::status>("status"), field<&R::platform>("platform"),
       field<&R::codex_app_detected>("codexAppDetected"), field<&R::plugin_detected>("pluginDetected"),
       field<&R::plugin_enabled>("pluginEnabled"), field<&R::blocked_reasons>("blockedReasons"),
       field<&R::guidance_codes>("guidanceCodes"), field<&R::codex_config_path>("codexConfigPath"),
       field<&R::plugin_manifest_path>("pluginManifestPath"), field<&R::helper_path>("helperPath"),
       field<&R::helper_descriptor_path>("helperDescriptorPath"), field<&R::marketplace_path>("marketplacePath"),
       field<&R::diagnostic_message>("diagnosticMessage"),
       field<&R::authorization_continuity>("authorizationContinuity")});
  return schema;
}

namespace tolvex::computer_use {

namespace fs = std::filesystem;
using Availability = ComputerUseAvailabilityStatus;
using BlockedReason = ComputerUseBlockedReason;
using GuidanceCode = ComputerUseGuidanceCode;

namespace {

// The `@` is not allowed in a bare TOML key, so the config has to quote it:
// [plugins."computer-use@openai-bundled"].
constexpr std::string_view kPluginKey = "computer-use@openai-bundled";
// The slash at the end keeps a sibling folder such as `computer-use-old` from matching.
constexpr std::string_view kCacheMarker = "/plugins/cache/openai-bundled/computer-use/";

// The error_code overload makes a missing or unreachable path plain false where the other overload
// would throw. Links are followed.
bool is_regular_file_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_folder_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::string lossy_text(const fs::path& path) { return unicode::to_valid_utf8(path.native()); }

// An empty `enabled` means the config says nothing about the plugin, which is not the same as
// false. The message is set only when the file could not be read or parsed.
struct ConfigReading {
  std::optional<bool> enabled;
  std::optional<std::string> message;
};

ConfigReading read_codex_config(const fs::path& path) {
  ConfigReading reading;
  std::error_code ec;
  (void)fs::status(path, ec);
  // A config that cannot be looked up, as when it does not exist, is an ordinary state and gets no
  // diagnostic message.
  if (ec) return reading;
  auto text = core::read_file_bytes(path);
  if (!text) {
    reading.message = fmt::format("failed to read codex config {}: {}", lossy_text(path), std::string(text.error()));
    return reading;
  }
  toml::table table;
  try {
    table = toml::parse(*text);
  } catch (const toml::parse_error& e) {
    reading.message = fmt::format("failed to parse codex config {}: {} (line {}, column {})", lossy_text(path),
                                  e.description(), e.source().begin.line, e.source().begin.column);
    return reading;
  }
  // get_as gives null for a missing key and also for a value of another type, so `enabled =
  // "true"` with a string leaves the reading empty.
  auto* plugins = table.get_as<toml::table>("plugins");
  if (!plugins) return reading;
  auto* entry = plugins->get_as<toml::table>(kPluginKey);
  if (!entry) return reading;
  if (auto* enabled = entry->get_as<bool>("enabled")) reading.enabled = enabled->get();
  return reading;
}

// Compares number by number with missing places as zero, so 1.10.0 beats 1.9.0, which a text
// comparison would get wrong. 1.2 and 1.2.0 tie on numbers, and the label comparison then prefers
// 1.2.0.
bool newer_or_equal(const fs::path& candidate, const fs::path& best) {
  auto a = plugin_manifest_version_numbers(candidate);
  auto b = plugin_manifest_version_numbers(best);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    auto x = i < a.size() ? a[i] : 0;
    auto y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  // Equal numbers: the labels as bytes, and on a complete tie the later entry.
  return plugin_manifest_version_label(candidate) >= plugin_manifest_version_label(best);
}

// Looks at the direct subfolders of the cache root, one per version, and considers only those
// holding .codex-plugin/plugin.json. An absent root gives nullopt, and an error part-way through
// ends the scan with the best manifest so far.
std::optional<fs::path> detect_plugin_manifest_path(const fs::path& cache_root) {
  std::optional<fs::path> best;
  std::error_code ec;
  fs::directory_iterator it(cache_root, ec);
  if (ec) return best;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    // The entry's own type: a link to a folder is not a version folder.
    if (it->symlink_status(type_ec).type() != fs::file_type::directory || type_ec) continue;
    auto manifest = it->path() / ".codex-plugin" / "plugin.json";
    if (!is_regular_file_at(manifest)) continue;
    if (!best || newer_or_equal(manifest, *best)) best = manifest;
  }
  return best;
}

// `found` says that the descriptor file exists, even if its content is unusable; `helper_present`
// also needs the command it names to be a regular file.
struct DescriptorFinding {
  std::optional<std::string> descriptor_path;
  std::optional<std::string> helper_path;
  bool helper_present = false;
  bool found = false;
};

// A file that exists but does not parse still yields its own path, with helper_path empty and
// helper_present false. The verdict then reports a missing helper.
DescriptorFinding read_descriptor(const fs::path& descriptor) {
  DescriptorFinding finding;
  if (!is_regular_file_at(descriptor)) return finding;
  finding.found = true;
  finding.descriptor_path = path_to_string(descriptor);
  finding.helper_path = parse_helper_command_path(descriptor);
  finding.helper_present = finding.helper_path && is_regular_file_at(*finding.helper_path);
  return finding;
}

// Replaces all three fields together, so the snapshot never pairs one descriptor's path with the
// helper of another.
void apply_descriptor(ComputerUseDetectionSnapshot& snapshot, const DescriptorFinding& finding) {
  snapshot.helper_descriptor_path = finding.descriptor_path;
  snapshot.helper_path = finding.helper_path;
  snapshot.helper_present = finding.helper_present;
}

// Compares whole path components, so /a/bc does not count as lying under /a/b, as it would with a
// string prefix.
bool starts_with_components(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// Checks the prerequisites from the outside in and stops at the first one missing, so these early
// branches give exactly one reason and one guidance code. The order matters: without a plugin, for
// instance, there is no point in reporting its helper.
ComputerUseBridgeStatus verdict(const ComputerUseDetectionSnapshot& s) {
  ComputerUseBridgeStatus status;
  auto decide = [&](Availability st, BlockedReason reason, GuidanceCode guidance) {
    status.status = st;
    status.blocked_reasons = {reason};
    status.guidance_codes = {guidance};
  };
  if (s.platform_unsupported) {
    decide(Availability::Unsupported, BlockedReason::PlatformUnsupported, GuidanceCode::UnsupportedPlatform);
  } else if (!s.codex_app_detected && !s.plugin_detected) {
    decide(Availability::Unavailable, BlockedReason::CodexAppMissing, GuidanceCode::InstallCodexApp);
  } else if (!s.plugin_detected) {
    decide(Availability::Unavailable, BlockedReason::PluginMissing, GuidanceCode::InstallOfficialPlugin);
  } else if (!s.plugin_enabled) {
    decide(Availability::Blocked, BlockedReason::PluginDisabled, GuidanceCode::EnableOfficialPlugin);
  } else if (!s.helper_present) {
    decide(Availability::Blocked, BlockedReason::HelperMissing, GuidanceCode::VerifyHelperInstallation);
  } else {
    // With everything installed, the open points are collected instead of stopping at the first.
    // An unverified bridge with unreviewed apps gives two reasons, and the status is Ready only
    // when the list stays empty.
    std::vector<GuidanceCode> guidance;
    if (!s.bridge_verified) {
      status.blocked_reasons.push_back(BlockedReason::HelperBridgeUnverified);
      guidance.push_back(GuidanceCode::VerifyHelperBridge);
    }
    if (!s.system_permissions_confirmed) {
      status.blocked_reasons.push_back(BlockedReason::PermissionRequired);
      guidance.push_back(GuidanceCode::GrantSystemPermissions);
    }
    if (!s.allowed_apps_reviewed) {
      status.blocked_reasons.push_back(BlockedReason::ApprovalRequired);
      guidance.push_back(GuidanceCode::ReviewAllowedApps);
    }
    status.status = status.blocked_reasons.empty() ? Availability::Ready : Availability::Blocked;
    status.guidance_codes = dedupe_guidance_codes(guidance);
  }
  return status;
}

}  // namespace

bool ComputerUseBridgeStatus::has_reason(ComputerUseBlockedReason reason) const {
  return std::ranges::find(blocked_reasons, reason) != blocked_reasons.end();
}

// Keeps the three paths that resolve_activation_context later compares to decide whether the
// bridge still counts as verified. Without a helper path there is nothing to verify, hence
// nullopt.
std::optional<ComputerUseActivationVerification> ComputerUseActivationVerification::from_snapshot(
    const ComputerUseDetectionSnapshot& snapshot) {
  if (!snapshot.helper_path) return std::nullopt;
  return ComputerUseActivationVerification{.helper_path = *snapshot.helper_path,
                                           .helper_descriptor_path = snapshot.helper_descriptor_path,
                                           .plugin_manifest_path = snapshot.plugin_manifest_path};
}

// Activation is on unless the variable clearly says otherwise: ` TRUE ` turns it off after
// trimming and lowering, while `0`, `off` or text that is not valid UTF-8 leaves it on.
bool computer_use_activation_enabled() {
  auto value = env::get("RAVIK_DISABLE_COMPUTER_USE_ACTIVATION");
  if (!value || !unicode::is_valid_utf8(*value)) return true;
  auto trimmed = ascii_lower(unicode::trim(*value));
  return !(trimmed == "1" || trimmed == "on" || trimmed == "yes" || trimmed == "true");
}

std::optional<fs::path> resolve_computer_use_cache_root() {
  auto home = codex::home::resolve_default_codex_home();
  if (!home) return std::nullopt;
  // These folders spell out the same path as kCacheMarker, so the two have to change together.
  return *home / "plugins" / "cache" / "openai-bundled" / "computer-use";
}

// Returns nullopt as soon as a needed part has the wrong shape, so a caller never gets a
// half-filled descriptor.
std::optional<ComputerUseHelperDescriptor> parse_helper_descriptor(const fs::path& path) {
  auto text = core::read_file_bytes(path);
  if (!text) return std::nullopt;
  auto json = types::parse_json_text(*text);
  if (!json || !json->is_object()) return std::nullopt;
  auto servers = json->find("mcpServers");
  if (servers == json->end() || !servers->is_object()) return std::nullopt;
  const nlohmann::json* entry = nullptr;
  // An entry named computer-use wins. Under any other name an entry is taken only if it is the
  // sole one, since among several there is no telling which is meant.
  if (auto named = servers->find("computer-use"); named != servers->end())
    entry = &*named;
  else if (servers->size() == 1)
    entry = &servers->begin().value();
  if (!entry || !entry->is_object()) return std::nullopt;

  auto command = entry->find("command");
  if (command == entry->end() || !command->is_string()) return std::nullopt;
  auto command_text = std::string(unicode::trim(command->get_ref<const std::string&>()));
  if (command_text.empty()) return std::nullopt;
  std::vector<std::string> args;
  // Absent args mean an empty list, but a value that is no array, or one element that is no
  // string, rejects the whole descriptor.
  if (auto found = entry->find("args"); found != entry->end()) {
    if (!found->is_array()) return std::nullopt;
    for (const auto& arg : *found) {
      if (!arg.is_string()) return std::nullopt;
      args.push_back(arg.get_ref<const std::string&>());
    }
  }
  // Unlike args, a cwd that is blank or not a string is ignored, and the descriptor's own folder
  // serves instead.
  std::optional<std::string> cwd;
  if (auto found = entry->find("cwd"); found != entry->end() && found->is_string()) {
    auto trimmed = unicode::trim(found->get_ref<const std::string&>());
    if (!trimmed.empty()) cwd = std::string(trimmed);
  }
  auto folder = path.parent_path();
  if (folder.empty()) return std::nullopt;
  fs::path working = folder;
  // With the descriptor at /p/.mcp.json, cwd `bin` and command `helper`, working becomes /p/bin
  // and the command /p/bin/helper. A bare command name is thus resolved as a file below the
  // working folder, not searched for in PATH.
  if (cwd) working = fs::path(*cwd).is_absolute() ? fs::path(*cwd) : folder / *cwd;
  fs::path command_path(command_text);
  if (!command_path.is_absolute()) command_path = normalize_path(working / command_path);
  return ComputerUseHelperDescriptor{.command = command_path, .args = std::move(args), .cwd = working};
}

std::optional<std::string> parse_helper_command_path(const fs::path& path) {
  auto descriptor = parse_helper_descriptor(path);
  if (!descriptor) return std::nullopt;
  return path_to_string(descriptor->command);
}

// Accepts a path below the default home's cache, or one with the marker anywhere in it, which
// covers a cache under another home. Backslashes are turned first so that Windows paths can match.
// evaluate_broker_gate demands this of both helper and descriptor, so a descriptor found inside
// Codex.app does not pass there.
bool path_looks_like_codex_cli_computer_use_cache(const fs::path& path) {
  if (auto root = resolve_computer_use_cache_root(); root && starts_with_components(path, *root)) return true;
  auto text = lossy_text(path);
  std::ranges::replace(text, '\\', '/');
  return text.find(kCacheMarker) != std::string::npos;
}

// Keeps the first occurrence of each code, so the guidance stays in the order in which verdict
// added it.
std::vector<GuidanceCode> dedupe_guidance_codes(const std::vector<GuidanceCode>& codes) {
  std::vector<GuidanceCode> out;
  for (auto code : codes)
    if (std::ranges::find(out, code) == out.end()) out.push_back(code);
  return out;
}

// The manifest lies at <version>/.codex-plugin/plugin.json, so the version folder is two parents
// up.
std::string plugin_manifest_version_label(const fs::path& manifest) {
  auto folder = manifest.parent_path().parent_path().filename();
  return path_to_string(folder).value_or("");
}

// Collects each run of digits and treats everything else as a separator: `1.12.3-beta4` gives 1,
// 12, 3, 4.
std::vector<std::uint64_t> plugin_manifest_version_numbers(const fs::path& manifest) {
  std::vector<std::uint64_t> numbers;
  auto label = plugin_manifest_version_label(manifest);
  std::size_t i = 0;
  while (i < label.size()) {
    if (label[i] < '0' || label[i] > '9') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < label.size() && label[end] >= '0' && label[end] <= '9') ++end;
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(label.data() + i, label.data() + end, value);
    // A run too large for 64 bits fails to convert and adds no number.
    if (ec == std::errc() && ptr == label.data() + end) numbers.push_back(value);
    i = end;
  }
  return numbers;
}

ComputerUseActivationContext resolve_activation_context(const HostPlatform& platform,
                                                        const std::optional<ComputerUseActivationVerification>& previous,
                                                        types::BackendMode backend_mode,
                                                        const fs::path& continuity_path) {
  ComputerUseDetectionSnapshot s;
  s.platform = platform.os;
  s.platform_unsupported = !platform.is_macos();

  auto codex_home = codex::home::resolve_default_codex_home();
  // Three states are needed below: true, false, and no entry at all.
  std::optional<bool> configured;
  if (codex_home) {
    auto config = *codex_home / "config.toml";
    s.codex_config_path = path_to_string(config);
    auto reading = read_codex_config(config);
    configured = reading.enabled;
    s.diagnostic_message = reading.message;
  }

  std::optional<fs::path> manifest;
  if (auto root = resolve_computer_use_cache_root()) manifest = detect_plugin_manifest_path(*root);
  if (manifest) {
    s.plugin_manifest_path = path_to_string(*manifest);
    s.plugin_detected = true;
    if (manifest->parent_path().filename() == ".codex-plugin") {
      auto plugin_root = manifest->parent_path().parent_path();
      apply_descriptor(s, read_descriptor(plugin_root / ".mcp.json"));
    }
  } else {
    // Without a cached manifest, an explicit `enabled` value is still taken as a sign of the
    // plugin. With `enabled = false` the verdict is then PluginDisabled and not PluginMissing.
    s.plugin_detected = configured.has_value();
  }
  s.plugin_enabled = configured.value_or(false);

  std::optional<fs::path> app;
  // The system-wide app wins; the one in the user's home is looked at only when the first is no
  // folder.
  if (auto system_app = platform.applications_dir() / "Codex.app"; is_folder_at(system_app)) {
    app = system_app;
  } else if (auto home = env::home_dir(); !home.empty() && is_folder_at(fs::path(home) / "Applications" / "Codex.app")) {
    app = fs::path(home) / "Applications" / "Codex.app";
  }
  if (app) {
    s.codex_app_detected = true;
    auto bundled = *app / "Contents" / "Resources" / "plugins" / "openai-bundled";
    if (auto marketplace = bundled / ".agents" / "plugins" / "marketplace.json"; is_regular_file_at(marketplace))
      s.marketplace_path = path_to_string(marketplace);
    // The app's bundled descriptor is a fallback. A cached descriptor keeps its place even if its
    // helper is missing, and an absent bundled file leaves the snapshot as it was.
    if (!s.helper_descriptor_path) {
      auto finding = read_descriptor(bundled / "plugins" / "computer-use" / ".mcp.json");
      if (finding.found) apply_descriptor(s, finding);
    }
  }

  // An earlier verification holds only while all three paths are unchanged. A plugin update that
  // lands in a new version folder changes the manifest path, so the bridge has to be verified
  // again.
  s.bridge_verified = previous && s.helper_path && *s.helper_path == previous->helper_path &&
                      s.helper_descriptor_path == previous->helper_descriptor_path &&
                      s.plugin_manifest_path == previous->plugin_manifest_path;

  // The snapshot must be complete by now, bridge_verified included, because verdict reads it and
  // the context keeps a copy. verdict sets only status, reasons and guidance; the fields below are
  // filled in here.
  ComputerUseActivationContext context{.status = verdict(s), .snapshot = s};
  auto& status = context.status;
  status.feature_enabled = true;
  // Reported next to the verdict without influencing it: a Ready status can come with activation
  // turned off.
  status.activation_enabled = computer_use_activation_enabled();
  status.platform = platform.os;
  status.codex_app_detected = s.codex_app_detected;
  status.plugin_detected = s.plugin_detected;
  status.plugin_enabled = s.plugin_enabled;
  status.codex_config_path = s.codex_config_path;
  status.plugin_manifest_path = s.plugin_manifest_path;
  status.helper_path = s.helper_path;
  status.helper_descriptor_path = s.helper_descriptor_path;
  status.marketplace_path = s.marketplace_path;
  status.diagnostic_message = s.diagnostic_message;
  status.authorization_continuity = build_authorization_continuity_status(platform, backend_mode, continuity_path);
  return context;
}

}  // namespace tolvex::computer_use

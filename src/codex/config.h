#pragma once
// Codex's config.toml: its model, and the unified-exec switch in its
// [features] table.
//
// Edits touch only the one line they set or remove; every other byte of the
// file stays as it was. Tables are recognised as TOML reads them
// ("[ features ]  # note" is the features table), so a second [features]
// table is never appended.

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace tolvex::codex::config {

struct UnifiedExecOverride {
  bool has_explicit = false;
  std::optional<bool> value;
  bool operator==(const UnifiedExecOverride&) const = default;
};

// The top-level `model` of config.toml, trimmed, in the given Codex home or
// the default one. No file, a file that is not TOML, or a model that is not
// a non-blank string: nothing. No Codex home at all: an error.
Result<std::optional<std::string>> read_config_model(const std::optional<std::filesystem::path>& codex_home);

// In the default Codex home (nothing to do, and success, without one).
Status write_unified_exec_override(bool enabled);
Status clear_unified_exec_override();
Result<UnifiedExecOverride> inspect_unified_exec_override();

// The same for a given Codex home.
Status write_unified_exec_override_in(const std::filesystem::path& codex_home, bool enabled);
Status clear_unified_exec_override_in(const std::filesystem::path& codex_home);
Result<UnifiedExecOverride> inspect_unified_exec_override_in(const std::filesystem::path& codex_home);

// The text edits themselves (pure, for the file's content).
Result<std::string> set_unified_exec_in_text(const std::string& text, bool enabled);
std::string remove_unified_exec_from_text(const std::string& text);
UnifiedExecOverride inspect_unified_exec_in_text(const std::string& text);

}  // namespace tolvex::codex::config

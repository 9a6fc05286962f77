#pragma once
// Where Codex keeps its files.

#include <filesystem>
#include <optional>
#include <string_view>

namespace tolvex::codex::home {

// $CODEX_HOME when set and not empty (with "~" and $VAR / ${VAR} expanded),
// else ".codex" in the user's home folder.
std::optional<std::filesystem::path> resolve_default_codex_home();

// "~", "~/x", "$HOME/x", "${HOME}/x" and other variable references.
std::string expand_home_and_vars(std::string_view text);

}  // namespace tolvex::codex::home

#pragma once
// The model lists of the four engines: fixed lists for Codex and Gemini (a
// configured Gemini model changes the latter), Claude's from the model
// variables of its settings and environment, OpenCode's from `opencode models`.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/deadline.h"
#include "core/result.h"
#include "engine/engine_types.h"

namespace tolvex::engine::status {

inline constexpr core::NamedTimeout kOpenCodeModelsTimeout{"engine.opencode_models", std::chrono::seconds(30)};

std::vector<ModelInfo> get_codex_models();
// The Codex list with the model Codex's config.toml names as its default,
// as that is the model a turn runs with when none is chosen: that entry
// first and the only default, or a new first entry when the list lacks it.
// No configured model: the list unchanged.
std::vector<ModelInfo> with_configured_codex_model(std::vector<ModelInfo> models, const std::optional<std::string>& configured);
// get_codex_models() with the model of the default Codex home's config.toml.
std::vector<ModelInfo> get_configured_codex_models();
// The configured model comes from the provider store's gemini.env.GEMINI_MODEL,
// else from the GEMINI_MODEL variable.
std::vector<ModelInfo> get_gemini_models();
std::optional<std::filesystem::path> get_gemini_home_dir();

// Blank is none; anything else trimmed.
std::optional<std::string> normalize_non_empty(const std::optional<std::string>& text);

struct ClaudeModelOverrides {
  std::optional<std::string> main;       // ANTHROPIC_MODEL
  std::optional<std::string> sonnet;     // ANTHROPIC_DEFAULT_SONNET_MODEL
  std::optional<std::string> opus;       // ANTHROPIC_DEFAULT_OPUS_MODEL
  std::optional<std::string> haiku;      // ANTHROPIC_DEFAULT_HAIKU_MODEL
  std::optional<std::string> reasoning;  // ANTHROPIC_REASONING_MODEL
};

// The environment, overridden by "env" of settings.json in the Claude home
// (the effective one, as the sessions use it, unless one is given).
ClaudeModelOverrides read_claude_model_overrides(const std::optional<std::filesystem::path>& claude_home = std::nullopt);
void push_claude_settings_model_entry(std::vector<ModelInfo>& models, std::string_view id,
                                      const std::optional<std::string>& value, bool is_default,
                                      std::string_view description);
void apply_claude_model_overrides(std::vector<ModelInfo>& models, const ClaudeModelOverrides& overrides);
// Keeps the first entry of each runtime model (its id when the model is blank).
std::vector<ModelInfo> dedupe_models_preserve_order(std::vector<ModelInfo> models);

// Runs `<bin> models` (killed with its group after 30 s).
Result<std::vector<ModelInfo>> get_opencode_models(const std::string& bin, const std::optional<std::string>& path_env);
std::vector<ModelInfo> parse_opencode_models_output(std::string_view text);
std::string format_opencode_model_name(std::string_view provider, std::string_view model);

}  // namespace tolvex::engine::status

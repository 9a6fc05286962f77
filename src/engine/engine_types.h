#pragma once
// The engine records: which agent engine, its configuration, what detection
// found, its models, and the request for one turn.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "types/json_codec.h"

namespace tolvex::engine {

enum class EngineType : std::uint8_t { Claude, Codex, Gemini, OpenCode };

inline constexpr std::array<EngineType, 4> kAllEngines{EngineType::Claude, EngineType::Codex,
                                                       EngineType::Gemini, EngineType::OpenCode};

// "claude", "codex", "gemini", "opencode": the JSON form everywhere.
std::string_view engine_wire_name(EngineType type);
// "Claude", "Codex", "Gemini", "OpenCode": what diagnostics print.
std::string_view engine_display_name(EngineType type);
// "Claude Code", "Codex", "Gemini", "OpenCode": the program's name where a
// person reads it (engine status, labels).
std::string_view engine_product_name(EngineType type);
// Exact wire names only; anything else is none.
std::optional<EngineType> engine_from_wire_name(std::string_view name);
// A name as a user or a client writes it: trimmed, ASCII case ignored; none
// for an absent, empty or unknown name.
std::optional<EngineType> parse_engine_type_string(const std::optional<std::string>& text);

// The user's configuration of one engine.
struct EngineConfig {
  std::optional<std::string> bin_path;
  std::optional<std::string> home_dir;
  std::optional<std::string> custom_args;  // split by custom_arg_words
  std::optional<std::string> default_model;

  bool operator==(const EngineConfig&) const = default;
};

// An engine's custom arguments as the sessions pass them: one argument per
// run of characters between ASCII white space; none or blank gives none.
std::vector<std::string> custom_arg_words(const std::optional<std::string>& custom_args);

struct EngineFeatures {
  bool reasoning_effort = false;
  bool collaboration_mode = false;
  bool image_input = false;
  bool session_resume = false;
  bool tools_control = false;
  bool streaming = false;
  bool mcp = false;

  bool operator==(const EngineFeatures&) const = default;
};

// The standard feature set of an engine.
EngineFeatures standard_features(EngineType type);

// "unknown": the source of a model entry that does not say.
std::string default_model_source();

// One selectable model. `provider` is never written.
struct ModelInfo {
  std::string id;
  std::string model;  // what the engine's program is given
  std::string display_name;
  bool is_default = false;
  std::string description;
  std::optional<std::string> provider;
  std::string source = default_model_source();

  static ModelInfo make(std::string id, std::string display_name);
  // The builders return the changed record, so that calls chain.
  ModelInfo with_runtime_model(std::string runtime_model) &&;
  ModelInfo with_description(std::string text) &&;
  ModelInfo with_provider(std::string name) &&;
  // Blank text gives "unknown"; otherwise the text as given, blanks kept.
  ModelInfo with_source(std::string text) &&;
  ModelInfo with_runtime_model(std::string runtime_model) const& {
    return ModelInfo(*this).with_runtime_model(std::move(runtime_model));
  }
  ModelInfo with_description(std::string text) const& { return ModelInfo(*this).with_description(std::move(text)); }
  ModelInfo with_provider(std::string name) const& { return ModelInfo(*this).with_provider(std::move(name)); }
  ModelInfo with_source(std::string text) const& { return ModelInfo(*this).with_source(std::move(text)); }

  bool operator==(const ModelInfo&) const = default;
};

// What detecting one engine's program found.
struct EngineStatus {
  EngineType engine_type = EngineType::Claude;
  bool installed = false;
  std::optional<std::string> version;
  std::optional<std::string> bin_path;
  std::optional<std::string> home_dir;
  std::vector<ModelInfo> models;
  std::optional<std::string> default_model;
  EngineFeatures features;
  std::optional<std::string> error;

  bool operator==(const EngineStatus&) const = default;
};

// The status of an engine switched off in the CLI validation settings.
EngineStatus disabled_engine_status(EngineType type);

// The texts of a switched-off Gemini or OpenCode CLI.
inline constexpr std::string_view kGeminiDisabledError = "Gemini CLI is disabled in CLI validation settings";
inline constexpr std::string_view kOpenCodeDisabledError = "OpenCode CLI is disabled in CLI validation settings";

// A session id safe to hand to a pre-warmed child: trimmed, ASCII letters,
// digits, '_' and '-' only, not starting with '-'. Anything else is none.
std::optional<std::string> sanitize_prewarm_session_id(const std::optional<std::string>& id);

// The request for one turn, as the engine command arguments give it.
struct SendMessageParams {
  std::string text;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  bool disable_thinking = false;
  std::optional<std::string> access_mode;  // "default", "read-only", "full-access"
  std::optional<std::vector<std::string>> images;
  bool continue_session = false;
  std::optional<std::string> session_id;
  std::optional<std::string> fork_session_id;
  std::optional<std::string> agent;    // OpenCode
  std::optional<std::string> variant;  // OpenCode
  std::optional<std::string> custom_spec_root;

  bool operator==(const SendMessageParams&) const = default;
};

// The block put before a prompt that names an external specs folder (the
// message's custom_spec_root, trimmed, when absolute); empty otherwise.
std::string external_spec_root_block(const std::optional<std::string>& custom_spec_root);

}  // namespace tolvex::engine

template <>
struct tolvex::types::EnumTraits<tolvex::engine::EngineType> {
  static constexpr std::array<std::string_view, 4> names{"claude", "codex", "gemini", "opencode"};
};

template <>
struct std::hash<tolvex::engine::EngineType> {
  std::size_t operator()(tolvex::engine::EngineType t) const noexcept { return static_cast<std::size_t>(t); }
};

TOLVEX_DECLARE_RECORD(tolvex::engine::EngineConfig);
TOLVEX_DECLARE_RECORD(tolvex::engine::EngineFeatures);
TOLVEX_DECLARE_RECORD(tolvex::engine::ModelInfo);
TOLVEX_DECLARE_RECORD(tolvex::engine::EngineStatus);

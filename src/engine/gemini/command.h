#pragma once
// One turn's `gemini` command: program, working folder, arguments, the
// child's environment and, for a prompt longer than kInlinePromptLimit
// characters, the text for its stdin (then "--prompt" gets "").
//
//   auto command = build_gemini_command(inputs, params);
//   auto child = process::Child::spawn(command.spawn);

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/process.h"
#include "engine/engine_types.h"

namespace tolvex::engine::gemini {

inline constexpr std::size_t kInlinePromptLimit = 8192;

// What a session hands the command of its turns.
struct GeminiCommandInputs {
  std::filesystem::path workspace_path;
  std::optional<std::string> bin_path;
  std::optional<std::string> home_dir;
  std::optional<std::string> custom_args;
};

struct GeminiCommand {
  process::SpawnOptions spawn;
  std::optional<std::string> stdin_text;
};

// "--approval-mode" and its value for an access mode, none for no flag.
std::optional<std::string> approval_mode_for(const std::optional<std::string>& access_mode);
// The prompt after the extra writable folder line, image references, language line and the
// leading-dash guard.
std::string build_prompt(const SendMessageParams& params, const std::vector<std::string>& image_references);
GeminiCommand build_gemini_command(const GeminiCommandInputs& inputs, const SendMessageParams& params);

}  // namespace tolvex::engine::gemini

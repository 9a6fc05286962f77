#pragma once
// The user message a Claude turn writes on the child's standard input, and
// the text that carries a question's answer back to the model.

#include <cstddef>
#include <filesystem>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "engine/engine_types.h"

namespace tolvex::engine::claude {

inline constexpr std::size_t kMaxImageBytes = 20 * 1024 * 1024;

// {"message":{"content":[...],"role":"user"},"type":"user"}: images first,
// then the text when it is not blank. Relative image paths resolve against
// the workspace; every image must be PNG, JPEG, GIF or WebP of at most 20 MiB.
Result<nlohmann::json> build_message_content(const SendMessageParams& params, const std::filesystem::path& workspace);

std::string format_ask_user_answer(const nlohmann::json& result);
struct UserInputSummary {
  std::size_t answer_count = 0;
  std::size_t non_empty_answer_count = 0;
  bool has_skipped_questions = false;
};
UserInputSummary summarize_user_input_response(const nlohmann::json& result);

}  // namespace tolvex::engine::claude

/*
 * Picks one of two fixed instruction texts by language and puts the diff after it under a
 * "Changes:" heading.
 */
#include "codex/commit_message.h"

#include "core/strings.h"
#include "core/unicode.h"

namespace tolvex::codex::commit_message {

namespace {

constexpr std::string_view kEnglishPrompt =
    "Please generate a commit message. The commit message must follow the Conventional Commits specification and "
    "be written entirely in English.Please provide the complete commit message: the title should follow the "
    "Conventional Commits format, and the body should describe the content, reasons, and impact of this change in "
    "detail.";

constexpr std::string_view kChinesePrompt =
    "请生成一次提交（commit）信息，提交信息需遵循 Conventional Commits 规范，并且全部使用中文。"
    "请提供完整提交信息：标题按 Conventional Commits 格式编写，正文需详细描述本次变更的内容、原因和影响。";

bool is_english(const std::optional<std::string>& language) {
  if (!language) return false;
  std::string code = core::ascii_lower(unicode::trim(*language));
  // The prefixes include their separator, so "en-GB" and "EN_us" count as English, while "enm"
  // falls to Chinese.
  return code == "en" || code == "english" || code.starts_with("en-") || code.starts_with("en_");
}

}  // namespace

std::string build_commit_message_prompt(std::string_view diff, const std::optional<std::string>& language) {
  std::string prompt(is_english(language) ? kEnglishPrompt : kChinesePrompt);
  prompt += "\n\nChanges:\n";
  // The diff goes in last, whole and unescaped; an empty one leaves the heading with nothing below
  // it.
  prompt += diff;
  return prompt;
}

}  // namespace tolvex::codex::commit_message

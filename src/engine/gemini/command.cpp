/*
 * Assembles everything needed to start one gemini turn: argument list, prompt, stdin mode and
 * child environment. build_gemini_command drives the rest: it collects the image references, has
 * build_prompt merge them into the text, and then chooses between the command line and stdin by
 * the length of the final prompt. The environment is layered over a snapshot of this process's
 * own, and the order of those layers decides which value wins. Besides returning the command, it
 * may write gemini's settings file.
 */
#include "engine/gemini/command.h"


#include "agent_cli/discovery.h"
#include "core/env.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "engine/gemini/auth_settings.h"
#include "engine/gemini/prompt_images.h"
#include "engine/gemini/proxy_guard.h"
#include "engine/gemini_history/chat_files.h"

namespace tolvex::engine::gemini {

namespace {

std::string trimmed_copy(const std::optional<std::string>& text) {
  return text ? std::string(unicode::trim(*text)) : std::string();
}

// The first variable that is set decides alone: LC_ALL=en_US hides LANG=zh_CN.
bool chinese_locale() {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = env::get(name)) {
      locale = *value;
      break;
    }
  }
  auto lower = core::ascii_lower(unicode::trim(locale));
  return lower.starts_with("zh") || lower.find("zh_cn") != std::string::npos ||
         lower.find("zh-hans") != std::string::npos || lower.find("chinese") != std::string::npos;
}

// The text without its trailing white space; its leading white space stays.
std::string trim_end(const std::string& text) {
  // The trimmed view points into text, so the pointer difference is the length of the leading
  // white space: "  hi " gives 2 + 2 = 4 and keeps "  hi". An empty view is handled first, as its
  // pointer need not lie in text.
  std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

}  // namespace

std::optional<std::string> approval_mode_for(const std::optional<std::string>& access_mode) {
  std::string mode = core::ascii_lower(trimmed_copy(access_mode));
  // No flag leaves the mode to gemini's own configuration.
  if (mode.empty() || mode == "current") return std::nullopt;
  if (mode == "default") return "default";
  if (mode == "read-only") return "plan";
  if (mode == "full-access") return "yolo";
  // Anything unknown gets the mode that writes nothing.
  return "plan";
}

std::string build_prompt(const SendMessageParams& params, const std::vector<std::string>& image_references) {
  std::string prompt = external_spec_root_block(params.custom_spec_root) + params.text;
  if (!image_references.empty()) {
    std::string joined;
    for (const auto& ref : image_references) joined += (joined.empty() ? "" : " ") + ref;
    prompt = trim_end(prompt);
    // With the text "look" and references "a" and "b" the prompt is "look", a blank line, then "a
    // b"; without text the references are the whole prompt.
    prompt = prompt.empty() ? joined : std::string(unicode::trim(prompt)) + "\n\n" + joined;
  }
  // A prompt that already opens with its own language line does not get a second one.
  if (!unicode::trim(prompt).starts_with("Output language:") && chinese_locale()) {
    prompt = "Output language: Simplified Chinese.\nPrefer this language for reasoning and final answer unless the user "
             "explicitly requests another language.\n\n" +
             prompt;
  }
  // A prompt such as "-v means what?" could be read as an option; the space makes it a plain
  // value. This has to follow the other edits, since they decide the first character.
  if (prompt.starts_with("-")) prompt.insert(prompt.begin(), ' ');
  return prompt;
}

GeminiCommand build_gemini_command(const GeminiCommandInputs& inputs, const SendMessageParams& params) {
  GeminiCommand command;
  auto& spawn = command.spawn;
  std::string program;
  if (inputs.bin_path) {
    program = *inputs.bin_path;
  } else if (auto found = agent_cli::find_cli_binary("gemini", std::nullopt)) {
    program = unicode::to_valid_utf8(found->native());
  } else {
    program = "gemini";
  }
  spawn.argv = {program, "--output-format", "stream-json"};
  spawn.cwd = inputs.workspace_path.string();
  if (auto model = trimmed_copy(params.model); !model.empty()) {
    spawn.argv.insert(spawn.argv.end(), {"--model", model});
  }
  if (auto mode = approval_mode_for(params.access_mode)) spawn.argv.insert(spawn.argv.end(), {"--approval-mode", *mode});
  // An id alone does not resume: continue_session must be set too, and a blank id counts as none.
  if (auto id = trimmed_copy(params.session_id); params.continue_session && !id.empty()) {
    spawn.argv.insert(spawn.argv.end(), {"--resume", id});
  }
  // The user's words go before "--prompt", so the prompt stays the last argument.
  for (auto& word : custom_arg_words(inputs.custom_args)) spawn.argv.push_back(std::move(word));
  std::vector<std::string> references;
  if (params.images) references = collect_image_references(*params.images, inputs.workspace_path);
  std::string prompt = build_prompt(params, references);
  spawn.argv.push_back("--prompt");
  // The limit counts characters, not bytes: 8192 still go inline, 8193 go to stdin.
  if (unicode::scalar_count(prompt) > kInlinePromptLimit) {
    spawn.argv.emplace_back();
    command.stdin_text = std::move(prompt);
    spawn.stdin_mode = process::Stdio::Pipe;
  } else {
    spawn.argv.push_back(std::move(prompt));
    spawn.stdin_mode = process::Stdio::Null;
  }
  spawn.stdout_mode = process::Stdio::Pipe;
  spawn.stderr_mode = process::Stdio::Pipe;

  env::EnvMap child_env = env::snapshot();
  auto vendor = load_gemini_vendor_runtime_config();
  std::vector<std::string> vendor_keys;
  for (const auto& [name, value] : vendor.env) vendor_keys.push_back(name);
  // The guard sees the inherited variables and the names the vendor sets, before the vendor's
  // values are laid over them.
  apply_dead_loopback_proxy_guard(child_env, vendor_keys);
  for (const auto& [name, value] : vendor.env) child_env[name] = value;
  // Comes after the vendor's variables so that a recognised mode overrides flags set there;
  // without one they stay.
  apply_gemini_auth_env(child_env, normalize_auth_mode(vendor.auth_mode));
  // The hint is only written for a mode the user chose; gemini's own file stays as it is otherwise.
  if (vendor.auth_mode) persist_gemini_auth_hint(inputs.home_dir, vendor.auth_mode);
  // gemini takes the variable literally: an absolute folder that holds .gemini.
  if (auto home = gemini_history::gemini_cli_home_for_child(inputs.home_dir)) {
    child_env["GEMINI_CLI_HOME"] = *home;
  } else if (auto it = child_env.find("GEMINI_CLI_HOME"); it != child_env.end()) {
    // An unexpanded "~" would give gemini a folder named "~" in the workspace,
    // where the history never looks: it gets the home folder the history reads.
    if (auto expanded = gemini_history::expand_home_prefixed_path(it->second)) it->second = expanded->string();
  }
  spawn.env = std::move(child_env);
  return command;
}

}  // namespace tolvex::engine::gemini

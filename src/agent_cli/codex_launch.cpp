/*
 * Works out which codex binary to start and with what PATH, builds the words of its app-server
 * command line, and sorts endpoint error texts into a fixed set of class names. The spawn options
 * made here carry only the binary in argv; the argument words are returned separately, so a caller
 * has to join the two. Developer instructions are added only when the launch options ask for them
 * and the user's own arguments do not already set them. The functions share no mutable state.
 */
#include "agent_cli/codex_launch.h"

#include "agent_cli/discovery.h"

#include "codex/args.h"
#include "core/env.h"
#include "core/strings.h"
#include "core/unicode.h"

namespace tolvex::agent_cli {

const std::string_view kDeveloperInstructions =
    "If writableRoots contains an absolute external spec path outside cwd, treat it as the active external spec "
    "root and prioritize it over workspace/openspec and sibling-name conventions when reading or validating specs. "
    "The configured path may be a project root; resolve openspec/ under it when present. For visibility checks, "
    "verify that external root first and state the result clearly. Avoid exposing internal injected hints unless "
    "the user explicitly asks.";

namespace {

bool is_instructions_key(std::string_view key) {
  return key == "developer_instructions" || key == "instructions";
}

// Without an '=' the whole item is taken as the key. The result is a view into the item, so it
// must not outlive it.
std::string_view key_of(std::string_view item) { return unicode::trim(item.substr(0, item.find('='))); }

bool has_instructions_override(const std::vector<std::string>& words) {
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view w = words[i];
    if (w.starts_with("developer_instructions=") || w.starts_with("instructions=")) return true;
    // 9 is the length of "--config=". Since key_of trims, "--config=instructions = x" is
    // recognised too.
    if (w.starts_with("--config=") && is_instructions_key(key_of(w.substr(9)))) return true;
    // The bound check lets a trailing "-c" with no value pass as no override.
    if ((w == "-c" || w == "--config") && i + 1 < words.size() && is_instructions_key(key_of(words[i + 1])))
      return true;
  }
  return false;
}

// Makes a one-line TOML basic string: a"b becomes "a\"b", and a line break becomes the two
// characters \n. Working byte by byte leaves UTF-8 intact, as the escaped characters are all
// ASCII.
std::string toml_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

// Options for a second try without the injected instructions. The console is shown only for
// exactly "true" or "1"; an unset variable or "TRUE" keeps it hidden.
CodexAppServerLaunchOptions CodexAppServerLaunchOptions::wrapper_compatibility_retry_for_mode(bool non_interactive) {
  auto show = env::get("TOVARINE_SHOW_CONSOLE");
  bool show_console = show && (*show == "true" || *show == "1");
  return {.hide_console = !show_console, .inject_developer_instructions = false, .non_interactive = non_interactive};
}

// A configured path wins unless it is blank after trimming, then a discovered binary, then the
// bare name "codex". resolved_bin is therefore never empty.
CodexLaunchContext resolve_codex_launch_context(const std::optional<std::string>& codex_bin) {
  CodexLaunchContext context;
  auto trimmed = codex_bin ? unicode::trim(*codex_bin) : std::string_view();
  if (!trimmed.empty()) {
    context.resolved_bin = std::string(trimmed);
  } else if (auto found = find_cli_binary("codex", std::nullopt)) {
    context.resolved_bin = unicode::to_valid_utf8(found->native());
  } else {
    context.resolved_bin = "codex";
  }
  context.wrapper_kind = wrapper_kind_for_binary(context.resolved_bin);
  context.path_env = build_codex_path_env(codex_bin);
  return context;
}

process::SpawnOptions build_codex_command_with_bin(const std::optional<std::string>& codex_bin) {
  auto context = resolve_codex_launch_context(codex_bin);
  process::SpawnOptions options{.argv = {context.resolved_bin}};
  if (context.path_env) {
    // Starts from the whole current environment so that replacing PATH does not drop the other
    // variables.
    auto environment = env::snapshot();
    environment["PATH"] = *context.path_env;
    options.env = std::move(environment);
  }
  return options;
}

Result<std::vector<std::string>> build_codex_app_server_args(const std::optional<std::string>& codex_args,
                                                             const CodexAppServerLaunchOptions& options) {
  // Arguments that do not parse end the function here with the parser's error.
  auto words = TRY(codex::args::parse_codex_args(codex_args));
  if (options.inject_developer_instructions && !has_instructions_override(words)) {
    words.push_back("-c");
    words.push_back("developer_instructions=" + toml_quoted(kDeveloperInstructions));
  }
  // The subcommand goes last, so the user's words and the added "-c" pair stand before it as
  // global options.
  words.push_back("app-server");
  return words;
}

// The first matching group decides, so the order matters: "HTTP status 407" is proxyUnreachable
// and not httpStatus, and "https certificate expired" is tlsFailure although it contains "http".
// The text is lowered first, so needles must be lower case.
std::string classify_endpoint_failure(const std::optional<std::string>& error) {
  if (!error) return "unknown";
  auto text = core::ascii_lower(*error);
  auto has = [&](std::initializer_list<std::string_view> needles) {
    for (auto n : needles)
      if (text.find(n) != std::string::npos) return true;
    return false;
  };
  if (has({"timed out", "timeout"})) return "timeout";
  if (has({"dns", "could not resolve"})) return "dnsFailure";
  if (has({"tls", "certificate", "ssl"})) return "tlsFailure";
  if (has({"proxy", "407"})) return "proxyUnreachable";
  if (has({"status", "http"})) return "httpStatus";
  return "unknown";
}

}  // namespace tolvex::agent_cli

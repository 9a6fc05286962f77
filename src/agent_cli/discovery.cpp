/*
 * Finds command-line programs even when the process PATH lacks their folders. The search list
 * starts with the folder of the configured program, goes on with PATH and ends with extra folders:
 * fixed ones, some under the home folder and npm's global one. Joined with ':', it serves both as
 * the search path for lookups and as the PATH handed to a child. An earlier entry wins, so the
 * order in which folders are pushed decides which copy of a program is found. The state kept
 * between calls is npm's last answer, guarded by a mutex.
 */
#include "agent_cli/discovery.h"

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <system_error>

#include "core/env.h"
#include "core/log.h"
#include "core/process.h"
#include "core/strings.h"
#include "core/unicode.h"

namespace tolvex::agent_cli {

namespace fs = std::filesystem;

namespace {

constexpr char kSeparator = ':';

// Returns the text untrimmed; blank only decides between a value and none. Callers that need
// trimmed text do it themselves.
std::optional<std::string> present(const std::optional<std::string>& configured) {
  if (!configured || unicode::trim(*configured).empty()) return std::nullopt;
  return configured;
}

bool exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// The lookup takes relative entries against the working folder, so without
// one it is not run.
bool has_working_folder() {
  // current_path fails, for example, when the folder was deleted while the process ran.
  std::error_code ec;
  return !fs::current_path(ec).empty() && !ec;
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Components for equality: repeated and trailing separators and "." after the
// first component do not count; nothing is resolved.
std::vector<std::string_view> components(std::string_view p) {
  // "/usr//bin/./" becomes "/", "usr", "bin", while "./x" keeps its leading ".". The views point
  // into the caller's text, which has to outlive the result.
  std::vector<std::string_view> out;
  if (p.starts_with('/')) out.emplace_back("/");
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    auto part = p.substr(i, j - i);
    if (!part.empty() && (part != "." || out.empty())) out.push_back(part);
    i = j + 1;
  }
  return out;
}

std::optional<std::string> join(const std::vector<fs::path>& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string& s = list[i].native();
    // PATH has no way to quote a ':', so one such folder makes the whole list fail rather than be
    // split into two wrong entries.
    if (s.find(kSeparator) != std::string::npos) return std::nullopt;
    if (i) out.push_back(kSeparator);
    out += s;
  }
  return out;
}

std::vector<fs::path> fixed_and_home_rows() {
  std::vector<fs::path> rows = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"};
  auto home = env::get("HOME");
  if (!home || !unicode::is_valid_utf8(*home)) return rows;
  fs::path h(*home);
  for (const char* rel : {".local/bin", ".local/share/mise/shims", ".cargo/bin", ".bun/bin", ".volta/bin"})
    rows.push_back(h / rel);
  std::error_code ec;
  fs::directory_iterator it(h / ".nvm/versions/node", ec);
  // A missing folder sets ec at once and the loop does not run. The versions are added in
  // directory order, which the standard leaves unspecified.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    fs::path bin = it->path() / "bin";
    if (is_dir(bin)) rows.push_back(bin);
  }
  return rows;
}

std::optional<std::string> lookup(std::string_view name, const std::string& search_path) {
  env::EnvMap e{{"PATH", search_path}};
  return process::find_executable(name, e);
}

std::optional<std::string> plain_lookup(std::string_view name) {
  auto path = env::get("PATH");
  if (!path) return std::nullopt;
  return lookup(name, *path);
}

// npm runs node, which takes a noticeable moment; a doctor asks several times
// in a row, so the answer is kept briefly for the same npm and PATH.
struct NpmCache {
  std::mutex mutex;
  // The real key contains a newline and so is not empty; a fresh cache therefore cannot match on
  // the first call.
  std::string key;
  std::optional<fs::path> value;
  core::SteadyClock::time_point at{};
};
constexpr auto kNpmCacheLifetime = std::chrono::seconds(5);

std::optional<fs::path> ask_npm_for_bin_dir(const std::vector<fs::path>& rows) {
  // No configured path goes in, so the answer and its cache key do not depend on which program is
  // being searched for.
  auto temp = join(build_seed_search_paths(std::nullopt, rows));
  if (!temp) return std::nullopt;
  if (!has_working_folder()) return std::nullopt;
  auto npm = lookup("npm", *temp);
  // Still helps when PATH is not valid UTF-8, since the list above leaves such a PATH out.
  if (!npm) npm = plain_lookup("npm");
  if (!npm) return std::nullopt;

  static NpmCache cache;
  std::string key = *npm + '\n' + *temp;
  {
    // The lock is held for the check only, not while npm runs. Two threads may therefore both ask
    // npm, and the later answer is the one kept.
    std::lock_guard lock(cache.mutex);
    if (cache.key == key && core::SteadyClock::now() - cache.at < kNpmCacheLifetime) return cache.value;
  }
  auto environment = env::snapshot();
  // npm is commonly a script that finds node through PATH, so the child gets the extended list as
  // well.
  environment["PATH"] = *temp;
  auto out = process::run({.argv = {*npm, "config", "get", "prefix"}, .env = std::move(environment)},
                          core::Deadline::after(kNpmPrefixTimeout.get()));
  // Stays empty when npm fails, runs out of time or prints nothing usable. That result is cached
  // too, so a broken npm is not started again for each search.
  std::optional<fs::path> result;
  if (!out) {
    log::debug("[app_server_cli] npm prefix query failed: {}", out.error());
  } else if (out->status.success()) {
    result = resolve_npm_global_bin_dir_from_prefix(unicode::to_valid_utf8(out->stdout_text));
  }
  std::lock_guard lock(cache.mutex);
  cache.key = std::move(key);
  cache.value = result;
  // Taken after npm has finished, so the time it ran does not use up the lifetime of the answer.
  cache.at = core::SteadyClock::now();
  return result;
}

}  // namespace

std::optional<fs::path> find_cli_binary(std::string_view name, const std::optional<std::string>& configured_path) {
  // A configured path that exists wins without a further test; whether it can be executed is not
  // checked here.
  if (auto configured = present(configured_path); configured && exists(*configured)) return fs::path(*configured);
  if (auto bundled = bundled_cli_binary(name)) return bundled;
  if (has_working_folder()) {
    // Even when the configured file is missing, its folder leads this search, so a program called
    // name beside it is found first.
    if (auto hit = lookup(name, build_search_paths(configured_path))) return fs::path(*hit);
  }
  // Reached also when there is no working folder or the joined list came out empty.
  if (auto hit = plain_lookup(name)) return fs::path(*hit);
  return std::nullopt;
}

std::optional<fs::path> bundled_cli_binary(std::string_view name) {
  std::error_code ec;
  // The link leads to the running program itself, so the lookup does not depend on the working
  // folder or on how the program was started.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  fs::path dir = exe.parent_path();
  // For "/opt/app/bin/tool" and the name codex this tries "/opt/app/bin/cli/codex", then
  // "/opt/app/Resources/cli/codex" by way of "..".
  for (const fs::path& candidate : {dir / "cli" / name, dir / "../Resources/cli" / name}) {
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::vector<fs::path> get_extra_search_paths() {
  auto rows = fixed_and_home_rows();
  std::optional<fs::path> npm_bin;
  // A usable prefix in the environment spares the npm run; a blank one or "undefined" gives no
  // folder, and npm is asked after all.
  if (auto prefix = env::get("NPM_CONFIG_PREFIX"); prefix && unicode::is_valid_utf8(*prefix))
    npm_bin = resolve_npm_global_bin_dir_from_prefix(*prefix);
  if (!npm_bin) npm_bin = ask_npm_for_bin_dir(rows);
  if (npm_bin) push_unique_path(rows, *npm_bin);
  return rows;
}

// The order is the precedence: configured folder, PATH, extras. A folder that occurs twice keeps
// its first place.
std::vector<fs::path> build_seed_search_paths(const std::optional<std::string>& configured_path,
                                              const std::vector<fs::path>& extra) {
  std::vector<fs::path> list;
  if (auto configured = present(configured_path)) {
    fs::path parent = fs::path(*configured).parent_path();
    if (!parent.empty()) push_unique_path(list, parent);
  }
  // Empty entries (the current folder) are left out: a child must not run
  // whatever lies in the folder it happens to start in.
  if (auto path = env::get("PATH"); path && unicode::is_valid_utf8(*path)) {
    std::string_view rest = *path;
    while (true) {
      auto colon = rest.find(kSeparator);
      // Without a colon left, substr takes the whole rest, so the last entry is handled before the
      // loop ends.
      auto entry = rest.substr(0, colon);
      if (!entry.empty()) push_unique_path(list, fs::path(entry));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const auto& folder : extra) {
    // Extra folders are guesses and have to exist, while PATH entries are taken over unchecked.
    if (is_dir(folder)) push_unique_path(list, folder);
  }
  return list;
}

void push_unique_path(std::vector<fs::path>& list, const fs::path& candidate) {
  auto key = components(candidate.native());
  for (const auto& p : list) {
    if (components(p.native()) == key) return;
  }
  list.push_back(candidate);
}

std::string build_search_paths(const std::optional<std::string>& configured_path) {
  // A list that cannot be joined becomes empty text, which build_codex_path_env turns into no
  // value.
  return join(build_seed_search_paths(configured_path, get_extra_search_paths())).value_or("");
}

std::optional<std::string> build_codex_path_env(const std::optional<std::string>& configured_path) {
  std::string value = unicode::to_valid_utf8(build_search_paths(configured_path));
  // No value lets the child inherit PATH; an empty PATH would keep it from finding its own
  // programs.
  if (value.empty()) return std::nullopt;
  return value;
}

std::optional<fs::path> resolve_npm_global_bin_dir_from_prefix(std::string_view prefix) {
  auto trimmed = unicode::trim(prefix);
  if (trimmed.empty()) return std::nullopt;
  auto lower = core::ascii_lower(trimmed);
  // npm prints these words for a setting without a value; as a prefix they would turn into a
  // relative folder.
  if (lower == "undefined" || lower == "null") return std::nullopt;
  fs::path p(trimmed);
  auto parts = components(trimmed);
  // "/usr/local" gives "/usr/local/bin", while "/home/me/bin/" is kept, because the trailing slash
  // adds no component.
  if (!parts.empty() && parts.back() == "bin") return p;
  return p / "bin";
}

std::string wrapper_kind_for_binary(std::string_view path) {
  auto lower = core::ascii_lower(unicode::trim(path));
  // Needed before the subtraction below: for shorter text size() - 4 would wrap around and substr
  // would throw.
  if (lower.size() < 4) return "direct";
  auto ext = std::string_view(lower).substr(lower.size() - 4);
  if (ext == ".cmd") return "cmd-wrapper";
  if (ext == ".bat") return "bat-wrapper";
  if (ext == ".ps1") return "ps1-wrapper";
  if (ext == ".exe") return "exe-binary";
  return "direct";
}

// Success without a value means that nothing is configured and the choice is left to the caller.
// An error means that a setting is there but cannot be used, and its text names the program and
// the value.
Result<std::optional<std::string>> locate_configured_program(std::string_view program,
                                                             const std::optional<std::string>& configured,
                                                             const std::optional<std::string>& path_env) {
  if (!present(configured)) return std::optional<std::string>();
  // As configured, untrimmed: the value is what the spawn runs.
  const std::string& value = *configured;
  const std::string shown = unicode::to_valid_utf8(value);
  // A slash makes it a path that is checked directly; a bare name is searched for on PATH.
  if (value.find('/') != std::string::npos) {
    std::error_code ec;
    const auto status = fs::status(value, ec);
    // Only a definite "not there" counts as missing. Other failures, such as a parent folder that
    // may not be entered, skip the checks below, and the value is returned for the spawn to try.
    const bool missing = status.type() == fs::file_type::not_found &&
                         (!ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory);
    if (missing) return Errf("The {} program set in the settings does not exist: {}", program, shown);
    // Tested before the access check, because a folder usually has execute permission and would
    // pass it.
    if (fs::is_directory(status)) return Errf("The {} program set in the settings is a folder: {}", program, shown);
    if (!ec && ::access(value.c_str(), X_OK) != 0)
      return Errf("The {} program set in the settings is not executable: {}", program, shown);
    return std::optional<std::string>(value);
  }
  env::EnvMap env = env::snapshot();
  // The child's PATH is searched when one is given, so the name resolves as it would for the
  // child; otherwise the process PATH applies.
  if (path_env) env["PATH"] = *path_env;
  if (auto found = process::find_executable(value, env)) return std::optional<std::string>(*found);
  return Errf("The {} program set in the settings is not found on the search path: {}", program, shown);
}

Result<fs::path> resolve_safe_opencode_binary(const std::optional<std::string>& configured_path) {
  std::optional<std::string> passed;
  if (auto configured = present(configured_path)) {
    std::string trimmed(unicode::trim(*configured));
    std::string stem = fs::path(trimmed).stem().native();
    if (stem.empty() || !unicode::is_valid_utf8(stem)) stem = trimmed;
    // "/opt/x/OpenCode.exe" has the stem "OpenCode" and is passed on. A path to another program is
    // dropped, since find_cli_binary would return it merely because it exists.
    if (core::ascii_lower(stem) == "opencode") passed = trimmed;
  }
  if (auto found = find_cli_binary("opencode", passed)) return *found;
  return Err("OpenCode CLI not found");
}

}  // namespace tolvex::agent_cli

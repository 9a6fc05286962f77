/*
 * Works out which folder serves as the Claude home and keeps the environment in step with the
 * active account. The default account lives directly in the base folder and each named one under
 * "accounts"; the "active-account" file remembers the choice between runs.
 * init_vantiro_claude_home reads that file at start-up, while set_active_vantiro_account rewrites
 * it, and both end in publish. resolve_effective_claude_home answers lookups from a configured
 * path, the environment or a default, in that order.
 */
#include "claude_home/claude_home.h"

#include "core/env.h"
#include "core/unicode.h"
#include "core/file_io.h"
#include "storage/file_read.h"
#include "storage/os_error.h"

namespace tolvex::claude_home {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> user_home() {
  std::string home = env::home_dir();
  if (home.empty()) return std::nullopt;
  return fs::path(home);
}

fs::path base_folder(const fs::path& home) { return home / ".vantiro-code"; }

// Both variables get the same path and must change together.
void publish(const fs::path& account_home) {
  env::apply_overrides({{"CLAUDE_HOME", account_home.string()}, {"CLAUDE_CONFIG_DIR", account_home.string()}});
}

// Component-wise, so "a//b/" and "a/b" are the same folder.
bool same_path(const fs::path& a, const fs::path& b) {
  // The root is dropped from the parts, so absoluteness is compared separately; otherwise "/a"
  // would equal "a". The comparison is textual: ".." and symbolic links are not resolved.
  auto clean = [](const fs::path& p) {
    std::vector<std::string> parts;
    for (const auto& part : p)
      if (!part.empty() && part != "/" ) parts.push_back(part.string());
    return std::pair{p.is_absolute(), parts};
  };
  return clean(a) == clean(b);
}

}  // namespace

fs::path account_home_dir(const fs::path& base, const std::optional<std::string>& account_id) {
  if (!account_id) return base;
  // Appending an absolute path would replace `base` altogether, so the id must have passed
  // sanitize_account_id first, as it has in both callers here.
  return base / "accounts" / *account_id;
}

// Without dots or separators an accepted id is a single folder name that cannot lead out of
// "accounts". The limit of 64 applies after trimming.
std::optional<std::string> sanitize_account_id(std::string_view text) {
  std::string_view t = unicode::trim(text);
  if (t.empty() || t.size() > 64) return std::nullopt;
  for (char c : t) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return std::nullopt;
  }
  return std::string(t);
}

Status migrate_legacy_home(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return Err(storage::os_error_text(ec));
  // The listing is finished before anything moves, because renaming entries while a directory
  // iterator is running may make it skip or repeat some.
  std::vector<fs::path> entries;
  for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    entries.push_back(it->path());
  if (ec) return Err(storage::os_error_text(ec));
  for (const auto& entry : entries) {
    std::string name = unicode::to_valid_utf8(entry.filename().string());
    // The account record belongs to the base folder, and "accounts" holds the destination itself,
    // so moving it would mean moving a folder into itself.
    if (name == "active-account" || name == "accounts") continue;
    fs::rename(entry, to / entry.filename(), ec);
    if (ec) return Errf("failed to move {} into {}: {}", entry.string(), to.string(), storage::os_error_text(ec));
  }
  return {};
}

// Expands a home marker only when it is the whole text or is followed by a slash or backslash:
// "~/x" becomes the home folder plus "x", while "~bob" stays as written. None means blank text or
// an unknown home folder.
std::optional<fs::path> normalize_home_path(std::string_view text) {
  std::string_view t = unicode::trim(text);
  if (t.empty()) return std::nullopt;
  auto home_joined = [&](std::string_view rest) -> std::optional<fs::path> {
    auto home = user_home();
    if (!home) return std::nullopt;
    if (rest.empty()) return *home;
    return *home / fs::path(std::string(rest));
  };
  if (t == "~" || t == "$HOME" || t == "${HOME}" || t == "%USERPROFILE%") return home_joined("");
  for (std::string_view prefix : {"~", "$HOME", "${HOME}", "%USERPROFILE%"}) {
    if (t.size() > prefix.size() && t.starts_with(prefix) && (t[prefix.size()] == '/' || t[prefix.size()] == '\\'))
      return home_joined(t.substr(prefix.size() + 1));
  }
  return fs::path(std::string(t));
}

std::optional<fs::path> resolve_effective_claude_home(const std::optional<ClaudeHomeOverride>& config) {
  // A blank configured path gives none and falls through to the environment, and a blank
  // CLAUDE_HOME falls through to the default in the same way.
  if (config && config->home_dir)
    if (auto p = normalize_home_path(*config->home_dir)) return p;
  if (auto value = env::get("CLAUDE_HOME"); value && unicode::is_valid_utf8(*value))
    if (auto p = normalize_home_path(*value)) return p;
  auto home = user_home();
  if (!home) return std::nullopt;
  return *home / ".claude";
}

std::optional<fs::path> commands_dir_from_home(const fs::path& home) {
  // The lower-case name wins when both folders exist. A plain file of either name is passed over.
  for (const char* name : {"commands", "Commands"}) {
    // Listing the folder tells the case apart on case-insensitive file systems.
    std::error_code ec;
    for (auto it = fs::directory_iterator(home, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      if (it->path().filename() == name && fs::is_directory(it->path())) return home / name;
  }
  return std::nullopt;
}

void init_vantiro_claude_home() {
  // A value that is already set wins over the recorded account, and nothing is created on disk.
  if (env::get("CLAUDE_HOME")) return;
  auto home = user_home();
  if (!home) return;
  fs::path base = base_folder(*home);
  std::optional<std::string> account;
  // A missing record or an unacceptable id leaves `account` empty, which selects the base folder.
  if (auto text = storage::read_utf8_file(base / "active-account")) account = sanitize_account_id(*text);
  fs::path account_home = account_home_dir(base, account);
  std::error_code ec;
  fs::create_directories(account_home / "projects", ec);
  publish(account_home);
}

Result<bool> set_active_vantiro_account(const std::optional<std::string>& account_id) {
  auto home = user_home();
  if (!home) return Err("cannot resolve home directory");
  fs::path base = base_folder(*home);
  std::optional<std::string> account;
  if (account_id) {
    account = sanitize_account_id(*account_id);
    // Switching to the default account by mistake would silently move the
    // user's transcripts elsewhere.
    if (!account) return Errf("invalid account id: {}", *account_id);
  }
  fs::path account_home = account_home_dir(base, account);
  // Must run before the "projects" folder is created below, since that also creates "accounts" and
  // would make this test false. Only a named account triggers the move; the default one already
  // uses the base folder.
  if (account && !storage::path_exists(base / "accounts")) TRY(migrate_legacy_home(base, account_home));
  std::error_code ec;
  fs::create_directories(account_home / "projects", ec);
  if (ec) return Err(storage::os_error_text(ec));
  // The default account is recorded by the absence of the file.
  if (!account) {
    fs::remove(base / "active-account", ec);
  } else {
    TRY(core::replace_file_atomically(base / "active-account", *account));
  }
  // The choice is on disk by now, so false means only that the environment already named this
  // folder.
  if (auto current = env::get("CLAUDE_HOME"); current && same_path(fs::path(*current), account_home)) return false;
  publish(account_home);
  return true;
}

}  // namespace tolvex::claude_home

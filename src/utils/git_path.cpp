/*
 * Finds the git program and builds the search path handed to its child processes. Both start from
 * PATH and then turn to fixed lists of usual locations, so they still give something useful when
 * PATH is unset or short.
 */
#include "utils/git_path.h"

#include <sys/stat.h>

#include <vector>

#include "core/env.h"
#include "core/unicode.h"

namespace tolvex::utils {
namespace fs = std::filesystem;

namespace {

constexpr const char* kGitFallbacks[] = {"/opt/homebrew/bin/git", "/usr/local/bin/git", "/usr/bin/git",
                                         "/opt/local/bin/git", "/run/current-system/sw/bin/git"};
constexpr const char* kPathFolders[] = {"/usr/bin", "/bin", "/usr/local/bin", "/opt/homebrew/bin", "/opt/local/bin",
                                        "/run/current-system/sw/bin"};

// Keeps empty parts, so joining the result with colons gives the same text back: "/a::/b" yields
// "/a", "" and "/b", and an empty string yields one empty part.
std::vector<std::string> split_path(const std::string& value) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t colon = value.find(':', start);
    parts.push_back(value.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) return parts;
    start = colon + 1;
  }
}

// Component by component, so a trailing separator makes no difference.
bool same_path(const fs::path& a, const fs::path& b) {
  // The comparison is by text only, without following links. "/usr/bin/" iterates with an empty
  // last component, which is skipped, so it equals "/usr/bin".
  auto ai = a.begin(), bi = b.begin();
  auto skip_empty = [](fs::path::iterator& it, const fs::path& p) {
    while (it != p.end() && it->empty()) ++it;
  };
  for (;;) {
    skip_empty(ai, a);
    skip_empty(bi, b);
    if (ai == a.end() || bi == b.end()) return ai == a.end() && bi == b.end();
    if (*ai != *bi) return false;
    ++ai;
    ++bi;
  }
}

}  // namespace

Result<fs::path> resolve_git_binary() {
  if (auto path = env::get("PATH")) {
    for (const auto& entry : split_path(*path)) {
      // A relative entry would find a "git" in whatever folder we run in,
      // such as a cloned repository.
      if (entry.empty() || entry.front() != '/') continue;
      fs::path candidate = fs::path(entry) / "git";
      struct stat st{};
      // stat follows symbolic links, so a link to a regular file counts, while a folder named
      // "git" is passed over.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
    }
  }
  for (const char* fallback : kGitFallbacks) {
    struct stat st{};
    if (::stat(fallback, &st) == 0) return fs::path(fallback);
  }
  std::string tried;
  for (const char* fallback : kGitFallbacks) tried += (tried.empty() ? "" : ", ") + std::string(fallback);
  return Err("Git not found. Install Git or ensure it is on PATH. Tried: " + tried);
}

// Existing entries keep their order and come first, so added folders never override the user's
// choice. With PATH "/usr/bin/:/x" the result starts "/usr/bin/:/x:/bin", as "/usr/bin" is already
// there.
std::string git_env_path() {
  std::vector<std::string> entries;
  if (auto path = env::get("PATH")) entries = split_path(*path);
  for (const char* folder : kPathFolders) {
    bool present = false;
    for (const auto& e : entries) present = present || same_path(fs::path(e), fs::path(folder));
    if (!present) entries.emplace_back(folder);
  }
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ':';
    out += entries[i];
  }
  // PATH may hold arbitrary bytes on Unix, hence this last conversion.
  return unicode::to_valid_utf8(out);
}

std::string normalize_git_path(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// argv holds the program alone, as its first element; callers append the arguments after it.
process::SpawnOptions async_command(const fs::path& program) {
  process::SpawnOptions options;
  options.argv = {program.string()};
  return options;
}

}  // namespace tolvex::utils

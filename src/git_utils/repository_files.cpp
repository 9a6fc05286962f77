#include "git_utils/repository_files.h"

#include <fcntl.h>
#include <git2.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/env.h"
#include "core/fd.h"
#include "core/file_io.h"
#include "core/sync.h"
#include "core/unicode.h"
#include "git_utils/own_repository.h"
#include "git_utils/repository.h"

namespace tolvex::git_utils {

namespace fs = std::filesystem;

namespace {

// What each kind of file is read up to. A head file or a loose ref holds one
// line; the others are far above anything git writes for a real history.
constexpr std::uint64_t kHeadFileBytes = 64 * 1024;
constexpr std::uint64_t kConfigBytes = 16ULL << 20;
constexpr std::uint64_t kListBytes = 256ULL << 20;  // packed refs, shallow, grafts, FETCH_HEAD
constexpr std::uint64_t kRuleFileBytes = 8ULL << 20;
constexpr std::uint64_t kUnbounded = ~std::uint64_t{0};  // packs, mapped a window at a time
// git follows at most ten include levels, and five of alternates.
constexpr int kMaxIncludeDepth = 10;
constexpr int kMaxAlternateDepth = 5;
constexpr int kMaxModuleDepth = 4;

FileJudgement judge_stat(int rc, const struct stat& st, std::uint64_t bound) {
  if (rc != 0) return {};
  if (S_ISDIR(st.st_mode)) return {.kind = FileKind::Folder};
  if (is_dev_null(st.st_rdev, st.st_mode)) return {.kind = FileKind::Readable};
  if (!S_ISREG(st.st_mode)) return {.kind = FileKind::NotRegular};
  const auto size = static_cast<std::uint64_t>(st.st_size);
  return {.kind = size > bound ? FileKind::TooLarge : FileKind::Readable, .size = size};
}

// Where the refusal names a file: relative to the work tree when it lies in
// it (".git/config"), else its whole path.
struct Shown {
  fs::path root;
  std::string of(const fs::path& path) const {
    auto relative = path.lexically_normal().lexically_relative(root);
    const std::string text = relative.string();
    if (!root.empty() && !text.empty() && !text.starts_with("..")) return unicode::to_valid_utf8(text);
    return unicode::to_valid_utf8(path.lexically_normal().string());
  }
};

Status refusal(const Shown& shown, const fs::path& path, const FileJudgement& judged, std::uint64_t bound) {
  if (judged.kind == FileKind::NotRegular)
    return Err(fmt::format("This repository is not read while {} is not a regular file (a pipe, a socket or a "
                           "device), which a git read would wait on for good or read without end. Make it a "
                           "regular file, or remove it.",
                           shown.of(path)));
  return Err(fmt::format("This repository is not read while {} is {} bytes, more than the {} bytes a git read takes "
                         "such a file up to. Make it smaller, or remove it.",
                         shown.of(path), judged.size, bound));
}

Status check(const Shown& shown, const fs::path& path, std::uint64_t bound) {
  auto judged = judge_file(path, bound);
  if (judged.kind == FileKind::NotRegular || judged.kind == FileKind::TooLarge)
    return refusal(shown, path, judged, bound);
  return {};
}

// Every file below a folder (refs, packs), links followed for the judgement
// but not walked through; a folder that is missing holds none.
Status check_tree(const Shown& shown, const fs::path& folder, std::uint64_t bound, int depth = 0) {
  if (depth > 64) return {};
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0) continue;
    if (S_ISDIR(own.st_mode)) {
      TRY(check_tree(shown, path, bound, depth + 1));
      continue;
    }
    TRY(check(shown, path, bound));
  }
  return {};
}

std::string trim_blank(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return std::string(text);
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A config value as git reads it: quotes joined, a comment outside them cut.
std::string config_value(std::string_view raw) {
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && (c == ';' || c == '#')) break;
    if (c == '\\' && i + 1 < raw.size()) {
      char next = raw[++i];
      out.push_back(next == 'n' ? '\n' : next == 't' ? '\t' : next);
      continue;
    }
    out.push_back(c);
  }
  return trim_blank(out);
}

// The files a config file's `include.path` and `includeIf.<cond>.path` name,
// as git resolves them: `~/` from the home folder, a relative path from the
// including file's folder. Conditions are not weighed: every one may hold.
std::vector<fs::path> included_files(const std::string& text, const fs::path& from) {
  std::vector<fs::path> out;
  bool in_include = false;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    std::string trimmed = trim_blank(line);
    if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';') continue;
    if (trimmed[0] == '[') {
      auto close = trimmed.find(']');
      std::string header = lower(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      auto space = header.find_first_of(" \t\"");
      std::string section = trim_blank(header.substr(0, space));
      in_include = section == "include" || section == "includeif";
      // A key may follow the header on its line.
      if (close == std::string::npos) continue;
      trimmed = trim_blank(std::string_view(trimmed).substr(close + 1));
      if (trimmed.empty()) continue;
    }
    if (!in_include) continue;
    auto eq = trimmed.find('=');
    if (eq == std::string::npos || lower(trim_blank(std::string_view(trimmed).substr(0, eq))) != "path") continue;
    std::string value = config_value(std::string_view(trimmed).substr(eq + 1));
    if (value.empty()) continue;
    fs::path path;
    if (value.starts_with("~/"))
      path = fs::path(env::home_dir()) / value.substr(2);
    else
      path = fs::path(value).is_absolute() ? fs::path(value) : from.parent_path() / value;
    out.push_back(std::move(path));
  }
  return out;
}

Status check_config(const Shown& shown, const fs::path& path, int depth = 0) {
  TRY(check(shown, path, kConfigBytes));
  if (depth >= kMaxIncludeDepth) return {};
  auto text = read_readable_file(path, kConfigBytes);
  if (!text) return {};
  for (const auto& included : included_files(*text, path)) TRY(check_config(shown, included, depth + 1));
  return {};
}

// What a fan-out folder of loose objects was found clean with: its times.
struct CleanFolder {
  struct timespec mtime {};
  struct timespec ctime {};
};
constexpr std::size_t kCleanFoldersKept = 16 * 256;
core::Synchronized<std::map<std::string, CleanFolder>>& clean_folders() {
  static core::Synchronized<std::map<std::string, CleanFolder>> folders;
  return folders;
}

bool same_instant(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Loose objects, each read whole with a blocking open when it is looked up.
// A fan-out folder is listed again only when its times changed since it was
// found clean: adding, removing or replacing an object changes them. A time
// within the last second may hide a change made in the same tick, so such a
// folder is not kept.
Status check_loose_objects(const Shown& shown, const fs::path& objects) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  for (int fan = 0; fan < 256; ++fan) {
    const fs::path folder = objects / fmt::format("{:02x}", fan);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    const std::string key = folder.string();
    bool held = false;
    clean_folders().with([&](auto& folders) {
      auto it = folders.find(key);
      held = it != folders.end() && same_instant(it->second.mtime, st.st_mtim) && same_instant(it->second.ctime, st.st_ctim);
    });
    if (held) continue;
    TRY(check_tree(shown, folder, kUnbounded, 64));
    if (st.st_mtim.tv_sec + 1 >= now.tv_sec || st.st_ctim.tv_sec + 1 >= now.tv_sec) continue;
    clean_folders().with([&](auto& folders) {
      if (folders.size() >= kCleanFoldersKept) folders.clear();
      folders[key] = CleanFolder{st.st_mtim, st.st_ctim};
    });
  }
  return {};
}

// An objects folder: its loose objects and packs, and the objects folders its
// alternates name (a relative one from the objects folder), each held to the
// same rules.
Status check_objects(const Shown& shown, const fs::path& objects, int depth = 0) {
  TRY(check_loose_objects(shown, objects));
  TRY(check_tree(shown, objects / "pack", kUnbounded));
  const fs::path alternates = objects / "info" / "alternates";
  TRY(check(shown, alternates, kConfigBytes));
  if (depth >= kMaxAlternateDepth) return {};
  auto text = read_readable_file(alternates, kConfigBytes);
  if (!text) return {};
  std::size_t start = 0;
  while (start < text->size()) {
    auto end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string line = trim_blank(std::string_view(*text).substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    fs::path other = fs::path(line).is_absolute() ? fs::path(line) : objects / line;
    TRY(check_objects(shown, other, depth + 1));
  }
  return {};
}

Status check_git_dir(const Shown& shown, const fs::path& git_dir, int depth);

// The repository folders of submodules below <common>/modules, each a folder
// that holds a HEAD.
Status check_modules(const Shown& shown, const fs::path& folder, int depth) {
  if (depth > kMaxModuleDepth) return {};
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat own {};
    if (::lstat(it->path().c_str(), &own) != 0 || !S_ISDIR(own.st_mode)) continue;
    struct stat head {};
    if (::lstat((it->path() / "HEAD").c_str(), &head) == 0)
      TRY(check_git_dir(shown, it->path(), depth + 1));
    else
      TRY(check_modules(shown, it->path(), depth + 1));
  }
  return {};
}

Status check_git_dir(const Shown& shown, const fs::path& git_dir, int depth) {
  for (const char* name : {"HEAD", "ORIG_HEAD", "MERGE_HEAD", "CHERRY_PICK_HEAD", "REVERT_HEAD", "commondir", "gitdir"})
    TRY(check(shown, git_dir / name, kHeadFileBytes));
  TRY(check(shown, git_dir / "FETCH_HEAD", kListBytes));
  TRY(check_config(shown, git_dir / "config.worktree"));
  // A submodule's index is named by its path; the workspace's own has its
  // own words (check_index_file).
  if (depth > 0) TRY(check(shown, git_dir / "index", kUnbounded));
  TRY(check_index_file(git_dir));
  fs::path common = git_dir;
  if (auto named = read_readable_file(git_dir / "commondir", kHeadFileBytes)) {
    std::string line = trim_blank(std::string_view(*named).substr(0, named->find('\n')));
    if (!line.empty()) {
      common = fs::path(line).is_absolute() ? fs::path(line) : git_dir / line;
      // A linked worktree's own refs (bisect, worktree refs).
      TRY(check_tree(shown, git_dir / "refs", kHeadFileBytes));
    }
  }
  TRY(check_config(shown, common / "config"));
  TRY(check(shown, common / "packed-refs", kListBytes));
  TRY(check(shown, common / "shallow", kListBytes));
  TRY(check(shown, common / "info" / "grafts", kListBytes));
  // The workspace's own rule files are judged by the reads that use them
  // (rule_files.h); a submodule's are read by the parent's status.
  if (depth > 0) {
    TRY(check(shown, common / "info" / "exclude", kRuleFileBytes));
    TRY(check(shown, common / "info" / "attributes", kRuleFileBytes));
  }
  TRY(check_tree(shown, common / "refs", kHeadFileBytes));
  TRY(check_objects(shown, common / "objects"));
  return check_modules(shown, common / "modules", depth);
}

// The user's and the system's git config files: libgit2 opens them (blocking,
// through links, read whole) on every open of a repository, and git on every
// run. Where libgit2 looks (its search paths, taken from the environment it
// started with) and where a git run looks (HOME, XDG_CONFIG_HOME,
// GIT_CONFIG_GLOBAL, GIT_CONFIG_SYSTEM) are both judged.
std::vector<fs::path> user_config_files() {
  std::vector<fs::path> out;
  auto searched = [&](git_config_level_t level, const char* name) {
    git_buf folders = GIT_BUF_INIT;
    if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, &folders) == 0 && folders.ptr) {
      std::string_view list(folders.ptr);
      while (!list.empty()) {
        auto colon = list.find(GIT_PATH_LIST_SEPARATOR);
        std::string_view folder = list.substr(0, colon);
        if (!folder.empty()) out.push_back(fs::path(std::string(folder)) / name);
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
      }
    }
    git_buf_dispose(&folders);
  };
  ensure_libgit2();
  searched(GIT_CONFIG_LEVEL_SYSTEM, "gitconfig");
  searched(GIT_CONFIG_LEVEL_XDG, "config");
  searched(GIT_CONFIG_LEVEL_GLOBAL, ".gitconfig");
  const fs::path home = env::home_dir();
  out.push_back(home / ".gitconfig");
  auto xdg = env::get("XDG_CONFIG_HOME");
  out.push_back((xdg && !xdg->empty() ? fs::path(*xdg) : home / ".config") / "git" / "config");
  out.emplace_back("/etc/gitconfig");
  for (const char* name : {"GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM"})
    if (auto named = env::get(name); named && !named->empty()) out.emplace_back(*named);
  std::vector<fs::path> unique;
  for (auto& path : out)
    if (std::find(unique.begin(), unique.end(), path) == unique.end()) unique.push_back(std::move(path));
  return unique;
}

// The 8-byte header and the 12-byte entries of the chunk table.
constexpr std::size_t kGraphHeader = 8;
constexpr std::size_t kGraphChunkEntry = 12;

std::uint64_t be64(const unsigned char* p) {
  std::uint64_t out = 0;
  for (int i = 0; i < 8; ++i) out = (out << 8) | p[i];
  return out;
}

bool graph_file_sound(const fs::path& path, bool absent_is_sound) {
  core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return absent_is_sound && errno == ENOENT;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto length = commit_graph_length(fd.get());
  return length && *length == static_cast<std::uint64_t>(st.st_size) && *length <= kMaxCommitGraphBytes;
}

}  // namespace

bool is_dev_null(dev_t rdev, mode_t mode) { return S_ISCHR(mode) && major(rdev) == 1 && minor(rdev) == 3; }

FileJudgement judge_file(const fs::path& path, std::uint64_t bound) {
  struct stat st {};
  int rc = ::stat(path.c_str(), &st);
  return judge_stat(rc, st, bound);
}

FileJudgement judge_file_at(int dir_fd, const char* name, std::uint64_t bound) {
  struct stat st {};
  int rc = ::fstatat(dir_fd, name, &st, 0);
  return judge_stat(rc, st, bound);
}

std::optional<std::string> read_readable_file(const fs::path& path, std::uint64_t bound) {
  core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::nullopt;
  if (is_dev_null(st.st_rdev, st.st_mode)) return std::string();
  auto text = core::read_fd_capped(fd.get(), bound);
  return text ? std::optional(std::move(*text)) : std::nullopt;
}

Status refuse_unreadable_repository_files(const fs::path& root) {
  std::error_code ec;
  fs::path absolute = fs::absolute(root, ec).lexically_normal();
  if (ec) absolute = root;
  std::optional<fs::path> git_dir;
  if (path_has_git_repository_marker(absolute)) {
    git_dir = git_dir_of(absolute);
  } else {
    // A repository folder itself (bare): HEAD beside objects and refs.
    struct stat st {};
    if (::lstat((absolute / "HEAD").c_str(), &st) == 0 && fs::is_directory(absolute / "objects", ec))
      git_dir = absolute;
  }
  if (!git_dir) return {};
  const Shown shown{absolute};
  TRY(refuse_unreadable_user_config());
  // The work tree's .gitmodules, which git and libgit2 read unless it is a link.
  struct stat own {};
  const fs::path modules = absolute / ".gitmodules";
  if (::lstat(modules.c_str(), &own) == 0 && !S_ISLNK(own.st_mode)) TRY(check(shown, modules, kRuleFileBytes));
  return check_git_dir(shown, *git_dir, 0);
}

Status refuse_unreadable_user_config() {
  const Shown shown{};
  for (const auto& path : user_config_files()) TRY(check_config(shown, path));
  return {};
}

Status refuse_unreadable_file(const fs::path& root, const fs::path& path, std::uint64_t bound) {
  return check(Shown{root}, path, bound);
}

std::optional<std::uint64_t> commit_graph_length(int fd) {
  std::array<unsigned char, kGraphHeader> head{};
  if (::pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) return std::nullopt;
  if (std::memcmp(head.data(), "CGPH", 4) != 0 || head[4] != 1 || (head[5] != 1 && head[5] != 2))
    return std::nullopt;
  const std::size_t hash = head[5] == 1 ? 20 : 32;
  // The entry after the last chunk's holds where that chunk ends.
  const std::size_t chunks = head[6];
  std::array<unsigned char, kGraphChunkEntry> last{};
  const auto at = static_cast<off_t>(kGraphHeader + chunks * kGraphChunkEntry);
  if (::pread(fd, last.data(), last.size(), at) != static_cast<ssize_t>(last.size())) return std::nullopt;
  const std::uint64_t end = be64(last.data() + 4);
  if (end > kMaxCommitGraphBytes) return std::nullopt;
  return end + hash;
}

bool commit_graph_sound(const fs::path& objects_dir) {
  const fs::path info = objects_dir / "info";
  if (!graph_file_sound(info / "commit-graph", true)) return false;
  // A split chain: its list and every graph file it may name.
  const fs::path chain = info / "commit-graphs";
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(chain, ec))) return true;
  auto list = judge_file(chain / "commit-graph-chain", kHeadFileBytes);
  if (list.kind == FileKind::NotRegular || list.kind == FileKind::TooLarge || list.kind == FileKind::Folder)
    return false;
  for (fs::directory_iterator it(chain, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == "commit-graph-chain") continue;
    if (!graph_file_sound(it->path(), false)) return false;
  }
  return true;
}

}  // namespace tolvex::git_utils

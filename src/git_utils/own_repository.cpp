#include "git_utils/own_repository.h"

#include <fcntl.h>
#include <git2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "core/fd.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "git_utils/repository.h"
#include "git_utils/repository_files.h"

namespace tolvex::git_utils {

namespace fs = std::filesystem;

namespace {

// Room for the extensions beside the entries (cache tree, untracked cache,
// resolve-undo...), and one entry at its longest: the fixed fields, extended
// flags, a path of PATH_MAX bytes and its padding.
constexpr std::uint64_t kIndexExtensionRoom = 64ULL << 20;
constexpr std::uint64_t kLongestIndexEntry = 62 + 2 + 4096 + 8;
// A `.git` file holds one line naming the repository folder.
constexpr std::size_t kMaxGitFileBytes = 64 * 1024;

// A small regular file (a link followed), read without blocking; none for
// anything else.
std::optional<std::string> read_small_regular_file(const fs::path& path, std::size_t limit) {
  auto text = core::read_regular_file_capped(path, limit);
  return text ? std::optional(std::move(*text)) : std::nullopt;
}

std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

}  // namespace

std::optional<fs::path> git_dir_of(const fs::path& folder) {
  const fs::path marker = folder / ".git";
  std::error_code ec;
  auto status = fs::status(marker, ec);
  if (ec) return std::nullopt;
  if (fs::is_directory(status)) return marker;
  if (!fs::is_regular_file(status)) return std::nullopt;
  auto text = read_small_regular_file(marker, kMaxGitFileBytes);
  if (!text) return std::nullopt;
  std::string_view line(*text);
  constexpr std::string_view kPrefix = "gitdir:";
  if (!line.starts_with(kPrefix)) return std::nullopt;
  line.remove_prefix(kPrefix.size());
  line = line.substr(0, line.find('\n'));
  auto named = unicode::trim(line);
  if (named.empty()) return std::nullopt;
  fs::path dir{std::string(named)};
  return dir.is_absolute() ? dir : folder / dir;
}

std::uint64_t index_size_bound(std::uint32_t entries) {
  return kIndexExtensionRoom + static_cast<std::uint64_t>(entries) * kLongestIndexEntry;
}

namespace {

constexpr const char* kIndexNotRegular =
    "This repository's index is not a regular file (a link, a pipe, a device or a folder), so no git read or action "
    "uses it.";

// An index file's header: "DIRC", the version and the entry count,
// big-endian; zero entries for anything else.
std::uint32_t index_entries(int fd) {
  std::array<unsigned char, 12> header{};
  if (::pread(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()) || header[0] != 'D' ||
      header[1] != 'I' || header[2] != 'R' || header[3] != 'C')
    return 0;
  return (std::uint32_t{header[8]} << 24) | (std::uint32_t{header[9]} << 16) | (std::uint32_t{header[10]} << 8) |
         std::uint32_t{header[11]};
}

// What makes an open file no index git wrote: not a regular file, or larger
// than its header's entry count could need. None for a sound one.
struct IndexFault {
  bool not_regular = false;
  std::uint64_t size = 0;
  std::uint32_t entries = 0;
};
std::optional<IndexFault> index_fault(int fd) {
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return IndexFault{.not_regular = true};
  const std::uint32_t entries = index_entries(fd);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > index_size_bound(entries)) return IndexFault{.size = size, .entries = entries};
  return std::nullopt;
}

// A split index keeps most entries in <git_dir>/sharedindex.<hash>, which git
// opens blocking as it opens the index: each one there is held to the index's
// own rules. libgit2 reads no shared index.
Status check_shared_indexes(const fs::path& git_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(git_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with("sharedindex.")) continue;
    core::UniqueFd fd(::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd && errno == ENOENT) continue;  // removed since: git finds none either
    auto fault = fd ? index_fault(fd.get()) : std::optional<IndexFault>(IndexFault{.not_regular = true});
    if (!fault) continue;
    const std::string shown = unicode::to_valid_utf8(name);
    if (fault->not_regular)
      return Err(fmt::format("This repository's shared index {} is not a regular file (a link, a pipe, a device or a "
                             "folder), so no git read or action uses it.",
                             shown));
    return Err(fmt::format("This repository's shared index {} is {} bytes, far more than its {} entries could need, "
                           "so no git read or action uses it.",
                           shown, fault->size, fault->entries));
  }
  return {};
}

}  // namespace

Status check_open_index(int fd) {
  auto fault = index_fault(fd);
  if (!fault) return {};
  if (fault->not_regular) return Err(kIndexNotRegular);
  return Err(fmt::format("This repository's index is {} bytes, far more than its {} entries could need, so no git "
                         "read or action uses it.",
                         fault->size, fault->entries));
}

Status check_index_file(const fs::path& git_dir) {
  const fs::path index = git_dir / "index";
  struct stat seen{};
  if (::lstat(index.c_str(), &seen) != 0) return {};  // no index yet
  if (!S_ISREG(seen.st_mode)) return Err(kIndexNotRegular);
  // Opened without blocking: a pipe swapped in since cannot hold the open.
  core::UniqueFd fd(::open(index.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    if (errno == ENOENT) return {};  // gone since: git finds no index either
    return Err(kIndexNotRegular);
  }
  TRY(check_open_index(fd.get()));
  return check_shared_indexes(git_dir);
}

std::optional<ForeignWorkTree> foreign_work_tree(const fs::path& root) {
  if (!path_has_git_repository_marker(root)) return std::nullopt;
  ensure_libgit2();
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, root.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) return std::nullopt;
  Repository repository(raw);
  if (git_repository_is_bare(repository.get())) return ForeignWorkTree{.bare = true};
  const char* workdir = git_repository_workdir(repository.get());
  if (!workdir) return ForeignWorkTree{.bare = true};
  if (same_folder(workdir, root)) return std::nullopt;
  return ForeignWorkTree{.path = without_trailing_slash(unicode::to_valid_utf8(workdir))};
}

std::string foreign_work_tree_text(const ForeignWorkTree& foreign) {
  if (foreign.bare) {
    return "This repository's config calls it bare (core.bare), though it is this workspace's folder. No git action "
           "runs from this workspace.";
  }
  return "This repository's config makes another folder its work tree: " + foreign.path +
         ". No git action runs from this workspace.";
}

namespace {

std::string foreign_git_file_text(const fs::path& git_dir) {
  return "This workspace's .git names the repository of another folder: " +
         without_trailing_slash(unicode::to_valid_utf8(git_dir.string())) +
         ". No git read or action runs from this workspace.";
}

// The folder a repository's `core.worktree` names; none when it names none.
std::optional<std::string> configured_work_tree(git_repository* repository) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repository) != 0) return std::nullopt;
  std::unique_ptr<git_config, void (*)(git_config*)> config(raw, git_config_free);
  git_buf value = GIT_BUF_INIT;
  if (git_config_get_string_buf(&value, config.get(), "core.worktree") != 0) return std::nullopt;
  std::string named(value.ptr ? value.ptr : "");
  git_buf_dispose(&value);
  return named;
}

}  // namespace

std::optional<std::string> foreign_git_file(const fs::path& folder) {
  const fs::path marker = folder / ".git";
  std::error_code ec;
  auto seen = fs::symlink_status(marker, ec);
  // A plain `.git` folder is the folder's own repository.
  if (ec || fs::is_directory(seen)) return std::nullopt;
  auto named = git_dir_of(folder);
  if (!named) return std::nullopt;
  fs::path git_dir = fs::weakly_canonical(*named, ec);
  if (ec) git_dir = named->lexically_normal();
  // A linked worktree's repository folder names the `.git` file of its
  // checkout (absolute, or relative to itself).
  if (auto back = read_small_regular_file(git_dir / "gitdir", kMaxGitFileBytes)) {
    auto line = unicode::trim(std::string_view(*back).substr(0, back->find('\n')));
    fs::path checkout{std::string(line)};
    if (!checkout.is_absolute()) checkout = git_dir / checkout;
    if (!line.empty() && same_folder(checkout, marker)) return std::nullopt;
    return foreign_git_file_text(git_dir);
  }
  // Asking libgit2 opens the repository's config and the user's, blocking.
  if (auto judged = refuse_unreadable_repository_files(folder); !judged) return std::string(judged.error());
  ensure_libgit2();
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, folder.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) return std::nullopt;
  Repository repository(raw);
  // The work tree its config names (a submodule's names its checkout), else
  // the folder of the `.git` file.
  const char* workdir = git_repository_workdir(repository.get());
  if (!workdir || !same_folder(workdir, folder)) return foreign_git_file_text(git_dir);
  // Another folder's own `.git` belongs to that folder unless its config
  // names this one; a repository folder of any other name (`git init
  // --separate-git-dir`) names no work tree of its own.
  if (git_dir.filename() == ".git" && !same_folder(git_dir.parent_path(), folder) &&
      !configured_work_tree(repository.get()))
    return foreign_git_file_text(git_dir);
  return std::nullopt;
}

Status check_own_repository(const fs::path& folder) {
  if (!path_has_git_repository_marker(folder)) return Err(std::string(kNotOwnRepository));
  if (auto foreign = foreign_git_file(folder)) return Err(std::move(*foreign));
  return {};
}

Status refuse_foreign_work_tree(const fs::path& root) {
  TRY(check_own_repository(root));
  // Learning where the work tree is opens the config: its files are judged
  // before libgit2 opens them.
  TRY(refuse_unreadable_repository_files(root));
  if (auto foreign = foreign_work_tree(root)) return Err(foreign_work_tree_text(*foreign));
  return {};
}

void pin_work_tree(git_repository* repository, const fs::path& root) {
  if (!path_has_git_repository_marker(root)) return;
  const char* workdir = git_repository_workdir(repository);
  if (workdir && !git_repository_is_bare(repository) && same_folder(workdir, root)) return;
  git_repository_set_workdir(repository, root.c_str(), 0);
}

void unpin_git_run(env::EnvMap& environment) {
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
                           "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_NAMESPACE"})
    environment.erase(name);
}

Status pin_git_run(const fs::path& folder, env::EnvMap& environment) {
  TRY(check_own_repository(folder));
  // git opens the user's config files on every run, blocking.
  TRY(refuse_unreadable_user_config());
  if (auto git_dir = git_dir_of(folder)) TRY(check_index_file(*git_dir));
  unpin_git_run(environment);
  std::error_code ec;
  fs::path absolute = fs::absolute(folder, ec).lexically_normal();
  if (ec) absolute = folder;
  std::string tree = without_trailing_slash(absolute.string());
  environment["GIT_WORK_TREE"] = tree;
  fs::path parent = fs::path(tree).parent_path();
  if (!parent.empty() && parent != fs::path(tree)) {
    std::string& ceiling = environment["GIT_CEILING_DIRECTORIES"];
    const std::string entry = parent.string();
    bool present = (":" + ceiling + ":").find(":" + entry + ":") != std::string::npos;
    if (!present) ceiling = ceiling.empty() ? entry : ceiling + ":" + entry;
  }
  return {};
}

}  // namespace tolvex::git_utils

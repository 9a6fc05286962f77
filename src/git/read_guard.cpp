#include "git/read_guard.h"

#include <fcntl.h>
#include <git2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>
#include <utility>

#include "core/env.h"
#include "core/fd.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "git/mod.h"
#include "git_utils/own_repository.h"
#include "git_utils/repository.h"
#include "git_utils/repository_files.h"
#include "git_utils/rule_files.h"
#include "utils/git_path.h"

namespace tolvex::git {

namespace {

struct ConfigKey {
  std::string section, subsection, variable;
};

// "filter.a.b.clean" -> {filter, a.b, clean}: a subsection runs from the
// first dot to the last, and may hold dots and spaces.
std::optional<ConfigKey> split_key(std::string_view name) {
  auto first = name.find('.');
  auto last = name.rfind('.');
  if (first == std::string_view::npos || last == first) return std::nullopt;
  return ConfigKey{std::string(name.substr(0, first)), std::string(name.substr(first + 1, last - first - 1)),
                   std::string(name.substr(last + 1))};
}

// The (scope, name) pairs of `git config --list --show-scope --name-only -z`.
Result<std::vector<std::pair<std::string, std::string>>> list_config_names(const process::RunOptions& read) {
  process::RunOptions options;
  options.argv = {read.argv.front(), "config", "--list", "--show-scope", "--name-only", "-z"};
  options.env = read.env;
  options.cwd = read.cwd;
  options.new_session = true;
  auto output = process::run(std::move(options), core::Deadline::after(kGitCommandTimeout.get()));
  if (!output) return Err("Failed to run git: " + output.error());
  if (!output->status.success()) {
    std::string err(unicode::trim(unicode::to_valid_utf8(output->stderr_text)));
    return Err(err.empty() ? std::string("Git config could not be read.") : err);
  }
  TRY(process::refuse_cut_output(*output, "The repository's config"));
  std::vector<std::pair<std::string, std::string>> names;
  std::string_view text = output->stdout_text;
  while (!text.empty()) {
    auto scope_end = text.find('\0');
    if (scope_end == std::string_view::npos) break;
    auto name_end = text.find('\0', scope_end + 1);
    if (name_end == std::string_view::npos) break;
    names.emplace_back(std::string(text.substr(0, scope_end)),
                       std::string(text.substr(scope_end + 1, name_end - scope_end - 1)));
    text.remove_prefix(name_end + 1);
  }
  return names;
}

// A folder of our own, removed with its last holder.
struct PrivateFolder {
  std::filesystem::path path;
  ~PrivateFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// Copies the open regular file `from` into a new file `to` (0600), with its
// modification time. A private copy for one read: nothing is flushed to
// disk, as nothing outlives the read.
bool copy_private(int from, const struct stat& info, const std::filesystem::path& to) {
  core::UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out) return false;
  auto left = static_cast<std::size_t>(info.st_size);
  while (left > 0) {
    ssize_t n = ::copy_file_range(from, nullptr, out.get(), nullptr, left, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    left -= static_cast<std::size_t>(n);
  }
  if (left > 0) {
    // What copy_file_range did not serve (another file system), read and
    // written from where it stopped: both offsets moved with it.
    auto rest = core::read_fd_bytes(from);
    if (!rest || rest->size() != left || !core::write_fd_bytes(out.get(), *rest)) return false;
  }
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  return ::futimens(out.get(), times) == 0;
}

// A copy of the repository's index (its modification time kept, so git
// judges racily clean entries as it would) in a private folder; none when
// there is no index or it cannot be copied. An index that is no regular file
// (a link, a pipe that would hold the read) or is far larger than its entries
// could need is refused, not copied.
Result<std::shared_ptr<PrivateFolder>> copy_index(const std::string& root) {
  namespace fs = std::filesystem;
  auto git_dir = git_utils::git_dir_of(root);
  if (!git_dir) return std::shared_ptr<PrivateFolder>();
  const fs::path index = *git_dir / "index";
  TRY(git_utils::check_index_file(*git_dir));
  core::UniqueFd in(::open(index.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!in) return std::shared_ptr<PrivateFolder>();
  // What was checked by name holds for what was opened.
  TRY(git_utils::check_open_index(in.get()));
  struct stat info{};
  if (::fstat(in.get(), &info) != 0) return std::shared_ptr<PrivateFolder>();
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "tolvex-read-index-XXXXXX").string();
  if (ec || !::mkdtemp(pattern.data())) return std::shared_ptr<PrivateFolder>();
  auto folder = std::make_shared<PrivateFolder>();
  folder->path = pattern;
  if (!copy_private(in.get(), info, folder->path / "index")) return std::shared_ptr<PrivateFolder>();
  return folder;
}

}  // namespace

Result<RepositoryReadCheck> refuse_unreadable_repository(const std::string& root) {
  RepositoryReadCheck checked;
  TRY(git_utils::refuse_unreadable_repository_files(root));
  // git opens an ignore or attribute file that is a pipe blocking, and reads
  // one that is a device as far as it goes.
  if (auto repository = git_utils::open_repository_no_search(root)) {
    TRY(git_utils::refuse_unreadable_rule_files(repository->get()));
    if (const char* common = git_repository_commondir(repository->get()))
      checked.commit_graph_sound = git_utils::commit_graph_sound(std::filesystem::path(common) / "objects");
  }
  return checked;
}

Result<GuardedRead> guard_repository_read(process::RunOptions& options) {
  if (options.argv.empty()) return Err("Failed to run git: no program");
  if (!options.env) options.env = env::snapshot();
  const std::string root = options.cwd.empty() ? std::string(".") : options.cwd;
  TRY(git_utils::pin_git_run(root, *options.env));
  auto facts_checked = TRY(refuse_unreadable_repository(root));
  auto names = TRY(list_config_names(options));
  GuardedRead facts;
  std::set<std::string> filters, protocols, remotes;
  for (const auto& [scope, name] : names) {
    // The user's own config files; everything else came with the repository.
    if (scope == "system" || scope == "global") continue;
    auto key = split_key(name);
    if (!key) continue;
    if (key->section == "filter") filters.insert(key->subsection);
    if (key->section == "protocol" && key->variable == "allow") protocols.insert(key->subsection);
    if (key->section == "remote" && key->variable == "uploadpack") remotes.insert(key->subsection);
    if (key->section == "remote" && key->variable == "promisor") facts.partial_clone = true;
    if (key->section == "extensions" && key->variable == "partialclone") facts.partial_clone = true;
  }
  auto& environment = *options.env;
  std::size_t count = 0;
  if (auto it = environment.find("GIT_CONFIG_COUNT"); it != environment.end()) {
    // The caller's own entries stay; ours follow them.
    count = std::strtoull(it->second.c_str(), nullptr, 10);
  }
  auto add = [&](const std::string& key, const std::string& value) {
    environment["GIT_CONFIG_KEY_" + std::to_string(count)] = key;
    environment["GIT_CONFIG_VALUE_" + std::to_string(count)] = value;
    ++count;
  };
  // An empty command is no command to git: the content passes unfiltered.
  for (const auto& name : filters) {
    for (const char* variable : {"clean", "smudge", "process"}) add("filter." + name + "." + variable, "");
    add("filter." + name + ".required", "false");
  }
  // A protocol named here outranks the `protocol.allow` below.
  for (const auto& name : protocols) add("protocol." + name + ".allow", "never");
  for (const auto& name : remotes) add("remote." + name + ".uploadpack", "git-upload-pack");
  if (count > 0) environment["GIT_CONFIG_COUNT"] = std::to_string(count);
  // `git status` and the lazy fetch's child would otherwise take the index
  // lock and rewrite it.
  environment["GIT_OPTIONAL_LOCKS"] = "0";
  // It outranks every protocol setting; an ssh program is never a read's.
  environment.erase("GIT_ALLOW_PROTOCOL");
  environment["GIT_SSH_COMMAND"] = "false";
  // `git diff` rewrites the index when it meets a file whose stat data alone
  // changed; the copy takes that write (whole, so no shared index file of a
  // split index is written either). Without a copy the refresh is off, at
  // the cost of listing such a file as changed.
  std::vector<std::string> settings{"-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null",
                                    "-c", "protocol.allow=never"};
  // git opens the commit-graph blocking and maps it whole; one that is no
  // sound graph is left out, as a repository without one is read.
  if (!facts_checked.commit_graph_sound) settings.insert(settings.end(), {"-c", "core.commitGraph=false"});
  auto index = TRY(copy_index(root));
  if (index) {
    environment["GIT_INDEX_FILE"] = (index->path / "index").string();
    facts.private_index = std::move(index);
    settings.insert(settings.end(), {"-c", "core.splitIndex=false"});
  } else {
    environment.erase("GIT_INDEX_FILE");
    settings.insert(settings.end(), {"-c", "diff.autoRefreshIndex=false"});
  }
  options.argv.insert(options.argv.begin() + 1, settings.begin(), settings.end());
  return facts;
}

bool partial_clone_lacks_objects(const std::string& git_program, const std::string& root,
                                 const std::vector<std::string>& revisions) {
  if (revisions.empty()) return false;
  process::RunOptions options;
  options.argv = {git_program, "rev-list", "--objects", "--no-walk", "--missing=print", "--end-of-options"};
  options.argv.insert(options.argv.end(), revisions.begin(), revisions.end());
  options.env = env::snapshot();
  (*options.env)["PATH"] = utils::git_env_path();
  options.cwd = root;
  options.new_session = true;
  if (!guard_repository_read(options)) return false;
  auto output = process::run(std::move(options), core::Deadline::after(kGitCommandTimeout.get()));
  if (!output || !output->status.success()) return false;
  std::string_view text = output->stdout_text;
  return text.starts_with('?') || text.find("\n?") != std::string_view::npos;
}

}  // namespace tolvex::git

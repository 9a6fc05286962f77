#include "ignore_walk/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/env.h"
#include "core/fd.h"
#include "core/file_io.h"

namespace tolvex::ignore_walk {

namespace {

constexpr int kDotIgnore = 0;
constexpr int kGitignore = 1;
constexpr int kExclude = 2;

// The bytes of an ignore file open at `fd`: only a regular file is read, and
// only up to kMaxIgnoreFileBytes, so a device or a file that grows while it
// is read cannot fill the memory.
std::optional<std::string> read_open_ignore_file(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(st.st_size) > kMaxIgnoreFileBytes) return std::nullopt;
  std::string out;
  out.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t used = 0;
  while (used < out.size()) {
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  // Grown past the limit since the check: not read at all, as if it had
  // been that large to begin with.
  if (used > kMaxIgnoreFileBytes) return std::nullopt;
  out.resize(used);
  return out;
}

// An ignore file by path. Opened without blocking (a pipe in its place holds
// nothing), and in the working tree (`in_tree`) not through a link at its
// end, as git reads it: a `.gitignore -> /dev/zero` is not read.
IgnoreRules load_rules(const std::string& path, bool in_tree) {
  if (path.find('\0') != std::string::npos) return {};
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (in_tree ? O_NOFOLLOW : 0);
  core::UniqueFd fd(::open(path.c_str(), flags));
  if (!fd) return {};
  auto text = read_open_ignore_file(fd.get());
  if (!text) return {};
  return IgnoreRules::parse(*text);
}

// The same relative to an open folder: no lookup of the folders above it,
// and a missing file (the usual case) costs one failed open. No link is
// taken on the way or at the end (git does not follow a linked .gitignore
// either).
IgnoreRules load_rules_at(int dir_fd, const char* name) {
  auto fd = core::open_beneath(dir_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return {};
  auto text = read_open_ignore_file(fd->get());
  if (!text) return {};
  return IgnoreRules::parse(*text);
}

std::string_view trim_blank(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool equals_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The value of core.excludesFile in one git configuration file, when set.
std::optional<std::string> config_excludes_file(const std::filesystem::path& config) {
  auto text = core::read_regular_file_capped(config, kMaxIgnoreFileBytes);
  if (!text) return std::nullopt;
  std::optional<std::string> found;
  bool in_core = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    auto eol = rest.find('\n');
    std::string_view line = trim_blank(rest.substr(0, eol));
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      auto close = line.find(']');
      std::string_view section = trim_blank(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
      in_core = equals_folded(section, "core");
      continue;
    }
    if (!in_core) continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!equals_folded(trim_blank(line.substr(0, eq)), "excludesfile")) continue;
    std::string_view value = trim_blank(line.substr(eq + 1));
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
      char c = value[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && (c == '#' || c == ';')) {
        break;
      } else if (c == '\\' && i + 1 < value.size()) {
        out.push_back(value[++i]);
      } else {
        out.push_back(c);
      }
    }
    found = std::string(trim_blank(out));
  }
  return found;
}

std::filesystem::path expand_home(const std::string& path) {
  if (path == "~") return env::home_dir();
  if (path.starts_with("~/")) return std::filesystem::path(env::home_dir()) / path.substr(2);
  return path;
}

// The first line of a small regular file below dir_fd, trimmed; opened
// without blocking, so a FIFO in its place holds nothing.
std::optional<std::string> read_marker_line(int dir_fd, const char* name) {
  core::UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  char buffer[4096];
  ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  if (n <= 0) return std::nullopt;
  std::string_view text(buffer, static_cast<std::size_t>(n));
  text = text.substr(0, text.find('\n'));
  return std::string(trim_blank(text));
}

bool is_dir_at(int dir_fd, const char* name) {
  struct stat st {};
  return ::fstatat(dir_fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// What git takes for a repository's folder: HEAD, and objects and refs in it
// or in the common folder a linked worktree's folder names.
bool is_git_dir_at(int git_fd) {
  struct stat st {};
  if (::fstatat(git_fd, "HEAD", &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
  core::UniqueFd common;
  int base = git_fd;
  if (auto named = read_marker_line(git_fd, "commondir"); named && !named->empty()) {
    common.reset(::openat(git_fd, named->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!common) return false;
    base = common.get();
  }
  return is_dir_at(base, "objects") && is_dir_at(base, "refs");
}

// A folder is a repository's top only where git would say so: a `.git`
// folder that is a repository's, or a `.git` file ("gitdir: <path>") naming
// one. A stray empty `.git` folder makes nothing a repository.
bool has_git_marker_at(int dir_fd) {
  struct stat st {};
  if (::fstatat(dir_fd, ".git", &st, 0) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    core::UniqueFd git(::openat(dir_fd, ".git", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return git && is_git_dir_at(git.get());
  }
  if (!S_ISREG(st.st_mode)) return false;
  auto line = read_marker_line(dir_fd, ".git");
  if (!line || !line->starts_with("gitdir:")) return false;
  std::string named(trim_blank(std::string_view(*line).substr(7)));
  if (named.empty()) return false;
  // A relative path is read from the folder that holds the file.
  core::UniqueFd git(::openat(dir_fd, named.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return git && is_git_dir_at(git.get());
}

bool has_git_marker(const std::string& dir) {
  core::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd && has_git_marker_at(fd.get());
}

std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace

std::filesystem::path global_excludes_path() {
  auto xdg = env::get("XDG_CONFIG_HOME");
  std::filesystem::path config_home =
      xdg && !xdg->empty() ? std::filesystem::path(*xdg) : std::filesystem::path(env::home_dir()) / ".config";
  std::optional<std::string> setting = config_excludes_file(config_home / "git" / "config");
  if (auto user = config_excludes_file(std::filesystem::path(env::home_dir()) / ".gitconfig")) setting = user;
  if (setting && !setting->empty()) return expand_home(*setting);
  return config_home / "git" / "ignore";
}

struct IgnoreStack::Level {
  std::size_t strip = 0;  // bytes of the root-relative path that name this folder, with its "/"
  std::string lead;       // prepended for folders above the root
  bool ancestor = false;
  bool has_git = false;
  IgnoreRules dot_ignore;
  IgnoreRules gitignore;
  IgnoreRules exclude;
};

IgnoreStack::IgnoreStack(const std::filesystem::path& root, const IgnoreSources& sources, int root_fd)
    : sources_(sources) {
  std::filesystem::path absolute = root.is_absolute() ? root : std::filesystem::absolute(root);
  absolute = absolute.lexically_normal();
  std::string root_text = absolute.string();
  while (root_text.size() > 1 && root_text.back() == '/') root_text.pop_back();
  if (sources_.parents) {
    std::vector<std::filesystem::path> parents;
    std::filesystem::path at(root_text);
    while (at.has_relative_path() && at.parent_path() != at) {
      at = at.parent_path();
      parents.push_back(at);
    }
    for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
      std::string lead = std::filesystem::path(root_text).lexically_relative(*it).string() + "/";
      push_level(it->string(), 0, std::move(lead), true);
    }
  }
  push_level(root_text, 0, "", false, root_fd);
  if (sources_.global_excludes) {
    // The user's own file, which may be a link to where they keep it.
    global_ = load_rules((sources_.excludes_file ? *sources_.excludes_file : global_excludes_path()).string(), false);
    // Matched from the repository's top when the root lies in one.
    for (auto it = levels_.rbegin(); it != levels_.rend(); ++it)
      if ((*it)->has_git) {
        global_base_lead_ = (*it)->lead;
        break;
      }
  }
}

IgnoreStack::~IgnoreStack() = default;
IgnoreStack::IgnoreStack(IgnoreStack&&) noexcept = default;
IgnoreStack& IgnoreStack::operator=(IgnoreStack&&) noexcept = default;

void IgnoreStack::push_level(std::string_view dir_full, std::size_t strip, std::string lead, bool ancestor,
                             int dir_fd, IgnoreFileNames present) {
  auto level = std::make_unique<Level>();
  level->strip = strip;
  level->lead = std::move(lead);
  level->ancestor = ancestor;
  bool git_sources = sources_.gitignore || sources_.git_exclude || sources_.require_git;
  if (dir_fd >= 0) {
    if (git_sources && present.git) level->has_git = has_git_marker_at(dir_fd);
    if (sources_.dot_ignore && present.dot_ignore) level->dot_ignore = load_rules_at(dir_fd, ".ignore");
    if (sources_.gitignore && present.gitignore) level->gitignore = load_rules_at(dir_fd, ".gitignore");
    if (sources_.git_exclude && level->has_git) level->exclude = load_rules_at(dir_fd, ".git/info/exclude");
  } else {
    std::string dir(dir_full);
    if (git_sources) level->has_git = has_git_marker(dir);
    if (sources_.dot_ignore) level->dot_ignore = load_rules(join(dir, ".ignore"), true);
    if (sources_.gitignore) level->gitignore = load_rules(join(dir, ".gitignore"), true);
    if (sources_.git_exclude && level->has_git) level->exclude = load_rules(join(dir, ".git/info/exclude"), false);
  }
  levels_.push_back(std::move(level));
  count_git_levels();
}

void IgnoreStack::count_git_levels() {
  any_git_ = false;
  for (const auto& level : levels_) any_git_ = any_git_ || level->has_git;
}

void IgnoreStack::enter(std::string_view relative, const std::string& full, int dir_fd, IgnoreFileNames present) {
  push_level(full, relative.size() + 1, "", false, dir_fd, present);
}

void IgnoreStack::leave() {
  if (levels_.size() > 1 && !levels_.back()->ancestor) {
    levels_.pop_back();
    count_git_levels();
  }
}

IgnoreMatch IgnoreStack::match_category(int category, std::string_view relative, std::string_view name,
                                        bool is_dir) const {
  std::string scratch;
  for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
    const Level& level = **it;
    const IgnoreRules& rules =
        category == kDotIgnore ? level.dot_ignore : category == kGitignore ? level.gitignore : level.exclude;
    if (!rules.empty()) {
      std::string_view path = relative.substr(std::min(level.strip, relative.size()));
      if (!level.lead.empty()) {
        scratch = level.lead;
        scratch.append(path);
        path = scratch;
      }
      IgnoreMatch m = rules.match(path, name, is_dir);
      if (m != IgnoreMatch::None) return m;
    }
    // A repository's ignore files stop at its top folder.
    if (category == kGitignore && level.has_git) break;
  }
  return IgnoreMatch::None;
}

IgnoreMatch IgnoreStack::match(std::string_view relative, std::string_view name, bool is_dir) const {
  bool any_git = !sources_.require_git || any_git_;
  if (sources_.dot_ignore)
    if (auto m = match_category(kDotIgnore, relative, name, is_dir); m != IgnoreMatch::None) return m;
  if (!any_git) return IgnoreMatch::None;
  if (sources_.gitignore)
    if (auto m = match_category(kGitignore, relative, name, is_dir); m != IgnoreMatch::None) return m;
  if (sources_.git_exclude)
    if (auto m = match_category(kExclude, relative, name, is_dir); m != IgnoreMatch::None) return m;
  if (sources_.global_excludes && !global_.empty()) {
    if (global_base_lead_.empty()) return global_.match(relative, name, is_dir);
    return global_.match(global_base_lead_ + std::string(relative), name, is_dir);
  }
  return IgnoreMatch::None;
}

namespace {

struct DirKey {
  dev_t dev;
  ino_t ino;
};

class Walker {
 public:
  Walker(const WalkOptions& options, const std::function<WalkStep(const WalkEntry&)>& visit)
      : options_(options), visit_(visit), stack_(options.root, options.sources) {
    if (options.flag_sources) flag_stack_.emplace(options.root, *options.flag_sources);
    flagged_.push_back(false);
  }

  bool run() {
    path_ = options_.root.string();
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
    root_len_ = path_.size();
    int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      if (options_.on_error) options_.on_error("", errno);
      return true;
    }
    remember(fd);
    core::UniqueFd root(fd);
    return visit_children(fd, read_listing(fd), 1);
  }

 private:
  void remember(int fd) {
    struct stat st {};
    if (options_.follow_links && ::fstat(fd, &st) == 0) on_path_.push_back({st.st_dev, st.st_ino});
  }

  bool is_loop(int fd) const {
    struct stat st {};
    if (!options_.follow_links || ::fstat(fd, &st) != 0) return false;
    for (const auto& key : on_path_)
      if (key.dev == st.st_dev && key.ino == st.st_ino) return true;
    return false;
  }

  static EntryKind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::File;
    if (S_ISDIR(mode)) return EntryKind::Directory;
    if (S_ISLNK(mode)) return EntryKind::Symlink;
    return EntryKind::Other;
  }

  struct Child {
    std::string name;
    EntryKind kind;
  };

  // A folder's children in the file system's order (or sorted), and which of
  // the names ignore rules come from it holds.
  struct Listing {
    std::vector<Child> children;
    IgnoreFileNames present{.git = false, .dot_ignore = false, .gitignore = false};
  };

  static bool equals_ascii_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char c = a[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != b[i]) return false;
    }
    return true;
  }

  // Straight from getdents64 into one reused buffer: no DIR stream (whose
  // set-up costs an fcntl and an fstat per folder).
  Listing read_listing(int fd) {
    Listing out;
    if (dirent_buffer_.empty()) dirent_buffer_.resize(32 * 1024);
    while (true) {
      ssize_t n = ::getdents64(fd, dirent_buffer_.data(), dirent_buffer_.size());
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* ent = reinterpret_cast<const dirent64*>(dirent_buffer_.data() + at);
        at += ent->d_reclen;
        std::string_view name(ent->d_name);
        if (name == "." || name == "..") continue;
        EntryKind kind = EntryKind::Other;
        switch (ent->d_type) {
          case DT_REG: kind = EntryKind::File; break;
          case DT_DIR: kind = EntryKind::Directory; break;
          case DT_LNK: kind = EntryKind::Symlink; break;
          case DT_UNKNOWN: {
            struct stat st {};
            if (::fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            kind = kind_of_mode(st.st_mode);
            break;
          }
          default: break;
        }
        if (kind == EntryKind::Symlink && options_.follow_links) {
          struct stat st {};
          if (::fstatat(fd, ent->d_name, &st, 0) == 0) kind = kind_of_mode(st.st_mode);
        }
        // Folded, so that a case-insensitive file system opens what it would
        // have opened by the exact name.
        if (name.size() <= 10 && name.front() == '.') {
          out.present.git = out.present.git || equals_ascii_folded(name, ".git");
          out.present.dot_ignore = out.present.dot_ignore || equals_ascii_folded(name, ".ignore");
          out.present.gitignore = out.present.gitignore || equals_ascii_folded(name, ".gitignore");
        }
        out.children.push_back({std::string(name), kind});
      }
    }
    if (options_.sorted)
      std::sort(out.children.begin(), out.children.end(),
                [](const Child& a, const Child& b) { return a.name < b.name; });
    return out;
  }

  // Visits the children of the folder open at fd, at `depth`.
  bool visit_children(int fd, const Listing& listing, std::size_t depth) {
    for (const Child& child : listing.children)
      if (!visit_child(fd, child.name, child.kind, depth)) return false;
    return true;
  }

  bool visit_child(int parent_fd, const std::string& name, EntryKind kind, std::size_t depth) {
    std::size_t saved = path_.size();
    path_.push_back('/');
    path_.append(name);
    std::string_view full = path_;
    std::string_view relative = full.substr(root_len_ + 1);
    bool is_dir = kind == EntryKind::Directory;
    bool go_on = true;
    IgnoreMatch m = stack_.match(relative, name, is_dir);
    bool hidden_out = !options_.hidden && name.front() == '.' && m != IgnoreMatch::Whitelisted;
    bool flagged = flagged_.back() ||
                   (flag_stack_ && flag_stack_->match(relative, name, is_dir) == IgnoreMatch::Ignored);
    WalkEntry entry{relative, name, full, depth, kind, flagged, parent_fd};
    if (m != IgnoreMatch::Ignored && !hidden_out && (!options_.keep || options_.keep(entry))) {
      WalkStep step = visit_(entry);
      if (step == WalkStep::Stop) {
        go_on = false;
      } else if (step == WalkStep::Continue && is_dir && (!options_.max_depth || depth < *options_.max_depth)) {
        go_on = descend(parent_fd, name, relative, depth, flagged);
      }
    }
    path_.resize(saved);
    return go_on;
  }

  bool descend(int parent_fd, const std::string& name, std::string_view relative, std::size_t depth, bool flagged) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (options_.follow_links ? 0 : O_NOFOLLOW);
    int fd = ::openat(parent_fd, name.c_str(), flags);
    if (fd < 0) {
      if (options_.on_error && options_.on_error(relative, errno) == WalkStep::Stop) return false;
      return true;
    }
    if (is_loop(fd)) {
      ::close(fd);
      return true;
    }
    remember(fd);
    core::UniqueFd folder(fd);
    Listing listing = read_listing(fd);
    std::string rel(relative);
    stack_.enter(rel, path_, fd, listing.present);
    // Below a flagged folder everything is flagged; its files are not read.
    if (flag_stack_ && !flagged) flag_stack_->enter(rel, path_, fd, listing.present);
    flagged_.push_back(flagged);
    bool go_on = visit_children(fd, listing, depth + 1);
    flagged_.pop_back();
    if (flag_stack_ && !flagged) flag_stack_->leave();
    stack_.leave();
    if (options_.follow_links && !on_path_.empty()) on_path_.pop_back();
    return go_on;
  }

  const WalkOptions& options_;
  const std::function<WalkStep(const WalkEntry&)>& visit_;
  IgnoreStack stack_;
  std::optional<IgnoreStack> flag_stack_;
  std::vector<bool> flagged_;  // per folder on the way down
  std::string path_;
  std::size_t root_len_ = 0;
  std::vector<DirKey> on_path_;
  std::vector<char> dirent_buffer_;
};

}  // namespace

bool walk(const WalkOptions& options, const std::function<WalkStep(const WalkEntry&)>& visit) {
  return Walker(options, visit).run();
}

bool is_path_ignored(const std::filesystem::path& root, std::string_view relative, bool is_dir,
                     const IgnoreSources& sources) {
  IgnoreStack stack(root, sources);
  std::string root_text = root.string();
  std::size_t start = 0;
  while (true) {
    auto slash = relative.find('/', start);
    std::string_view prefix = relative.substr(0, slash);
    std::string_view name = prefix.substr(start);
    bool last = slash == std::string_view::npos;
    if (stack.match(prefix, name, last ? is_dir : true) == IgnoreMatch::Ignored) return true;
    if (last) return false;
    stack.enter(prefix, join(root_text, prefix));
    start = slash + 1;
  }
}

}  // namespace tolvex::ignore_walk

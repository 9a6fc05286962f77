/*
 * Makes the temporary folders that tests work in, removes them again, and reads and writes whole
 * files for them. Both TempDir constructors create their folder through make_temp_below and differ
 * in how they choose the base; TempHome lays a set of user folders in a TempDir and points the
 * environment at them. Setting up, reading and writing throw on failure, while the destructor
 * passes over errors.
 */
#include "support/temp_dir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tolvex::testing {

namespace {

std::filesystem::path make_temp_below(const std::filesystem::path& base, std::string_view prefix) {
  // mkdtemp replaces the six X in place, so the template has to be a string of its own that can be
  // changed.
  std::string tmpl = (base / (std::string(prefix) + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed below " + base.string());
  // Links in the base are resolved, so the path compares equal to one a program reports after
  // resolving its own.
  return std::filesystem::canonical(tmpl);
}

bool below_a_git_entry(std::filesystem::path folder) {
  std::error_code ec;
  folder = std::filesystem::canonical(folder, ec);
  // A folder that cannot be resolved counts as inside a repository, so the caller goes on to the
  // next base.
  if (ec) return true;
  for (;; folder = folder.parent_path()) {
    // Looks at the entry itself without following it: a file, a dangling link or one that cannot
    // be examined counts as much as a folder.
    if (std::filesystem::symlink_status(folder / ".git", ec).type() != std::filesystem::file_type::not_found)
      return true;
    // The root is its own parent, which ends the climb.
    if (folder == folder.parent_path()) return false;
  }
}

}  // namespace

TempDir::TempDir(std::string_view prefix) : path_(make_temp_below(std::filesystem::temp_directory_path(), prefix)) {}

TempDir::TempDir(OutsideRepository, std::string_view prefix) {
  for (std::filesystem::path base : {std::filesystem::temp_directory_path(), std::filesystem::path("/tmp"),
                                     std::filesystem::path("/var/tmp"), std::filesystem::path("/dev/shm")}) {
    std::error_code ec;
    if (std::filesystem::is_directory(base, ec) && ::access(base.c_str(), W_OK) == 0 && !below_a_git_entry(base)) {
      path_ = make_temp_below(base, prefix);
      return;
    }
  }
  throw std::runtime_error("no temporary folder outside every .git: remove the stray one above the temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator enters a folder only on the next increment, after its permissions are widened
    // here. Links are left out because the change would reach their target, perhaps outside this
    // folder.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view rel, std::string_view content) const {
  auto p = path_ / rel;
  write_file(p, content);
  return p;
}

std::string TempDir::read(std::string_view rel) const { return read_file(path_ / rel); }

TempHome::TempHome() : dir_("tolvex-home") {
  // The folders exist before any variable names them.
  for (const char* sub : {"home", "data", "config", "cache"})
    std::filesystem::create_directories(dir_.path() / sub);
  env::apply_overrides({
      {"HOME", home().string()},
      {"XDG_DATA_HOME", data().string()},
      {"XDG_CONFIG_HOME", config().string()},
      {"XDG_CACHE_HOME", (dir_.path() / "cache").string()},
      {"CODEX_HOME", std::nullopt},
      {"CLAUDE_HOME", std::nullopt},
      {"CLAUDE_CONFIG_DIR", std::nullopt},
      {"GEMINI_CLI_HOME", std::nullopt},
      {"OPENCODE_HOME", std::nullopt},
  });
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream ss;
  // An empty file sets the stream's fail bit here, yet str() still gives the empty string that is
  // wanted.
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  // A bare file name has no parent to create.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  // Close-on-exec: a child another thread starts meanwhile must not keep the
  // file open for writing, or running it as a script fails ("text file busy").
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + path.string());
  std::size_t done = 0;
  // One write may take only part of the content, so the loop goes on from what is done: with 10
  // bytes and 4 taken, the next call offers 6. Empty content skips the loop and leaves an empty
  // file.
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    // A signal came before anything was written; the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path.string());
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace tolvex::testing

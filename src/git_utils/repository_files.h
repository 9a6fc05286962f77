#pragma once
// The files of a repository that git and libgit2 open while they read it
// (config and its includes, HEAD and the other head files, refs, packed refs,
// alternates, shallow and grafts, loose objects and packs, a submodule's own,
// and the user's and the system's config files),
// judged before either opens one. Both open them with a plain blocking open
// that follows links and read most of them whole: a pipe there holds every
// read for good, a device is read without end, a sparse file of gigabytes is
// read whole on every read. A read is refused, in words, while one of them is
// no regular file or folder (after its links; /dev/null counts as an empty
// file) or is larger than what such a file is read up to.
//
//   TRY(git_utils::refuse_unreadable_repository_files(root));   // before libgit2 or git opens it
//
// The commit-graph is the exception: a read goes on without it (see
// commit_graph_sound), as git and libgit2 do without one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tolvex::git_utils {

// What a file is for a reader that follows its links and never blocks.
enum class FileKind : std::uint8_t {
  Absent,      // nothing there, or a link to nothing
  Folder,
  Readable,    // a regular file within the bound, or /dev/null
  NotRegular,  // a pipe, a socket or a device other than /dev/null
  TooLarge,    // a regular file over the bound
};
struct FileJudgement {
  FileKind kind = FileKind::Absent;
  std::uint64_t size = 0;
};
// Judges `path` (links followed) from its stat data; nothing is opened.
FileJudgement judge_file(const std::filesystem::path& path, std::uint64_t bound);
// The same of an entry relative to an open folder.
FileJudgement judge_file_at(int dir_fd, const char* name, std::uint64_t bound);
// Whether these stat data are /dev/null's.
bool is_dev_null(dev_t rdev, mode_t mode);

// Opens a file (links followed) without blocking and reads it whole when it is
// Readable; none otherwise.
std::optional<std::string> read_readable_file(const std::filesystem::path& path, std::uint64_t bound);

// Refuses the read of the repository whose work tree is `root` (its `.git`
// folder, or the folder a `.git` file names), or of the repository folder
// `root` itself, while one of the files it opens is NotRegular or TooLarge.
// A folder without a repository passes.
Status refuse_unreadable_repository_files(const std::filesystem::path& root);

// Refuses every read while one of the user's or the system's git config files
// (~/.gitconfig, $XDG_CONFIG_HOME/git/config, /etc/gitconfig, what
// GIT_CONFIG_GLOBAL or GIT_CONFIG_SYSTEM names, and the files they include),
// which libgit2 and git open on the way into any repository, is NotRegular or
// TooLarge; refuse_unreadable_repository_files asks it too.
Status refuse_unreadable_user_config();

// The refusal of one file (links followed) while it is NotRegular or
// TooLarge, naming it relative to `root` when it lies there.
Status refuse_unreadable_file(const std::filesystem::path& root, const std::filesystem::path& path,
                              std::uint64_t bound);

// Whether the repository folder's objects/info/commit-graph is one a reader
// may map: absent, or a regular file whose size is the one its own chunk table
// gives, within a bound. When it is not, libgit2's walks are told to go
// without it and git runs get core.commitGraph=false.
bool commit_graph_sound(const std::filesystem::path& objects_dir);
// The length of a commit-graph file from its header and chunk table, read
// from the open file: where its last chunk ends plus the checksum. None when
// the header is no commit-graph's.
std::optional<std::uint64_t> commit_graph_length(int fd);
// The largest commit-graph taken: a history of tens of millions of commits.
inline constexpr std::uint64_t kMaxCommitGraphBytes = 2ULL << 30;

}  // namespace tolvex::git_utils

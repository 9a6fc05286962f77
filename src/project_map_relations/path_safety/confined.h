#pragma once
// File access confined to a storage root: every folder from the root's
// trusted base down is opened by descriptor with O_NOFOLLOW, so a link planted
// on the way (a ".tolvex" that points elsewhere, a linked artifact folder)
// refuses the write instead of carrying it outside; a link at a file's own
// name is replaced, never followed. Shared by the project map store and the
// relationship artifact store.
//
//   TRY(write_batch(root, files, {.escaped = "...", ...}));

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/fd.h"
#include "core/result.h"
#include "project_identity/project_identity.h"

namespace tolvex::project_map_relations::path_safety {

// One file of a batch: a path already validated against its store's contract.
struct BatchFile {
  std::string relative_path;
  std::string_view content;
  // When set, the content is made just before the file is written and
  // dropped right after, so a batch of large texts never holds them all.
  std::function<std::string()> make = {};
};

// The messages of one store; each prefix is followed by the system's text.
struct BatchTexts {
  std::string_view escaped;             // a link on the way to a target
  std::string_view create_root;         // the root folder
  std::string_view create_backup;       // the backup folder itself (empty: made only when a file is copied)
  std::string_view create_backup_dir;   // a folder inside the backup
  std::string_view copy_backup;         // one copy
  std::string_view commit;              // one file of the batch
};

struct BatchOptions {
  bool create_backup = false;
  // Copied, in this order, when they are regular files of the root.
  std::span<const std::string_view> backed_up;
  // Removed (under the root lock, before the first write) so that a batch
  // failing part-way never reads as the old complete snapshot.
  std::vector<std::string> remove_first;
};

// Takes the root's storage lock, creates the root, makes the backup when
// asked, then replaces each file in order under its own lock.
Status write_batch(const project_identity::StorageRoot& root, std::span<const BatchFile> files,
                   const BatchTexts& texts, const BatchOptions& options);

// The root folder opened without following links; nullopt when it (or a
// folder on the way) does not exist. A link on the way is an error (ELOOP).
Result<std::optional<core::UniqueFd>> open_existing_root(const project_identity::StorageRoot& root);

// Whether `rel` below the open root is a regular file (links not followed).
bool is_regular_beneath(int root_fd, const std::filesystem::path& rel);

// The UTF-8 text of `rel` below the open root, nullopt when nothing is there.
// A link, a folder or text that is not UTF-8 is an error with the system's
// text.
Result<std::optional<std::string>> read_text_beneath(int root_fd, const std::filesystem::path& rel);

// Names of the entries of folder `rel` below the open root (empty when it is
// missing or not a folder), in listing order.
std::vector<std::string> list_beneath(int root_fd, const std::filesystem::path& rel);

// Removes the root folder and everything in it through descriptors, under the
// root's storage lock: links inside are removed, their targets stay. A missing
// root is success. Errors are the system's text after `failure_prefix`; a
// link on the way to the root is `escaped`.
Status clear_root(const project_identity::StorageRoot& root, std::string_view failure_prefix,
                  std::string_view escaped);

}  // namespace tolvex::project_map_relations::path_safety

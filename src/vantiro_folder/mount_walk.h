#pragma once
// A folder mounted into a chat: its readable code and text files, within
// fixed limits, as one compact JSON text for the page.
//
//   auto text = TRY(mount_folder("/home/me/project"));   // MountedFolderOut

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::vantiro_folder {

inline constexpr std::size_t kMaxDepth = 16;
inline constexpr std::uintmax_t kMaxFileBytes = 1'048'576;
inline constexpr std::size_t kMaxCandidates = 1'600;
inline constexpr std::size_t kMaxFiles = 400;
inline constexpr std::size_t kMaxTotalBytes = 4'194'304;
// Entries visited before the walk gives up: a home folder with few
// candidates would otherwise be walked to its end.
inline constexpr std::size_t kMaxVisited = 100'000;

struct MountedFileOut {
  std::string path;
  std::string content;
};

struct MountedFolderOut {
  std::string name;
  std::vector<MountedFileOut> files;
  std::uint64_t file_count = 0;
  std::uint64_t total_bytes = 0;
  bool truncated = false;
};

// Whether a file (its name after the last "/", lower-cased) is one the mount
// takes: code and text by extension or well-known name, never lock files or
// environment files that may hold credentials.
bool is_candidate_name(std::string_view lower_name);

struct MountOptions {
  std::size_t max_visited = kMaxVisited;  // smaller in tests
};

// "不是一个文件夹", "这个文件夹里没有可读的代码或文本文件".
Result<MountedFolderOut> mount_folder_files(const std::filesystem::path& folder, const MountOptions& options = {});
// The same as the page receives it: the record's compact JSON text. The
// folder is named by the page's text, which must be absolute ("Folder path
// cannot be empty.", "Folder path must be absolute."): a relative one would
// mount the folder beside the program.
Result<std::string> mount_folder(std::string_view folder_text);

}  // namespace tolvex::vantiro_folder

TOLVEX_DECLARE_RECORD(tolvex::vantiro_folder::MountedFileOut);
TOLVEX_DECLARE_RECORD(tolvex::vantiro_folder::MountedFolderOut);

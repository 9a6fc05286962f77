#pragma once
// Whole text files the chat page opens and saves.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/sync.h"

namespace tolvex::vantiro_chat {

// The most a file the page opens may hold: the read is refused beyond it, and
// anything that is not a regular file (a FIFO, a device) is refused at once.
inline constexpr std::uint64_t kMaxTextFileBytes = 64ull * 1024 * 1024;

// The places the page may open and save text files: the folders the person
// mounted and the paths picked in the native dialog. Any other path a page
// names is refused, so a page (or a script in it) cannot read or replace the
// user's other files. Paths are compared resolved (links followed, the parent
// of a file not yet there), as the read and the write reach them.
class TextFileGrants {
 public:
  void grant_folder(const std::filesystem::path& folder);
  void grant_file(const std::filesystem::path& file);
  // The error names the refusal ("not in a mounted folder or a picked file")
  // or why the path cannot be resolved (the system's description).
  Status check(const std::filesystem::path& path) const;

 private:
  struct Granted {
    std::vector<std::filesystem::path> folders;
    std::vector<std::filesystem::path> files;
  };
  core::Synchronized<Granted> granted_;
};

inline constexpr std::string_view kNotGrantedText = "the path is not in a mounted folder or a file picked in the dialog";

// The file as UTF-8 text; "读取文件失败：{}" with the cause. The path is
// taken as sent and must be absolute, as the writer's ("File path cannot be
// empty.", "File path must be absolute."): a relative one would be read from
// beside the program.
Result<std::string> read_text_file(std::string_view path_text, const TextFileGrants& grants);

// Replaces the file's bytes whole (a link's target is written; a failed write
// leaves the old file as it was). The path is taken as sent and must be
// absolute ("File path cannot be empty.", "File path must be absolute.").
// Error: the system's description alone.
Status write_text_file(std::string_view path_text, std::string_view content, const TextFileGrants& grants);

}  // namespace tolvex::vantiro_chat

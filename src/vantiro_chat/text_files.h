#pragma once
// Whole text files the chat page opens and saves.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tolvex::vantiro_chat {

// The most a file the page opens may hold: the read is refused beyond it, and
// anything that is not a regular file (a FIFO, a device) is refused at once.
inline constexpr std::uint64_t kMaxTextFileBytes = 64ull * 1024 * 1024;

// The file as UTF-8 text; "读取文件失败：{}" with the cause. The path is
// taken as sent and must be absolute, as the writer's ("File path cannot be
// empty.", "File path must be absolute."): a relative one would be read from
// beside the program.
Result<std::string> read_text_file(std::string_view path_text);

// Replaces the file's bytes whole (a link's target is written; a failed write
// leaves the old file as it was). The path is taken as sent and must be
// absolute ("File path cannot be empty.", "File path must be absolute.").
// Error: the system's description alone.
Status write_text_file(std::string_view path_text, std::string_view content);

}  // namespace tolvex::vantiro_chat

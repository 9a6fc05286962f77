#pragma once
// Whole text files the chat page opens and saves.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tolvex::vantiro_chat {

// The file as UTF-8 text; "读取文件失败：{}" with the cause.
Result<std::string> read_text_file(const std::filesystem::path& path);

// Replaces the file's bytes whole (a link's target is written; a failed write
// leaves the old file as it was). Error: the system's description alone.
Status write_text_file(const std::filesystem::path& path, std::string_view content);

}  // namespace tolvex::vantiro_chat

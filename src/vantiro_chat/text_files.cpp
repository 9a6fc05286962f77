#include "vantiro_chat/text_files.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/file_io.h"
#include "core/unicode.h"

namespace tolvex::vantiro_chat {

Result<std::string> read_text_file(std::string_view path_text) {
  if (auto refused = core::refuse_nul_path(path_text); !refused) return Err("读取文件失败：" + refused.error());
  auto path = TRY(core::absolute_path_from_text(path_text, "File path"));
  auto bytes = core::read_regular_file_capped(path, kMaxTextFileBytes);
  if (!bytes) return Err("读取文件失败：" + bytes.error());
  if (!unicode::is_valid_utf8(*bytes)) return Err("读取文件失败：stream did not contain valid UTF-8");
  return std::move(*bytes);
}

Status write_text_file(std::string_view path_text, std::string_view content) {
  auto path = TRY(core::absolute_path_from_text(path_text, "File path"));
  // A missing folder is the system's error, as an open of the file would give;
  // the writer never creates one.
  auto parent = path.parent_path();
  struct stat st {};
  if (!parent.empty() && ::stat(parent.c_str(), &st) != 0) return Err(core::os_error_text(errno));
  return core::replace_file_atomically(path, content, {.through_symlink = true});
}

}  // namespace tolvex::vantiro_chat

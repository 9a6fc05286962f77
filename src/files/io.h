#pragma once
// Confined reads and writes of one named file inside a root folder.
//
// The confinement check and the access use the same descriptors: the root is
// opened once and the file is reached relative to it without following links,
// so a file swapped for a link between the check and the access cannot
// redirect it. Where the policy allows links (the user's own links in the
// global homes) they are followed on purpose. Writes replace the file
// atomically and keep its permission bits.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::files::io {

// A record: all three keys required (other keys ignored); the positional form
// [exists, content, truncated] reads too.
struct TextFileResponse {
  bool exists = false;
  std::string content;
  bool truncated = false;
  bool operator==(const TextFileResponse&) const = default;
};


// The most a read takes: instruction and configuration files are small, and
// one over it is refused rather than cut (a save of a cut text would lose
// the rest of the file).
inline constexpr std::uint64_t kAgentFileReadCap = 16ull * 1024 * 1024;

// The canonical root, or nullopt when it may be missing and is.
Result<std::optional<std::string>> resolve_root(std::string_view root, std::string_view root_label,
                                                bool root_may_be_missing);

Result<TextFileResponse> read_text_file_within(std::string_view root, std::string_view file_name,
                                               bool root_may_be_missing, std::string_view root_label,
                                               std::string_view file_label, bool follow_symlink);

// `secret`: a file that does not exist yet is created readable by the user only.
Status write_text_file_within(std::string_view root, std::string_view file_name, std::string_view content,
                              bool create_root, std::string_view root_label, std::string_view file_label,
                              bool follow_symlink, bool secret = false);

}  // namespace tolvex::files::io

TOLVEX_DECLARE_RECORD(tolvex::files::io::TextFileResponse);

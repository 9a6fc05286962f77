#pragma once
// CLAUDE.md, .claude.json and its organisation backup in the Claude home, read
// and replaced by kind so that no other file can be reached.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::org_config {

struct OrgConfigFileResponse {
  bool exists = false;
  std::string content;
  bool operator==(const OrgConfigFileResponse&) const = default;
};

// "Cannot determine claude home directory" / "Unsupported org config file kind: {}".
Result<std::filesystem::path> resolve_org_config_path(std::string_view kind);

// Commands.
Result<OrgConfigFileResponse> org_config_file_read(std::string_view kind);
Status org_config_file_write(std::string_view kind, std::string_view content);

}  // namespace tolvex::org_config

// A record: {exists, content}.
TOLVEX_DECLARE_RECORD(tolvex::org_config::OrgConfigFileResponse);

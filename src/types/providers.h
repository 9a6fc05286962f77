#pragma once
// Claude and Codex model-provider records and Codex custom models.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "types/json_codec.h"

namespace tolvex::types {

// None values are left out when written.
struct ProviderConfig {
  std::string id;    // required
  std::string name;  // required
  std::optional<std::string> remark;
  std::optional<std::string> website_url;
  std::optional<std::string> category;
  std::optional<std::int64_t> created_at;
  std::optional<std::int64_t> sort_order;
  bool is_active = false;
  std::optional<std::string> source;
  std::optional<bool> is_local_provider;
  std::optional<nlohmann::json> settings_config;  // any JSON value, held unchanged

  bool operator==(const ProviderConfig&) const = default;
};

struct CodexCustomModel {
  std::string id;     // required
  std::string label;  // required
  std::optional<std::string> description;

  bool operator==(const CodexCustomModel&) const = default;
};

struct CodexProviderConfig {
  std::string id;    // required
  std::string name;  // required
  std::optional<std::string> remark;
  std::optional<std::int64_t> created_at;
  bool is_active = false;
  std::optional<std::string> config_toml;
  std::optional<std::string> auth_json;  // the text of auth.json, not a parsed value
  std::optional<std::vector<CodexCustomModel>> custom_models;  // none and [] differ

  bool operator==(const CodexProviderConfig&) const = default;
};

}  // namespace tolvex::types

TOLVEX_DECLARE_RECORD(tolvex::types::ProviderConfig);
TOLVEX_DECLARE_RECORD(tolvex::types::CodexCustomModel);
TOLVEX_DECLARE_RECORD(tolvex::types::CodexProviderConfig);

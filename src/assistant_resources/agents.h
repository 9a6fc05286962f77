#pragma once
// The user's agents: named prompts kept in `agent.json` in the application's
// home folder, one of them optionally selected. Every operation reads the file
// afresh and, when it changes something, writes the whole store back.
//
//   auto store = TRY(read_agent_store());
//   for (const AgentConfig& agent : sorted_agents(store)) show(agent);
//
// A file that does not parse reads as an empty store (with a warning), but no
// command writes over it: writing fails until the file is mended or removed.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/deadline.h"
#include "core/result.h"
#include "storage/lock_file.h"
#include "types/json_codec.h"

namespace tolvex::assistant_resources {

struct AgentConfig {
  std::string id;
  std::string name;
  std::optional<std::string> prompt;
  std::optional<std::int64_t> created_at;
  types::ExtraKeys extra;  // keys of other writers, kept as they are
};

struct AgentStore {
  std::map<std::string, AgentConfig> agents;
  std::optional<std::string> selected_agent_id;
  types::ExtraKeys extra;
};

struct AgentSelectedResponse {
  std::optional<std::string> selected_agent_id;
  std::optional<AgentConfig> agent;
};

struct AgentSetSelectedResult {
  bool success = true;
  std::optional<AgentConfig> agent;
};

inline constexpr std::size_t kAgentNameMaxChars = 20;
inline constexpr std::size_t kAgentPromptMaxChars = 100'000;

// A store read from the file: `corrupt` holds the parser's text when the file
// did not parse, and then the store is empty and must not be written back.
struct LoadedAgentStore {
  AgentStore store;
  std::optional<std::string> corrupt;
};

Result<std::filesystem::path> agent_file_path();
Result<LoadedAgentStore> load_agent_store();
// The store to read from: empty for a corrupt file (after the warning).
Result<AgentStore> read_agent_store();
// The store to change: a corrupt file fails with "Failed to parse agent.json: ".
Result<AgentStore> read_agent_store_for_write();
Status write_agent_store(const AgentStore& store);
// Held from the read to the write of every change, so two changes at once
// (two commands, the desktop and the daemon) never drop each other's agents.
inline constexpr core::NamedTimeout kAgentStoreLockWait{"assistant_resources.agent_store_lock", std::chrono::seconds(10)};
Result<storage::LockFile> lock_agent_store();

AgentConfig sanitize_agent(AgentConfig agent);
Status validate_agent(const AgentConfig& agent);
std::vector<AgentConfig> sorted_agents(const AgentStore& store);
AgentConfig agent_with_store_key(const std::string& key, AgentConfig agent);

// Commands.
Result<std::vector<AgentConfig>> agent_list();
Status agent_add(AgentConfig agent);
Status agent_update(const std::string& id, const nlohmann::json& updates);
Result<bool> agent_delete(const std::string& id);
Result<AgentSelectedResponse> agent_get_selected();
Result<AgentSetSelectedResult> agent_set_selected(const std::optional<std::string>& agent_id);

}  // namespace tolvex::assistant_resources

TOLVEX_DECLARE_RECORD(tolvex::assistant_resources::AgentConfig);
TOLVEX_DECLARE_RECORD(tolvex::assistant_resources::AgentStore);
TOLVEX_DECLARE_RECORD(tolvex::assistant_resources::AgentSelectedResponse);
TOLVEX_DECLARE_RECORD(tolvex::assistant_resources::AgentSetSelectedResult);

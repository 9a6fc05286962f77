/*
 * Keeps the agents in agent.json and carries out the commands that list, add, change, delete and
 * select them. A change takes three steps in a fixed order: lock_agent_store,
 * read_agent_store_for_write, write_agent_store. The lock sits in a local variable, so it is
 * released on return, after the write. An error before the write leaves the file as it was,
 * because only a local copy of the store was changed. Agents that come in are sanitized before
 * they are validated, so the checks see the text that will be stored.
 */
#include "assistant_resources/agents.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app_paths/app_paths.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/time.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::assistant_resources {

namespace {

bool is_blank(std::string_view text) { return unicode::trim(text).empty(); }

}  // namespace

Result<std::filesystem::path> agent_file_path() {
  auto home = app_paths::app_home_dir();
  if (!home) return Err("Cannot determine agent path: " + home.error());
  return *home / "agent.json";
}

// A missing or blank file gives an empty store, an unparsable one an empty store with corrupt set,
// and an unreadable one or one that is not UTF-8 an error. Readers therefore carry on after a
// parse failure but not after a failed read.
Result<LoadedAgentStore> load_agent_store() {
  auto path = TRY(agent_file_path());
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return LoadedAgentStore{};
  auto bytes = core::read_file_bytes(path);
  if (!bytes) return Err("Failed to read agent.json: " + bytes.error());
  if (!unicode::is_valid_utf8(*bytes)) return Err("Failed to read agent.json: stream did not contain valid UTF-8");
  // A blank file holds no agents to lose, so it is not marked corrupt and a later change may fill
  // it.
  if (is_blank(*bytes)) return LoadedAgentStore{};
  auto store = types::record_from_json_text<AgentStore>(*bytes);
  if (!store) {
    log::warn("Corrupted agent.json, resetting to default: {}", store.error());
    return LoadedAgentStore{.store = {}, .corrupt = store.error()};
  }
  return LoadedAgentStore{.store = std::move(*store)};
}

Result<AgentStore> read_agent_store() { return TRY(load_agent_store()).store; }

Result<AgentStore> read_agent_store_for_write() {
  auto loaded = TRY(load_agent_store());
  // Writing the empty store over an unparsable file would lose every agent in it.
  if (loaded.corrupt) return Err("Failed to parse agent.json: " + *loaded.corrupt);
  // The move is spelled out because a member of a local is not moved implicitly on return.
  return std::move(loaded.store);
}

// Takes no lock itself: the caller must hold the one from lock_agent_store since before it read
// the store, or a change made in between is overwritten.
Status write_agent_store(const AgentStore& store) {
  auto path = TRY(agent_file_path());
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Err("Failed to create .tolvex directory: " + core::os_error_text(ec));
  auto written = core::replace_file_atomically(path, types::to_answer_form(store));
  if (!written) return Err("Failed to write agent.json: " + written.error());
  return {};
}

// Tries again every 25 ms until the 10 second limit, about 400 times, and then fails with the
// timeout message.
Result<storage::LockFile> lock_agent_store() {
  static constexpr storage::LockFileScheme kScheme{
      .wait = &kAgentStoreLockWait,
      .poll = std::chrono::milliseconds(25),
      .write_pid = true,
      .timeout_message = "Timed out waiting for agent.json lock: {}",
  };
  auto path = TRY(agent_file_path());
  std::error_code ec;
  // The lock's path is built from that of agent.json, so the folder has to exist before the lock
  // can be taken.
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Err("Failed to create .tolvex directory: " + core::os_error_text(ec));
  return storage::LockFile::acquire(storage::lock_path_appending(path), kScheme);
}

// Trims id and name and turns a blank prompt into none; creation time and extra keys stay
// untouched. An id " a " with a prompt of two spaces becomes "a" without a prompt.
AgentConfig sanitize_agent(AgentConfig agent) {
  agent.id = std::string(unicode::trim(agent.id));
  agent.name = std::string(unicode::trim(agent.name));
  if (agent.prompt) {
    auto trimmed = unicode::trim(*agent.prompt);
    // trimmed is a view into the old prompt. The new string is complete before the assignment
    // replaces that text, so the view is not read afterwards.
    agent.prompt = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
  }
  return agent;
}

// Lengths count Unicode scalars, not bytes: a name of 20 two-byte letters takes 40 bytes and
// passes.
Status validate_agent(const AgentConfig& agent) {
  if (is_blank(agent.id)) return Err("Missing required field: id");
  auto name = unicode::trim(agent.name);
  if (name.empty()) return Err("Missing required field: name");
  if (unicode::scalar_count(name) > kAgentNameMaxChars) return Err("Agent name must be 1-20 characters");
  // Unlike the name's limit this one is exclusive: 99,999 characters pass, 100,000 do not.
  if (agent.prompt && unicode::scalar_count(*agent.prompt) >= kAgentPromptMaxChars)
    return Err("Agent prompt must be less than 100,000 characters");
  return {};
}

// Fills in the map key where the entry's own id is blank. It works on a copy, so the store is not
// changed.
AgentConfig agent_with_store_key(const std::string& key, AgentConfig agent) {
  if (is_blank(agent.id)) agent.id = key;
  return agent;
}

std::vector<AgentConfig> sorted_agents(const AgentStore& store) {
  std::vector<AgentConfig> out;
  out.reserve(store.agents.size());
  for (const auto& [key, agent] : store.agents) out.push_back(agent_with_store_key(key, agent));
  // Newest first. A missing time counts as 0, so times 5, none and 9 come out as 9, 5, none; equal
  // times keep the map's order by key.
  std::ranges::stable_sort(out, [](const AgentConfig& a, const AgentConfig& b) {
    return a.created_at.value_or(0) > b.created_at.value_or(0);
  });
  return out;
}

Result<std::vector<AgentConfig>> agent_list() { return sorted_agents(TRY(read_agent_store())); }

// The id is compared after trimming, so " a " collides with a stored "a". A creation time given by
// the caller is kept.
Status agent_add(AgentConfig agent) {
  auto lock = TRY(lock_agent_store());
  auto store = TRY(read_agent_store_for_write());
  agent = sanitize_agent(std::move(agent));
  TRY(validate_agent(agent));
  if (!agent.created_at) agent.created_at = now_ms();
  if (store.agents.contains(agent.id)) return Err("Agent with id '" + agent.id + "' already exists");
  std::string key = agent.id;
  store.agents.emplace(std::move(key), std::move(agent));
  return write_agent_store(store);
}

// Applies updates as a patch on the stored agent: null removes a key, another value replaces it
// whole, and absent keys stay. The id must match the store key exactly, since it is not trimmed
// here.
Status agent_update(const std::string& id, const nlohmann::json& updates) {
  auto lock = TRY(lock_agent_store());
  auto store = TRY(read_agent_store_for_write());
  auto it = store.agents.find(id);
  if (it == store.agents.end()) return Err("Agent with id '" + id + "' not found");
  // Merging happens on the JSON form, not on the struct, so keys that AgentConfig does not name
  // can be patched too.
  nlohmann::json merged = types::to_parsed_value(it->second);
  if (!merged.is_object()) return Err("Invalid stored agent payload");
  if (!updates.is_object()) return Err("Invalid update payload");
  for (auto entry = updates.begin(); entry != updates.end(); ++entry) {
    const std::string& key = entry.key();
    // The id is also the map key, so changing it here would part the two. The creation time is
    // fixed as well, under either spelling.
    if (key == "id" || key == "createdAt" || key == "created_at") continue;
    // {"prompt": null, "name": "x"} drops the prompt and renames the agent. {"name": null} removes
    // a required key, so decoding fails below and nothing is written.
    if (entry.value().is_null())
      merged.erase(key);
    else
      merged[key] = entry.value();
  }
  auto updated = types::record_from_json_value<AgentConfig>(merged);
  if (!updated) return Err("Failed to parse updated agent payload: " + updated.error());
  auto agent = sanitize_agent(std::move(*updated));
  TRY(validate_agent(agent));
  it->second = std::move(agent);
  return write_agent_store(store);
}

// An unknown id answers false, not an error, and the file is not rewritten.
Result<bool> agent_delete(const std::string& id) {
  auto lock = TRY(lock_agent_store());
  auto store = TRY(read_agent_store_for_write());
  if (store.agents.erase(id) == 0) return false;
  // Cleared in the same write, so the deletion leaves no selection pointing at nothing.
  if (store.selected_agent_id == id) store.selected_agent_id.reset();
  TRY(write_agent_store(store));
  return true;
}

Result<AgentSelectedResponse> agent_get_selected() {
  // Read without the lock; only healing a dangling selection writes, and it
  // reads again under the lock.
  for (bool locked : {false, true}) {
    // Declared inside the loop: empty in the first pass, held to the end of the second.
    std::optional<storage::LockFile> lock;
    if (locked) lock = TRY(lock_agent_store());
    auto loaded = TRY(load_agent_store());
    auto& store = loaded.store;
    if (!store.selected_agent_id) return AgentSelectedResponse{};
    auto it = store.agents.find(*store.selected_agent_id);
    if (it != store.agents.end())
      return AgentSelectedResponse{.selected_agent_id = it->first, .agent = agent_with_store_key(it->first, it->second)};
    // The first look may be out of date by the time the lock is taken, so the second pass loads
    // the file again and repeats the check before anything is cleared.
    if (!locked) continue;
    // A selection left dangling (a deleted agent, an edited file) is cleared.
    store.selected_agent_id.reset();
    if (loaded.corrupt) return Err("Failed to parse agent.json: " + *loaded.corrupt);
    TRY(write_agent_store(store));
  }
  return AgentSelectedResponse{};
}

// None or a blank id clears the selection. An id the store lacks is saved too and answered without
// an agent; the next agent_get_selected clears it again.
Result<AgentSetSelectedResult> agent_set_selected(const std::optional<std::string>& agent_id) {
  auto lock = TRY(lock_agent_store());
  auto store = TRY(read_agent_store_for_write());
  std::optional<std::string> selection;
  if (agent_id && !is_blank(*agent_id)) selection = std::string(unicode::trim(*agent_id));
  store.selected_agent_id = selection;
  TRY(write_agent_store(store));
  AgentSetSelectedResult result;
  if (selection)
    if (auto it = store.agents.find(*selection); it != store.agents.end())
      result.agent = agent_with_store_key(it->first, it->second);
  return result;
}

}  // namespace tolvex::assistant_resources

using tolvex::types::Emit;
using tolvex::types::field;
using tolvex::types::make_record_schema;
using tolvex::types::Presence;
using tolvex::types::rest;

// rest gathers the keys not listed here into extra, which is how keys of other writers survive a
// rewrite of the file.
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::assistant_resources::AgentConfig>::schema() {
  using R = tolvex::assistant_resources::AgentConfig;
  static const RecordSchema schema = make_record_schema<R>(
      "AgentConfig", {field<&R::id>("id", Presence::Required), field<&R::name>("name", Presence::Required),
                      field<&R::prompt>("prompt"), field<&R::created_at>("createdAt"), rest<&R::extra>()});
  return schema;
}

// With SkipNone the key selectedAgentId is left out of the file when nothing is selected.
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::assistant_resources::AgentStore>::schema() {
  using R = tolvex::assistant_resources::AgentStore;
  static const RecordSchema schema = make_record_schema<R>(
      "AgentStore", {field<&R::agents>("agents"),
                     field<&R::selected_agent_id>("selectedAgentId", Presence::Default, Emit::SkipNone),
                     rest<&R::extra>()});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::assistant_resources::AgentSelectedResponse>::schema() {
  using R = tolvex::assistant_resources::AgentSelectedResponse;
  static const RecordSchema schema = make_record_schema<R>(
      "AgentSelectedResponse", {field<&R::selected_agent_id>("selectedAgentId"), field<&R::agent>("agent")});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::assistant_resources::AgentSetSelectedResult>::schema() {
  using R = tolvex::assistant_resources::AgentSetSelectedResult;
  static const RecordSchema schema =
      make_record_schema<R>("AgentSetSelectedResult", {field<&R::success>("success"), field<&R::agent>("agent")});
  return schema;
}

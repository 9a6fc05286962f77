/*
 * Writes chosen agents to a JSON file and brings such a file back, first as a preview and then as
 * a change to the store. Export and preview read the store without its lock, and a corrupt
 * agent.json looks empty to them; the import holds the lock from read to write and refuses a
 * corrupt store. Preview and import both run sanitize_agent first, so they compare the same
 * trimmed ids. The import takes a list of agents, not a path. The schemas at the end fix the JSON
 * key names.
 */
#include "assistant_resources/agent_transfer.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/strings.h"
#include "core/time.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::assistant_resources {

std::string local_export_time(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  // localtime_r fills the caller's struct; localtime would return a buffer shared between threads.
  localtime_r(&t, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 125, 0 and 5 print as 2025-01-05.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min, local.tm_sec);
}

// An empty id list, or one holding only blank ids, exports every agent. Ids the store does not
// know are passed over without an error, so the file may hold fewer agents than were asked for,
// even none.
Status agent_export(const std::vector<std::string>& agent_ids, const std::string& path) {
  // A relative or option-like path would land beside the program.
  std::filesystem::path target = TRY(core::absolute_path_from_text(path, "Export path"));
  auto store = TRY(read_agent_store());
  std::set<std::string, std::less<>> wanted;
  for (const auto& id : agent_ids)
    if (auto trimmed = unicode::trim(id); !trimmed.empty()) wanted.emplace(trimmed);
  AgentExportPayload payload;
  // sorted_agents returns copies, newest first, with the store key filled in for a blank id.
  // Moving out of them leaves the store as it was.
  for (auto& agent : sorted_agents(store))
    if (wanted.empty() || wanted.contains(agent.id)) payload.agents.push_back(std::move(agent));
  payload.export_time = local_export_time(now_ms() / 1000);
  // Counted after the filter: the agents written, not the ids requested.
  payload.agent_count = payload.agents.size();
  if (target.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return Err("Failed to create export directory: " + core::os_error_text(ec));
  }
  auto written = core::replace_file_atomically(target, types::to_file_form(payload));
  if (!written) return Err("Failed to write export file: " + written.error());
  return {};
}

// The checks run in order: path, size, capped read, UTF-8, JSON, format tag, agent list; the first
// to fail gives the message. The agents come back as the file has them, neither sanitized nor
// validated, which is left to the callers.
Result<std::vector<AgentConfig>> read_import_file(const std::string& path) {
  // A NUL inside the path would end it early at c_str(), and stat would look at another file than
  // the one named.
  if (auto refused = core::refuse_nul_path(path); !refused) return Err("Failed to read import file: " + refused.error());
  // As the export's path: a relative one would be read from beside the program.
  TRY(core::absolute_path_from_text(path, "Import path"));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // ENOTDIR means that a parent in the path is a plain file, so the import file cannot exist
    // either.
    if (errno == ENOENT || errno == ENOTDIR) return Err("Import file not found: " + path);
    return Err("Failed to stat import file: " + core::os_error_text(errno));
  }
  // A file of exactly 5,242,880 bytes passes, one byte more is refused. The read below applies the
  // cap again, because the file can grow after this look.
  if (static_cast<std::uint64_t>(st.st_size) > kAgentImportMaxBytes)
    return Err("File too large (> 5MB). Please reduce the number of items.");
  // Opened without blocking and only as a regular file: a FIFO or a device
  // (whose size reads 0) would hold the command or fill the memory.
  auto bytes = core::read_regular_file_capped(path, kAgentImportMaxBytes);
  if (!bytes) return Err("Failed to read import file: " + bytes.error());
  if (!unicode::is_valid_utf8(*bytes)) return Err("Failed to read import file: stream did not contain valid UTF-8");
  auto value = types::parse_json_text(*bytes);
  if (!value) return Err("Invalid import JSON: " + value.error());
  // The tests run in this order because operator[] throws on a value that is not an object and
  // inserts a null for a missing key. Past the format check the value is known to be an object, so
  // "agents" can be looked up directly.
  const auto* format = value->is_object() && value->contains("format") ? &(*value)["format"] : nullptr;
  if (!format || !format->is_string() || format->get_ref<const std::string&>() != kAgentExportFormat)
    return Err(std::string("Invalid file format. Expected ") + std::string(kAgentExportFormat));
  if (!value->contains("agents")) return Err("Invalid file: missing 'agents' field");
  auto agents = types::record_from_json_value<std::vector<AgentConfig>>((*value)["agents"]);
  if (!agents) return Err("Invalid agents payload: " + agents.error());
  return std::move(*agents);
}

// Agents are not validated here, and each is compared with the store alone. Two valid agents with
// the new id "a" preview as two new ones, while an import with "skip" imports the first and skips
// the second.
Result<AgentImportPreviewResult> agent_import_preview(const std::string& path) {
  auto agents = TRY(read_import_file(path));
  auto store = TRY(read_agent_store());
  AgentImportPreviewResult result;
  for (auto& agent : agents) {
    auto data = sanitize_agent(std::move(agent));
    // Looked up before data is moved into the item.
    bool conflict = store.agents.contains(data.id);
    result.items.push_back({.data = std::move(data), .status = conflict ? "update" : "new", .conflict = conflict});
    // The conditional yields the counter itself, so each item raises exactly one and the two add
    // up to total.
    ++(conflict ? result.summary.update_count : result.summary.new_count);
  }
  result.summary.total = result.items.size();
  return result;
}

// An invalid agent is recorded and passed over without stopping the rest. All changes gather in
// memory and reach the file in one write after the loop.
Result<AgentImportApplyResult> agent_import_apply(std::vector<AgentConfig> agents, const std::string& strategy) {
  std::string chosen = core::ascii_lower(unicode::trim(strategy));
  if (chosen != "skip" && chosen != "overwrite" && chosen != "duplicate")
    return Err("Unsupported conflict strategy: " + strategy);
  auto lock = TRY(lock_agent_store());
  auto store = TRY(read_agent_store_for_write());
  AgentImportApplyResult result;
  for (auto& incoming : agents) {
    auto agent = sanitize_agent(std::move(incoming));
    // A failed validation counts as skipped and also adds an error; a "skip" conflict only counts.
    if (auto valid = validate_agent(agent); !valid) {
      result.errors.push_back("Validation failed: " + valid.error());
      ++result.skipped;
      continue;
    }
    // The store grows during the loop, so a repeated id later in the list meets the earlier one as
    // a conflict.
    if (!store.agents.contains(agent.id)) {
      if (!agent.created_at) agent.created_at = now_ms();
      // The key is copied first, so it does not depend on agent.id once agent is moved.
      std::string key = agent.id;
      store.agents.insert_or_assign(std::move(key), std::move(agent));
      ++result.imported;
    } else if (chosen == "skip") {
      ++result.skipped;
    } else if (chosen == "overwrite") {
      // The whole stored record is replaced, creation time and extra keys included; nothing is
      // merged.
      std::string key = agent.id;
      store.agents.insert_or_assign(std::move(key), std::move(agent));
      ++result.updated;
    } else {
      std::string candidate;
      // Takes the first free suffix: with "a" and "a-1" stored, an incoming "a" becomes "a-2".
      for (std::uint64_t n = 1;; ++n) {
        candidate = fmt::format("{}-{}", agent.id, n);
        if (!store.agents.contains(candidate)) break;
      }
      // The record's id must follow the new key, or the two would disagree.
      agent.id = candidate;
      if (!agent.created_at) agent.created_at = now_ms();
      store.agents.insert_or_assign(std::move(candidate), std::move(agent));
      ++result.imported;
    }
  }
  TRY(write_agent_store(store));
  // False as soon as one agent failed validation, though the valid ones are already written.
  result.success = result.errors.empty();
  return result;
}

}  // namespace tolvex::assistant_resources

using tolvex::types::field;
using tolvex::types::make_record_schema;
using tolvex::types::Presence;

// The schema is built once, on the first call. read_import_file does not decode through it: it
// picks out "format" and "agents" by hand.
const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::assistant_resources::AgentExportPayload>::schema() {
  using R = tolvex::assistant_resources::AgentExportPayload;
  static const RecordSchema schema = make_record_schema<R>(
      "AgentExportPayload", {field<&R::format>("format", Presence::Required), field<&R::export_time>("exportTime"),
                             field<&R::agent_count>("agentCount"), field<&R::agents>("agents", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::assistant_resources::AgentImportPreviewItem>::schema() {
  using R = tolvex::assistant_resources::AgentImportPreviewItem;
  static const RecordSchema schema = make_record_schema<R>(
      "AgentImportPreviewItem",
      {field<&R::data>("data", Presence::Required), field<&R::status>("status"), field<&R::conflict>("conflict")});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::assistant_resources::AgentImportPreviewSummary>::schema() {
  using R = tolvex::assistant_resources::AgentImportPreviewSummary;
  static const RecordSchema schema = make_record_schema<R>(
      "AgentImportPreviewSummary",
      {field<&R::total>("total"), field<&R::new_count>("newCount"), field<&R::update_count>("updateCount")});
  return schema;
}

// The items and the summary are records themselves, described by the two schemas above.
const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::assistant_resources::AgentImportPreviewResult>::schema() {
  using R = tolvex::assistant_resources::AgentImportPreviewResult;
  static const RecordSchema schema = make_record_schema<R>(
      "AgentImportPreviewResult", {field<&R::items>("items"), field<&R::summary>("summary")});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::assistant_resources::AgentImportApplyResult>::schema() {
  using R = tolvex::assistant_resources::AgentImportApplyResult;
  static const RecordSchema schema = make_record_schema<R>(
      "AgentImportApplyResult", {field<&R::success>("success"), field<&R::imported>("imported"),
                                 field<&R::updated>("updated"), field<&R::skipped>("skipped"),
                                 field<&R::errors>("errors")});
  return schema;
}

/*
 * Copies a session transcript line by line into a new file in the same folder, under a fresh
 * session id, either whole or up to a chosen user message. The entry points check the ids and find
 * the source file, then hand a plan to one shared copy routine. That routine filters, rewrites and
 * writes the lines inside the reader's callback, and commits the new file only once reading,
 * writing and the search for the target have all succeeded. A write failure or a found target is
 * carried out of the callback in local variables, because its return value can only say go on or
 * stop.
 */
#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "engine/claude_history/changes.h"
#include "engine/claude_history/entries.h"
#include "engine/claude_history/paths.h"
#include "session_logs/log_scan.h"
#include "types/json_io.h"

namespace tolvex::engine::claude_history {

namespace fs = std::filesystem;
using nlohmann::json;

// Walks the whole tree, so nested ids are reached too. Only a string equal to the old id changes:
// with old "a" and new "b", {"sessionId":"a","x":{"session_id":"c"}} becomes
// {"sessionId":"b","x":{"session_id":"c"}}, which keeps references to other sessions intact.
void rewrite_session_id_fields(json& entry, std::string_view old_id, std::string_view new_id) {
  if (entry.is_array()) {
    for (auto& element : entry) rewrite_session_id_fields(element, old_id, new_id);
  } else if (entry.is_object()) {
    for (auto& [key, value] : entry.items()) {
      if ((key == "sessionId" || key == "session_id") && value.is_string() && value.get_ref<const std::string&>() == old_id)
        value = std::string(new_id);
      else
        rewrite_session_id_fields(value, old_id, new_id);
    }
  }
}

// A string uuid on the entry decides alone; message.id counts only where uuid is missing or not a
// string. An entry with a different uuid is therefore no match even if its message.id equals the
// wanted id.
bool is_target_user_message_entry(const json& entry, std::string_view message_id) {
  if (!entry.is_object()) return false;
  auto message = entry.find("message");
  if (message == entry.end() || !message->is_object()) return false;
  auto role = message->find("role");
  if (role == message->end() || !role->is_string() || *role != "user") return false;
  auto uuid = entry.find("uuid");
  if (uuid != entry.end() && uuid->is_string()) return uuid->get_ref<const std::string&>() == message_id;
  auto id = message->find("id");
  return id != message->end() && id->is_string() && id->get_ref<const std::string&>() == message_id;
}

namespace {

enum class ForkStop { End, AtTarget };

struct ForkPlan {
  std::string old_id;
  std::optional<std::string> target;  // the user message the copy stops before
};

Result<std::string> fork_from_source(const fs::path& source, const ForkPlan& plan, const ForkOptions& options) {
  fs::path folder = source.parent_path();
  if (folder.empty()) return Err("Invalid session file path");
  std::string new_id = crypto::uuid_v4();
  auto writer = core::NewFileWriter::create(folder, 0600);
  if (!writer) return Err("Failed to create forked session file: " + writer.error());
  bool found = false;
  std::optional<std::string> failure;
  auto read = session_logs::read_indexed_lines(source, [&](const session_logs::IndexedLine& line) {
    std::string out;
    // A line that is not JSON (or not UTF-8) is copied as it is.
    auto value = unicode::is_valid_utf8(line.text) ? types::parse_json_text(line.text) : Result<json>(Err("not UTF-8"));
    if (!value) {
      // Such a line also keeps any old session id in it, since ids are rewritten only in parsed
      // values.
      out = std::string(line.text);
    } else {
      // Tested before anything of this line is written, so the target and all that follows it stay
      // out of the fork. If the target is the first line, the fork is committed with no lines at
      // all.
      if (plan.target && is_target_user_message_entry(*value, *plan.target)) {
        found = true;
        return false;
      }
      // Hidden entries are dropped only when the fork stops at a message; a whole-session fork
      // keeps them.
      if (plan.target && classify_claude_history_entry(*value).kind == EntryClass::Hidden) return true;
      rewrite_session_id_fields(*value, plan.old_id, new_id);
      out = types::write_json(*value, types::JsonForm::Answer);
    }
    out += '\n';
    Status written = options.fail_write_at_line == line.index ? Status(Err("injected write failure"))
                                                              : writer->write(out);
    if (!written) {
      failure = "Failed to write forked session entry: " + written.error();
      return false;
    }
    return true;
  });
  if (!read) {
    if (read.error().kind == session_logs::IndexedReadFailure::Open)
      return Err("Failed to open source session file: " + read.error().text);
    return Err("Failed to read source session file: " + read.error().text);
  }
  if (failure) return Err(*failure);
  // Without this check an unknown message id would quietly give a fork of the whole session. It
  // must come before the commit.
  if (plan.target && !found) return Err("Target user message not found in session " + plan.old_id + ": " + *plan.target);
  if (auto done = writer->commit(new_id + ".jsonl"); !done) return Err("Failed to flush forked session file: " + done.error());
  return new_id;
}

}  // namespace

Result<std::string> fork_claude_session_with_config(std::string_view workspace_path, std::string_view session_id,
                                                    const std::optional<EngineConfig>& config,
                                                    const ForkOptions& options) {
  auto id = TRY(normalize_claude_session_id(session_id));
  auto projects = claude_projects_dir(config);
  if (!projects) return Err(std::string(kNoClaudeHomeText));
  auto source = TRY(resolve_session_file_path(*projects, workspace_path, id));
  // The plan carries the normalized id, not the caller's text, because it is compared with the ids
  // inside the transcript.
  return fork_from_source(source, ForkPlan{.old_id = id}, options);
}

Result<std::string> fork_claude_session_from_message_in_base_dir(const fs::path& projects_dir,
                                                                 std::string_view workspace_path,
                                                                 std::string_view session_id,
                                                                 std::string_view message_id,
                                                                 const ForkOptions& options) {
  auto id = TRY(normalize_claude_session_id(session_id));
  std::string target(unicode::trim(message_id));
  if (target.empty()) return Err("message_id is required");
  auto source = TRY(resolve_session_file_path(projects_dir, workspace_path, id));
  return fork_from_source(source, ForkPlan{.old_id = id, .target = target}, options);
}

Result<std::string> fork_claude_session_from_message_with_config(std::string_view workspace_path,
                                                                 std::string_view session_id,
                                                                 std::string_view message_id,
                                                                 const std::optional<EngineConfig>& config,
                                                                 const ForkOptions& options) {
  // The projects folder is looked up before the ids are checked, so without one that error wins
  // even over a blank message id.
  auto projects = claude_projects_dir(config);
  if (!projects) return Err(std::string(kNoClaudeHomeText));
  return fork_claude_session_from_message_in_base_dir(*projects, workspace_path, session_id, message_id, options);
}

}  // namespace tolvex::engine::claude_history

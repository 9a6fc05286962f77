#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/log.h"
#include "core/process.h"
#include "core/unicode.h"
#include "engine/claude_history/changes.h"
#include "engine/claude_history/paths.h"
#include "session_logs/log_scan.h"
#include "session_logs/paths.h"
#include "types/json_io.h"

namespace tolvex::engine::claude_history {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int kExitProbes = 40;
constexpr auto kExitProbeInterval = std::chrono::milliseconds(50);

bool is_uuid_form(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (dash ? c != '-' : !hex) return false;
  }
  return true;
}

// The first working folder a transcript records, read until one is found.
std::optional<std::string> recorded_cwd(const fs::path& transcript) {
  std::optional<std::string> cwd;
  (void)session_logs::read_indexed_lines(transcript, [&](const session_logs::IndexedLine& line) {
    auto text = unicode::trim(line.text);
    if (text.empty() || !unicode::is_valid_utf8(text) || text.find("\"cwd\"") == std::string_view::npos) return true;
    if (auto value = types::parse_json_text(text)) cwd = extract_claude_entry_cwd(*value);
    return !cwd;
  });
  return cwd;
}

// The workspace's own project folders, and the sibling folders where the
// session's transcript records a working folder inside the workspace.
std::vector<fs::path> folders_holding(const fs::path& projects, std::string_view workspace_path,
                                      const std::string& id) {
  auto subagent = ClaudeSubagentSessionId::parse(id);
  std::string owner = subagent ? subagent->parent_session_id : id;
  std::vector<fs::path> out;
  for (auto& dir : claude_project_dirs_with_kind(projects, workspace_path)) {
    if (dir.sibling) {
      auto cwd = recorded_cwd(dir.path / (owner + ".jsonl"));
      if (!cwd || !session_logs::path_matches_workspace(*cwd, workspace_path)) continue;
    }
    out.push_back(std::move(dir.path));
  }
  return out;
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

Result<bool> remove_file_if_exists(const fs::path& path, std::string_view label) {
  std::error_code ec;
  if (fs::remove(path, ec)) return true;
  if (!ec || ec == std::errc::no_such_file_or_directory) return false;
  return Err("Failed to " + std::string(label) + " " + path_text(path) + ": " + core::os_error_text(ec));
}

// remove_all removes links themselves, never what they point at.
Result<bool> remove_dir_if_exists(const fs::path& path, std::string_view label) {
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return false;
  if (!fs::is_directory(st)) return false;
  fs::remove_all(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return Err("Failed to " + std::string(label) + " " + path_text(path) + ": " + core::os_error_text(ec));
  return true;
}

Status remove_dir_if_empty(const fs::path& path) {
  if (::rmdir(path.c_str()) == 0 || errno == ENOENT || errno == ENOTEMPTY || errno == EEXIST) return {};
  return Err("Failed to remove empty Claude subagent directory " + path_text(path) + ": " + core::os_error_text(errno));
}

bool argv0_is_claude(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  auto name = fs::path(argv[0]).filename().native();
  return name == "claude" || name == "claude.exe";
}

// The process a registry entry names, when it holds the session and is the
// claude program the entry was written for.
std::optional<process::ProcessIdentity> holder_of(const json& entry, const std::string& id) {
  auto pid_it = entry.find("pid");
  if (pid_it == entry.end() || !pid_it->is_number_unsigned()) return std::nullopt;
  auto pid = pid_it->get<std::uint64_t>();
  if (pid == 0 || pid > 2147483647) return std::nullopt;
  auto identity = process::read_process_identity(static_cast<pid_t>(pid));
  if (!identity) return std::nullopt;
  auto sid = entry.find("sessionId");
  bool named = sid != entry.end() && sid->is_string() && *sid == id;
  bool in_argv = std::find(identity->argv.begin(), identity->argv.end(), id) != identity->argv.end();
  if (!named && !in_argv) return std::nullopt;
  if (auto start = entry.find("procStart"); start != entry.end()) {
    if (!start->is_string() || *start != std::to_string(identity->start_ticks)) return std::nullopt;
  }
  if (!argv0_is_claude(identity->argv)) return std::nullopt;
  return identity;
}

}  // namespace

std::size_t kill_processes_holding_session(const std::optional<EngineConfig>& config, const std::string& id) {
  auto registry = claude_sessions_registry_dir(config);
  if (!registry || id.empty()) return 0;
  std::size_t killed = 0;
  std::error_code ec;
  fs::directory_iterator it(*registry, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& file = it->path();
    if (file.extension() != ".json") continue;
    auto text = core::read_file_bytes(file);
    if (!text) continue;
    auto entry = types::parse_json_text(*text);
    if (!entry || !entry->is_object()) continue;
    auto identity = holder_of(*entry, id);
    if (!identity) continue;
    if (process::signal_if_same_process(*identity, SIGKILL, true)) ++killed;
    for (int probe = 0; probe < kExitProbes && process::pid_alive(identity->pid); ++probe)
      std::this_thread::sleep_for(kExitProbeInterval);
    std::error_code remove_ec;
    fs::remove(file, remove_ec);
  }
  if (killed > 0)
    log::info("[claude] killed {} live process(es) holding session {} before delete", killed, id);
  return killed;
}

Status delete_claude_session_with_config(std::string_view workspace_path, std::string_view session_id,
                                         const std::optional<EngineConfig>& config) {
  auto id = TRY(normalize_claude_session_id(session_id));
  auto projects = claude_projects_dir(config);
  if (!projects) return Err(std::string(kNoClaudeHomeText));
  auto folders = folders_holding(*projects, workspace_path, id);
  auto subagent = ClaudeSubagentSessionId::parse(id);
  // Nothing of the session here: nothing is signalled or removed.
  bool owned = std::any_of(folders.begin(), folders.end(), [&](const fs::path& dir) {
    if (subagent) return entry_exists(subagent->transcript_path(dir)) || entry_exists(subagent->meta_path(dir));
    return entry_exists(dir / (id + ".jsonl")) || entry_exists(dir / id);
  });
  if (!owned) return Err("Session file not found: " + id);
  kill_processes_holding_session(config, id);

  bool found = false;
  for (const auto& dir : folders) {
    if (subagent) {
      bool transcript = TRY(remove_file_if_exists(subagent->transcript_path(dir), "delete Claude subagent transcript"));
      bool meta = TRY(remove_file_if_exists(subagent->meta_path(dir), "delete Claude subagent metadata"));
      found = found || transcript || meta;
      TRY(remove_dir_if_empty(dir / subagent->parent_session_id / "subagents"));
      TRY(remove_dir_if_empty(dir / subagent->parent_session_id));
      continue;
    }
    if (TRY(remove_file_if_exists(dir / (id + ".jsonl"), "delete Claude session file"))) found = true;
    if (TRY(remove_dir_if_exists(dir / id, "delete Claude subagent directory"))) found = true;
    // Older subagent transcripts beside the session's: agent-<id>.jsonl or
    // agent-<id>-<...>.jsonl, only where the id is a UUID that no other
    // session's name can extend by accident.
    if (!is_uuid_form(id)) continue;
    std::error_code ec;
    std::vector<fs::path> legacy;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::string name = it->path().filename().native();
      std::string stem = "agent-" + id;
      if (name == stem + ".jsonl" || (name.starts_with(stem + "-") && name.ends_with(".jsonl"))) legacy.push_back(it->path());
    }
    for (const auto& file : legacy) TRY(remove_file_if_exists(file, "delete legacy Claude subagent transcript"));
  }
  if (!found) return Err("Session file not found: " + id);
  return {};
}

}  // namespace tolvex::engine::claude_history

/*
 * Turns a workspace path and a session id into places on disk. The home gives the projects folder,
 * the workspace's spellings give candidate folders in it, and a checked id gives the file name
 * tried in each candidate. Ids have to pass normalize_claude_session_id before they are joined to
 * a path, since the lookup by itself does not stop one from leaving the folder. File system errors
 * count as "not there" rather than being reported. The only shared state is the process-wide
 * register of transient copies, filled and emptied by TransientTranscript guards.
 */
#include "engine/claude_history/paths.h"

#include <algorithm>
#include <deque>
#include <set>

#include <nlohmann/json.hpp>

#include "claude_home/claude_home.h"
#include "core/sync.h"
#include "core/unicode.h"
#include "engine/claude_history/entry_view.h"
#include "session_logs/paths.h"

namespace tolvex::engine::claude_history {

namespace fs = std::filesystem;
using nlohmann::json;

// Lossy for names that are not UTF-8, so the text serves for comparing and encoding, not for
// opening the file again.
std::string path_text(const fs::path& path) { return unicode::to_valid_utf8(path.native()); }

std::optional<fs::path> claude_home_dir(const std::optional<EngineConfig>& config) {
  std::optional<claude_home::ClaudeHomeOverride> home;
  if (config) home = claude_home::ClaudeHomeOverride{config->home_dir};
  return claude_home::resolve_effective_claude_home(home);
}

std::optional<fs::path> claude_projects_dir(const std::optional<EngineConfig>& config) {
  auto home = claude_home_dir(config);
  if (!home) return std::nullopt;
  return *home / "projects";
}

// Takes the parent of the projects folder, which is the home again, so both folders follow the
// same override.
std::optional<fs::path> claude_sessions_registry_dir(const std::optional<EngineConfig>& config) {
  auto projects = claude_projects_dir(config);
  if (!projects) return std::nullopt;
  return projects->parent_path() / "sessions";
}

namespace {

// symlink_status does not follow links, so a link to a folder is refused here, as is an entry
// whose status cannot be read.
bool is_own_directory(const fs::directory_entry& entry) {
  std::error_code ec;
  auto status = entry.symlink_status(ec);
  return !ec && fs::is_directory(status);
}

}  // namespace

// Works in two passes: first the folder name of each spelling of the workspace, whether it exists
// or not, then a scan of projects_dir for names that equal or extend one of them. For "/x/app/"
// the spellings are "/x/app/", "/x/app" and whatever canonical makes of them, without repeats.
std::vector<ClaudeProjectDir> claude_project_dirs_with_kind(const fs::path& projects_dir,
                                                            std::string_view workspace_path) {
  std::vector<std::string> variants;
  auto add_variant = [&](std::string text) {
    // A path of separators only, such as "/", trims to nothing; an empty spelling is dropped here.
    if (text.empty() || std::find(variants.begin(), variants.end(), text) != variants.end()) return;
    variants.push_back(std::move(text));
  };
  std::string written = unicode::to_valid_utf8(workspace_path);
  std::string trimmed = written;
  while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
  bool cut = trimmed.size() != written.size();
  add_variant(written);
  if (cut) add_variant(trimmed);
  std::error_code ec;
  // canonical fails for a workspace that no longer exists; the written spellings still stand, so
  // its old transcripts can be found.
  auto canonical = fs::canonical(fs::path(std::string(workspace_path)), ec);
  if (!ec) add_variant(path_text(canonical));
  if (cut && !trimmed.empty()) {
    std::error_code trimmed_ec;
    auto trimmed_canonical = fs::canonical(fs::path(trimmed), trimmed_ec);
    if (!trimmed_ec) add_variant(path_text(trimmed_canonical));
  }

  std::vector<ClaudeProjectDir> out;
  // The first entry for a path wins, flag included. Exact folders go in before the scan, so a
  // folder that is one spelling's exact name and extends another's keeps sibling = false.
  auto add_dir = [&](fs::path path, bool sibling) {
    for (const auto& d : out)
      if (d.path == path) return;
    out.push_back({std::move(path), sibling});
  };
  std::vector<std::string> names;
  for (const auto& v : variants) {
    names.push_back(session_logs::encode_claude_project_path(v));
    add_dir(projects_dir / names.back(), false);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());

  // The constructor sets ec afresh, so a failure left by canonical above does not end the scan
  // before it starts.
  fs::directory_iterator it(projects_dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!is_own_directory(*it)) continue;
    std::string name = it->path().filename().native();
    if (!unicode::is_valid_utf8(name)) continue;
    for (const auto& encoded : names) {
      bool same = name == encoded;
      // With the encoded name "-x-app" (6 characters), "-x-app-web" matches because its character
      // 6 is '-', while "-x-app2" does not. The size test comes first and keeps that index inside
      // the name.
      bool extends = name.size() > encoded.size() && name.starts_with(encoded) && name[encoded.size()] == '-';
      if (same || extends) {
        add_dir(it->path(), !same);
        break;
      }
    }
  }
  return out;
}

// Drops the sibling flag, so callers get siblings mixed in after the exact folders and cannot tell
// them apart.
std::vector<fs::path> claude_project_dirs_for_path(const fs::path& projects_dir, std::string_view workspace_path) {
  std::vector<fs::path> out;
  for (auto& d : claude_project_dirs_with_kind(projects_dir, workspace_path)) out.push_back(std::move(d.path));
  return out;
}

std::vector<fs::path> all_claude_project_dirs(const fs::path& projects_dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(projects_dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (is_own_directory(*it)) out.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the fallback search in find_claude_session_file
  // try folders in the same order each time.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Guards against a segment that could climb out of or split a path. Two dots are refused anywhere,
// so "a..b" fails as well as "..", while "a.b" passes. Refusing ':' also keeps the parts of a
// subagent id separable.
bool is_invalid_claude_session_path_segment(std::string_view segment) {
  if (segment.empty() || segment == ".") return true;
  if (segment.size() > 1 && segment.find("..") != std::string_view::npos) return true;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    // Unsigned, because with a signed char the bytes of any non-ASCII letter would be negative and
    // fall under the 0x20 test.
    auto c = static_cast<unsigned char>(segment[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (std::string_view("\"*/:<>?\\|").find(static_cast<char>(c)) != std::string_view::npos) return true;
    // U+0080 to U+009F are written C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < segment.size()) {
      auto next = static_cast<unsigned char>(segment[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

std::optional<ClaudeSubagentSessionId> ClaudeSubagentSessionId::from_path_segments(std::string_view parent,
                                                                                   std::string_view agent) {
  if (is_invalid_claude_session_path_segment(parent) || is_invalid_claude_session_path_segment(agent))
    return std::nullopt;
  return ClaudeSubagentSessionId{std::string(parent), std::string(agent)};
}

// Splitting at the first ':' is enough because neither part may hold one: "subagent:p:a" gives p
// and a, while "subagent:p:a:b" leaves the agent "a:b", which from_path_segments refuses.
std::optional<ClaudeSubagentSessionId> ClaudeSubagentSessionId::parse(std::string_view id) {
  if (!id.starts_with(kSubagentPrefix)) return std::nullopt;
  auto rest = id.substr(kSubagentPrefix.size());
  auto colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return from_path_segments(rest.substr(0, colon), rest.substr(colon + 1));
}

std::string ClaudeSubagentSessionId::text() const {
  return std::string(kSubagentPrefix) + parent_session_id + ":" + agent_id;
}

fs::path ClaudeSubagentSessionId::transcript_path(const fs::path& project_dir) const {
  return project_dir / parent_session_id / "subagents" / ("agent-" + agent_id + ".jsonl");
}

fs::path ClaudeSubagentSessionId::meta_path(const fs::path& project_dir) const {
  return project_dir / parent_session_id / "subagents" / ("agent-" + agent_id + ".meta.json");
}

Result<std::string> normalize_claude_session_id(std::string_view raw) {
  std::string id(unicode::trim(raw));
  // An id with the prefix must parse as a whole; "subagent:p" without an agent is an error and is
  // not taken for a plain id.
  if (id.starts_with(kSubagentPrefix)) {
    if (!ClaudeSubagentSessionId::parse(id)) return Err(std::string(kInvalidSessionIdText));
    return id;
  }
  if (is_invalid_claude_session_path_segment(id)) return Err(std::string(kInvalidSessionIdText));
  return id;
}

// The first existing file wins, so the workspace's folders take precedence over another project's
// file of the same id. The id is joined as given, which is why it must be normalised already.
Result<fs::path> find_claude_session_file(const fs::path& projects_dir, std::string_view workspace_path,
                                          const std::string& session_id) {
  std::vector<fs::path> candidates = claude_project_dirs_for_path(projects_dir, workspace_path);
  for (auto& dir : all_claude_project_dirs(projects_dir)) {
    if (std::find(candidates.begin(), candidates.end(), dir) == candidates.end()) candidates.push_back(std::move(dir));
  }
  auto subagent = ClaudeSubagentSessionId::parse(session_id);
  for (const auto& dir : candidates) {
    fs::path file = subagent ? subagent->transcript_path(dir) : dir / (session_id + ".jsonl");
    std::error_code ec;
    if (fs::exists(file, ec)) return file;
  }
  return Err("Session file not found: " + session_id);
}

// Checks the raw id itself and has no fallback to other projects. Sibling folders are searched
// too, since they come with claude_project_dirs_for_path.
Result<fs::path> resolve_session_file_path(const fs::path& projects_dir, std::string_view workspace_path,
                                           std::string_view raw_id) {
  auto id = TRY(normalize_claude_session_id(raw_id));
  for (const auto& dir : claude_project_dirs_for_path(projects_dir, workspace_path)) {
    fs::path file = dir / (id + ".jsonl");
    std::error_code ec;
    if (fs::exists(file, ec)) return file;
  }
  return Err("Session file not found: " + id);
}

namespace {

// The order of the keys is their priority. A missing, non-string or blank value passes the turn to
// the next key, and the value found is returned trimmed.
std::optional<std::string> first_meta_value(const json& meta, std::initializer_list<std::string_view> keys) {
  if (!meta.is_object()) return std::nullopt;
  for (auto key : keys) {
    auto it = meta.find(key);
    if (it == meta.end() || !it->is_string()) continue;
    auto text = unicode::trim(it->get_ref<const std::string&>());
    if (!text.empty()) return std::string(text);
  }
  return std::nullopt;
}

// True for "Agent 12" in any letter case; false for "agent 12b", and for a bare "Agent", which is
// too short to carry a number.
bool is_generic_agent_label(std::string_view text) {
  if (text.size() <= 6) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "agent "[i]) return false;
  }
  return std::all_of(text.begin() + 6, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::string> first_subagent_meta_string(const json& meta, std::initializer_list<std::string_view> keys) {
  return first_meta_value(meta, keys);
}

// Only the first non-blank value is judged: if it is "Agent 3" the result is none, even when a
// later key holds a better text.
std::optional<std::string> first_meaningful_subagent_meta_string(const json& meta,
                                                                 std::initializer_list<std::string_view> keys) {
  auto value = first_meta_value(meta, keys);
  if (value && is_generic_agent_label(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> extract_claude_entry_cwd(const json& entry) {
  return entry_view::entry_cwd(session_logs::NlohmannView(entry));
}

namespace {

// The copies there are now, and the last ones removed: a scan that listed a
// copy's file before it was removed may ask after its guard is gone. A
// copy's id is a new random one that no session ever takes, so it is kept
// out for good; only the oldest of many are forgotten.
struct TransientIds {
  std::multiset<std::string, std::less<>> live;
  std::set<std::string, std::less<>> removed;
  std::deque<std::string> removed_order;
};
constexpr std::size_t kRemovedCopiesKept = 4096;

core::Synchronized<TransientIds>& transient_transcripts() {
  static core::Synchronized<TransientIds> ids;
  return ids;
}

}  // namespace

TransientTranscript::TransientTranscript(std::string session_id) : session_id_(std::move(session_id)) {
  transient_transcripts().with([&](auto& ids) { ids.live.insert(session_id_); });
}

TransientTranscript::~TransientTranscript() {
  // The id leaves live and enters removed within one with call, so there is no gap between two
  // calls in which it is in neither.
  transient_transcripts().with([&](auto& ids) {
    // Erasing by iterator takes out one entry; erasing by value would also drop those of other
    // guards on the same id.
    if (auto at = ids.live.find(session_id_); at != ids.live.end()) ids.live.erase(at);
    // An id already remembered is not queued again, which keeps queue and set in step. When the
    // 4097th id enters, the oldest leaves both.
    if (ids.removed.insert(session_id_).second) {
      ids.removed_order.push_back(session_id_);
      if (ids.removed_order.size() > kRemovedCopiesKept) {
        ids.removed.erase(ids.removed_order.front());
        ids.removed_order.pop_front();
      }
    }
  });
}

// Stays true after the guard is gone, until 4096 newer ids have pushed this one out.
bool is_transient_transcript(std::string_view session_id) {
  return transient_transcripts().with(
      [&](const auto& ids) { return ids.live.contains(session_id) || ids.removed.contains(session_id); });
}

}  // namespace tolvex::engine::claude_history

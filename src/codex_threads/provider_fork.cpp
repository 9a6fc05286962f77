/*
 * Brings a forked thread's history from the parent provider's Codex home into the selected
 * provider's, and labels the fork answer. The copy resolves both homes, waits for the child's file
 * to show up in the source, then walks from file to file through "forked_from_id", copying where
 * needed and collecting the ancestors' ids. The priming step takes that list, nearest ancestor
 * first, and resumes it backwards, so the copy has to come before it. A file is matched to a
 * thread by its name or by the ids in its first lines. No state is kept between calls.
 */
#include "codex_threads/provider_fork.h"

#include <sys/stat.h>

#include <set>
#include <thread>
#include <utility>

#include "codex/home.h"
#include "codex_threads/session_runtime.h"
#include "codex_threads/thread_ops.h"
#include "core/file_io.h"
#include "core/json_util.h"
#include "core/unicode.h"
#include "local_usage/value_readers.h"
#include "session_logs/log_scan.h"
#include "types/json_io.h"

namespace tolvex::codex_threads {

namespace fs = std::filesystem;
namespace profiles = vendors::provider_profile;
using nlohmann::json;
using json_util::member;

namespace {

constexpr std::size_t kMatchLines = 64;

std::optional<std::string> trimmed_string_member(const json& object, std::string_view key) {
  auto* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  auto t = unicode::trim(v->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The first lines of a history file, parsed; unreadable lines skipped.
std::vector<json> head_records(const fs::path& file) {
  std::vector<json> out;
  std::size_t lines = 0;
  session_logs::read_log_lines(file, [&](std::string_view line) {
    // Counted before the parse, so a line that is not JSON still takes one of the 64 places.
    if (++lines > kMatchLines) return false;
    if (auto parsed = types::parse_json_text(line)) out.push_back(std::move(*parsed));
    return true;
  });
  return out;
}

// The thread a history file says its thread was forked from.
std::optional<std::string> forked_from_id(const fs::path& file) {
  for (const auto& record : head_records(file)) {
    // A "session_meta" without a usable "forked_from_id" does not settle the matter; the search
    // goes on to the later records.
    if (auto* type = member(record, "type"); !type || *type != "session_meta") continue;
    if (auto* payload = member(record, "payload"))
      if (auto id = trimmed_string_member(*payload, "forked_from_id")) return id;
  }
  return std::nullopt;
}

// stat follows links, so two paths that lead to one file give the same pair, which comparing path
// text would not show.
std::optional<std::pair<dev_t, ino_t>> file_identity(const fs::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return std::pair(st.st_dev, st.st_ino);
}

// The file relative to one of the home's history roots, with that root's name.
std::optional<std::pair<std::string, fs::path>> relative_to_roots(const fs::path& home, const fs::path& file) {
  for (std::string root : {"sessions", "archived_sessions"}) {
    auto base = home / root;
    // Purely textual, so the file must be spelled with the same home prefix. For
    // /h/archived_sessions/a.jsonl the first round gives ../archived_sessions/a.jsonl and is
    // refused; the second gives a.jsonl and is taken.
    auto rel = file.lexically_relative(base);
    if (!rel.empty() && *rel.begin() != ".." && rel.is_relative()) return std::pair(root, rel);
  }
  return std::nullopt;
}

Status copy_history_file(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // The lineage copy recognises this error by its first words, so the two texts must change
  // together.
  if (ec) return Errf("failed to create {}: {}", target.parent_path().string(), ec.message());
  auto bytes = TRY(core::read_file_bytes(source));
  return core::replace_file_atomically(target, bytes);
}

}  // namespace

Result<fs::path> resolve_codex_home_for_provider(const WorkspaceTable& workspaces, const std::string& workspace_id,
                                                 const std::string& provider_profile_id, const ProviderHomes& homes) {
  auto resolve = homes.resolve ? homes.resolve : profiles::resolve_codex_provider_profile;
  auto profile = TRY(resolve(provider_profile_id));
  // A managed profile brings its own home. Other kinds end at the workspace's home, so two such
  // ids give the same folder.
  if (std::holds_alternative<profiles::ManagedProfile>(profile)) {
    auto materialized = homes.materialize ? TRY(homes.materialize(profile))
                                          : TRY(profiles::materialize_codex_provider_profile(profile));
    if (!materialized) return Err("managed Codex provider did not resolve CODEX_HOME");
    return materialized->codex_home;
  }
  return workspace_codex_home(workspaces, workspace_id);
}

// The order matters to the search below, which takes the first match: a file under "sessions" wins
// over one under "archived_sessions". The names must agree with those in relative_to_roots, or a
// file that was found could not be placed in the target.
std::vector<fs::path> codex_session_roots_for_home(const fs::path& home) {
  return {home / "sessions", home / "archived_sessions"};
}

void collect_codex_jsonl_files(const fs::path& folder, std::vector<fs::path>& out) {
  // Folders reached through links are entered once, so a link cycle ends.
  local_usage::SeenPaths seen;
  local_usage::collect_jsonl_files(folder, out, seen);
}

bool codex_history_file_matches_thread(const fs::path& file, const std::string& thread_id) {
  auto stem = file.stem().native();
  if (unicode::is_valid_utf8(stem) && stem == thread_id) return true;
  for (const auto& record : head_records(file)) {
    const json* holder = member(record, "payload");
    if (!holder) holder = &record;
    for (std::string_view key : {"id", "threadId", "thread_id"}) {
      // The first key present decides for its record: {"id":"x","threadId":"t"} does not match
      // "t", since the loop ends at "id". A later record may still match.
      if (!member(*holder, key)) continue;
      if (trimmed_string_member(*holder, key) == thread_id) return true;
      break;
    }
  }
  return false;
}

std::optional<fs::path> find_codex_history_file(const fs::path& home, const std::string& thread_id) {
  std::vector<fs::path> files;
  for (const auto& root : codex_session_roots_for_home(home)) collect_codex_jsonl_files(root, files);
  for (const auto& file : files)
    if (codex_history_file_matches_thread(file, thread_id)) return file;
  return std::nullopt;
}

Result<std::vector<std::string>> copy_native_fork_history_to_selected_provider(
    const WorkspaceTable& workspaces, const std::string& workspace_id, const std::string& child_thread_id,
    const std::string& parent_provider_profile_id, const std::string& selected_provider_profile_id,
    const ProviderHomes& homes) {
  std::vector<std::string> lineage;
  if (parent_provider_profile_id == selected_provider_profile_id) return lineage;
  auto source_home = TRY(resolve_codex_home_for_provider(workspaces, workspace_id, parent_provider_profile_id, homes));
  auto target_home = TRY(resolve_codex_home_for_provider(workspaces, workspace_id, selected_provider_profile_id, homes));
  // Two different provider ids can share one home; the child's file would then be copied onto
  // itself.
  if (source_home.lexically_normal() == target_home.lexically_normal()) return lineage;

  std::optional<fs::path> found;
  for (int attempt = 0; attempt < kForkHistoryAttempts && !found; ++attempt) {
    found = find_codex_history_file(source_home, child_thread_id);
    // The sleep follows the last miss too, so ten attempts at 100 ms hold the calling thread for
    // about a second, plus the scans, before the error.
    if (!found) std::this_thread::sleep_for(kForkHistoryPoll.get());
  }
  if (!found)
    return Errf(
        "[CODEX_FORK_HISTORY_NOT_FOUND] workspaceId={}; childThreadId={}; parentProviderProfileId={}; "
        "selectedProviderProfileId={}; sourceCodexHome={}",
        workspace_id, child_thread_id, parent_provider_profile_id, selected_provider_profile_id, source_home.string());

  // The child's file only refers to the thread it came from: the target's
  // app-server reads that one too, so each ancestor goes along where it is not
  // already present. Files already walked end a cycle of references.
  std::set<std::pair<dev_t, ino_t>> visited;
  fs::path file = *found;
  bool child = true;
  while (true) {
    auto identity = file_identity(file);
    // A file that could not be identified is not recorded and does not end the walk here.
    if (identity && !visited.insert(*identity).second) break;
    auto rel = relative_to_roots(source_home, file);
    if (!rel) {
      if (child)
        return Errf("[CODEX_FORK_HISTORY_PATH_INVALID] workspaceId={}; childThreadId={}; sourcePath={}", workspace_id,
                    child_thread_id, file.string());
      break;
    }
    auto target = target_home / rel->first / rel->second;
    // The child's file replaces whatever the target holds. An ancestor's file already there is
    // left as it is, yet the walk goes on from the source's copy to the next ancestor.
    if (child || !fs::exists(target)) {
      if (auto copied = copy_history_file(file, target); !copied) {
        if (!copied.error().starts_with("failed to create "))
          return Errf(
              "[CODEX_FORK_HISTORY_COPY_FAILED] workspaceId={}; childThreadId={}; sourcePath={}; targetPath={}; "
              "reason={}",
              workspace_id, child_thread_id, file.string(), target.string(), copied.error());
        return std::unexpected(copied.error());
      }
    }
    child = false;
    auto parent = forked_from_id(file);
    if (!parent) break;
    auto parent_file = find_codex_history_file(source_home, *parent);
    // An ancestor whose file cannot be found ends the walk without an error; the lineage gathered
    // so far is returned.
    if (!parent_file) break;
    // Tested before the id is added, so a thread already walked is not listed again.
    if (auto id = file_identity(*parent_file); id && visited.contains(*id)) break;
    // For a child C forked from B, itself forked from A, the list becomes B, A.
    lineage.push_back(*parent);
    file = *parent_file;
  }
  return lineage;
}

Status prime_provider_fork_lineage(CodexSessionService& service, const std::string& workspace_id,
                                   const std::string& selected_provider_profile_id,
                                   const std::vector<std::string>& lineage) {
  if (lineage.empty()) return {};
  // The resumes below go through the service's session table, so the session is ensured first. An
  // empty lineage has returned by now and starts nothing.
  TRY(service.ensure_codex_session_for_provider(workspace_id, selected_provider_profile_id));
  // The list B, A is resumed as A, then B. The first failure ends the loop, and the nearer threads
  // are then not resumed.
  for (auto it = lineage.rbegin(); it != lineage.rend(); ++it) {
    auto answer = TRY(resume_thread_core(service.sessions(), workspace_id, *it, selected_provider_profile_id));
    // A call can succeed and still carry an error in its answer, so both are checked.
    if (auto error = extract_error_message_from_response(answer))
      return Errf("failed to load forked-from thread {} on provider {}: {}", *it, selected_provider_profile_id, *error);
  }
  return {};
}

json enrich_native_provider_fork_response(json answer, const std::string& child_thread_id,
                                          const std::string& parent_thread_id,
                                          const std::string& parent_provider_profile_id,
                                          const std::string& selected_provider_profile_id) {
  const std::string mode = selected_provider_profile_id == parent_provider_profile_id ? "native" : "native-provider-rebind";
  auto mark = [&](json& object) {
    object["parentThreadId"] = parent_thread_id;
    object["forkMode"] = mode;
    object["parentProviderProfileId"] = parent_provider_profile_id;
    object["providerProfileId"] = selected_provider_profile_id;
  };
  // Starting from the thread in the answer keeps its other fields. The top-level one is preferred
  // to the one inside "result", and the copy is taken before an answer that is no object gets
  // replaced.
  json thread = json::object();
  if (auto* t = member(answer, "thread"); t && t->is_object())
    thread = *t;
  else if (auto* r = member(answer, "result"))
    if (auto* rt = member(*r, "thread"); rt && rt->is_object()) thread = *rt;
  thread["id"] = child_thread_id;
  mark(thread);
  if (!answer.is_object()) answer = json::object();
  answer["thread"] = thread;
  answer["threadId"] = child_thread_id;
  mark(answer);
  if (auto it = answer.find("result"); it != answer.end() && it->is_object()) {
    // Readers of either layout see the same marks. A missing "thread" is added, one that is not an
    // object is left alone, and "result" itself is not created.
    if (!it->contains("thread")) (*it)["thread"] = json::object();
    auto& result_thread = (*it)["thread"];
    if (result_thread.is_object()) {
      result_thread["id"] = child_thread_id;
      mark(result_thread);
    }
  }
  return answer;
}

}  // namespace tolvex::codex_threads

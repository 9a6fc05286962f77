/*
 * Finds the Codex log files that belong to a session and deletes them. The session_meta and
 * turn_context lines of a file are reduced to CodexFileFacts, which tell the session's ids, its
 * working folder and its fork parent. Lookups need only the head of a file, while deletion reads
 * whole files, as it must also know every id in them and who was forked from whom. A batch plans
 * all its ids against one listing before it removes anything, so no decision depends on a file
 * already deleted.
 */
#include "local_usage/session_delete.h"
#include "session_logs/paths.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "core/executor.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "session_logs/log_line.h"
#include "session_logs/log_scan.h"
#include "local_usage/session_roots.h"
#include "local_usage/value_readers.h"
#include "local_usage/value_readers_impl.h"

namespace tolvex::local_usage::session_delete {

using namespace session_logs;

namespace fs = std::filesystem;

namespace {

// Accepts the 36-character form with hyphens at positions 8, 13, 18 and 23 and hex digits of
// either case elsewhere.
bool is_uuid(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

// A name that is not valid UTF-8 gives an empty stem, which can match no session because empty ids
// are refused.
std::string stem_of(const fs::path& path) {
  std::string stem = path.stem().native();
  if (!unicode::is_valid_utf8(stem)) return {};
  return std::string(unicode::trim(stem));
}

// What the helpers below read of a Codex file: its session_meta and
// turn_context lines.
struct CodexFileFacts {
  std::optional<std::string> error;  // the file could not be opened
  // Kept apart from meta_id, since the first session_meta line may lack a string id and must still
  // count as seen.
  bool meta_seen = false;
  std::optional<std::string> meta_id;  // "id" of the first session_meta line's payload
  std::optional<std::string> cwd;      // the first working folder of those lines
  // Whole reads only.
  std::set<std::string> session_ids;
  std::optional<std::string> forked_from_id;
};

// Gives a view, so use the result while the parsed line is still at hand. A missing or non-string
// type gives an empty one.
template <class V>
std::string_view kind_of(const V& line) {
  auto kind = line.get("type");
  return kind && kind->is_string() ? kind->str() : std::string_view();
}

// Streams the file; a read that is not `whole` stops once the first
// session_meta line and the first working folder are known (for a rollout,
// its first line).
CodexFileFacts read_codex_file_facts(const fs::path& path, bool whole) {
  CodexFileFacts out;
  auto& parser = thread_line_parser();
  auto read = read_log_lines_from(path, 0, [&](const LogLine& line) {
    // A cheap test on the raw bytes that spares most parsing. The words may also stand inside a
    // message's text, so the type is checked again after parsing.
    if (!may_contain(line.text, "session_meta") && !may_contain(line.text, "turn_context")) return true;
    parser.parse(line.text, [&](const auto& view) {
      auto kind = kind_of(view);
      if (kind != "session_meta" && kind != "turn_context") return;
      // Either kind of line may supply the folder; once known, it is not replaced by a later one.
      if (!out.cwd) out.cwd = detail::cwd_of(view);
      auto payload = detail::object_at(view, "payload");
      // Only the first session_meta line sets meta_id, even if it has no id. Ids of later lines
      // reach session_ids, in whole reads.
      if (kind == "session_meta" && !out.meta_seen) {
        out.meta_seen = true;
        if (payload) {
          auto id = payload->get("id");
          if (id && id->is_string()) out.meta_id = std::string(id->str());
        }
      }
      // A head read leaves session_ids and forked_from_id empty, so nothing may be concluded from
      // them there.
      if (!whole) return;
      if (auto id = detail::session_id_of(view)) out.session_ids.insert(*id);
      if (kind == "session_meta" && !out.forked_from_id && payload) {
        out.forked_from_id = detail::read_string_from_object(*payload, {"forked_from_id", "forkedFromId"});
      }
    });
    // False stops the reading. When the first line is a session_meta with a folder, a head read
    // ends after that line; a file that records no folder is read to its end.
    return whole || !out.meta_seen || !out.cwd;
  });
  // The failure travels inside the facts, so each caller has to look at error before it trusts the
  // other fields.
  if (!read) out.error = "failed to open codex session file " + path_text(path) + ": " + core::os_error_text(errno);
  return out;
}

// Two tags keep two caches. With one, facts from a head read could answer a whole read, and its
// empty session_ids would pass for the file's real ones.
struct CodexHeads;
struct CodexWholeFiles;

// The facts of many files, read in parallel; an unchanged file's from the
// process's cache. Null for a file that is gone.
std::vector<std::shared_ptr<const CodexFileFacts>> cached_facts(const std::vector<fs::path>& files, bool whole) {
  auto read = [&](std::size_t i, const FileIdentity&) {
    return std::make_shared<const CodexFileFacts>(read_codex_file_facts(files[i], whole));
  };
  auto out = whole ? scan_files_cached<CodexFileFacts>(scan_cache<CodexFileFacts, CodexWholeFiles>(), files, "", read)
                   : scan_files_cached<CodexFileFacts>(scan_cache<CodexFileFacts, CodexHeads>(), files, "", read);
  // A file that could not be opened is tried again: the cause may have gone
  // without its identity changing.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] && out[i]->error) out[i] = std::make_shared<const CodexFileFacts>(read_codex_file_facts(files[i], whole));
  }
  return out;
}

// A file without a folder is Unrecorded rather than Elsewhere: callers may still take it, under
// stricter conditions.
WorkspaceStatus status_of(const CodexFileFacts& facts, const std::string& workspace_path) {
  if (!facts.cwd) return WorkspaceStatus::Unrecorded;
  return path_matches_workspace(*facts.cwd, workspace_path) ? WorkspaceStatus::InWorkspace : WorkspaceStatus::Elsewhere;
}

// Trims the recorded id only; pass an id that is already trimmed.
bool meta_names_session(const CodexFileFacts& facts, std::string_view id) {
  return facts.meta_id && unicode::trim(*facts.meta_id) == id;
}

CodexSessionFileInspection inspection_of(const fs::path& path, const CodexFileFacts& facts,
                                         const std::string& workspace_path) {
  CodexSessionFileInspection out;
  out.path = path;
  out.file_stem = stem_of(path);
  out.session_ids = facts.session_ids;
  out.workspace_status = status_of(facts, workspace_path);
  out.forked_from_id = facts.forked_from_id;
  out.first_meta_id = facts.meta_id;
  return out;
}

}  // namespace

// True when the stem is the id, or ends in "-" and the id where the id is a UUID. The id "abc"
// therefore does not match the stem "x-abc", as short ids could end unrelated names. The length
// test keeps the index of the hyphen in range.
bool file_stem_names_session(std::string_view stem, std::string_view id) {
  if (id.empty()) return false;
  if (stem == id) return true;
  return is_uuid(id) && stem.size() > id.size() && stem.ends_with(id) && stem[stem.size() - id.size() - 1] == '-';
}

// Refuses ids that could act as path parts; ".." is refused anywhere, so "a..b" fails too. An
// empty id passes, which is why callers test for that first.
bool has_invalid_session_id(std::string_view id) {
  return id == "." || id.find('/') != std::string_view::npos || id.find('\\') != std::string_view::npos ||
         id.find("..") != std::string_view::npos;
}

// Reads the file afresh, without the cache.
Result<CodexSessionFileInspection> inspect_codex_session_file(const fs::path& path, const std::string& workspace_path) {
  auto facts = read_codex_file_facts(path, true);
  if (facts.error) return Err(*facts.error);
  return inspection_of(path, facts, workspace_path);
}

// Gives one inspection per file, in the same order. A single file that cannot be opened fails the
// whole call, so no caller works from a partial picture.
Result<std::vector<CodexSessionFileInspection>> inspect_codex_session_files(const std::vector<fs::path>& files,
                                                                            const std::string& workspace_path) {
  auto facts = cached_facts(files, true);
  std::vector<CodexSessionFileInspection> out;
  out.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A file gone since the listing is read as before, for its error.
    auto f = facts[i] ? facts[i] : std::make_shared<const CodexFileFacts>(read_codex_file_facts(files[i], true));
    if (f->error) return Err(*f->error);
    out.push_back(inspection_of(files[i], *f, workspace_path));
  }
  return out;
}

// Looks at the stem and the first recorded id, not at session_ids, so a file that merely mentions
// the session further down does not match.
bool inspection_names_session(const CodexSessionFileInspection& file, std::string_view session_id) {
  auto id = unicode::trim(session_id);
  if (id.empty()) return false;
  return file_stem_names_session(file.file_stem, id) || (file.first_meta_id && unicode::trim(*file.first_meta_id) == id);
}

Result<bool> codex_session_file_matches_session_id(const fs::path& path, const std::string& session_id) {
  auto id = unicode::trim(session_id);
  if (id.empty()) return false;
  // The name is tried first; when it settles the matter, the file is not opened.
  if (file_stem_names_session(stem_of(path), id)) return true;
  auto facts = read_codex_file_facts(path, false);
  if (facts.error) return Err(*facts.error);
  return meta_names_session(facts, id);
}

Result<WorkspaceStatus> codex_session_file_matches_workspace(const fs::path& path, const std::string& workspace_path) {
  auto facts = read_codex_file_facts(path, false);
  if (facts.error) return Err(*facts.error);
  return status_of(facts, workspace_path);
}

namespace {

// One seen set serves all roots, so it can recognise paths that overlapping roots share.
std::vector<fs::path> all_session_files(const std::vector<fs::path>& roots) {
  std::vector<fs::path> files;
  SeenPaths seen;
  for (const auto& root : roots) collect_jsonl_files(root, files, seen);
  return files;
}

std::string ambiguous_text(std::string_view id, std::size_t count) {
  return fmt::format("ambiguous codex session files for session {}: {} candidates missing workspace metadata", id, count);
}

std::string not_found_text(std::string_view id) { return fmt::format("codex session file not found for session {}", id); }

}  // namespace

// Files recorded in the workspace win and are all returned. Failing those, a single file without a
// folder is accepted, while two or more are an error because nothing tells which is meant. Matches
// that belong to another workspace end as not found.
Result<std::vector<fs::path>> collect_matching_codex_session_files(const std::string& session_id,
                                                                   const std::string& workspace_path,
                                                                   const std::vector<fs::path>& roots) {
  auto files = all_session_files(roots);
  // The first lines of each file tell its session and folder; they are kept
  // while the file is unchanged, so a call reads only what changed.
  auto heads = cached_facts(files, false);
  auto id = unicode::trim(session_id);
  std::vector<fs::path> in_workspace;
  std::vector<fs::path> unrecorded;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& file = files[i];
    // A blank id matches nothing, so the call ends with the not-found error.
    if (id.empty()) continue;
    // Null means the file vanished after the listing; reading it again yields the error to return.
    auto head = heads[i] ? heads[i] : std::make_shared<const CodexFileFacts>(read_codex_file_facts(file, false));
    if (head->error) return Err(*head->error);
    auto stem = stem_of(file);
    if (!file_stem_names_session(stem, id) && !meta_names_session(*head, id)) continue;
    auto status = status_of(*head, workspace_path);
    if (status == WorkspaceStatus::InWorkspace) in_workspace.push_back(file);
    // A file that records no folder is taken only on an exact match.
    bool exact = stem == session_id || !file_stem_names_session(stem, session_id);
    // A stem equal to the id counts as exact, and so does a match by the recorded id alone. A stem
    // that only ends in the UUID does not.
    if (status == WorkspaceStatus::Unrecorded && exact) unrecorded.push_back(file);
  }
  if (!in_workspace.empty()) return in_workspace;
  if (unrecorded.size() == 1) return unrecorded;
  if (unrecorded.size() > 1) return Err(ambiguous_text(session_id, unrecorded.size()));
  return Err(not_found_text(session_id));
}

Result<void> remove_file(const fs::path& path) {
  std::error_code ec;
  // fs::remove answers false without an error code when the path does not exist; that is turned
  // into an error, so a deletion that did nothing is not reported as done.
  if (!fs::remove(path, ec) || ec) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return Err(core::os_error_text(ec));
  }
  return {};
}

// The call as a whole fails only when the files cannot be inspected. Trouble with one id goes into
// that id's result, and the others go on.
Result<std::vector<CodexSessionDeleteBatchResult>> delete_codex_session_files_batch(
    const std::vector<std::string>& session_ids, const std::string& workspace_path, const std::vector<fs::path>& roots,
    const RemoveFile& remove) {
  // The plans below hold pointers into this vector, so it must not change or go away before the
  // deletions are done.
  auto files = TRY(inspect_codex_session_files(all_session_files(roots), workspace_path));

  // Ids refused during planning are added first and the rest after their deletion, so the order
  // can differ from the request. Match results by session_id, not by position.
  std::vector<CodexSessionDeleteBatchResult> results;
  std::vector<std::pair<std::string, std::vector<const CodexSessionFileInspection*>>> plans;
  std::set<std::string> requested(session_ids.begin(), session_ids.end());
  for (const auto& id : session_ids) {
    std::vector<const CodexSessionFileInspection*> in_workspace;
    std::vector<const CodexSessionFileInspection*> unrecorded;
    for (const auto& file : files) {
      bool by_stem = file_stem_names_session(file.file_stem, id);
      // Any id recorded in the file counts here, not only the first one.
      bool by_content = file.session_ids.contains(id);
      if (!by_stem && !by_content) continue;
      if (file.workspace_status == WorkspaceStatus::InWorkspace) in_workspace.push_back(&file);
      // A file that records no folder is taken only on an exact match.
      bool exact = file.file_stem == id || by_content;
      if (file.workspace_status == WorkspaceStatus::Unrecorded && exact) unrecorded.push_back(&file);
    }
    std::vector<const CodexSessionFileInspection*> plan;
    if (!in_workspace.empty()) {
      plan = std::move(in_workspace);
    } else if (unrecorded.size() == 1) {
      plan = std::move(unrecorded);
    } else if (unrecorded.size() > 1) {
      results.push_back({.session_id = id, .error = ambiguous_text(id, unrecorded.size())});
      continue;
    } else {
      results.push_back({.session_id = id, .error = not_found_text(id)});
      continue;
    }
    // Codex resumes a forked thread through its parent's file: keep a parent
    // whose children stay.
    std::vector<std::string> dependents;
    // If C was forked from P, a request for P alone is refused with C named, while a request for
    // both P and C goes ahead.
    for (const auto& file : files) {
      if (!file.forked_from_id || *file.forked_from_id != id) continue;
      // The parent's own id is left out because it is always among those requested; a child file
      // that also records it would otherwise look as if it were going too.
      bool child_goes = std::any_of(file.session_ids.begin(), file.session_ids.end(),
                                    [&](const std::string& s) { return s != id && requested.contains(s); });
      if (child_goes) continue;
      for (const auto& s : file.session_ids) {
        // Two files of the same child list it once in the message.
        if (s != id && std::find(dependents.begin(), dependents.end(), s) == dependents.end()) dependents.push_back(s);
      }
    }
    if (!dependents.empty()) {
      std::string list;
      for (const auto& d : dependents) list += (list.empty() ? "" : ", ") + d;
      results.push_back({.session_id = id,
                         .error = fmt::format("codex session {} is the fork parent of {}; delete those threads first",
                                              id, list)});
      continue;
    }
    plans.emplace_back(id, std::move(plan));
  }

  std::set<fs::path> deleted;
  for (const auto& [id, plan] : plans) {
    CodexSessionDeleteBatchResult result{.session_id = id};
    for (const auto* file : plan) {
      // Two sessions can share a file. The first removes it and the second skips it, since a
      // second removal would fail; it still counts in the second's deleted_count, which is the
      // size of the plan.
      if (deleted.contains(file->path)) continue;
      auto removed = remove(file->path);
      if (!removed) {
        result.error = fmt::format("failed to delete codex session file {}: {}", path_text(file->path), removed.error());
        // Ends this session only. Files it removed earlier stay removed, and its result carries
        // the error instead of a count.
        break;
      }
      deleted.insert(file->path);
    }
    if (!result.error) {
      result.deleted_count = plan.size();
      result.deleted = !plan.empty();
    }
    results.push_back(std::move(result));
  }
  return results;
}

// Trims and checks all ids before the lookup, so one blank or invalid id fails the request with
// nothing deleted. Duplicates are dropped in order of first appearance: " a", "b", "a" become "a",
// "b".
Result<std::vector<CodexSessionDeleteBatchResult>> delete_codex_sessions_for_workspace(
    const WorkspaceRegistry& workspaces, const std::string& workspace_id,
    const std::vector<std::string>& session_ids) {
  std::string workspace(unicode::trim(workspace_id));
  if (workspace.empty()) return Err("workspace_id is required");
  // An empty request succeeds without a lookup, but only once the workspace id has been checked.
  if (session_ids.empty()) return std::vector<CodexSessionDeleteBatchResult>{};
  std::vector<std::string> ids;
  for (const auto& raw : session_ids) {
    std::string id(unicode::trim(raw));
    if (id.empty()) return Err("session_id is required");
    if (has_invalid_session_id(id)) return Err("invalid session_id");
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
  }
  auto found = TRY(lookup_workspace_roots(workspaces, workspace));
  return core::run_blocking([ids, found = std::move(found)] {
    return delete_codex_session_files_batch(ids, found.path, found.roots.roots);
  });
}

// Runs a batch of one and turns its result into a plain count or error. A parent whose forks
// remain is therefore refused here as well.
Result<std::uint64_t> delete_codex_session_for_workspace(const WorkspaceRegistry& workspaces,
                                                         const std::string& workspace_id, const std::string& session_id) {
  auto results = TRY(delete_codex_sessions_for_workspace(workspaces, workspace_id, {session_id}));
  // Results carry the trimmed id, so the given one must be trimmed before the comparison.
  std::string id(unicode::trim(session_id));
  for (const auto& r : results) {
    if (r.session_id != id) continue;
    if (r.error) return Err(*r.error);
    return r.deleted_count;
  }
  return Err("codex session delete result missing for session " + id);
}

}  // namespace tolvex::local_usage::session_delete

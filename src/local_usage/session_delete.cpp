#include "local_usage/session_delete.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "local_usage/blocking.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "local_usage/log_line.h"
#include "local_usage/session_roots.h"
#include "local_usage/value_readers.h"
#include "local_usage/value_readers_impl.h"
#include "state/app_state.h"

namespace tolvex::local_usage::session_delete {

namespace fs = std::filesystem;

namespace {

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

std::string stem_of(const fs::path& path) {
  std::string stem = path.stem().native();
  if (!unicode::is_valid_utf8(stem)) return {};
  return std::string(unicode::trim(stem));
}

// Calls fn(line value) for every non-blank JSON line; fn returns false to stop.
template <class F>
Result<void> for_each_json_line(const fs::path& path, F&& fn) {
  auto bytes = core::read_file_bytes(path);
  if (!bytes) return Err("failed to open codex session file " + path_text(path) + ": " + bytes.error());
  std::string_view text = *bytes;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    start = end + 1;
    if (unicode::trim(line).empty()) continue;
    bool go_on = true;
    LineParser::parse_plain(line, [&](const NlohmannView& v) { go_on = fn(v); });
    if (!go_on) break;
  }
  return {};
}

std::string_view kind_of(const NlohmannView& line) {
  auto kind = line.get("type");
  return kind && kind->is_string() ? kind->str() : std::string_view();
}

}  // namespace

bool file_stem_names_session(std::string_view stem, std::string_view id) {
  if (id.empty()) return false;
  if (stem == id) return true;
  return is_uuid(id) && stem.size() > id.size() && stem.ends_with(id) && stem[stem.size() - id.size() - 1] == '-';
}

bool has_invalid_session_id(std::string_view id) {
  return id == "." || id.find('/') != std::string_view::npos || id.find('\\') != std::string_view::npos ||
         id.find("..") != std::string_view::npos;
}

Result<CodexSessionFileInspection> inspect_codex_session_file(const fs::path& path, const std::string& workspace_path) {
  CodexSessionFileInspection out;
  out.path = path;
  out.file_stem = stem_of(path);
  TRY(for_each_json_line(path, [&](const NlohmannView& line) {
    auto kind = kind_of(line);
    if (kind != "session_meta" && kind != "turn_context") return true;
    if (out.workspace_status == WorkspaceStatus::Unrecorded) {
      if (auto cwd = detail::cwd_of(line)) {
        out.workspace_status =
            path_matches_workspace(*cwd, workspace_path) ? WorkspaceStatus::InWorkspace : WorkspaceStatus::Elsewhere;
      }
    }
    if (auto id = detail::session_id_of(line)) out.session_ids.insert(*id);
    if (kind == "session_meta" && !out.forked_from_id) {
      if (auto payload = detail::object_at(line, "payload")) {
        out.forked_from_id = detail::read_string_from_object(*payload, {"forked_from_id", "forkedFromId"});
      }
    }
    return true;
  }));
  return out;
}

Result<bool> codex_session_file_matches_session_id(const fs::path& path, const std::string& session_id) {
  auto id = unicode::trim(session_id);
  if (id.empty()) return false;
  if (file_stem_names_session(stem_of(path), id)) return true;
  bool matches = false;
  TRY(for_each_json_line(path, [&](const NlohmannView& line) {
    if (kind_of(line) != "session_meta") return true;
    if (auto payload = detail::object_at(line, "payload")) {
      auto value = payload->get("id");
      matches = value && value->is_string() && unicode::trim(value->str()) == id;
    }
    return false;
  }));
  return matches;
}

Result<WorkspaceStatus> codex_session_file_matches_workspace(const fs::path& path, const std::string& workspace_path) {
  auto status = WorkspaceStatus::Unrecorded;
  TRY(for_each_json_line(path, [&](const NlohmannView& line) {
    auto kind = kind_of(line);
    if (kind != "session_meta" && kind != "turn_context") return true;
    auto cwd = detail::cwd_of(line);
    if (!cwd) return true;
    status = path_matches_workspace(*cwd, workspace_path) ? WorkspaceStatus::InWorkspace : WorkspaceStatus::Elsewhere;
    return false;
  }));
  return status;
}

namespace {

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

Result<std::vector<fs::path>> collect_matching_codex_session_files(const std::string& session_id,
                                                                   const std::string& workspace_path,
                                                                   const std::vector<fs::path>& roots) {
  std::vector<fs::path> in_workspace;
  std::vector<fs::path> unrecorded;
  for (const auto& file : all_session_files(roots)) {
    if (!TRY(codex_session_file_matches_session_id(file, session_id))) continue;
    auto status = TRY(codex_session_file_matches_workspace(file, workspace_path));
    if (status == WorkspaceStatus::InWorkspace) in_workspace.push_back(file);
    // A file that records no folder is taken only on an exact match.
    auto stem = stem_of(file);
    bool exact = stem == session_id || !file_stem_names_session(stem, session_id);
    if (status == WorkspaceStatus::Unrecorded && exact) unrecorded.push_back(file);
  }
  if (!in_workspace.empty()) return in_workspace;
  if (unrecorded.size() == 1) return unrecorded;
  if (unrecorded.size() > 1) return Err(ambiguous_text(session_id, unrecorded.size()));
  return Err(not_found_text(session_id));
}

Result<void> remove_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::remove(path, ec) || ec) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return Err(core::os_error_text(ec));
  }
  return {};
}

Result<std::vector<CodexSessionDeleteBatchResult>> delete_codex_session_files_batch(
    const std::vector<std::string>& session_ids, const std::string& workspace_path, const std::vector<fs::path>& roots,
    const RemoveFile& remove) {
  std::vector<CodexSessionFileInspection> files;
  for (const auto& path : all_session_files(roots)) files.push_back(TRY(inspect_codex_session_file(path, workspace_path)));

  std::vector<CodexSessionDeleteBatchResult> results;
  std::vector<std::pair<std::string, std::vector<const CodexSessionFileInspection*>>> plans;
  std::set<std::string> requested(session_ids.begin(), session_ids.end());
  for (const auto& id : session_ids) {
    std::vector<const CodexSessionFileInspection*> in_workspace;
    std::vector<const CodexSessionFileInspection*> unrecorded;
    for (const auto& file : files) {
      bool by_stem = file_stem_names_session(file.file_stem, id);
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
    for (const auto& file : files) {
      if (!file.forked_from_id || *file.forked_from_id != id) continue;
      bool child_goes = std::any_of(file.session_ids.begin(), file.session_ids.end(),
                                    [&](const std::string& s) { return s != id && requested.contains(s); });
      if (child_goes) continue;
      for (const auto& s : file.session_ids) {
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
      if (deleted.contains(file->path)) continue;
      auto removed = remove(file->path);
      if (!removed) {
        result.error = fmt::format("failed to delete codex session file {}: {}", path_text(file->path), removed.error());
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

Result<std::vector<CodexSessionDeleteBatchResult>> delete_codex_sessions_for_workspace(
    const std::shared_ptr<state::AppState>& state, const std::string& workspace_id,
    const std::vector<std::string>& session_ids) {
  std::string workspace(unicode::trim(workspace_id));
  if (workspace.empty()) return Err("workspace_id is required");
  if (session_ids.empty()) return std::vector<CodexSessionDeleteBatchResult>{};
  std::vector<std::string> ids;
  for (const auto& raw : session_ids) {
    std::string id(unicode::trim(raw));
    if (id.empty()) return Err("session_id is required");
    if (has_invalid_session_id(id)) return Err("invalid session_id");
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
  }
  auto found = TRY(lookup_workspace_roots(*state, workspace));
  return run_blocking([ids, found = std::move(found)] {
    return delete_codex_session_files_batch(ids, found.path, found.roots.roots);
  });
}

Result<std::uint64_t> delete_codex_session_for_workspace(const std::shared_ptr<state::AppState>& state,
                                                         const std::string& workspace_id, const std::string& session_id) {
  auto results = TRY(delete_codex_sessions_for_workspace(state, workspace_id, {session_id}));
  std::string id(unicode::trim(session_id));
  for (const auto& r : results) {
    if (r.session_id != id) continue;
    if (r.error) return Err(*r.error);
    return r.deleted_count;
  }
  return Err("codex session delete result missing for session " + id);
}

}  // namespace tolvex::local_usage::session_delete

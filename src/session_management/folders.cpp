/*
 * Normalises folder ids and names and edits the folder list of one workspace's metadata in memory.
 * Folders are a flat list linked by parent ids, and sessions point to folders through a separate
 * map, so the functions that change the tree keep both in step. Loading and saving are left to the
 * caller. The editing functions check their input before the first change, so an error leaves the
 * metadata as it was.
 */
#include "session_management/folders.h"

#include <algorithm>
#include <map>

#include "core/crypto.h"
#include "core/unicode.h"
#include "session_management/metadata_store.h"

namespace tolvex::session_management {

namespace {

// Counts bytes, not characters: 120 ASCII letters fit, but 61 letters of two bytes each make 122
// and do not.
constexpr std::size_t kMaxFolderNameBytes = 120;

// Two dots are refused anywhere, so "a..b" counts as path-like while "a.b" does not.
bool is_path_like(std::string_view id) {
  return id == "." || id.find('/') != std::string_view::npos || id.find('\\') != std::string_view::npos ||
         id.find("..") != std::string_view::npos;
}

// The pointer leads into the folders vector. Adding a folder or sorting can leave it dangling or
// on another folder, so copy what is needed first.
WorkspaceSessionFolder* find_folder(WorkspaceSessionCatalogMetadata& m, std::string_view id) {
  auto it = std::ranges::find(m.folders, id, &WorkspaceSessionFolder::id);
  return it == m.folders.end() ? nullptr : &*it;
}

bool has_folder(const WorkspaceSessionCatalogMetadata& m, std::string_view id) {
  return std::ranges::find(m.folders, id, &WorkspaceSessionFolder::id) != m.folders.end();
}

}  // namespace

Result<std::string> normalize_folder_id(std::string_view id) {
  std::string trimmed(unicode::trim(id));
  if (trimmed.empty()) return Err("folder_id is required");
  if (trimmed == kRootFolderId || trimmed == kSystemAutoFolderId || is_path_like(trimmed))
    return Err("invalid folder_id");
  return trimmed;
}

// Absent, blank and root all become "no parent". Any other value meets the strict rules, so the
// system-auto id is an error here too.
Result<std::optional<std::string>> normalize_optional_folder_id(const std::optional<std::string>& id) {
  if (!id) return std::optional<std::string>();
  auto trimmed = unicode::trim(*id);
  if (trimmed.empty() || trimmed == kRootFolderId) return std::optional<std::string>();
  return std::optional<std::string>(TRY(normalize_folder_id(trimmed)));
}

Result<std::string> normalize_folder_name(std::string_view name) {
  std::string trimmed(unicode::trim(name));
  if (trimmed.empty()) return Err("folder name is required");
  // Measured after trimming, so outer spaces do not use up the limit.
  if (trimmed.size() > kMaxFolderNameBytes) return Err("folder name is too long");
  return trimmed;
}

void sort_workspace_session_folders(std::vector<WorkspaceSessionFolder>& folders) {
  std::vector<std::pair<std::string, WorkspaceSessionFolder>> keyed;
  keyed.reserve(folders.size());
  // std::move is only a cast here; the folder is moved inside emplace_back, after its name has
  // been lowercased.
  for (auto& f : folders) keyed.emplace_back(unicode::to_lower(f.name), std::move(f));
  // Case is ignored, so "alpha" comes before "Beta". Equal names fall back to creation time and
  // then id, which keeps the order the same from one sort to the next.
  std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    if (a.second.created_at != b.second.created_at) return a.second.created_at < b.second.created_at;
    return a.second.id < b.second.id;
  });
  folders.clear();
  for (auto& [key, f] : keyed) folders.push_back(std::move(f));
}

// Walks up from the new parent. With A > B > C, moving A under C visits C, B, then A, and returns
// true.
bool would_create_folder_cycle(const WorkspaceSessionCatalogMetadata& metadata, std::string_view folder_id,
                               const std::optional<std::string>& new_parent_id) {
  if (!new_parent_id) return false;
  if (*new_parent_id == folder_id) return true;
  std::map<std::string, std::optional<std::string>, std::less<>> parents;
  for (const auto& f : metadata.folders) parents[f.id] = f.parent_id;
  std::set<std::string, std::less<>> visited;
  std::string current = *new_parent_id;
  while (true) {
    // Stops on a loop already present in the stored parents, which would otherwise keep the walk
    // going forever.
    if (!visited.insert(current).second) return true;
    if (current == folder_id) return true;
    auto it = parents.find(current);
    if (it == parents.end() || !it->second) return false;
    current = *it->second;
  }
}

std::set<std::string> folder_subtree_ids(const std::vector<WorkspaceSessionFolder>& folders, std::string_view id) {
  std::set<std::string> ids{std::string(id)};
  // Repeats because a child may be listed before its parent. With C (under B) ahead of B (under
  // A), the subtree of A gains B in the first pass, C in the second, and the third adds nothing
  // and ends.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& f : folders)
      if (f.parent_id && ids.contains(*f.parent_id) && ids.insert(f.id).second) grew = true;
  }
  return ids;
}

WorkspaceSessionFolder system_auto_session_folder(std::string_view workspace_id) {
  return WorkspaceSessionFolder{.id = std::string(kSystemAutoFolderId),
                                .workspace_id = std::string(workspace_id),
                                .name = "system-auto"};
}

Result<WorkspaceSessionFolder> create_folder_in(WorkspaceSessionCatalogMetadata& m, std::string_view workspace_id,
                                                std::string name, std::optional<std::string> parent_id) {
  if (parent_id && !has_folder(m, *parent_id)) return Err("target folder not found");
  auto now = now_millis();
  WorkspaceSessionFolder folder{.id = crypto::uuid_v4(),
                                .workspace_id = std::string(workspace_id),
                                .parent_id = std::move(parent_id),
                                .name = std::move(name),
                                .created_at = now,
                                .updated_at = now};
  // Stores a copy, so the returned folder is unaffected by the sort.
  m.folders.push_back(folder);
  sort_workspace_session_folders(m.folders);
  return folder;
}

Result<WorkspaceSessionFolder> rename_folder_in(WorkspaceSessionCatalogMetadata& m, std::string_view folder_id,
                                                std::string name) {
  auto* folder = find_folder(m, folder_id);
  if (!folder) return Err("folder not found");
  folder->name = std::move(name);
  folder->updated_at = now_millis();
  // Copied before the sort, after which the pointer may show a different folder.
  WorkspaceSessionFolder answer = *folder;
  sort_workspace_session_folders(m.folders);
  return answer;
}

Result<WorkspaceSessionFolder> move_folder_in(WorkspaceSessionCatalogMetadata& m, std::string_view folder_id,
                                              std::optional<std::string> parent_id) {
  if (!find_folder(m, folder_id)) return Err("folder not found");
  if (parent_id && !has_folder(m, *parent_id)) return Err("target folder not found");
  if (would_create_folder_cycle(m, folder_id, parent_id)) return Err("folder tree cannot contain cycles");
  auto* folder = find_folder(m, folder_id);
  folder->parent_id = std::move(parent_id);
  folder->updated_at = now_millis();
  WorkspaceSessionFolder answer = *folder;
  sort_workspace_session_folders(m.folders);
  return answer;
}

Status delete_folder_in(WorkspaceSessionCatalogMetadata& m, std::string_view folder_id) {
  auto* folder = find_folder(m, folder_id);
  if (!folder) return Err("folder not found");
  std::optional<std::string> parent;
  // A parent id that matches no folder counts as no parent, so sessions are not sent to a folder
  // that does not exist.
  if (folder->parent_id && has_folder(m, *folder->parent_id)) parent = folder->parent_id;
  auto subtree = folder_subtree_ids(m.folders, folder_id);
  // A stored loop can put the parent inside the subtree; it is about to be erased, so it cannot
  // take the sessions.
  if (parent && subtree.contains(*parent)) parent.reset();
  // Sessions anywhere in the subtree move to the parent, or lose their entry if there is none.
  // With P > F > G, deleting F sends the sessions of F and G to P.
  for (auto it = m.folder_id_by_session_id.begin(); it != m.folder_id_by_session_id.end();) {
    if (!subtree.contains(it->second)) {
      ++it;
    } else if (parent) {
      (it++)->second = *parent;
    } else {
      it = m.folder_id_by_session_id.erase(it);
    }
  }
  std::erase_if(m.folders, [&](const WorkspaceSessionFolder& f) { return subtree.contains(f.id); });
  return {};
}

WorkspaceSessionFolderTree folder_tree_of(const WorkspaceSessionCatalogMetadata& m, std::string_view workspace_id) {
  WorkspaceSessionFolderTree tree{.workspace_id = std::string(workspace_id), .folders = m.folders};
  bool system_auto = std::ranges::any_of(m.auto_session_by_session_id, [](const auto& entry) {
    return entry.second.visibility == AutoSessionVisibility::SystemAuto;
  });
  // Added to the answer only, never to the metadata, and only if at least one session is marked
  // SystemAuto.
  if (system_auto) tree.folders.push_back(system_auto_session_folder(workspace_id));
  sort_workspace_session_folders(tree.folders);
  return tree;
}

}  // namespace tolvex::session_management

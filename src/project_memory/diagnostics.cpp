/*
 * Finds the day files of one workspace folder, groups the live records that share a workspace,
 * thread and turn, and either reports on them or fills the gaps between them. Diagnosis reads file
 * by file, so a bad file is listed while the others still count. Reconcile first builds a plan in
 * memory, with one chosen record per group and the records that add to it, then applies it through
 * update_date_file. Planning and applying both use merge_turn_item, so they share one rule for
 * what counts as a gap.
 */
#include "project_memory/diagnostics.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "core/unicode.h"
#include "project_memory/classification.h"
#include "project_memory/compat.h"
#include "project_memory/projection.h"
#include "project_memory/store.h"

namespace tolvex::project_memory {

namespace {

// Takes YYYY-MM-DD.json and YYYY-MM-DD.NNN.json. Only the shape is tested, so month 99 passes. The
// shortest form has 10 + 5 = 15 bytes, and that check keeps the indexing and substr below in
// range.
bool is_memory_date_file_for_diagnostics(std::string_view name) {
  if (!unicode::is_valid_utf8(name) || name.size() < 15) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    bool dash = i == 4 || i == 7;
    if (dash ? name[i] != '-' : !(name[i] >= '0' && name[i] <= '9')) return false;
  }
  auto rest = name.substr(10);
  if (rest == ".json") return true;
  // Nine bytes are a dot, three digits and ".json", as in ".007.json"; a shard number of two or
  // four digits is refused.
  return rest.size() == 9 && rest[0] == '.' && rest.ends_with(".json") &&
         std::ranges::all_of(rest.substr(1, 3), [](char c) { return c >= '0' && c <= '9'; });
}

// Ranges from 0 to 2; the thinking summary does not count, although merge_turn_item fills it.
int completeness(const ProjectMemoryItem& item) {
  return (is_blank(item.user_input) ? 0 : 1) + (is_blank(item.assistant_response) ? 0 : 1);
}

// Must hold before duplicate_turn_groups dereferences the two optional ids.
bool has_turn_identity(const ProjectMemoryItem& item) {
  return item.live() && !is_blank(item.thread_id) && !is_blank(item.turn_id);
}

}  // namespace

Result<std::vector<std::filesystem::path>> workspace_memory_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return out;
  std::filesystem::directory_iterator it(folder, ec), end;
  if (ec) return Err(ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return Err(ec.message());
    if (is_memory_date_file_for_diagnostics(it->path().filename().string())) out.push_back(it->path());
  }
  // A failed increment makes the iterator equal to end and leaves the loop, so the error has to be
  // read here as well.
  if (ec) return Err(ec.message());
  // Directory order is unspecified. By name, a day's numbered shards come before its plain file,
  // since '0' sorts before the 'j' of ".json".
  std::ranges::sort(out, {}, [](const auto& p) { return p.filename().string(); });
  return out;
}

// The index maps each turn to its position in groups, so ids gather in item order. Groups of one
// are erased only after the loop, because erasing earlier would shift the stored positions.
std::vector<ProjectMemoryDuplicateTurnGroup> duplicate_turn_groups(const std::vector<ProjectMemoryItem>& items) {
  std::vector<ProjectMemoryDuplicateTurnGroup> groups;
  std::map<std::tuple<std::string, std::string, std::string>, std::size_t> index;
  for (const auto& item : items) {
    if (!has_turn_identity(item)) continue;
    auto key = std::make_tuple(item.workspace_id, *item.thread_id, *item.turn_id);
    auto [it, fresh] = index.try_emplace(key, groups.size());
    if (fresh) groups.push_back({item.workspace_id, *item.thread_id, *item.turn_id, {}});
    groups[it->second].memory_ids.push_back(item.id);
  }
  std::erase_if(groups, [](const auto& g) { return g.memory_ids.size() < 2; });
  std::ranges::stable_sort(groups, {}, [](const auto& g) { return std::tie(g.thread_id, g.turn_id); });
  return groups;
}

// A text the target already has is never overwritten, so the order of sources matters: the first
// one with an answer supplies it, and later answers change nothing.
bool merge_turn_item(ProjectMemoryItem& target, const ProjectMemoryItem& source) {
  bool changed = false;
  if (is_blank(target.user_input) && !is_blank(source.user_input)) {
    target.user_input = source.user_input;
    changed = true;
  }
  if (is_blank(target.assistant_response) && !is_blank(source.assistant_response)) {
    target.assistant_response = source.assistant_response;
    // The message id travels only with the answer it belongs to, and an id already set stays.
    if (!target.assistant_message_id) target.assistant_message_id = source.assistant_message_id;
    changed = true;
  }
  if (is_blank(target.assistant_thinking_summary) && !is_blank(source.assistant_thinking_summary)) {
    target.assistant_thinking_summary = source.assistant_thinking_summary;
    changed = true;
  }
  return changed;
}

Result<ProjectMemoryDiagnosticsResult> diagnose_workspace_memories(std::string_view workspace_id,
                                                                   const std::filesystem::path& folder) {
  ProjectMemoryDiagnosticsResult result;
  result.workspace_id = workspace_id;
  std::vector<ProjectMemoryItem> kept;
  for (const auto& path : TRY(workspace_memory_files(folder))) {
    auto name = path.filename().string();
    if (!unicode::is_valid_utf8(name)) name = "unknown.json";
    auto file = read_date_file(path);
    if (!file) {
      result.bad_files.push_back({name, file.error()});
      continue;
    }
    // A file with refused records still lends its readable ones.
    if (file->first_error) result.bad_files.push_back({name, *file->first_error});
    for (auto& item : file->items)
      if (item.live() && item.workspace_id == workspace_id) kept.push_back(std::move(item));
  }
  result.total = kept.size();
  auto& counts = result.health_counts;
  for (const auto& item : kept) {
    // Records that are not turns have no question or answer to miss, so they count as complete.
    if (!compat::is_conversation_turn_record(item)) {
      ++counts.complete;
      continue;
    }
    bool input = !is_blank(item.user_input);
    bool answer = !is_blank(item.assistant_response);
    if (input && answer) ++counts.complete;
    else if (input) ++counts.input_only;
    else if (answer) ++counts.assistant_only;
    else ++counts.capture_failed;
  }
  result.duplicate_turn_groups = duplicate_turn_groups(kept);
  return result;
}

// Works in two passes: the plan is made from all live records of the workspace, then each day file
// is updated from it. A dry run, or a plan with nothing to add, returns before any file is
// touched.
Result<ProjectMemoryReconcileResult> reconcile_workspace_memories(std::string_view workspace_id,
                                                                  const std::filesystem::path& folder, bool dry_run) {
  ProjectMemoryReconcileResult result;
  result.workspace_id = workspace_id;
  result.dry_run = dry_run;
  std::vector<ProjectMemoryItem> kept;
  for (auto& item : TRY(read_workspace_memories(folder)))
    if (item.live() && item.workspace_id == workspace_id) kept.push_back(std::move(item));

  auto groups = duplicate_turn_groups(kept);
  result.duplicate_groups = groups.size();
  std::vector<std::pair<std::string, std::vector<std::string>>> plan;  // chosen id -> ids that add to it
  for (const auto& group : groups) {
    std::vector<const ProjectMemoryItem*> members;
    for (const auto& item : kept)
      if (std::ranges::find(group.memory_ids, item.id) != group.memory_ids.end()) members.push_back(&item);
    if (members.empty()) continue;
    const ProjectMemoryItem* chosen = members.front();
    for (const auto* m : members) {
      // Pairs compare completeness first and update time second: (2, 100) beats (1, 500). With >=,
      // the later member wins a full tie.
      auto better = std::make_pair(completeness(*m), m->updated_at);
      if (better >= std::make_pair(completeness(*chosen), chosen->updated_at)) chosen = m;
    }
    // Merging into a growing copy keeps the counts honest: if two members both offer the missing
    // answer, the first is fixable and the second is skipped.
    ProjectMemoryItem work = *chosen;
    for (const auto* m : members) {
      if (m->id == chosen->id) continue;
      if (merge_turn_item(work, *m)) {
        ++result.fixable_count;
        auto slot = std::ranges::find(plan, chosen->id, &decltype(plan)::value_type::first);
        if (slot == plan.end()) slot = plan.insert(plan.end(), {chosen->id, {}});
        slot->second.push_back(m->id);
      } else {
        ++result.skipped_count;
      }
    }
  }
  if (dry_run || plan.empty()) return result;

  for (const auto& path : TRY(workspace_memory_files(folder))) {
    auto written = update_date_file(path, [&](DayFile& file) -> Result<bool> {
      // Sources are looked up in this copy, so each is seen as it stood before any record of the
      // file was filled.
      const auto original = file.items;
      bool changed = false;
      for (auto& record : file.items) {
        auto planned = std::ranges::find(plan, record.id, &decltype(plan)::value_type::first);
        if (planned == plan.end()) continue;
        for (const auto& dup_id : planned->second) {
          auto dup = std::ranges::find(original, dup_id, &ProjectMemoryItem::id);
          if (dup == original.end() || !merge_turn_item(record, *dup)) continue;
          apply_conversation_turn_projection(record);
          ++result.fixed_count;
          result.changed_memory_ids.push_back(record.id);
          changed = true;
        }
      }
      return changed;
    });
    // A file that cannot be read is passed over; a failed write ends the run.
    if (!written && read_date_file(path)) return std::unexpected(std::move(written.error()));
  }
  // An id is added once per merge, and unique only drops neighbours, so the sort has to come
  // first.
  std::ranges::sort(result.changed_memory_ids);
  auto dupes = std::ranges::unique(result.changed_memory_ids);
  result.changed_memory_ids.erase(dupes.begin(), dupes.end());
  return result;
}

}  // namespace tolvex::project_memory

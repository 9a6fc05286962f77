/*
 * Finds skills, each a folder with a SKILL.md or a single Markdown file, and merges them into one
 * sorted list. skill_sources_for_workspace gathers the candidate folders while it has the
 * workspace map; scan_skill_sources then works from that struct alone. Each folder goes through
 * discover_skills_in, which works on open descriptors and leaves out what lies outside a confining
 * folder. The order in which groups are handed to merge_skills_by_priority is their priority. A
 * folder that fails is logged, and the scan goes on with the other groups.
 */
#include "assistant_resources/skills.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "claude_home/claude_home.h"
#include "codex/home.h"
#include "core/env.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/path_place.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "types/workspace.h"

namespace tolvex::assistant_resources {

namespace {

bool lstat_of(const std::filesystem::path& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

// Uses lstat, so a link to a directory is not accepted.
bool is_real_dir(const std::filesystem::path& path) {
  struct stat st {};
  return lstat_of(path, st) && S_ISDIR(st.st_mode);
}

bool is_md(const std::filesystem::path& path) {
  auto ext = path.extension().string();
  return ext.size() == 3 && unicode::is_valid_utf8(ext) && core::ascii_lower(ext) == ".md";
}

// In YAML these markers say that the text follows on the next lines. The line-by-line reader does
// not collect those, so it must not take the marker for the description.
bool is_block_marker(std::string_view value) {
  return value == "|" || value == ">" || value == "|-" || value == ">-" || value == "|+" || value == ">+";
}

// These labels must match the ones scan_skill_sources and discover_custom_skills_in_roots pass on.
// A source missing from the list competes by name with the workspace and project skills in the
// merge.
bool is_global_source(std::string_view source) {
  return source == "custom" || source == "global_claude" || source == "global_claude_plugin" ||
         source == "global_codex" || source == "global_agents" || source == "global_gemini";
}

// The environment variable wins when it is set, valid UTF-8 and can be normalized; otherwise the
// user's home is used. A variable that gives /g leads to /g/skills, while a home of /home/u and
// the folder .gemini lead to /home/u/.gemini/skills.
std::optional<std::filesystem::path> home_skills(const char* variable, const char* folder) {
  if (auto value = env::get(variable); value && unicode::is_valid_utf8(*value))
    if (auto home = claude_home::normalize_home_path(*value)) return *home / "skills";
  auto home = env::home_dir();
  if (home.empty()) return std::nullopt;
  return std::filesystem::path(home) / folder / "skills";
}

void append(std::vector<SkillEntry>& to, std::vector<SkillEntry> from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

// Gives a description only when the text opens with a "---" line and a closing one follows within
// kSkillHeaderMaxLines lines; an unclosed header gives nothing, even if a description was seen.
std::optional<std::string> extract_description_from(std::string_view text) {
  std::size_t at = 0;
  auto next_line = [&]() -> std::optional<std::string_view> {
    if (at >= text.size()) return std::nullopt;
    auto end = text.find('\n', at);
    auto line = text.substr(at, end == std::string_view::npos ? text.npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    // Checked line by line, so only the lines up to the closing marker must be UTF-8. A bad line
    // ends the search just as the end of the text does.
    if (!unicode::is_valid_utf8(line)) return std::nullopt;
    return unicode::trim(line);
  };
  auto first = next_line();
  if (!first || *first != "---") return std::nullopt;
  std::optional<std::string> description;
  // Blank lines, comments and the closing marker itself count towards the limit.
  for (std::size_t i = 0; i < kSkillHeaderMaxLines; ++i) {
    auto trimmed = next_line();
    if (!trimmed) return std::nullopt;
    if (trimmed->empty()) continue;
    if (*trimmed == "---") return description;
    if (trimmed->starts_with('#')) continue;
    auto colon = trimmed->find(':');
    if (colon == std::string_view::npos) continue;
    if (core::ascii_lower(unicode::trim(trimmed->substr(0, colon))) != "description") continue;
    auto value = unicode::trim(trimmed->substr(colon + 1));
    // Only the outer quotes are removed; escapes inside stay as written, unlike in the prompt
    // header.
    if (value.size() >= 2 &&
        ((value.front() == '"' && value.back() == '"') || (value.front() == '\'' && value.back() == '\'')))
      value = value.substr(1, value.size() - 2);
    // An empty value or block marker leaves an earlier description standing, while a later usable
    // one replaces it.
    if (value.empty() || is_block_marker(value)) continue;
    description = std::string(value);
  }
  return std::nullopt;
}

// A file that cannot be read and one without a description give the same empty result.
std::optional<std::string> extract_description(const std::filesystem::path& file) {
  auto bytes = core::read_regular_file_capped(file, kSkillFileMaxBytes);
  if (!bytes) return std::nullopt;
  return extract_description_from(*bytes);
}

namespace {

// The skill file open at fd, when it is a regular file within the size
// limit; `nested` for a folder's SKILL.md, as the skipping is told.
std::optional<std::string> skill_text(const core::UniqueFd& fd, const std::filesystem::path& path, bool nested) {
  // Examines the open descriptor and not the path, so the type and size belong to the file that is
  // then read, even if the path is replaced meanwhile. A failed open also ends here.
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(st.st_size) > kSkillFileMaxBytes) {
    log::warn("Skipping oversized {}skill file {} ({} bytes)", nested ? "nested " : "", path.string(), st.st_size);
    return std::nullopt;
  }
  auto bytes = core::read_fd_bytes(fd.get());
  // The size is tested again because the file may have grown since fstat.
  if (!bytes || bytes->size() > kSkillFileMaxBytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

// Lists the skills directly in root. The folder /s/lint with a SKILL.md gives the name lint and
// the path /s/lint/SKILL.md; the file /s/fmt.md gives the name fmt and its own path. A skill
// without a description is still listed.
Result<std::vector<SkillEntry>> discover_skills_in(const std::filesystem::path& root, std::string_view source,
                                                   const std::optional<std::filesystem::path>& within) {
  std::vector<SkillEntry> out;
  struct stat root_st {};
  // A missing folder is normal for an optional source, so it gives an empty list and no error.
  if (::stat(root.c_str(), &root_st) != 0) return out;
  // Names are looked up relative to this descriptor from here on, so replacing the folder's path
  // during the scan does not redirect it. A root that exists but is no directory fails here.
  core::UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return Err("skill scan IO error: " + core::os_error_text(errno));
  std::error_code ec;
  // Without a given bound the root is its own, so a link inside it that leads elsewhere is
  // ignored. The canonical form is needed to compare with where a descriptor really lies.
  auto confined = std::filesystem::canonical(within ? *within : root, ec);
  // A skills folder that leads out of its scope (`.claude/skills -> ../.git`)
  // holds none of the scope's skills.
  if (ec || !core::opened_inside(confined, dir.get())) return out;
  // A listing that fails part-way is told, and what it read is scanned.
  std::string listing_error;
  auto names = core::entry_names_so_far_at(dir.get(), &listing_error);
  if (!listing_error.empty()) log::warn("Failed to read dir entry in {}: {}", root.string(), listing_error);
  for (const auto& name : names) {
    const auto path = root / name;
    struct stat st {};
    // Follows links, so a linked folder or file is classed by what it leads to.
    if (::fstatat(dir.get(), name.c_str(), &st, 0) != 0) {
      // Saved before the second fstatat, which may overwrite errno. That call does not follow
      // links and serves only to tell a broken link from another failure in the log.
      auto error = core::os_error_text(errno);
      bool link = ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      if (link)
        log::warn("Failed to resolve skill symlink {}: {}", path.string(), error);
      else
        log::warn("Failed to stat {}: {}", path.string(), error);
      continue;
    }
    // Sorts out other kinds of entry before anything is opened.
    if (!S_ISDIR(st.st_mode) && !(S_ISREG(st.st_mode) && is_md(path))) continue;
    // O_NONBLOCK keeps the open from waiting if a named pipe has taken the entry's place since the
    // check. The fstat below refills st from the descriptor, so the branches go by what was really
    // opened.
    core::UniqueFd entry(::openat(dir.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // What a link leads to counts only inside the scope and in no `.git`.
    if (!entry || !core::opened_inside(confined, entry.get()) || ::fstat(entry.get(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      auto skill_file = path / "SKILL.md";
      // The skill file itself is never a link.
      core::UniqueFd file(::openat(entry.get(), "SKILL.md", O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
      auto text = skill_text(file, skill_file, true);
      if (!text || !unicode::is_valid_utf8(name)) continue;
      out.push_back(SkillEntry{.description = extract_description_from(*text),
                               .name = name,
                               .path = unicode::to_valid_utf8(skill_file.string()),
                               .source = std::string(source)});
    } else if (S_ISREG(st.st_mode) && is_md(path)) {
      auto stem = path.stem().string();
      auto text = skill_text(entry, path, false);
      if (!text || !unicode::is_valid_utf8(stem)) continue;
      out.push_back(SkillEntry{.description = extract_description_from(*text),
                               .name = std::move(stem),
                               .path = unicode::to_valid_utf8(path.string()),
                               .source = std::string(source)});
    }
  }
  // Directory order is unspecified; sorting makes the result repeatable.
  std::ranges::stable_sort(out, {}, &SkillEntry::name);
  return out;
}

// The first entry with a given key wins, so the order of the groups decides. Workspace and project
// skills share one set of names, while global ones are kept apart per source. "Lint" from
// project_claude hides "lint" from project_codex, but a "lint" from global_codex stays, under the
// key global_codex::lint.
std::vector<SkillEntry> merge_skills_by_priority(std::vector<std::vector<SkillEntry>> groups) {
  std::set<std::string> names, qualified;
  std::vector<SkillEntry> out;
  for (auto& group : groups)
    for (auto& entry : group) {
      std::string key = core::ascii_lower(unicode::trim(entry.name));
      bool kept = is_global_source(entry.source) ? qualified.insert(entry.source + "::" + key).second
                                                 : names.insert(key).second;
      if (kept) out.push_back(std::move(entry));
    }
  // Stable, so entries of the same name stay in priority order.
  std::ranges::stable_sort(out, {}, &SkillEntry::name);
  return out;
}

// Drops roots that cannot be normalized or are empty, and repeats of an earlier one. The rest keep
// the caller's order, which matters because the first skill of a name wins.
std::vector<std::filesystem::path> normalize_custom_skill_roots(const std::vector<std::string>& roots) {
  std::vector<std::filesystem::path> out;
  std::set<std::string> seen;
  for (const auto& root : roots) {
    auto path = claude_home::normalize_home_path(root);
    if (!path || path->empty()) continue;
    if (seen.insert(unicode::to_valid_utf8(path->string())).second) out.push_back(std::move(*path));
  }
  return out;
}

// The first root that fails ends the call, and skills from earlier roots are not returned. A
// missing root is no failure, as it just has no skills. Each root is its own bound.
Result<std::vector<SkillEntry>> discover_custom_skills_in_roots(const std::vector<std::filesystem::path>& roots) {
  std::vector<SkillEntry> out;
  for (const auto& root : roots) append(out, TRY(discover_skills_in(root, "custom")));
  return out;
}

// Looks two and three levels below the cache, so both cache/m/p/skills and cache/m/p/1.0/skills
// are found. Linked folders are passed over at each level.
std::vector<std::filesystem::path> default_claude_plugin_skills_roots(
    const std::optional<std::filesystem::path>& claude_home) {
  std::vector<std::filesystem::path> out;
  if (!claude_home) return out;
  auto cache = *claude_home / "plugins" / "cache";
  if (!is_real_dir(cache)) return out;
  // `claude plugin install` puts a plug-in at <marketplace>/<plugin>/<version>/;
  // a plug-in without versions sits one level higher.
  auto children = [](const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> dirs;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    // A folder that cannot be listed gives the children read so far, possibly none.
    for (; !ec && it != end; it.increment(ec))
      if (is_real_dir(it->path())) dirs.push_back(it->path());
    return dirs;
  };
  for (const auto& first : children(cache))
    for (const auto& second : children(first)) {
      if (is_real_dir(second / "skills")) out.push_back(second / "skills");
      for (const auto& third : children(second))
        if (is_real_dir(third / "skills")) out.push_back(third / "skills");
    }
  // The order decides which plug-in keeps a skill name both offer, so it must not depend on how
  // the directories were listed. Removing repeats also needs sorted input.
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Next to the workspace's prompts folder: /data/ws.json and id w1 give /data/workspaces/w1/skills.
Result<std::filesystem::path> workspace_skills_dir_from_path(const std::filesystem::path& storage_path,
                                                             const types::WorkspaceEntry& entry) {
  if (!storage_path.has_parent_path()) return Err("Unable to resolve app data dir.");
  return storage_path.parent_path() / "workspaces" / entry.id / "skills";
}

// Like the two functions below, this only builds the path; a project without the folder is dealt
// with when it is scanned.
std::filesystem::path project_claude_skills_dir(const types::WorkspaceEntry& entry) {
  return std::filesystem::path(entry.path) / ".claude" / "skills";
}
std::filesystem::path project_codex_skills_dir(const types::WorkspaceEntry& entry) {
  return std::filesystem::path(entry.path) / ".codex" / "skills";
}
std::filesystem::path project_agents_skills_dir(const types::WorkspaceEntry& entry) {
  return std::filesystem::path(entry.path) / ".agents" / "skills";
}

// Chooses the home in the same order as default_prompts_dir_for_workspace, so prompts and skills
// of a workspace come from the same Codex home.
std::optional<std::filesystem::path> default_skills_dir_for_workspace(const storage::WorkspaceMap& workspaces,
                                                                      const types::WorkspaceEntry& entry) {
  const types::WorkspaceEntry* parent = nullptr;
  if (entry.parent_id)
    if (auto it = workspaces.find(*entry.parent_id); it != workspaces.end()) parent = &it->second;
  auto home = codex::home::resolve_workspace_codex_home(entry, parent);
  if (!home) home = codex::home::resolve_default_codex_home();
  if (!home) return std::nullopt;
  return *home / "skills";
}

std::optional<std::filesystem::path> default_agents_skills_dir() { return home_skills("AGENTS_HOME", ".agents"); }
std::optional<std::filesystem::path> default_gemini_skills_dir() { return home_skills("GEMINI_HOME", ".gemini"); }

// Only an unknown workspace is an error. A source that cannot be worked out stays unset or empty
// and is skipped by the scan.
Result<SkillSources> skill_sources_for_workspace(const storage::WorkspaceMap& workspaces,
                                                 const std::filesystem::path& storage_path,
                                                 const std::string& workspace_id,
                                                 const std::vector<std::filesystem::path>& custom_roots,
                                                 const std::optional<std::filesystem::path>& claude_home) {
  auto it = workspaces.find(workspace_id);
  if (it == workspaces.end()) return Err("workspace not found");
  const auto& entry = it->second;
  SkillSources sources;
  if (auto managed = workspace_skills_dir_from_path(storage_path, entry)) sources.workspace_managed = *managed;
  sources.project_claude = project_claude_skills_dir(entry);
  sources.project_codex = project_codex_skills_dir(entry);
  sources.project_agents = project_agents_skills_dir(entry);
  sources.project_gemini = std::filesystem::path(entry.path) / ".gemini" / "skills";
  sources.custom = custom_roots;
  if (claude_home) sources.global_claude = *claude_home / "skills";
  // Unlike the plain path building around it, this one reads directories.
  sources.global_claude_plugin = default_claude_plugin_skills_roots(claude_home);
  sources.global_codex = default_skills_dir_for_workspace(workspaces, entry);
  sources.global_agents = default_agents_skills_dir();
  sources.global_gemini = default_gemini_skills_dir();
  // This and claude_home are not scanned themselves; they are the bounds for the project and
  // Claude folders.
  sources.workspace = std::filesystem::path(entry.path);
  sources.claude_home = claude_home;
  return sources;
}

// Cannot fail: each source that goes wrong is logged and counts as empty.
std::vector<SkillEntry> scan_skill_sources(const SkillSources& s) {
  using Folder = std::optional<std::filesystem::path>;
  auto scan = [](const Folder& folder, std::string_view label, const Folder& within) {
    if (!folder) return std::vector<SkillEntry>{};
    // The error is turned into an empty group here, so one unreadable folder does not cost the
    // user the rest of the list.
    auto found = discover_skills_in(*folder, label, within);
    if (found) return std::move(*found);
    log::warn("Skill discovery failed in {} for source {}: {}", folder->string(), label, found.error());
    return std::vector<SkillEntry>{};
  };
  // A home's `skills` folder keeps to the user's home (or to its own home
  // where that lies elsewhere); a project's, to the workspace.
  const std::filesystem::path user_home = env::home_dir();
  // Starts from the folder above skills, so /home/u/.codex/skills is judged by /home/u/.codex. An
  // unset folder stays unset.
  auto home_of = [&](const Folder& folder) {
    return folder ? Folder(core::user_scope_bound(folder->parent_path(), user_home)) : Folder();
  };
  const Folder& workspace = s.workspace;
  std::vector<std::vector<SkillEntry>> groups;
  // The pushes from here on set the priority, so moving one changes which skill of a shared name
  // is kept. This folder gets no outer bound and is therefore confined to itself.
  groups.push_back(scan(s.workspace_managed, "workspace_managed", std::nullopt));
  groups.push_back(scan(s.project_claude, "project_claude", workspace));
  groups.push_back(scan(s.project_codex, "project_codex", workspace));
  groups.push_back(scan(s.project_agents, "project_agents", workspace));
  groups.push_back(scan(s.project_gemini, "project_gemini", workspace));
  // The custom roots stand or fall together: an error in one leaves this whole group empty.
  auto custom = discover_custom_skills_in_roots(s.custom);
  if (!custom) log::warn("Custom skill discovery failed: {}", custom.error());
  groups.push_back(custom ? std::move(*custom) : std::vector<SkillEntry>{});
  // Without a Claude home the bound comes from the global skills folder. The plug-in roots use the
  // same bound, since they lie deeper in that home and their own parent would be too narrow.
  Folder claude = s.claude_home ? Folder(core::user_scope_bound(*s.claude_home, user_home)) : home_of(s.global_claude);
  groups.push_back(scan(s.global_claude, "global_claude", claude));
  std::vector<SkillEntry> plugins;
  // The plug-ins form one group under one label, so for a shared name the earlier root wins.
  for (const auto& root : s.global_claude_plugin) append(plugins, scan(root, "global_claude_plugin", claude));
  groups.push_back(std::move(plugins));
  groups.push_back(scan(s.global_codex, "global_codex", home_of(s.global_codex)));
  groups.push_back(scan(s.global_agents, "global_agents", home_of(s.global_agents)));
  groups.push_back(scan(s.global_gemini, "global_gemini", home_of(s.global_gemini)));
  return merge_skills_by_priority(std::move(groups));
}

}  // namespace tolvex::assistant_resources

using tolvex::types::field;
using tolvex::types::make_record_schema;
using tolvex::types::Presence;

// Built once, on the first call. Only the name and path are marked as required.
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::assistant_resources::SkillEntry>::schema() {
  using R = tolvex::assistant_resources::SkillEntry;
  static const RecordSchema schema = make_record_schema<R>(
      "SkillEntry", {field<&R::description>("description"), field<&R::enabled>("enabled"),
                     field<&R::name>("name", Presence::Required), field<&R::path>("path", Presence::Required),
                     field<&R::source>("source")});
  return schema;
}

/*
 * Finds Markdown command files in a workspace's managed folder, its project folders and the user's
 * folders, and merges them into one list by name. claude_commands_list works out the folders and
 * hands the disk work to run_blocking. There discover_commands_in opens each folder and checks it
 * against its bound, scan_folder walks it, and add_command parses each accepted file and settles
 * its name. One CommandScan carries the results and the folders already entered through the whole
 * recursion. When two commands share a name the earlier group wins, so the order in which groups
 * are pushed is their priority.
 */
#include "assistant_resources/claude_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "claude_home/claude_home.h"
#include "codex/home.h"
#include "core/env.h"
#include "core/executor.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/path_place.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "types/workspace.h"

namespace tolvex::assistant_resources {

namespace {

// Strips the line feed and a carriage return before it, so files with CRLF endings parse like the
// others.
std::string_view command_line_text(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

// The extension's case does not matter, so "FIX.MD" counts. The size of 3 includes the dot.
bool is_command_md(const std::filesystem::path& path) {
  auto ext = path.extension().string();
  return ext.size() == 3 && unicode::is_valid_utf8(ext) && core::ascii_lower(ext) == ".md";
}

bool is_readme_stem(const std::string& stem) { return unicode::is_valid_utf8(stem) && core::ascii_lower(stem) == "readme"; }

struct ParsedCommand {
  CommandMeta meta;  // set only for a closed header
  std::string body;
};

// A header opens with "---" or with a first line that holds a colon, and counts only if a later
// "---" closes it. "---\nname: fix\n---\nDo it" gives the name "fix" and the body "Do it". "Note:
// read this\nDo it" has no closing line, so all of it is body and nothing is taken as meta.
ParsedCommand parse_command_text(std::string_view text) {
  ParsedCommand whole{.body = std::string(text)};
  if (text.empty()) return whole;
  // The lines are views into text, and the offsets let the body be cut from the original bytes
  // with its line endings unchanged.
  std::vector<std::pair<std::string_view, std::size_t>> lines;  // line, offset after its line feed
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t next = text.find('\n', pos);
    // A last line without a line feed ends at the size of the text: "a\nbc" gives the offsets 2
    // and 4. A closing "---" there yields an empty body, since substr accepts an offset equal to
    // the size.
    std::size_t after = next == std::string_view::npos ? text.size() : next + 1;
    lines.emplace_back(command_line_text(text.substr(pos, after - pos)), after);
    pos = after;
  }
  auto first = unicode::trim(lines.front().first);
  std::size_t start = 0;
  CommandMeta meta;
  if (first == "---") {
    start = 1;
  } else if (first.find(':') != std::string_view::npos) {
    parse_meta_line(first, meta);  // the first line of a header without an opening delimiter
    start = 1;
  } else {
    return whole;
  }
  for (std::size_t i = start; i < lines.size(); ++i) {
    auto trimmed = unicode::trim(lines[i].first);
    if (trimmed == "---") return ParsedCommand{.meta = std::move(meta), .body = std::string(text.substr(lines[i].second))};
    // Blank lines and lines starting with '#' may stand inside the header and set nothing.
    if (trimmed.empty() || trimmed.starts_with('#')) continue;
    parse_meta_line(trimmed, meta);
  }
  // No closing delimiter was found, so the meta collected so far is dropped.
  return whole;
}

// source is a view and out a reference, so both must outlive the scan. git is built from within
// and must stay declared after it, because members are initialized in declaration order.
struct CommandScan {
  std::filesystem::path root;    // names are relative to it
  std::filesystem::path within;  // canonical: nothing outside it, or in a `.git` below it, is read
  std::string_view source;
  std::set<std::pair<dev_t, ino_t>> entered;
  std::vector<ClaudeCommandEntry>& out;
  core::GitFileIdentities git{within};
};

// A name in the header wins over the one derived from the path. A file is left out silently when
// its text is not UTF-8 or no name remains.
void add_command(const std::filesystem::path& path, std::string bytes, CommandScan& scan) {
  if (!unicode::is_valid_utf8(bytes)) return;
  auto parsed = parse_command_text(bytes);
  std::optional<std::string> name = parsed.meta.name;
  if (!name) {
    // Works on the path's text alone, without resolving links: a linked file is named after the
    // place where it appears, not after its target.
    auto relative = path.lexically_relative(scan.root);
    if (relative.empty()) return;
    name = derive_command_name(relative);
  }
  if (!name) return;
  // A header may write the name as it is typed: "/fix" is stored as "fix", and a name of slashes
  // alone is dropped.
  std::string_view trimmed = unicode::trim(*name);
  while (trimmed.starts_with('/')) trimmed.remove_prefix(1);
  if (trimmed.empty()) return;
  scan.out.push_back(ClaudeCommandEntry{.name = std::string(trimmed),
                                        .path = unicode::to_valid_utf8(path.string()),
                                        .source = std::string(scan.source),
                                        .description = std::move(parsed.meta.description),
                                        .argument_hint = std::move(parsed.meta.argument_hint),
                                        .content = std::move(parsed.body)});
}

// Links are followed, but a command's text is sent to a model: what a link
// leads to is read only where it lies inside the scope's own folder and in
// no `.git`, decided on what was opened.
void scan_folder(int dir_fd, const std::filesystem::path& folder, CommandScan& scan) {
  // A link back up (`commands/loop -> ..`) would otherwise recurse forever.
  struct stat self {};
  // Device and inode identify the folder whatever path led to it, so a folder reachable in two
  // ways is listed only under the path that came first.
  if (::fstat(dir_fd, &self) != 0 || !scan.entered.emplace(self.st_dev, self.st_ino).second) return;
  // A folder that cannot be listed counts as empty, and the scan goes on with the others.
  for (const auto& name : core::entry_names_at(dir_fd).value_or(std::vector<std::string>{})) {
    const auto path = folder / name;
    struct stat st {};
    // Flags of 0 follow links, so the type is that of the target; a dangling link fails here and
    // is skipped.
    if (::fstatat(dir_fd, name.c_str(), &st, 0) != 0) continue;
    // This first look only decides what is worth opening. The entry can change before the open, so
    // its type is tested again below.
    bool wanted_file = S_ISREG(st.st_mode) && is_command_md(path) && !is_readme_stem(path.stem().string());
    if (!S_ISDIR(st.st_mode) && !wanted_file) continue;
    // Non-blocking: a pipe swapped in for the file must not hold the scan.
    core::UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // fstat overwrites st with the facts of the opened file, and the decisions below rest on
    // those.
    if (!fd || !core::opened_inside(scan.within, fd.get()) || ::fstat(fd.get(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The recursion gets the descriptor that was just checked, not a path that could lead
      // elsewhere by then. It stays open until the subfolder is done, so each level of depth holds
      // one.
      scan_folder(fd.get(), path, scan);
    } else if (wanted_file && S_ISREG(st.st_mode)) {
      // A second name of a file of `.git` is left out as a link into it is.
      auto opened = core::opened_path(fd.get());
      if (!opened || scan.git.holds(*opened, st.st_dev, st.st_ino, st.st_nlink)) continue;
      // A command's text goes into a prompt: a file past the bound is left out.
      if (auto bytes = core::read_fd_capped(fd.get(), kCommandFileMaxBytes)) add_command(path, std::move(*bytes), scan);
    }
  }
}

// The overload with an error code makes a missing or unreadable path count as no folder, where the
// other would throw.
bool is_dir(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

// Splits at the first colon, so "description: a: b" keeps "a: b". Keys match in any case. A line
// without a colon, with an empty value or with an unknown key changes nothing, and a repeated key
// takes the last value.
void parse_meta_line(std::string_view line, CommandMeta& meta) {
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string key = core::ascii_lower(unicode::trim(line.substr(0, colon)));
  auto value = unicode::trim(line.substr(colon + 1));
  // Removes one pair of matching quotes. The size test keeps a lone quote from serving as both
  // ends; "" in quotes becomes empty and is ignored below.
  if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') || (value.front() == '\'' && value.back() == '\'')))
    value = unicode::trim(value.substr(1, value.size() - 2));
  if (value.empty()) return;
  if (key == "name")
    meta.name = std::string(value);
  else if (key == "description")
    meta.description = std::string(value);
  else if (key == "argument-hint" || key == "argument_hint" || key == "argumenthint")
    meta.argument_hint = std::string(value);
}

// Folders become prefixes: "git/commit.md" gives "git:commit". A readme gives no name, and folder
// names that are not UTF-8 are left out of the result.
std::optional<std::string> derive_command_name(const std::filesystem::path& relative) {
  std::vector<std::string> parts;
  for (const auto& component : relative)
    if (auto text = component.string(); unicode::is_valid_utf8(text)) parts.push_back(text);
  if (relative.empty() || !relative.has_filename()) return std::nullopt;
  auto stem = relative.stem().string();
  if (!unicode::is_valid_utf8(stem) || is_readme_stem(stem)) return std::nullopt;
  // Swaps the file name for its stem: "git", "commit.md" becomes "git", "commit".
  if (!parts.empty()) parts.pop_back();
  parts.push_back(stem);
  std::string name;
  for (std::size_t i = 0; i < parts.size(); ++i) name += (i ? ":" : "") + parts[i];
  return name;
}

// Names are relative to root, while within bounds what may be read; without it the bound is the
// folder itself. A missing or refused folder gives an empty list, not an error.
std::vector<ClaudeCommandEntry> discover_commands_in(const std::filesystem::path& folder,
                                                     const std::filesystem::path& root, std::string_view source,
                                                     const std::optional<std::filesystem::path>& within) {
  std::vector<ClaudeCommandEntry> out;
  std::error_code ec;
  // canonical resolves the links in the bound and fails if the path does not exist.
  auto confined = std::filesystem::canonical(within ? *within : folder, ec);
  if (ec) return out;
  // Opened first and checked on the descriptor, so the folder that passes is the very one scanned.
  core::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir || !core::opened_inside(confined, dir.get())) return out;
  CommandScan scan{.root = root, .within = confined, .source = source, .entered = {}, .out = out};
  scan_folder(dir.get(), folder, scan);
  std::ranges::stable_sort(out, {}, &ClaudeCommandEntry::name);
  return out;
}

// Names are compared trimmed and in lower case, so "Fix" from a later group yields to "fix" from
// an earlier one. The result is then sorted by bytes, which puts "Zed" before "apply", and no
// longer shows the priority.
std::vector<ClaudeCommandEntry> merge_commands_by_priority(std::vector<std::vector<ClaudeCommandEntry>> groups) {
  std::set<std::string> seen;
  std::vector<ClaudeCommandEntry> out;
  for (auto& group : groups)
    for (auto& entry : group)
      if (seen.insert(core::ascii_lower(unicode::trim(entry.name))).second) out.push_back(std::move(entry));
  std::ranges::stable_sort(out, {}, &ClaudeCommandEntry::name);
  return out;
}

// Where the file system ignores case both spellings find the same folder; the merge by name later
// drops the doubles.
std::vector<std::filesystem::path> collect_commands_dirs(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  for (const char* name : {"commands", "Commands"})
    if (is_dir(folder / name)) out.push_back(folder / name);
  return out;
}

// AGENTS_HOME counts only if it is valid UTF-8 and normalizes to a path. Otherwise ".agents" in
// the home folder is used, and without a home folder there is none.
std::optional<std::filesystem::path> resolve_default_agents_home() {
  if (auto value = env::get("AGENTS_HOME"); value && unicode::is_valid_utf8(*value))
    if (auto home = claude_home::normalize_home_path(*value)) return home;
  auto home = env::home_dir();
  if (home.empty()) return std::nullopt;
  return std::filesystem::path(home) / ".agents";
}

// Asks for the workspace's own home first, with its parent at hand if the map has one, and falls
// back to the default. The parent pointer leads into the map, so the map must not change during
// the call.
std::optional<std::filesystem::path> resolve_codex_home_for_workspace(const storage::WorkspaceMap& workspaces,
                                                                      const types::WorkspaceEntry* entry) {
  if (entry) {
    const types::WorkspaceEntry* parent = nullptr;
    if (entry->parent_id && !workspaces.empty())
      if (auto it = workspaces.find(*entry->parent_id); it != workspaces.end()) parent = &it->second;
    if (auto home = codex::home::resolve_workspace_codex_home(*entry, parent)) return home;
  }
  return codex::home::resolve_default_codex_home();
}

Result<std::vector<ClaudeCommandEntry>> claude_commands_list(const WorkspaceContext& context,
                                                             const std::optional<std::string>& workspace_id,
                                                             const std::optional<std::filesystem::path>& claude_home) {
  std::optional<std::filesystem::path> workspace_path, managed, codex_home;
  bool found = false;
  if (workspace_id && context.workspaces) {
    // Everything needed from the map is copied out inside this callback, so the scan later runs
    // without it.
    context.workspaces->with([&](const storage::WorkspaceMap& map) {
      auto it = map.find(*workspace_id);
      if (it == map.end()) return;
      found = true;
      // A blank path leaves workspace_path unset, and the project groups then stay empty.
      if (auto trimmed = unicode::trim(it->second.path); !trimmed.empty()) workspace_path = std::filesystem::path(trimmed);
      // With the storage path "/d/w.json" and the id "w1" this is "/d/workspaces/w1/commands".
      if (context.storage_path.has_parent_path())
        managed = context.storage_path.parent_path() / "workspaces" / it->second.id / "commands";
      codex_home = resolve_codex_home_for_workspace(map, &it->second);
    });
    // An unknown id is not an error: the user's own commands are still listed.
    if (!found) log::warn("claude_commands_list received unknown workspace id: {}", *workspace_id);
  }
  if (!found) codex_home = codex::home::resolve_default_codex_home();
  // Each user scope keeps to the user's home, each project scope to the workspace.
  struct UserScope {
    std::optional<std::filesystem::path> dir, home;
    const char* label;
  };
  // The order here is the priority among the user scopes.
  std::vector<UserScope> user_scopes{{std::nullopt, claude_home, "global_claude"},
                                     {std::nullopt, codex_home, "global_codex"},
                                     {std::nullopt, resolve_default_agents_home(), "global_agents"}};
  for (auto& scope : user_scopes)
    if (scope.home) {
      // dir must be derived before the next line, which replaces the home with the bound for the
      // scan.
      scope.dir = claude_home::commands_dir_from_home(*scope.home);
      scope.home = core::user_scope_bound(*scope.home, env::home_dir());
    }

  // Captures by value, so the task works on its own copies of the paths and scopes.
  auto merged = core::run_blocking([=]() -> Result<std::vector<ClaudeCommandEntry>> {
    std::vector<std::vector<ClaudeCommandEntry>> groups;
    // Managed commands come first and so win over project and user ones. No bound is passed, which
    // confines the scan to the managed folder itself.
    groups.push_back(managed ? discover_commands_in(*managed, *managed, "workspace_managed")
                             : std::vector<ClaudeCommandEntry>{});
    for (const auto& [folder, label] : {std::pair{".claude", "project_claude"}, std::pair{".codex", "project_codex"},
                                        std::pair{".agents", "project_agents"}}) {
      std::vector<ClaudeCommandEntry> group;
      if (workspace_path)
        for (const auto& dir : collect_commands_dirs(*workspace_path / folder)) {
          // Bounded by the workspace, not by the commands folder: a link to another folder of the
          // workspace is followed, one leading out of it is not.
          auto found_here = discover_commands_in(dir, dir, label, *workspace_path);
          group.insert(group.end(), std::make_move_iterator(found_here.begin()), std::make_move_iterator(found_here.end()));
        }
      groups.push_back(std::move(group));
    }
    for (const auto& scope : user_scopes)
      groups.push_back(scope.dir ? discover_commands_in(*scope.dir, *scope.dir, scope.label, scope.home)
                                 : std::vector<ClaudeCommandEntry>{});
    return merge_commands_by_priority(std::move(groups));
  });
  if (!merged) return Err("command discovery failed");
  return merged;
}

}  // namespace tolvex::assistant_resources

using tolvex::types::field;
using tolvex::types::make_record_schema;
using tolvex::types::Presence;

// name and path are marked Required. add_command makes the path valid UTF-8, so for an odd file
// name it can differ from the bytes on disk.
const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::assistant_resources::ClaudeCommandEntry>::schema() {
  using R = tolvex::assistant_resources::ClaudeCommandEntry;
  static const RecordSchema schema = make_record_schema<R>(
      "ClaudeCommandEntry",
      {field<&R::name>("name", Presence::Required), field<&R::path>("path", Presence::Required),
       field<&R::source>("source"), field<&R::description>("description"),
       field<&R::argument_hint>("argumentHint"), field<&R::content>("content")});
  return schema;
}

/*
 * Finds the Gemini base folder, walks its tmp and history trees, and picks the session files whose
 * project lies on a workspace's path. For a workspace, each chats folder gives an alias, the alias
 * a project root, and the root and the workspace are both expanded into several spellings that are
 * compared pairwise. The listings from the walk serve twice: to pick files and as the stamp of a
 * cache of earlier results. The session scan parses the files found, and its timed form runs that
 * scan on the blocking pool and cancels it when the deadline passes.
 */
#include "engine/gemini_history/chat_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/env.h"
#include "core/executor.h"
#include "engine/gemini_history/chat_document.h"
#include "session_logs/log_scan.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::engine::gemini_history {

namespace fs = std::filesystem;

// None means either an unknown home folder or a value without the prefix. "~name/x" and a bare
// "~/" give none as well, since something must follow the separator.
std::optional<fs::path> expand_home_prefixed_path(std::string_view value) {
  std::string home = env::home_dir();
  if (home.empty()) return std::nullopt;
  if (value == "~") return fs::path(home);
  if (value.size() > 2 && value[0] == '~' && (value[1] == '/' || value[1] == '\\')) {
    return fs::path(home) / std::string(value.substr(2));
  }
  return std::nullopt;
}

namespace {

// Whether the path's last component (trailing separators aside) is ".gemini".
bool names_gemini_folder(const fs::path& path) {
  // filename() of "/h/.gemini/" is empty, so trailing slashes have to go before the comparison. A
  // lone "/" is kept.
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text).filename() == ".gemini";
}

fs::path expanded_or_literal(std::string_view value) {
  return expand_home_prefixed_path(value).value_or(fs::path(std::string(value)));
}

}  // namespace

// The first source that has a value wins: the custom home unless blank, then the environment, then
// the home folder.
fs::path resolve_gemini_base_dir(const std::optional<std::string>& custom_home) {
  if (custom_home) {
    auto trimmed = unicode::trim(*custom_home);
    if (!trimmed.empty()) {
      fs::path folder = expanded_or_literal(trimmed);
      // "/h" gives "/h/.gemini", while "/h/.gemini" is used as it stands.
      return names_gemini_folder(folder) ? folder : folder / ".gemini";
    }
  }
  // Unlike the custom home, this value is not trimmed, and ".gemini" is appended even when the
  // value already ends in it.
  if (auto value = env::get("GEMINI_CLI_HOME"); value && !value->empty()) return expanded_or_literal(*value) / ".gemini";
  std::string home = env::home_dir();
  // Without a home folder the result is relative to the current directory.
  return home.empty() ? fs::path(".gemini") : fs::path(home) / ".gemini";
}

std::optional<std::string> gemini_cli_home_for_child(const std::optional<std::string>& custom_home) {
  if (!custom_home) return std::nullopt;
  auto trimmed = unicode::trim(*custom_home);
  if (trimmed.empty()) return std::nullopt;
  std::error_code ec;
  // Making a relative path absolute needs the current directory; if that fails, the expanded path
  // is used as it is.
  fs::path folder = fs::absolute(expanded_or_literal(trimmed), ec);
  if (ec) folder = expanded_or_literal(trimmed);
  if (names_gemini_folder(folder)) {
    std::string text = folder.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // The child appends ".gemini" itself, so it must get the parent. parent_path() of
    // "/h/.gemini/" would be "/h/.gemini", which is why the slashes are removed first to reach
    // "/h".
    folder = fs::path(text).parent_path();
  }
  return unicode::to_valid_utf8(folder.native());
}

// Judges by name alone and does not touch the disk, so a folder with a fitting name passes too.
// The comparison is case-sensitive.
bool is_chat_file_name(const fs::path& path) {
  std::string name = path.filename().native();
  if (!unicode::is_valid_utf8(name) || !name.starts_with("session-")) return false;
  auto ext = path.extension().native();
  return (ext == ".json" || ext == ".jsonl") && path.parent_path().filename() == "chats";
}

// Each path's text with its separators ranked below every other byte.
void sort_paths(std::vector<fs::path>& paths) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string key = paths[i].native();
    // Plain text order would put "a-b" before "a/b", because "-" is a smaller byte than "/". With
    // the separator as byte 0, "a/b" comes first, as it does when paths are compared name by name.
    std::replace(key.begin(), key.end(), '/', '\0');
    keys.emplace_back(std::move(key), i);
  }
  // Equal keys fall back on their index, so of several duplicates the one that came first is kept.
  std::sort(keys.begin(), keys.end());
  std::vector<fs::path> sorted;
  sorted.reserve(paths.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    // The same text is the same path; comparing texts is far cheaper than paths.
    if (k > 0 && keys[k].first == keys[k - 1].first) continue;
    // Each kept index is used once, so moving the path out of the input is fine; the input is
    // replaced right after.
    sorted.push_back(std::move(paths[keys[k].second]));
  }
  paths = std::move(sorted);
}

std::optional<std::string> project_alias_from_chat_path(const fs::path& path) {
  // The name two folders up, read off the text: this runs once per chat.
  std::string_view text = path.native();
  auto file = text.rfind('/');
  // Position 0 is refused because the next search starts at file - 1, which would wrap around.
  if (file == std::string_view::npos || file == 0) return std::nullopt;
  auto chats = text.rfind('/', file - 1);
  if (chats == std::string_view::npos) return std::nullopt;
  std::string_view before = text.substr(0, chats);
  while (!before.empty() && before.back() == '/') before.remove_suffix(1);
  // For "/g/tmp/a1/chats/session-1.json", before is now "/g/tmp/a1" and the name is "a1".
  auto start = before.rfind('/');
  std::string_view name = start == std::string_view::npos ? before : before.substr(start + 1);
  // The alias is later joined below tmp and history, where "." or ".." would name a different
  // folder.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return unicode::to_valid_utf8(name);
}

std::optional<std::string> read_project_root_file(const fs::path& path) {
  auto bytes = core::read_file_bytes(path);
  if (!bytes) return std::nullopt;
  auto text = unicode::trim(*bytes);
  // A blank file counts as none, so the caller goes on to its next source.
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Turns the file's root-to-alias members into an alias-to-root map. A missing, malformed or oddly
// shaped file gives an empty map rather than an error.
std::map<std::string, std::string> load_projects_alias_map(const fs::path& base) {
  std::map<std::string, std::string> out;
  auto bytes = core::read_file_bytes(base / "projects.json");
  if (!bytes) return out;
  auto parsed = types::parse_json_text(*bytes);
  if (!parsed || !parsed->is_object()) return out;
  auto projects = parsed->find("projects");
  if (projects == parsed->end() || !projects->is_object()) return out;
  for (const auto& [root, alias] : projects->items()) {  // members in byte order
    if (!alias.is_string()) continue;
    auto key = unicode::trim(alias.get_ref<const std::string&>());
    // When two roots share an alias, the later one in byte order wins: "/a" and "/b" both named
    // "x" leave x mapped to "/b".
    if (!key.empty()) out[std::string(key)] = root;
  }
  return out;
}

// Tries tmp, then history, then the projects map, and stops at the first root found. A
// .project_root file therefore overrides projects.json.
std::optional<std::string> resolve_project_root(const fs::path& base, const std::string& alias,
                                                const std::map<std::string, std::string>& alias_map) {
  if (auto root = read_project_root_file(base / "tmp" / alias / ".project_root")) return root;
  if (auto root = read_project_root_file(base / "history" / alias / ".project_root")) return root;
  auto it = alias_map.find(alias);
  if (it != alias_map.end()) return it->second;
  return std::nullopt;
}

namespace {

// Changes only the bytes A to Z, so multi-byte UTF-8 characters pass through intact.
std::string ascii_lower(std::string text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

// Gives the spellings under which one path may be written, sorted and without duplicates, so that
// two paths can be compared as plain text. Works on the text alone; a blank value gives an empty
// list.
std::vector<std::string> build_path_variants(std::string_view value) {
  std::string n(unicode::trim(value));
  if (n.empty()) return {};
  std::replace(n.begin(), n.end(), '\\', '/');
  // Must be tested before the shorter "//?/" prefix, which it also starts with. "\\?\UNC\srv\s"
  // has become "//?/UNC/srv/s" by now and ends up as "//srv/s".
  if (n.starts_with("//?/UNC/")) {
    n = "//" + n.substr(8);
  } else if (n.starts_with("//?/")) {
    n = n.substr(4);
    if (n.empty()) return {};
  }
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  std::vector<std::string> out{n};
  // On macOS /tmp and /var are links into /private, so both forms are listed: "/private/tmp/x"
  // adds "/tmp/x", and "/tmp/x" adds "/private/tmp/x". Cutting 8 characters keeps the slash that
  // starts the rest.
  if (n.size() > 8 && n.starts_with("/private/")) {
    out.push_back(n.substr(8));
  } else if (n.starts_with("/")) {
    out.push_back("/private" + n);
  }
  // Windows paths ignore case, so a drive path also gets lowered forms: "C:/Work" adds "c:/Work"
  // and "c:/work". Two spellings that differ only in ASCII case then share the last one.
  if (n.size() >= 2 && n[1] == ':') {
    std::string first = n;
    first[0] = ascii_lower(std::string(1, first[0]))[0];
    out.push_back(first);
    out.push_back(ascii_lower(n));
  } else if (n.starts_with("//")) {
    out.push_back(ascii_lower(n));
  }
  std::sort(out.begin(), out.end());
  // unique() removes only neighbours, hence the sort. Repeats are normal here: "c:/work" is pushed
  // three times.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::string> build_workspace_path_variants(std::string_view workspace_path) {
  auto out = build_path_variants(unicode::to_valid_utf8(workspace_path));
  if (out.empty()) return out;
  std::error_code ec;
  // Resolves links, so a workspace opened through a link also matches the folder it points to.
  // This fails for a path that does not exist, and then the textual spellings stand alone.
  auto canonical = fs::canonical(fs::path(std::string(unicode::trim(workspace_path))), ec);
  if (!ec) {
    auto more = build_path_variants(unicode::to_valid_utf8(canonical.native()));
    out.insert(out.end(), more.begin(), more.end());
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return out;
}

bool path_is_same_or_child(std::string_view candidate, std::string_view base) {
  if (candidate.empty() || base.empty()) return false;
  if (candidate == base) return true;
  // The root needs its own case: it already ends in the separator that the general test looks for
  // after the base.
  if (base == "/") return candidate.starts_with("/");
  // The separator check keeps "/a/bc" from passing as a child of "/a/b".
  return candidate.size() > base.size() && candidate.starts_with(base) && candidate[base.size()] == '/';
}

bool matches_workspace_path(std::string_view project_root, const std::vector<std::string>& workspace_variants) {
  if (workspace_variants.empty()) return false;
  auto roots = build_path_variants(project_root);
  // A project root may be stored with a "~" prefix; its expanded spellings are added to the
  // literal ones.
  if (auto expanded = expand_home_prefixed_path(unicode::trim(project_root))) {
    auto more = build_path_variants(unicode::to_valid_utf8(expanded->native()));
    roots.insert(roots.end(), more.begin(), more.end());
  }
  for (const auto& r : roots) {
    for (const auto& w : workspace_variants) {
      // Either direction counts: a project at "/w/app" matches the workspace "/w" as well as
      // "/w/app/src".
      if (path_is_same_or_child(r, w) || path_is_same_or_child(w, r)) return true;
    }
  }
  return false;
}

namespace {

struct WalkedFolder {
  fs::path path;
  std::shared_ptr<const session_logs::FolderListing> listing;
};

// The folders below root (root included) with their listings, in walk order.
// False when an entry is a link (or of unknown type), whose target no
// listing pins.
bool walk_folders(const fs::path& root, std::vector<WalkedFolder>& out) {
  bool pinned = true;
  // Device and inode identify a folder whatever path led to it.
  std::set<std::pair<dev_t, ino_t>> visited;
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    fs::path folder = std::move(stack.back());
    stack.pop_back();
    auto listing = session_logs::list_folder(folder);
    // A folder reached a second time through a link is skipped here, which is what ends a cycle;
    // it is kept under the path that came first.
    if (!listing || !visited.emplace(listing->device, listing->inode).second) continue;
    std::string prefix = folder.native() + "/";
    for (const auto& entry : listing->entries) {
      if (entry.type == DT_DIR) {
        stack.emplace_back(prefix + entry.name);
      } else if (entry.type == DT_LNK || entry.type == DT_UNKNOWN) {
        pinned = false;
        struct stat target {};
        // stat() follows the link, so a link to a folder is walked like a folder, while a broken
        // link fails the test and is passed over.
        if (::stat((prefix + entry.name).c_str(), &target) == 0 && S_ISDIR(target.st_mode))
          stack.emplace_back(prefix + entry.name);
      }
    }
    out.push_back({std::move(folder), std::move(listing)});
  }
  return pinned;
}

// Applies the rule of is_chat_file_name to a listing, and also requires a regular file. Folders
// not named "chats" add nothing.
void chat_files_of(const WalkedFolder& folder, std::vector<fs::path>& out) {
  if (folder.path.filename() != "chats") return;
  std::string prefix = folder.path.native() + "/";
  for (const auto& entry : folder.listing->entries) {
    const std::string& name = entry.name;
    if (!name.starts_with("session-") || !(name.ends_with(".json") || name.ends_with(".jsonl")) ||
        !unicode::is_valid_utf8(name))
      continue;
    bool is_file = entry.type == DT_REG;
    // Only links and entries of unknown type cost a stat() call; for the others the listing
    // already tells the type.
    if (entry.type == DT_LNK || entry.type == DT_UNKNOWN) {
      struct stat target {};
      is_file = ::stat((prefix + name).c_str(), &target) == 0 && S_ISREG(target.st_mode);
    }
    if (is_file) out.emplace_back(prefix + name);
  }
}

// What a workspace's chats were found from, and the chats found.
struct FoundChats {
  std::vector<std::shared_ptr<const session_logs::FolderListing>> listings;
  std::vector<char> matches;  // per chats folder, in walk order
  std::shared_ptr<const std::vector<fs::path>> files;
};
// Has no definition here and needs none: it is used just as a template argument to tell this cache
// apart by type.
struct FoundChatsKind;

}  // namespace

// Without a workspace the files are gathered afresh and the cache is not used. With one, the
// folders are walked and the aliases matched on each call, so an edited .project_root shows up in
// matches; a cache hit saves the gathering, its stat() calls and the sort.
std::shared_ptr<const std::vector<fs::path>> find_chat_files_shared(const fs::path& base,
                                                                    const std::optional<std::string>& workspace_path) {
  std::vector<WalkedFolder> walked;
  bool pinned = walk_folders(base / "tmp", walked);
  // The walk stands before "&& pinned" on purpose: the other way round, a link below tmp would
  // short-circuit and history would not be walked.
  pinned = walk_folders(base / "history", walked) && pinned;
  if (!workspace_path) {
    std::vector<fs::path> files;
    for (const auto& folder : walked) chat_files_of(folder, files);
    sort_paths(files);
    return std::make_shared<const std::vector<fs::path>>(std::move(files));
  }
  auto variants = build_workspace_path_variants(*workspace_path);
  // A blank workspace path gives no chats, unlike an absent one, which gives all of them.
  if (variants.empty()) return std::make_shared<const std::vector<fs::path>>();
  auto alias_map = load_projects_alias_map(base);
  // An alias's project root is read once, however many chats it holds; the
  // chats of one folder share its alias.
  std::map<std::string, bool> alias_matches;
  FoundChats found;
  for (const auto& folder : walked) {
    found.listings.push_back(folder.listing);
    if (folder.path.filename() != "chats") continue;
    // The alias is read two levels above a file, so a dummy file name is added: ".../a1/chats/x"
    // gives "a1".
    auto alias = project_alias_from_chat_path(folder.path / "x");
    bool match = false;
    if (alias) {
      auto [it, fresh] = alias_matches.try_emplace(*alias, false);
      if (fresh) {
        auto root = resolve_project_root(base, *alias, alias_map);
        // An alias without a known root does not match, so its chats are left out.
        it->second = root && matches_workspace_path(*root, variants);
      }
      match = it->second;
    }
    // Pushed for each chats folder, even one without an alias, because the gathering loop below
    // pairs matches with folders by position.
    found.matches.push_back(match);
  }
  // Unchanged folders and the same matches give the same chats.
  auto& cache = session_logs::stamped_cache<std::pair<std::vector<const void*>, std::vector<char>>,
                                            std::shared_ptr<const FoundChats>, FoundChatsKind>();
  std::vector<const void*> stamp;
  for (const auto& listing : found.listings) stamp.push_back(listing.get());
  // A path cannot hold a zero byte, so the separator keeps base "/a" with workspace "b/c" apart
  // from base "/ab" with workspace "/c".
  std::string key = base.native() + '\0' + *workspace_path;
  // Behind a link a target can change while the listing stays the same, so such a walk neither
  // reads nor fills the cache.
  if (pinned) {
    if (auto hit = cache.find(key, {stamp, found.matches})) return (*hit)->files;
  }
  std::vector<fs::path> files;
  std::size_t chats = 0;
  for (const auto& folder : walked) {
    if (folder.path.filename() != "chats") continue;
    // The counter moves for each chats folder, matched or not; it has to skip exactly the folders
    // skipped when matches was filled.
    if (found.matches[chats++]) chat_files_of(folder, files);
  }
  sort_paths(files);
  found.files = std::make_shared<const std::vector<fs::path>>(std::move(files));
  // found is moved from here, so its matches and files are read through entry afterwards.
  auto entry = std::make_shared<const FoundChats>(std::move(found));
  // The entry keeps the listings alive, so their addresses name them.
  if (pinned) cache.put(key, {std::move(stamp), entry->matches}, entry);
  return entry->files;
}

std::vector<fs::path> find_chat_files(const fs::path& base, const std::optional<std::string>& workspace_path) {
  // Copies the list, so a caller may change or move from its paths without touching the cached
  // one.
  return *find_chat_files_shared(base, workspace_path);
}

std::vector<fs::path> collect_chat_files_sync(const fs::path& root) {
  std::vector<WalkedFolder> walked;
  walk_folders(root, walked);
  std::vector<fs::path> out;
  for (const auto& folder : walked) chat_files_of(folder, out);
  sort_paths(out);
  return out;
}

std::vector<ChatFile> resolve_workspace_session_files(const std::optional<std::string>& custom_home,
                                                      std::string_view workspace_path,
                                                      const core::CancellationToken* cancel) {
  std::vector<ChatFile> out;
  // Returns before the base folder is resolved or walked.
  if (build_workspace_path_variants(workspace_path).empty()) return out;
  for (auto& path : find_chat_files(resolve_gemini_base_dir(custom_home), std::string(workspace_path))) {
    // Checked between files, so a document already being read is finished first and what was
    // gathered so far is returned.
    if (cancel != nullptr && cancel->is_cancelled()) break;
    if (auto document = read_chat_document(path)) out.push_back({std::move(path), std::move(*document)});
  }
  return out;
}

Result<std::vector<ChatFile>> resolve_workspace_session_files_with_timeout(const std::optional<std::string>& custom_home,
                                                                           std::string_view workspace_path) {
  core::CancellationToken cancel;
  // The job may outlive this call after a timeout, so it owns copies of its arguments; the
  // string_view could dangle by then.
  auto files = core::blocking_pool().run(
      [custom_home, workspace = std::string(workspace_path), cancel] {
        return resolve_workspace_session_files(custom_home, workspace, &cancel);
      },
      core::Deadline::after(kSessionScanTimeout.get()));
  if (!files) {
    // Tells the job still running to stop at its next file; its result is no longer used.
    cancel.cancel();
    return Err(std::string(kSessionScanTimedOut));
  }
  return std::move(*files);
}

Result<std::string> normalize_session_id(std::string_view raw) {
  auto id = unicode::trim(raw);
  // An id must be a single plain name. ".." is refused anywhere in it, so "a..b" fails too.
  if (id.empty() || id == "." || id == "/" || id.find('/') != std::string_view::npos ||
      id.find('\\') != std::string_view::npos || id.find("..") != std::string_view::npos) {
    return Err("[SESSION_NOT_FOUND] Invalid Gemini session id");
  }
  return std::string(id);
}

}  // namespace tolvex::engine::gemini_history

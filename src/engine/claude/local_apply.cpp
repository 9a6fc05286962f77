/*
 * Turns the JSON input of a tool call into one typed file action and then carries that action out.
 * resolve_local_file_action picks the action from the tool name or, for shell tools, from a parsed
 * one-path command, and reduces the path to a workspace-relative form. apply_local_file_action
 * then hands the action to the matching apply overload. Nothing is remembered between the two
 * steps, so the second one looks at the disk afresh. The overloads share one order: open the
 * parent folder, examine the last component, and only then touch the target, by its name relative
 * to that open folder.
 */
#include "engine/claude/local_apply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/fd.h"
#include "core/file_io.h"
#include "core/json_util.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "engine/claude/stream_helpers.h"

namespace tolvex::engine::claude {

namespace fs = std::filesystem;
using core::UniqueFd;

namespace {

// Order is preference: when an input holds several of these keys, the earliest one with a
// non-blank string wins.
const std::initializer_list<std::string_view> kPathKeys = {
    "file_path", "filePath", "filepath", "path", "target_file", "targetFile", "filename", "file", "notebook_path",
    "notebookPath"};
const std::initializer_list<std::string_view> kCommandKeys = {"command", "cmd", "shell_command", "shellCommand",
                                                                  "script"};
// Texts that go into files (contents, edits) are used exactly as sent: untrimmed, empty kept.
const std::initializer_list<std::string_view> kContentKeys = {"content", "text", "new_string", "newString"};
const std::initializer_list<std::string_view> kOldKeys = {"old_string", "oldString"};
const std::initializer_list<std::string_view> kNewKeys = {"new_string", "newString"};

// Used when a folder on the way cannot be entered as a real folder; kSymlink is for a link found
// as the last component.
constexpr std::string_view kOutside = "Invalid path outside workspace root.";
constexpr std::string_view kSymlink = "Claude approval preview cannot modify symlink targets.";

// On Linux, ENOENT (2) gives "No such file or directory (os error 2)".
std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// Only a real JSON boolean counts; the string "true" or the number 1 gives nullopt, the same as a
// missing key.
std::optional<bool> bool_member(const nlohmann::json& v, std::string_view key) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// The first spelling that holds a boolean decides, even when it is false: replace_all=false with
// replaceAll=true gives false.
bool replace_all_flag(const nlohmann::json& v) {
  if (auto b = bool_member(v, "replace_all")) return *b;
  if (auto b = bool_member(v, "replaceAll")) return *b;
  return false;
}

// Gathers edits depth first, in the order they must be applied. An object's own edit goes in
// before those nested under its wrapper keys, so an object with both old_string and an "edits"
// array of two yields three entries. Entries with an empty old_text are kept here and refused
// later by edit_file.
void collect_multiedits(const nlohmann::json& value, std::vector<StructuredEdit>& out) {
  if (value.is_array()) {
    for (const auto& e : value) collect_multiedits(e, out);
    return;
  }
  if (!value.is_object()) return;
  if (auto old_text = json_util::first_string(value, kOldKeys)) {
    out.push_back({*old_text, json_util::first_string(value, kNewKeys).value_or(""), replace_all_flag(value)});
  }
  for (auto k : {"edits", "changes", "input", "arguments"}) {
    auto it = value.find(k);
    if (it != value.end()) collect_multiedits(*it, out);
  }
}

// Splits a command into words the way a POSIX shell quotes; nullopt on an
// unterminated quote.
std::optional<std::vector<std::string>> shell_words(std::string_view command) {
  std::vector<std::string> words;
  std::string current;
  bool in_word = false;
  auto is_sep = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  for (std::size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    // Everything up to the next single quote is literal. Quoted and bare pieces that touch form
    // one word, so a'b c'd becomes "ab cd".
    if (c == '\'') {
      auto end = command.find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      current.append(command.substr(i + 1, end - i - 1));
      in_word = true;
      i = end;
    } else if (c == '"') {
      std::size_t j = i + 1;
      bool closed = false;
      for (; j < command.size(); ++j) {
        if (command[j] == '\\' && j + 1 < command.size()) {
          current += command[++j];
        } else if (command[j] == '"') {
          closed = true;
          break;
        } else {
          current += command[j];
        }
      }
      if (!closed) return std::nullopt;
      in_word = true;
      i = j;
    } else if (c == '\\') {
      if (i + 1 < command.size()) {
        char n = command[i + 1];
        if (is_sep(n) || n == '"' || n == '\'' || n == '\\') {
          current += n;
          ++i;
        } else {
          current += '\\';
        }
      } else {
        current += '\\';
      }
      in_word = true;
    } else if (is_sep(c)) {
      // Empty words are dropped, so touch '' yields the single word "touch" and the caller refuses
      // it for lack of a path.
      if (in_word && !current.empty()) words.push_back(current);
      current.clear();
      in_word = false;
    } else {
      current += c;
      in_word = true;
    }
  }
  if (in_word && !current.empty()) words.push_back(current);
  return words;
}

std::string normalized_tool_name(std::string_view name) { return normalize_claude_tool_name(name); }

// ---- descriptor walking ----

struct Opened {
  // Must stay open for as long as name is used, since the later calls resolve name against this
  // descriptor and not against a path.
  UniqueFd parent;   // the folder holding the last component
  std::string name;  // the last component
};

Result<UniqueFd> open_root(const fs::path& workspace) {
  // There is no O_NOFOLLOW here, unlike on the levels below, so the workspace folder itself may be
  // reached through a link.
  UniqueFd fd(::open(workspace.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    // errno is copied first because building the message may overwrite it.
    int err = errno;
    return OsErr(err, "Failed to resolve workspace root: " + os_error(err));
  }
  return fd;
}

// Empty parts vanish, so "a//b/" gives "a" and "b", and an empty path gives an empty list.
std::vector<std::string> components(std::string_view rel) {
  std::vector<std::string> out;
  std::size_t p = 0;
  while (p <= rel.size()) {
    auto slash = rel.find('/', p);
    auto part = rel.substr(p, slash == std::string_view::npos ? std::string_view::npos : slash - p);
    if (!part.empty()) out.emplace_back(part);
    if (slash == std::string_view::npos) break;
    p = slash + 1;
  }
  return out;
}

// Opens the folder that holds the path's last component, creating missing
// folders when asked. A link anywhere on the way is refused.
Result<Opened> open_parent(const fs::path& workspace, std::string_view rel, bool create, std::string_view create_error) {
  auto parts = components(rel);
  if (parts.empty()) return Err("Claude approval path is empty.");
  UniqueFd dir = TRY(open_root(workspace));
  // Stops before the last part, which is left to the caller: for "a/b/c.txt" it opens a, then b
  // inside a, and returns b's descriptor with the name "c.txt". A path of one part returns the
  // workspace folder itself.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    int fd = ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      // EEXIST is tolerated because another process may have made the entry since the failed open.
      // The second openat then decides whether it is a real folder. The umask narrows the 0777
      // mode.
      if (::mkdirat(dir.get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
        int err = errno;
        return OsErr(err, fmt::format("{}{}", create_error, os_error(err)));
      }
      fd = ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      int err = errno;
      // A link met with O_DIRECTORY and O_NOFOLLOW fails with one of these two codes. A plain file
      // used as a folder also gives ENOTDIR and so gets the same message.
      if (err == ELOOP || err == ENOTDIR) return Err(std::string(kOutside));
      // Keeps the error code next to the text, which lets the delete overload recognise ENOENT.
      return OsErr(err, "Failed to read path metadata: " + os_error(err));
    }
    dir.reset(fd);
  }
  return Opened{std::move(dir), parts.back()};
}

// The entry's own metadata: nullopt when it does not exist.
Result<std::optional<struct stat>> lstat_at(int dirfd, const std::string& name, std::string_view error_prefix) {
  struct stat st;
  // AT_SYMLINK_NOFOLLOW describes a link itself and not its target; without it the S_ISLNK checks
  // in the callers could not match.
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::optional<struct stat>();
    return Errf("{}{}", error_prefix, os_error(errno));
  }
  return std::optional<struct stat>(st);
}

Result<std::string> read_at(int dirfd, const std::string& name, std::string_view error_prefix) {
  // The callers have already looked for a link, but the entry can be swapped after that check.
  // O_NOFOLLOW makes the open itself fail then, and ELOOP maps to the same message.
  UniqueFd fd(::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP) return Err(std::string(kSymlink));
    return Errf("{}{}", error_prefix, os_error(errno));
  }
  auto bytes = core::read_fd_bytes(fd.get());
  if (!bytes) return Errf("{}{}", error_prefix, bytes.error());
  return bytes;
}

Status write_at(int dirfd, const std::string& name, std::string_view data, std::string_view error_prefix) {
  if (auto w = core::replace_file_atomically_at(dirfd, name, data); !w) return Errf("{}{}", error_prefix, w.error());
  return {};
}

Status remove_tree_at(int dirfd, const std::string& name) {
  if (auto removed = core::remove_tree_at(dirfd, name); !removed)
    return Errf("Failed to delete directory: {}", removed.error());
  return {};
}

// Builds successful entries only; failures leave the apply functions as errors.
SyntheticApprovalSummaryEntry done(std::string summary, const std::string& path, std::string kind) {
  return {.summary = std::move(summary), .status = "completed", .path = path, .kind = std::move(kind)};
}

// Returns the number of replacements, where 0 means old_text was not found. old_text must not be
// empty, as an empty string matches at every position; edit_file checks this first.
std::size_t replace_text(std::string& text, std::string_view old_text, std::string_view new_text, bool all) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while ((pos = text.find(old_text, pos)) != std::string::npos) {
    text.replace(pos, old_text.size(), new_text);
    // Continues behind the inserted text, so a replacement that contains old_text is not matched
    // again: "a" to "aa" over all of "aba" gives "aabaa" with a count of 2.
    pos += new_text.size();
    ++count;
    if (!all) break;
  }
  return count;
}

Result<SyntheticApprovalSummaryEntry> apply(const fs::path& ws, const WriteAction& a) {
  // Checked before open_parent, so oversized content leaves no new folders behind. The limit
  // counts bytes, and exactly kMaxApprovedWriteBytes still passes.
  if (a.content.size() > kMaxApprovedWriteBytes) return Err("File content exceeds maximum allowed size");
  auto opened = TRY(open_parent(ws, a.path, true, "Failed to create parent directories: "));
  // Must be read before the write: it rules out links and special files, and afterwards it tells
  // whether the summary says "modified" or "add".
  auto st = TRY(lstat_at(opened.parent.get(), opened.name, "Failed to read path metadata: "));
  if (st && S_ISLNK(st->st_mode)) return Err(std::string(kSymlink));
  if (st && !S_ISREG(st->st_mode)) return Err("Failed to write file: not a regular file");
  TRY(write_at(opened.parent.get(), opened.name, a.content, "Failed to write file: "));
  if (st) return done("Approved and updated " + a.path, a.path, "modified");
  return done("Approved and wrote " + a.path, a.path, "add");
}

Result<SyntheticApprovalSummaryEntry> apply(const fs::path& ws, const TouchAction& a) {
  auto opened = TRY(open_parent(ws, a.path, true, "Failed to create parent directories: "));
  auto st = TRY(lstat_at(opened.parent.get(), opened.name, "Failed to read path metadata: "));
  if (st && S_ISLNK(st->st_mode)) return Err(std::string(kSymlink));
  if (st) return done("Approved and touched " + a.path, a.path, "modified");
  // O_EXCL makes this fail if an entry has appeared since the lstat, so a file made by someone
  // else is not reported as created here.
  UniqueFd fd(::openat(opened.parent.get(), opened.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0666));
  if (!fd) return Errf("Failed to create file: {}", os_error(errno));
  return done("Approved and created " + a.path, a.path, "add");
}

Result<SyntheticApprovalSummaryEntry> apply(const fs::path& ws, const CreateDirectoryAction& a) {
  auto opened = TRY(open_parent(ws, a.path, true, "Failed to create directory: "));
  auto st = TRY(lstat_at(opened.parent.get(), opened.name, "Failed to read path metadata: "));
  if (st && S_ISLNK(st->st_mode)) return Err(std::string(kSymlink));
  if (st && !S_ISDIR(st->st_mode)) return Err("Path already exists and is not a directory.");
  // A folder that already exists counts as success and is left alone. Missing parents were made by
  // open_parent, which is why mkdir behaves the same with and without -p.
  if (!st && ::mkdirat(opened.parent.get(), opened.name.c_str(), 0777) != 0)
    return Errf("Failed to create directory: {}", os_error(errno));
  return done("Approved and created directory " + a.path, a.path, "add");
}

Result<SyntheticApprovalSummaryEntry> edit_file(const fs::path& ws, const std::string& path,
                                                const std::vector<StructuredEdit>& edits, bool multi) {
  // An edit needs an existing file, so missing folders are not created and the empty creation
  // message goes unused.
  auto opened = TRY(open_parent(ws, path, false, ""));
  auto st = TRY(lstat_at(opened.parent.get(), opened.name, "Failed to read path metadata: "));
  if (st && S_ISLNK(st->st_mode)) return Err(std::string(kSymlink));
  if (!st) return Errf("Failed to read path metadata: {}", os_error(ENOENT));
  if (multi && edits.empty()) return Err("Claude MultiEdit approval did not include any edits.");
  auto text = TRY(read_at(opened.parent.get(), opened.name,
                          multi ? "Failed to read file for multi-edit approval: " : "Failed to read file for edit approval: "));
  // Edits run in order on the text in memory, each seeing the result of those before it: "a" to
  // "b" and then "b" to "c" turns "a" into "c". One failing edit returns before write_at, so the
  // file on disk keeps its old content and no part of the list is applied.
  for (const auto& e : edits) {
    if (e.old_text.empty())
      return Err(multi ? "Claude MultiEdit approval is missing old_string." : "Claude Edit approval is missing old_string.");
    if (replace_text(text, e.old_text, e.new_text, e.replace_all) == 0)
      return Errf("Claude {} approval could not find expected content in {}.", multi ? "MultiEdit" : "Edit", path);
  }
  TRY(write_at(opened.parent.get(), opened.name, text,
               multi ? "Failed to write multi-edited file: " : "Failed to write edited file: "));
  return done("Approved and updated " + path, path, "modified");
}

Result<SyntheticApprovalSummaryEntry> apply(const fs::path& ws, const EditAction& a) {
  // A single edit is a list of one; the false only selects the wording of messages.
  return edit_file(ws, a.path, {{a.old_text, a.new_text, a.replace_all}}, false);
}

Result<SyntheticApprovalSummaryEntry> apply(const fs::path& ws, const MultiEditAction& a) {
  return edit_file(ws, a.path, a.edits, true);
}

Result<SyntheticApprovalSummaryEntry> apply(const fs::path& ws, const DeleteAction& a) {
  auto opened = open_parent(ws, a.path, false, "");
  if (!opened) {
    // A missing folder on the way means a missing target.
    if (opened.error().is_os(ENOENT)) {
      // force excuses a missing target and nothing else; links, wrong types and failed removals
      // are still errors.
      if (a.force) return done("Approved and deleted " + a.path, a.path, "delete");
      return Errf("Claude approval delete target not found: {}", a.path);
    }
    return std::unexpected(opened.error());
  }
  auto st = TRY(lstat_at(opened->parent.get(), opened->name, "Failed to read delete target metadata: "));
  if (!st) {
    if (a.force) return done("Approved and deleted " + a.path, a.path, "delete");
    return Errf("Claude approval delete target not found: {}", a.path);
  }
  // Neither the link nor what it points to is the approved file.
  if (S_ISLNK(st->st_mode)) return Err(std::string(kSymlink));
  // The mode must fit what is on disk. A folder needs Recursive or EmptyFolder, while any other
  // entry that is not a link accepts File or Recursive, so rm -r on a plain file works.
  if (S_ISDIR(st->st_mode)) {
    if (a.mode == DeleteMode::Recursive) {
      TRY(remove_tree_at(opened->parent.get(), opened->name));
    } else if (a.mode == DeleteMode::EmptyFolder) {
      // AT_REMOVEDIR makes unlinkat act like rmdir, which fails on a folder that still has
      // entries.
      if (::unlinkat(opened->parent.get(), opened->name.c_str(), AT_REMOVEDIR) != 0)
        return Errf("Failed to delete directory: {}", os_error(errno));
    } else {
      // No system call has failed here; the code is supplied by hand so the text reads like the
      // system's own.
      return Errf("Failed to delete file: {}", os_error(EISDIR));
    }
  } else {
    if (a.mode == DeleteMode::EmptyFolder) return Errf("Failed to delete directory: {}", os_error(ENOTDIR));
    if (::unlinkat(opened->parent.get(), opened->name.c_str(), 0) != 0)
      return Errf("Failed to delete file: {}", os_error(errno));
  }
  return done("Approved and deleted " + a.path, a.path, "delete");
}

// The returned string is the path when ok is true and the error text when it is false, so callers
// must test ok before using it. "src//a/./b.txt" comes back as "src/a/b.txt".
std::string normalize_relative(std::string_view path, bool& ok) {
  ok = false;
  std::vector<std::string> names;
  if (path.starts_with('/')) return "Claude approval path is invalid.";
  std::size_t p = 0;
  while (p <= path.size()) {
    auto slash = path.find('/', p);
    auto part = path.substr(p, slash == std::string_view::npos ? std::string_view::npos : slash - p);
    // Advanced before the checks so that each continue moves on to the next part; after the last
    // part it lies past the end and stops the loop.
    p = slash == std::string_view::npos ? path.size() + 1 : slash + 1;
    if (part.empty()) continue;
    if (part == ".") {
      // A bare "." also sets p to 2 and is refused here. That is the form an absolute path naming
      // the workspace folder itself takes, so the root cannot be a target.
      if (names.empty() && p == 2) return "Claude approval path is invalid.";  // a leading "./"
      continue;
    }
    // The second test catches a drive prefix such as "C:" at any depth, since it looks at every
    // part.
    if (part == ".." || (part.size() == 2 && part[1] == ':')) return "Claude approval path is invalid.";
    auto name = std::string(core::trim(unicode::to_valid_utf8(part)));
    if (name.empty()) return "Claude approval path is invalid.";
    names.push_back(std::move(name));
  }
  if (names.empty()) return "Claude approval path is empty.";
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += '/';
    out += n;
  }
  // Tested on the joined path, as the whole, the start, the middle or the end. "sub/.git/config"
  // is refused, while ".gitignore" passes because a match needs a slash or the end after ".git".
  // Deletions and edits pass through here as well as writes.
  if (out == ".git" || out.starts_with(".git/") || out.find("/.git/") != std::string::npos || out.ends_with("/.git"))
    return "Cannot write inside .git directory.";
  ok = true;
  return out;
}

}  // namespace

std::optional<std::string> extract_first_non_empty_string(const nlohmann::json& value,
                                                          std::initializer_list<std::string_view> keys) {
  return extract_string_field(value, keys);
}

// Accepts a command only if it is fully understood: one known operation, known options and exactly
// one path. Anything else gives nullopt, so no option is silently ignored.
std::optional<SingleFileCommand> parse_single_path_file_command(std::string_view command) {
  // These characters refuse the command even inside quotes, because the test runs on the raw text
  // before the words are split: touch "a;b" is turned down.
  for (char c : std::string_view(";|&><`"))
    if (command.find(c) != std::string_view::npos) return std::nullopt;
  if (command.find("$(") != std::string_view::npos || command.find("${") != std::string_view::npos) return std::nullopt;
  auto words = shell_words(command);
  if (!words || words->size() < 2) return std::nullopt;
  std::string op = (*words)[0];
  // Drops a leading folder, so /bin/rm is treated as rm.
  if (auto slash = op.rfind('/'); slash != std::string::npos) op = op.substr(slash + 1);
  op = core::ascii_lower(core::trim(op));
  SingleFileCommand out{.operation = op};
  std::vector<std::string> paths;
  bool options_done = false;
  for (std::size_t i = 1; i < words->size(); ++i) {
    const auto& w = (*words)[i];
    // After the first "--" each word is a path, even one with a dash: rm -- -f names the file
    // "-f".
    if (!options_done && w == "--") {
      options_done = true;
      continue;
    }
    if (!options_done && w.starts_with("-")) {
      // Needs no flag in the result, since creating a directory makes missing parents anyway.
      if (op == "mkdir" && w == "-p") continue;
      // Only these spellings are known. "-rf" sets both flags and "-r -f" adds up to the same;
      // "-v" or "-R" refuses the whole command.
      if (op == "rm" && (w == "-f" || w == "-r" || w == "-rf" || w == "-fr")) {
        out.force = out.force || w.find('f') != std::string::npos;
        out.recursive = out.recursive || w.find('r') != std::string::npos;
        continue;
      }
      return std::nullopt;
    }
    paths.push_back(w);
  }
  if (paths.size() != 1) return std::nullopt;
  if (op != "rm" && op != "rmdir" && op != "unlink" && op != "mkdir" && op != "touch") return std::nullopt;
  out.path = paths[0];
  return out;
}

// Looks at the command's form only. Its path is not checked against the workspace, so
// resolve_local_file_action can still refuse it.
bool command_can_apply_as_local_file_action(std::string_view command) {
  return parse_single_path_file_command(command).has_value();
}

Result<std::string> resolve_workspace_relative_tool_path(const fs::path& workspace, std::string_view raw) {
  auto trimmed = core::trim(raw);
  if (trimmed.empty()) return Err("Claude approval path is empty.");
  std::string path(trimmed);
  // Makes "src\a.txt" and "src/a.txt" the same path, and must come before the test for a leading
  // slash.
  for (auto& c : path)
    if (c == '\\') c = '/';
  std::string rel = path;
  if (path.starts_with('/')) {
    std::error_code ec;
    auto canonical_root = fs::canonical(workspace, ec);
    if (ec) return Errf("Failed to resolve workspace root: {}", ec.message());
    // Compares whole components, not characters: against root "/ws", "/ws2/a" becomes "../ws2/a"
    // and is refused, though its text starts with "/ws". Dots are resolved as text, so
    // "/ws/a/../b" gives "b". The result is empty when no relative form exists.
    auto below = [](const fs::path& p, const fs::path& root) -> std::optional<std::string> {
      auto lp = p.lexically_normal();
      auto lr = root.lexically_normal();
      auto r = lp.lexically_relative(lr);
      if (r.empty() || *r.begin() == "..") return std::nullopt;
      return r.generic_string();
    };
    // Tries the workspace with its links resolved, then as it was given. If "/home/w" links to
    // "/data/w", both "/data/w/a.txt" and "/home/w/a.txt" end up as "a.txt".
    auto found = below(path, canonical_root);
    if (!found) found = below(path, workspace);
    if (!found) return Errf("Claude approval path is outside workspace: {}", path);
    rel = *found;
  }
  bool ok = false;
  auto out = normalize_relative(rel, ok);
  if (!ok) return Err(out);
  return out;
}

Result<LocalFileAction> resolve_local_file_action(const fs::path& workspace, std::string_view tool_name,
                                                  const nlohmann::json& input) {
  std::string name(tool_name);
  // n is for matching only; messages quote name, the spelling the tool call used.
  auto n = normalized_tool_name(tool_name);
  auto need_path = [&]() -> Result<std::string> {
    auto raw = extract_first_non_empty_string(input, kPathKeys);
    if (!raw) return Errf("Claude approval tool `{}` did not include a path.", name);
    return resolve_workspace_relative_tool_path(workspace, *raw);
  };
  if (n == "write" || n == "rewrite" || n == "writefile" || n == "createfile") {
    auto path = TRY(need_path());
    // Without any content key the action carries an empty text, which produces an empty file.
    return WriteAction{path, json_util::first_string(input, kContentKeys).value_or("")};
  }
  if (n == "edit") {
    auto path = TRY(need_path());
    auto old_text = json_util::first_string(input, kOldKeys);
    // An Edit without old text is refused already here; for MultiEdit only an empty list is, and
    // blank entries wait for edit_file.
    if (!old_text || old_text->empty()) return Errf("Claude approval tool `{}` did not include old_string.", name);
    return EditAction{path, *old_text, json_util::first_string(input, kNewKeys).value_or(""), replace_all_flag(input)};
  }
  if (n == "multiedit") {
    auto path = TRY(need_path());
    std::vector<StructuredEdit> edits;
    collect_multiedits(input, edits);
    if (edits.empty()) return Errf("Claude approval tool `{}` did not include structured edits.", name);
    return MultiEditAction{path, std::move(edits)};
  }
  if (n == "delete" || n == "remove" || n == "unlink" || n == "deletefile" || n == "removefile") {
    // File mode without force: a folder or a missing target is reported as an error.
    return DeleteAction{TRY(need_path()), DeleteMode::File, false};
  }
  if (n == "createdirectory") return CreateDirectoryAction{TRY(need_path())};
  if (n == "run" || n == "bash" || n == "exec" || n == "shell" || n == "execcommand" || n == "shellcommand" ||
      n == "nativecommand") {
    auto command = extract_first_non_empty_string(input, kCommandKeys);
    if (!command) return Errf("Claude approval tool `{}` did not include a command.", name);
    auto parsed = parse_single_path_file_command(*command);
    if (!parsed) return Errf("Claude approval command `{}` is not a supported single-file operation.", *command);
    auto path = TRY(resolve_workspace_relative_tool_path(workspace, parsed->path));
    if (parsed->operation == "mkdir") return CreateDirectoryAction{path};
    if (parsed->operation == "touch") return TouchAction{path};
    if (parsed->operation == "rmdir") return DeleteAction{path, DeleteMode::EmptyFolder, false};
    if (parsed->operation == "unlink") return DeleteAction{path, DeleteMode::File, false};
    // Only rm is left at this point. rm -rf gives Recursive with force, while a plain rm gives
    // File, which refuses folders.
    return DeleteAction{path, parsed->recursive ? DeleteMode::Recursive : DeleteMode::File, parsed->force};
  }
  return Errf(
      "Claude preview approval currently supports Write/CreateFile/CreateDirectory/Edit/MultiEdit/Delete/Rewrite. "
      "Tool `{}` is not supported yet.",
      name);
}

Result<SyntheticApprovalSummaryEntry> apply_local_file_action(const fs::path& workspace,
                                                              const LocalFileAction& action) {
  // The overload is chosen by the type the variant holds, so a type added to LocalFileAction needs
  // its own apply or this does not compile.
  return std::visit([&](const auto& a) { return apply(workspace, a); }, action);
}

}  // namespace tolvex::engine::claude

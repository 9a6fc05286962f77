/*
 * Cuts a Codex session log at a user turn and writes the part before the cut as the log of another
 * session. Control enters through the workspace call, which cleans and checks the request, then
 * hands the file work to a blocking task. There the newest source file is read whole, the boundary
 * line is found by message id or turn index, and the earlier lines are copied while a growing set
 * of aliases decides which ids are replaced. Deletions come last, so a failure before them leaves
 * the source files as they were.
 */
#include "local_usage/codex_rewind.h"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "core/executor.h"
#include "core/file_io.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "local_usage/session_roots.h"
#include "local_usage/value_readers.h"
#include "types/json_io.h"

namespace tolvex::local_usage::codex_rewind {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Returns null for a missing key and also when the value is not an object, so lookups can be
// chained without type checks. A key holding JSON null still yields a pointer. The pointer refers
// into the object and lasts only as long as that element does.
const json* object_member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing member, a non-string member and an empty string all give the same empty result.
std::string string_member(const json& object, std::string_view key) {
  auto* v = object_member(object, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// One user message can be logged twice, once as an event and once as a response item. The boundary
// search joins two neighbouring records only when their kinds differ, so two events in a row with
// the same text stay two turns.
enum class UserKind { None, Event, Item };

// A result other than None guarantees that the line has an object under "payload"; the boundary
// search indexes it on that basis.
UserKind user_kind(const json& line) {
  auto* payload = object_member(line, "payload");
  if (!payload || !payload->is_object()) return UserKind::None;
  auto type = string_member(line, "type");
  auto ptype = string_member(*payload, "type");
  if (type == "event_msg") {
    if (ptype == "user_message" || ptype == "userMessage") return UserKind::Event;
    // The app-server logs the user's message as a completed item.
    if (ptype == "item_completed") {
      auto* item = object_member(*payload, "item");
      if (item && string_member(*item, "type") == "UserMessage") return UserKind::Event;
    }
  }
  if (type == "response_item" && ptype == "message" && core::ascii_lower(string_member(*payload, "role")) == "user") {
    return UserKind::Item;
  }
  return UserKind::None;
}

}  // namespace

// The check for ".." matches anywhere in the id, so "a..b" is refused as well as "../b".
bool has_invalid_session_id_path_chars(std::string_view id) {
  return id.find('/') != std::string_view::npos || id.find('\\') != std::string_view::npos ||
         id.find("..") != std::string_view::npos;
}

// Orders files by modification time in milliseconds, with the path breaking ties so that the
// choice does not depend on listing order. For example 12 s and 345678901 ns give 12345. A file
// that cannot be examined, or is dated before 1970, gets 0 and sorts as oldest.
std::pair<std::uint64_t, std::string> source_file_sort_key(const fs::path& path) {
  struct stat st {};
  std::uint64_t ms = 0;
  if (::stat(path.c_str(), &st) == 0 && st.st_mtim.tv_sec >= 0) {
    ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
  }
  return {ms, path_text(path)};
}

// Tries the plain "message" and "text" members first, then the parts of "content", and takes the
// first source that applies. Parts are trimmed and joined by a blank line, and blank parts add no
// separator. An empty result means no text was found, and the boundary search never pairs records
// on empty text.
std::string extract_user_message_text_from_payload(const json& payload) {
  for (auto key : {"message", "text"}) {
    auto text = string_member(payload, key);
    if (!unicode::trim(text).empty()) return std::string(unicode::trim(text));
  }
  const json* content = object_member(payload, "content");
  // The item of an item_completed event carries the content.
  if (!content || !content->is_array()) {
    if (auto* item = object_member(payload, "item")) content = object_member(*item, "content");
  }
  if (!content || !content->is_array()) return {};
  std::string out;
  for (const auto& part : *content) {
    std::string text;
    if (part.is_string()) {
      text = std::string(unicode::trim(part.get<std::string>()));
    } else if (part.is_object()) {
      // The first of these keys that holds a string ends the search, even when that string is
      // blank.
      for (auto key : {"text", "value", "content"}) {
        if (auto* v = object_member(part, key); v && v->is_string()) {
          text = std::string(unicode::trim(v->get<std::string>()));
          break;
        }
      }
    }
    if (text.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += text;
  }
  return out;
}

// Reduces each run of whitespace to one space and drops it at both ends, so "a \n  b " becomes "a
// b". This lets the event and the item of one message compare equal when they differ only in
// layout.
std::string normalize_user_message_text(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto rest = unicode::trim_start(text.substr(i));
    if (rest.empty()) break;
    // The trimmed remainder is a suffix of the text, so its length gives the offset of the next
    // word.
    i = text.size() - rest.size();
    std::size_t j = i;
    while (j < text.size() && unicode::trim_start(text.substr(j)).data() == text.data() + j) ++j;
    // Guarantees that each pass moves forward by at least one byte, without which the outer loop
    // could not end.
    if (j == i) ++j;
    if (!out.empty()) out += ' ';
    out.append(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// Gathers ids from the line, its payload and the payload's item, trimmed and without duplicates.
// The wanted id may equal any of them, since the records of one message need not carry it in the
// same place.
std::vector<std::string> extract_user_message_ids(const json& line) {
  std::vector<std::string> ids;
  auto take = [&](const json* v) {
    if (!v || !v->is_string()) return;
    auto id = std::string(unicode::trim(v->get<std::string>()));
    if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
  };
  take(object_member(line, "id"));
  if (auto* payload = object_member(line, "payload")) {
    for (auto key : {"id", "message_id", "messageId", "user_message_id", "userMessageId", "item_id", "itemId"}) {
      take(object_member(*payload, key));
    }
    if (auto* item = object_member(*payload, "item"); item && item->is_object()) {
      for (auto key : {"id", "message_id", "messageId"}) take(object_member(*item, key));
    }
  }
  return ids;
}

// Returns the zero-based index of the line where the target turn starts; the caller keeps the
// lines before it. A matching message id wins over the index. An id that matches nothing is no
// error: the search falls back to counting turns.
Result<std::size_t> resolve_codex_rewind_boundary_line(const std::vector<std::string>& lines, std::uint32_t index,
                                                       const std::optional<std::string>& message_id,
                                                       const std::optional<std::uint32_t>& local_count,
                                                       const std::string& source_session_id) {
  struct Remembered {
    std::string text;
    std::size_t line;
    UserKind kind;
  };
  std::optional<Remembered> previous;
  std::vector<std::size_t> turns;
  std::optional<std::size_t> target;
  std::string wanted = message_id ? std::string(unicode::trim(*message_id)) : std::string();
  for (std::size_t n = 0; n < lines.size(); ++n) {
    // Skipped lines still count in n, so two records with a blank line between them are not
    // neighbours and form two turns.
    if (unicode::trim(lines[n]).empty()) continue;
    auto parsed = types::parse_json_text(lines[n]);
    UserKind kind = parsed && parsed->is_object() ? user_kind(*parsed) : UserKind::None;
    if (kind == UserKind::None) {
      previous.reset();
      continue;
    }
    const json& payload = (*parsed)["payload"];
    std::string text = normalize_user_message_text(extract_user_message_text_from_payload(payload));
    auto ids = extract_user_message_ids(*parsed);
    bool same_turn = false;
    // Only directly adjacent records of different kinds with text can be one turn. Besides equal
    // text, containment is enough, because one record may wrap the message in more text. The
    // contained text must have at least 8 bytes, or a short one such as "ok" would match inside an
    // unrelated message.
    if (previous && previous->line + 1 == n && previous->kind != kind && !previous->text.empty() && !text.empty()) {
      same_turn = previous->text == text || (previous->text.size() >= 8 && text.find(previous->text) != std::string::npos) ||
                  (text.size() >= 8 && previous->text.find(text) != std::string::npos);
    }
    std::size_t turn_line = n;
    if (same_turn) {
      // The second record of a pair refers back to the turn's first line. If the wanted id appears
      // only there, the cut still falls before both records and does not leave half of the turn
      // behind.
      turn_line = turns.empty() ? n : turns.back();
      if (turns.empty()) turns.push_back(n);
    } else {
      turns.push_back(n);
    }
    // The first match is kept; later lines with the same id do not move it.
    if (!target && !wanted.empty() && std::find(ids.begin(), ids.end(), wanted) != ids.end()) target = turn_line;
    previous = Remembered{std::move(text), n, kind};
  }
  if (target) return *target;
  std::size_t m = turns.size();
  std::size_t position = index;
  // When the log holds more turns than the caller counted, the caller's turns are taken to be the
  // last ones and the index is shifted. With 5 turns in the log, a local count of 3 and index 1,
  // the position is 1 + (5 - 3) = 3, the fourth turn.
  if (local_count && *local_count > 0 && index < *local_count && m > *local_count) position = index + (m - *local_count);
  if (position < m) return turns[position];
  if (index < m) return turns[index];
  // The index is zero-based and the message counts from one; widening first keeps the largest
  // 32-bit index from wrapping to 0.
  return Err(fmt::format("target user turn {} not found in codex session {}", static_cast<std::uint64_t>(index) + 1,
                         source_session_id));
}

// Only session_meta and turn_context lines may add names, because an "id" on other lines can
// belong to a message or an item. Blank ids are left out.
void collect_known_session_aliases(const json& line, std::set<std::string>& aliases) {
  auto type = string_member(line, "type");
  if (type != "session_meta" && type != "turn_context") return;
  auto* payload = object_member(line, "payload");
  if (!payload || !payload->is_object()) return;
  auto add = [&](const json* v) {
    if (v && v->is_string() && !unicode::trim(v->get<std::string>()).empty()) {
      aliases.insert(std::string(unicode::trim(v->get<std::string>())));
    }
  };
  for (auto key : {"id", "sessionId", "session_id"}) add(object_member(*payload, key));
  for (auto key : {"sessionMeta", "session_meta"}) {
    if (auto* meta = object_member(*payload, key)) add(object_member(*meta, "id"));
  }
}

namespace {

// Replaces the value only if its trimmed text is a known alias, so ids of unrelated sessions stay
// as they are.
void rewrite_field(json& object, std::string_view key, const std::set<std::string>& aliases, const std::string& target) {
  if (!object.is_object()) return;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return;
  auto text = std::string(unicode::trim(it->get<std::string>()));
  if (!text.empty() && aliases.contains(text)) *it = target;
}

}  // namespace

// Walks the whole value and replaces "sessionId" and "session_id" at any depth, but a plain "id"
// only in the places tied to session_meta and turn_context. Message and item ids elsewhere
// therefore survive the copy. Strings directly inside arrays are not touched.
void rewrite_codex_session_identifiers(json& value, const std::set<std::string>& aliases, const std::string& target) {
  if (value.is_array()) {
    for (auto& element : value) rewrite_codex_session_identifiers(element, aliases, target);
    return;
  }
  if (!value.is_object()) return;
  std::string type = string_member(value, "type");
  bool meta = type == "session_meta" || type == "turn_context";
  // The payload is handled from here because the recursion below judges each object by its own
  // "type", and the payload does not inherit that of its line. Its "id" would otherwise be left
  // unchanged.
  if (meta) {
    if (auto it = value.find("payload"); it != value.end() && it->is_object()) {
      for (auto key : {"id", "sessionId", "session_id"}) rewrite_field(*it, key, aliases, target);
      for (auto inner : {"sessionMeta", "session_meta"}) {
        if (auto m = it->find(inner); m != it->end() && m->is_object()) {
          for (auto key : {"id", "sessionId", "session_id"}) rewrite_field(*m, key, aliases, target);
        }
      }
    }
  }
  for (auto& [key, child] : value.items()) {
    if (child.is_string()) {
      if (key == "sessionId" || key == "session_id" || (key == "id" && meta)) {
        auto text = std::string(unicode::trim(child.get<std::string>()));
        if (!text.empty() && aliases.contains(text)) child = target;
      }
      continue;
    }
    rewrite_codex_session_identifiers(child, aliases, target);
  }
}

// Turns an id into a file name part of ASCII letters, digits, '-' and '_'. An id that comes
// through unchanged is used as it is; otherwise a hash of the full id is appended, so that "a/b"
// and "a:b", which both reduce to "a_b", get different names.
std::string build_cross_platform_session_file_component(const std::string& id) {
  std::string out;
  for (std::size_t i = 0; i < id.size(); ++i) {
    auto c = static_cast<unsigned char>(id[i]);
    // Skips UTF-8 continuation bytes, so a character of several bytes becomes one underscore
    // instead of several.
    if ((c & 0xC0) == 0x80) continue;
    bool keep = std::isalnum(c) != 0 && c < 0x80;
    out += keep || c == '-' ? static_cast<char>(c) : '_';
  }
  auto first = out.find_first_not_of('_');
  auto last = out.find_last_not_of('_');
  out = first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
  if (out.empty()) out = "session";
  if (out == id) return out;
  std::string input = id;
  // The extra byte is part of the hashed input; leaving it out would change the name produced for
  // every id that needs a hash.
  input.push_back(static_cast<char>(0xFF));
  return fmt::format("{}-{:016x}", out, crypto::siphash13(input));
}

namespace {

// A final newline does not produce an extra empty line, while blank lines inside the text are
// kept: "a\n\nb\n" gives "a", "" and "b". The boundary index counts in this list, so the copy must
// use the same one.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

// Runs in a fixed order: choose the source, find the child's earlier files and the forks, write
// the new file, remove the earlier files, then remove the source. A failure while reading,
// locating the turn or writing returns before the first removal.
Result<CodexRewindCommitResult> commit_codex_rewind(const std::string& workspace_path, const std::vector<fs::path>& roots,
                                                    const RewindRequest& request,
                                                    const session_delete::RemoveFile& remove) {
  using namespace session_delete;
  auto sources = TRY(collect_matching_codex_session_files(request.source_session_id, workspace_path, roots));
  // Several files may match the source session; only the one with the highest sort key is copied,
  // but all of them are up for deletion later.
  auto chosen = *std::max_element(sources.begin(), sources.end(), [](const fs::path& a, const fs::path& b) {
    return source_file_sort_key(a) < source_file_sort_key(b);
  });

  std::vector<fs::path> all;
  SeenPaths seen;
  for (const auto& root : roots) collect_jsonl_files(root, all, seen);
  std::vector<fs::path> old_targets;
  // Rollouts forked from the source (other than the child) still read it.
  std::vector<std::string> dependents;
  // Each file's inspection is kept while the file is unchanged.
  for (const auto& file : TRY(inspect_codex_session_files(all, workspace_path))) {
    if (inspection_names_session(file, request.target_session_id) &&
        file.workspace_status == WorkspaceStatus::InWorkspace) {
      old_targets.push_back(file.path);
      continue;
    }
    if (std::find(sources.begin(), sources.end(), file.path) != sources.end()) continue;
    // The workspace is not checked here, so a fork that belongs to another workspace also keeps
    // the source in place.
    if (file.forked_from_id == request.source_session_id) {
      for (const auto& id : file.session_ids) dependents.push_back(id);
    }
  }

  fs::path folder = chosen.parent_path();
  if (folder.empty()) return Err("invalid codex session file path");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Err(fmt::format("failed to prepare codex rewind directory {}: {}", path_text(folder), core::os_error_text(ec)));
  std::string component = build_cross_platform_session_file_component(request.target_session_id);
  // This name serves when the child has no file yet or has more than one. In the second case the
  // earlier files are removed after the write.
  fs::path target = folder / ("rewind-" + component + ".jsonl");
  // A child the app-server already wrote keeps its file: the app-server's own
  // index of threads names that file, and a new name would lose the thread.
  if (old_targets.size() == 1) target = old_targets.front();

  auto bytes = core::read_file_bytes(chosen);
  if (!bytes) return Err(fmt::format("failed to open codex session file {}: {}", path_text(chosen), bytes.error()));
  auto lines = split_lines(*bytes);
  // The log may refer to its session by the requested id or by the file's stem, so both count as
  // aliases from the first line on. A stem that is not valid UTF-8 is left out.
  std::set<std::string> aliases{request.source_session_id};
  if (auto stem = chosen.stem().native(); unicode::is_valid_utf8(stem) && !unicode::trim(stem).empty()) {
    aliases.insert(std::string(unicode::trim(stem)));
  }
  auto boundary = TRY(resolve_codex_rewind_boundary_line(lines, request.target_user_turn_index,
                                                         request.target_user_message_id,
                                                         request.local_user_message_count, request.source_session_id));
  std::string text;
  // Blank and unparsable lines are carried over rather than dropped, so the output has exactly as
  // many lines as the boundary index.
  for (std::size_t n = 0; n < boundary && n < lines.size(); ++n) {
    if (unicode::trim(lines[n]).empty()) {
      text += "\n";
      continue;
    }
    auto parsed = types::parse_json_text(lines[n]);
    if (!parsed) {
      text += lines[n] + "\n";
      continue;
    }
    // Must come before the rewrite: a line that introduces an id has to be rewritten with that id
    // already known. Names found here also apply to all later lines.
    collect_known_session_aliases(*parsed, aliases);
    rewrite_codex_session_identifiers(*parsed, aliases, request.target_session_id);
    text += types::write_json(*parsed, types::JsonForm::Answer) + "\n";
  }
  if (auto written = core::replace_file_atomically_in_steps(target, text); !written) {
    const auto& e = written.error();
    switch (e.step) {
      case core::AtomicWriteStep::Prepare:
      case core::AtomicWriteStep::WriteTemporary:
        return Err(fmt::format("failed to write codex rewind target {}: {}",
                               path_text(e.temporary.empty() ? target : e.temporary), e.text));
      case core::AtomicWriteStep::Replace:
        return Err(fmt::format("failed to finalize codex rewind target {}: {}", path_text(target), e.text));
    }
  }

  // The new file is in place before anything is deleted.
  for (const auto& old : old_targets) {
    // The target may be the child's own earlier file, just overwritten; removing it would lose the
    // new session.
    if (old == target) continue;
    auto removed = remove(old);
    if (!removed) return Err(fmt::format("failed to remove pre-existing codex rewind target {}: {}", path_text(old), removed.error()));
  }
  CodexRewindCommitResult result;
  if (!dependents.empty()) return result;  // the source stays for the forks that read it
  for (const auto& source : sources) {
    // A source file can also be the target when it names both sessions, and it then holds the new
    // content.
    if (source == target) continue;
    auto removed = remove(source);
    if (!removed) {
      // While no source file is gone, the new file is taken back and the rewind fails as a whole.
      // After the first deletion the new file must stay, since part of the source no longer
      // exists; the message then reports the progress, such as 1 of 3 files deleted.
      if (result.deleted_count == 0) {
        fs::remove(target, ec);
        return Err(fmt::format("failed to delete source codex session file {}: {}", path_text(source), removed.error()));
      }
      return Err(fmt::format("failed to delete source codex session file {}: {} ({} of {} source files deleted; the "
                             "rewound session is kept in {})",
                             path_text(source), removed.error(), result.deleted_count, sources.size(), path_text(target)));
    }
    ++result.deleted_count;
  }
  return result;
}

// Ids are trimmed before they are checked, so one made only of spaces counts as missing, and a
// blank message id is treated as not given. Later steps compare the source id exactly and rely on
// this trimming.
Result<CodexRewindCommitResult> commit_codex_rewind_for_workspace(const WorkspaceRegistry& workspaces,
                                                                  const std::string& workspace_id, RewindRequest request) {
  std::string workspace(unicode::trim(workspace_id));
  request.source_session_id = std::string(unicode::trim(request.source_session_id));
  request.target_session_id = std::string(unicode::trim(request.target_session_id));
  if (request.target_user_message_id) {
    auto trimmed = std::string(unicode::trim(*request.target_user_message_id));
    request.target_user_message_id = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
  }
  if (workspace.empty()) return Err("workspace_id is required");
  if (request.source_session_id.empty()) return Err("source_session_id is required");
  if (has_invalid_session_id_path_chars(request.source_session_id)) return Err("invalid source_session_id");
  if (request.target_session_id.empty()) return Err("target_session_id is required");
  if (has_invalid_session_id_path_chars(request.target_session_id)) return Err("invalid target_session_id");
  // Index 0 is the first user turn, and cutting there would leave no turn in the new session.
  // Index 1 keeps one turn.
  if (request.target_user_turn_index == 0) return Err("target_user_turn_index must be >= 1 for codex rewind");
  auto found = TRY(lookup_workspace_roots(workspaces, workspace));
  // The task owns its copies of the roots and the request, so it does not depend on this
  // function's locals.
  return core::run_blocking(
      [found = std::move(found), request] { return commit_codex_rewind(found.path, found.roots.roots, request); });
}

}  // namespace tolvex::local_usage::codex_rewind

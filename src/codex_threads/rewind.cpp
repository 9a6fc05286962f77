/*
 * Turns the page's hints about a user message into the id of one message of the live thread, and
 * runs the whole rewind around it. Both entry points resume the thread, list its user messages in
 * order and hand that list to the resolver, which tries id, text and position in turn. The fork
 * entry point stops at the id. The rewind goes on to fork the thread, have the caller's commit cut
 * the local history, and archive the source, in that order, because the cut needs the child's id
 * and the archive should follow a cut that succeeded.
 */
#include "codex_threads/rewind.h"

#include <algorithm>

#include "core/json_util.h"
#include "core/unicode.h"
#include "codex_threads/thread_ops.h"

namespace tolvex::codex_threads {

using nlohmann::json;
using json_util::member;

namespace {

const json* at_path(const json& root, std::initializer_list<std::string_view> path) {
  const json* at = &root;
  for (auto key : path) {
    at = member(*at, key);
    if (!at) return nullptr;
  }
  return at;
}

std::string trimmed_string(const json* v) {
  if (!v || !v->is_string()) return {};
  return std::string(unicode::trim(v->get_ref<const std::string&>()));
}

// Uses the first non-empty of "text", "message" and the joined "content" parts. Content of ["a",
// {"text":" b "}] gives "a", a blank line, then "b"; empty parts add no separator.
std::string candidate_text(const json& item) {
  if (auto t = trimmed_string(member(item, "text")); !t.empty()) return t;
  if (auto t = trimmed_string(member(item, "message")); !t.empty()) return t;
  auto* content = member(item, "content");
  if (!content || !content->is_array()) return {};
  std::string out;
  for (const auto& part : *content) {
    std::string piece;
    if (part.is_string()) {
      piece = trimmed_string(&part);
    } else if (part.is_object()) {
      // The first key that holds a string decides, even if blank: {"text":" ","value":"x"}
      // contributes nothing.
      for (std::string_view key : {"text", "value", "content"})
        if (auto* v = member(part, key); v && v->is_string()) {
          piece = trimmed_string(v);
          break;
        }
    }
    if (piece.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += piece;
  }
  return out;
}

// Blank strings do not count as hints, but a number counts by being present, so a position of 0 is
// a target.
bool has_target(const RewindTarget& t) {
  auto given = [](const std::optional<std::string>& s) { return s && !unicode::trim(*s).empty(); };
  return given(t.message_id) || t.user_turn_index || given(t.message_text) || t.message_occurrence ||
         t.local_user_message_count;
}

}  // namespace

// Tries four layouts, the wrapped ones first. The first path that exists decides: if its value is
// not a string the answer is none, without trying the rest. The id is returned untrimmed, so the
// rewind trims it and tests for blank itself.
std::optional<std::string> rewind_extract_thread_id(const json& answer) {
  for (auto path : {std::initializer_list<std::string_view>{"result", "threadId"}, {"result", "thread", "id"},
                    {"threadId"}, {"thread", "id"}}) {
    auto* v = at_path(answer, path);
    if (!v) continue;
    if (v->is_string()) return v->get<std::string>();
    return std::nullopt;
  }
  return std::nullopt;
}

// Positions used by the resolver are positions in this list. A user item without a usable id is
// left out and so shifts the ones after it down by one. Turns without an "items" array are passed
// over.
std::vector<UserMessageCandidate> collect_user_messages_from_thread(const json& resume_answer) {
  std::vector<UserMessageCandidate> out;
  const json* turns = at_path(resume_answer, {"result", "thread", "turns"});
  if (!turns) turns = at_path(resume_answer, {"thread", "turns"});
  if (!turns || !turns->is_array()) return out;
  for (const auto& turn : *turns) {
    auto* items = member(turn, "items");
    if (!items || !items->is_array()) continue;
    auto* turn_id = member(turn, "id");
    std::string turn_text = turn_id && turn_id->is_string() ? trimmed_string(turn_id) : std::string();
    for (const auto& item : *items) {
      auto* type = member(item, "type");
      auto* role = member(item, "role");
      // Either mark is enough: an item type in one of two spellings, or a "user" role.
      bool user = (type && type->is_string() && (*type == "userMessage" || *type == "user_message")) ||
                  (role && role->is_string() && *role == "user");
      if (!user) continue;
      auto* id = member(item, "id");
      if (!id || !id->is_string()) continue;
      auto trimmed_id = trimmed_string(id);
      if (trimmed_id.empty()) continue;
      out.push_back({std::move(trimmed_id), candidate_text(item), turn_text});
    }
  }
  return out;
}

std::string normalize_comparable_message_text(std::string_view text) {
  std::string out;
  std::string_view rest = text;
  while (true) {
    rest = unicode::trim_start(rest);
    if (rest.empty()) break;
    // The next word: up to the first white space the trim would remove.
    std::size_t end = 0;
    while (end < rest.size()) {
      auto tail = rest.substr(end);
      // A shorter tail after trimming means white space starts here. Asking the trim itself keeps
      // word ends and trimmed ends on one definition of white space.
      if (unicode::trim_start(tail).size() != tail.size()) break;
      ++end;
    }
    if (!out.empty()) out += ' ';
    out.append(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  return out;
}

// Hints are tried from the most exact to the least: id, text with its occurrence, position counted
// from the end, plain position. One that does not match falls through to the next, so an unknown
// id is no error here; a caller that wants it refused must check beforehand.
Result<std::string> resolve_target_message_id(const std::vector<UserMessageCandidate>& candidates,
                                              const RewindTarget& target, std::uint32_t index,
                                              std::string_view thread_id) {
  if (target.message_id)
    if (auto id = unicode::trim(*target.message_id); !id.empty())
      for (const auto& c : candidates)
        if (c.id == id) return c.id;
  if (target.message_text) {
    auto wanted = normalize_comparable_message_text(*target.message_text);
    if (!wanted.empty()) {
      std::uint32_t occurrence = target.message_occurrence.value_or(0);
      // Occurrences count from 1; a missing one and 0 both mean the first match.
      if (occurrence == 0) occurrence = 1;
      std::uint32_t seen = 0;
      for (const auto& c : candidates)
        if (normalize_comparable_message_text(c.text) == wanted && ++seen == occurrence) return c.id;
    }
  }
  std::size_t n = candidates.size();
  // The page may know just the newest messages, so its position is shifted to line up at the end.
  // With 5 in the thread, 3 known locally and index 0, the pick is candidates[2]. When the page
  // knows as many or more, the index is used unshifted.
  if (auto local = target.local_user_message_count.value_or(0); local != 0 && local < n && index < local)
    return candidates[index + (n - local)].id;
  if (index < n) return candidates[index].id;
  // Widened before adding 1, so the largest 32-bit index does not wrap to 0 in the message.
  return Errf("[FORK_TARGET_NOT_FOUND] target user message ordinal {} not found for codex session {}",
              static_cast<std::uint64_t>(index) + 1, thread_id);
}

Result<std::optional<std::string>> resolve_fork_message_id(SessionMap& sessions, const std::string& workspace_id,
                                                           const std::string& thread_id,
                                                           const std::optional<std::string>& profile_id,
                                                           const RewindTarget& target) {
  std::string thread(unicode::trim(thread_id));
  if (thread.empty()) return Err("thread_id is required");
  // Returns before the resume, so forking a whole thread costs no request here.
  if (!has_target(target)) return std::optional<std::string>();
  auto resumed = resume_thread_core(sessions, workspace_id, thread, profile_id);
  if (!resumed)
    return Errf("[CODEX_FORK_PARENT_RESUME_FAILED] workspaceId={}; parentThreadId={}; reason={}", workspace_id, thread,
                resumed.error());
  auto candidates = collect_user_messages_from_thread(*resumed);
  if (candidates.empty()) return std::optional<std::string>();
  // Safe from wrapping below zero because an empty list has already returned. The last message is
  // the default when no position or known id replaces it.
  std::uint32_t index = static_cast<std::uint32_t>(candidates.size() - 1);
  if (target.user_turn_index) {
    index = *target.user_turn_index;
  } else if (target.message_id) {
    auto wanted = unicode::trim(*target.message_id);
    for (std::size_t i = 0; i < candidates.size(); ++i)
      if (candidates[i].id == wanted) {
        index = static_cast<std::uint32_t>(i);
        break;
      }
  }
  // A message the thread does not hold is no place to fork at: the fork would
  // otherwise be made at the last message and reported as asked for.
  if (!target.user_turn_index && target.message_id)
    if (auto wanted = unicode::trim(*target.message_id); !wanted.empty()) {
      RewindTarget by_text = target;
      by_text.message_id.reset();
      by_text.local_user_message_count.reset();
      bool held = std::any_of(candidates.begin(), candidates.end(), [&](const auto& c) { return c.id == wanted; });
      if (!held) {
        // The index equals the list's size, which is one past the end, and the local count is
        // cleared, so text is the one hint that can still match. With 4 messages, index 4 selects
        // none of them.
        auto text = resolve_target_message_id(candidates, by_text, static_cast<std::uint32_t>(candidates.size()), thread);
        if (text) return std::optional<std::string>(*text);
        return Errf("[FORK_TARGET_NOT_FOUND] target user message {} not found for codex session {}", wanted, thread);
      }
    }
  return std::optional<std::string>(TRY(resolve_target_message_id(candidates, target, index, thread)));
}

json finalize_rewind_success(const std::string& child_thread_id, const std::string& resolved_message_id,
                             std::uint64_t deleted_count, const Result<json>& source_archive) {
  // "truncated" is fixed at true because the rewind gets here after its commit has succeeded.
  json answer = {{"thread", {{"id", child_thread_id}}},
                 {"resolvedMessageId", resolved_message_id},
                 {"truncated", true},
                 {"deletedCount", deleted_count},
                 {"archivedBeforeDelete", source_archive.has_value()}};
  if (!source_archive)
    answer["archiveWarning"] =
        "codex rewind committed hard truncation but failed to archive source runtime thread: " + source_archive.error();
  return answer;
}

Result<json> rewind_thread_from_message(SessionMap& sessions, const std::string& workspace_id,
                                        const std::string& thread_id, const std::optional<std::string>& profile_id,
                                        const RewindTarget& target, const RewindCommit& commit) {
  std::string thread(unicode::trim(thread_id));
  if (thread.empty()) return Err("thread_id is required");
  std::uint32_t index = target.user_turn_index.value_or(0);
  // A missing position and 0 are both refused. The value goes on as a zero-based index, so 1
  // selects the second message when no id, text or local count decides.
  if (index == 0) return Err("target_user_turn_index must be >= 1 for codex rewind");
  auto resumed = TRY(resume_thread_core(sessions, workspace_id, thread, profile_id));
  auto candidates = collect_user_messages_from_thread(resumed);
  auto resolved = TRY(resolve_target_message_id(candidates, target, index, thread));
  // The app-server keeps a thread's turns in a store of its own and reads the
  // fork's history from there, not from the cut file: it is asked to leave out
  // the target's turn and everything after it too.
  std::optional<std::string> before_turn;
  // Stays unset when the answer gave the turn no id; the fork is then asked for with the message
  // id alone.
  for (const auto& c : candidates)
    if (c.id == resolved && !c.turn_id.empty()) before_turn = c.turn_id;
  auto forked = TRY(fork_thread_core(sessions, workspace_id, thread, profile_id, resolved, before_turn));
  auto child = rewind_extract_thread_id(forked);
  if (!child) return Err("codex rewind fork did not return a child thread id");
  std::string child_id(unicode::trim(*child));
  if (child_id.empty()) return Err("codex rewind fork returned an empty child thread id");
  auto deleted = commit(thread, child_id, index, resolved, target.local_user_message_count);
  // Nothing was cut, so the source stays unarchived and the new child is archived instead. That
  // result is dropped, since the commit's error is the one the caller needs.
  if (!deleted) {
    (void)archive_thread_core(sessions, workspace_id, child_id, profile_id);
    return std::unexpected(deleted.error());
  }
  auto archived = archive_thread_core(sessions, workspace_id, thread, profile_id);
  // An archive answered with an error did not archive either.
  if (archived)
    if (auto error = extract_error_message_from_response(*archived)) archived = Err(*error);
  return finalize_rewind_success(child_id, resolved, *deleted, archived);
}

}  // namespace tolvex::codex_threads

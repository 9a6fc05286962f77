/*
 * Turns transcript files on disk into session summaries for a workspace. A listing walks the
 * project folders for candidates, scans them through a process-wide cache, applies subagent
 * metadata to copies of the results, then sorts and limits the rows. The scan of a single file
 * makes one pass over its lines, collecting the cwd, timestamps, message count and first user
 * message, and decides afterwards whether the session belongs to a given scope. One deadline is
 * shared by all scans of a listing, and running out of time fails the whole listing instead of
 * returning part of it.
 */
#include "engine/claude_history/scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/strings.h"
#include "core/time.h"
#include "core/unicode.h"
#include "engine/claude_history/entries.h"
#include "engine/claude_history/entry_view.h"
#include "engine/claude_history/large_payload.h"
#include "engine/claude_history/paths.h"
#include "engine/claude_history/walk.h"
#include "session_logs/log_line.h"
#include "session_logs/log_scan.h"
#include "session_logs/paths.h"
#include "types/json_io.h"

namespace tolvex::engine::claude_history {

namespace fs = std::filesystem;
using nlohmann::json;
using Code = ClaudeSessionScanDiagnosticCode;

// The limit counts Unicode scalars and the ellipsis comes on top of it: "hello" with a limit of 3
// gives "hel…", four scalars long. Text within the limit is returned unchanged.
std::string truncate(std::string_view text, std::size_t max_chars) {
  if (unicode::scalar_count(text) <= max_chars) return std::string(text);
  return std::string(unicode::truncate_scalars(text, max_chars)) + "\u2026";
}

namespace {

// The kind of the listing's in-process cache.
struct ListedTranscripts;

// How often a scan looks at its deadline, in lines.
constexpr std::uint64_t kDeadlineEveryLines = 256;

// Whether the line may hold a \u escape in the surrogate range (an escaped
// backslash before "ud" passes too).
bool may_escape_surrogate(std::string_view line) {
  for (auto at = line.find("\\u"); at != std::string_view::npos; at = line.find("\\u", at + 1)) {
    if (at + 2 < line.size() && (line[at + 2] == 'd' || line[at + 2] == 'D')) return true;
  }
  return false;
}

// "user", "assistant" or "system" in any case, around blanks; no copy, as
// every line of a transcript asks.
bool is_conversation_type_name(std::string_view raw) {
  // For example " User " matches, while "users" fails on length. The length test comes first and
  // also keeps lower[i] in range.
  auto name = unicode::trim(raw);
  auto is = [&](std::string_view lower) {
    if (name.size() != lower.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != lower[i]) return false;
    }
    return true;
  };
  return is("user") || is("assistant") || is("system");
}

// The file name is the source of the session id: "abc.jsonl" gives "abc". A name that is not valid
// UTF-8 gives none, as the id ends up in JSON text; the scan then reports MissingSessionId if the
// transcript has messages.
std::optional<std::string> session_id_of(const fs::path& path) {
  std::string stem = path.stem().native();
  if (stem.empty() || !unicode::is_valid_utf8(stem)) return std::nullopt;
  return stem;
}

struct FileStamp {
  std::optional<std::uint64_t> size;
  std::optional<std::int64_t> mtime_ms;
};

// Seconds and nanoseconds are joined into whole milliseconds, the rest cut off: 5 s and 7900000 ns
// give 5007. A time before 1970 leaves mtime_ms empty.
FileStamp stamp_of(const struct stat& st) {
  FileStamp s{.size = static_cast<std::uint64_t>(st.st_size)};
  if (st.st_mtim.tv_sec >= 0) s.mtime_ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  return s;
}

}  // namespace

// Collects everything in one pass, then checks in a fixed order: open failure, no messages, no id,
// no matching scope. The first check that fails ends the scan without a fact, so a transcript that
// is both empty and badly named is reported as empty. Malformed lines and read errors after
// opening do not reject the file by themselves, as long as a message was counted.
ClaudeSessionScanOutcome scan_session_source_file(const fs::path& path,
                                                  const std::vector<ClaudeSessionAttributionScope>& scopes,
                                                  bool allow_project_fallback, core::Deadline deadline) {
  ClaudeSessionScanOutcome out;
  auto id = session_id_of(path);
  FileStamp stamp;
  std::optional<std::string> cwd;
  std::optional<std::int64_t> created, updated;
  std::optional<std::string> first_message;
  std::uint64_t count = 0, malformed = 0, read_errors = 0;
  bool opened = false;
  // One conversation entry, through either view.
  auto take_entry = [&](const auto& entry, bool may_hold_instructions) {
    auto cls = entry_view::classify_entry(entry, may_hold_instructions);
    // Has to stay first: a hidden entry must not set the cwd, the timestamps, the count or the
    // first message.
    if (cls.kind == EntryClass::Hidden) return;
    if (!cwd) cwd = entry_view::entry_cwd(entry);
    if (auto ts = entry.get("timestamp"); ts && ts->is_string()) {
      if (auto ms = parse_rfc3339_ms(ts->str())) {
        // First and last in file order, not smallest and largest: timestamps of 10, 30 and 20 give
        // created 10 and updated 20. Both are set by the same entry at first, so either both are
        // present at the end or neither is.
        if (!created) created = *ms;
        updated = *ms;
      }
    }
    auto message = entry.get("message");
    std::string_view role;
    if (message) {
      if (auto r = message->get("role"); r && r->is_string()) role = r->str();
    }
    auto meta_flag = entry.get("isMeta");
    // The message's flag is asked only when the entry itself has none. A flag that is not a
    // boolean counts as not meta.
    if (!meta_flag && message) meta_flag = message->get("isMeta");
    bool meta = meta_flag && meta_flag->is_bool() && meta_flag->boolean();
    bool regular = cls.kind == EntryClass::Regular;
    if ((role == "user" || role == "assistant") && regular && !meta) ++count;
    // If this message has no text content, for instance, first_message stays empty and the next
    // regular user message is tried.
    if (!first_message && role == "user" && regular && !meta) {
      if (auto content = message->get("content")) {
        if (auto t = entry_view::content_text(*content)) first_message = truncate(*t, kFirstMessageChars);
      }
    }
  };
  auto read = session_logs::read_indexed_lines(path, [&](const session_logs::IndexedLine& line) {
    if (!opened) opened = true;
    if (line.index % kDeadlineEveryLines == 0 && deadline.expired()) return false;
    auto text = unicode::trim(line.text);
    if (text.empty()) return true;
    // Most bytes are Claude's own records (request copies, attachments): one
    // fast parse tells them by their type, and conversation entries are read
    // from that same parse. Two kinds of conversation line go to the
    // reference reader: one with a pasted image's payload, cut before
    // parsing, and one with an escaped surrogate, whose checks the two
    // parsers may not share.
    bool conversation = true;
    bool reread = false;
    bool is_json = session_logs::thread_line_parser().parse(text, [&](const auto& view) {
      // An entry without a type is still treated as conversation and left to classify_entry; a
      // type that is not a string, or is another name, rules the line out.
      if (auto type = view.get("type")) conversation = type->is_string() && is_conversation_type_name(type->str());
      // The line is skipped but was valid JSON, so it does not count as malformed.
      if (!conversation) return;
      if (text.size() > kInlinePayloadLimit || may_escape_surrogate(text)) {
        // Just marks the line. The second parse happens after this callback has returned, and
        // take_entry must not run here too, or the message would be counted twice.
        reread = true;
        return;
      }
      take_entry(view, session_logs::may_contain(text, entry_view::kInstructionsKey));
    });
    // A broken line is counted and passed over; the lines after it are still read.
    if (!is_json) {
      ++malformed;
      return true;
    }
    if (!reread) return true;
    // A pasted image's payload says nothing a scan reads: cut before parsing.
    auto parsed = text.size() > kInlinePayloadLimit ? types::parse_json_text(reduce_claude_summary_line(text, kInlinePayloadLimit))
                                                     : types::parse_json_text(text);
    if (!parsed) {
      ++malformed;
      return true;
    }
    take_entry(session_logs::NlohmannView(*parsed), true);
    return true;
  });
  // A file that cannot be opened has nothing to judge, so it ends here with one diagnostic. A
  // failure in the middle of the read goes on below with the lines already taken.
  if (!read && read.error().kind == session_logs::IndexedReadFailure::Open) {
    out.diagnostics.push_back(build_scan_diagnostic(Code::UnreadableFile, path, id, std::nullopt));
    return out;
  }
  if (!read) ++read_errors;
  // The file as its descriptor saw it after the read, else as the path shows it now.
  if (const auto& read_id = session_logs::last_read_identity()) {
    stamp.size = read_id->size;
    if (read_id->mtime_ns >= 0) stamp.mtime_ms = read_id->mtime_ns / 1000000;
  } else if (struct stat st {}; ::stat(path.c_str(), &st) == 0) {
    stamp = stamp_of(st);
  }

  if (malformed > 0) out.diagnostics.push_back(build_scan_diagnostic(Code::MalformedTranscript, path, id, cwd));
  if (read_errors > 0) out.diagnostics.push_back(build_scan_diagnostic(Code::UnreadableFile, path, id, cwd));
  if (count == 0) {
    // Names the most basic cause first: a read error outranks malformed lines, and the transcript
    // is called empty only when neither occurred.
    Code closing = read_errors > 0 ? Code::UnreadableFile : malformed > 0 ? Code::MalformedTranscript : Code::EmptyTranscript;
    out.diagnostics.push_back(build_scan_diagnostic(closing, path, id, cwd));
    return out;
  }
  if (!id) {
    out.diagnostics.push_back(build_scan_diagnostic(Code::MissingSessionId, path, std::nullopt, cwd));
    return out;
  }
  std::int64_t now = now_ms();
  std::optional<std::string> reason;
  if (cwd) {
    // Scopes are tried in the order given and the first match supplies the reason, so a caller
    // lists the preferred scope first.
    for (const auto& scope : scopes) {
      if (session_logs::path_matches_workspace(*cwd, path_text(scope.path))) {
        reason = scope.reason;
        break;
      }
    }
  }
  // Without the fallback, a cwd outside the scopes and a missing cwd are told apart in the
  // diagnostic. With it, both are accepted on the strength of the folder the transcript lies in.
  if (!reason) {
    if (!allow_project_fallback) {
      out.diagnostics.push_back(build_scan_diagnostic(
          cwd ? Code::CwdOutsideAttributionScope : Code::MissingCwdWithoutFallback, path, id, cwd));
      return out;
    }
    reason = "claude-project-directory";
  }
  ClaudeSessionSourceFact fact;
  fact.canonical_session_id = *id;
  fact.display_session_id = *id;
  fact.physical_path = path_text(path);
  if (path.has_parent_path()) fact.claude_project_dir = path_text(path.parent_path());
  fact.cwd = cwd;
  fact.first_real_user_message = first_message;
  // A transcript without any readable timestamp gets the time of the scan for both values, from a
  // single reading of the clock, so the two are equal.
  fact.updated_at = updated.value_or(now);
  fact.created_at = created.value_or(now);
  fact.message_count = count;
  fact.file_size_bytes = stamp.size;
  fact.file_mtime_ms = stamp.mtime_ms;
  fact.source_health = malformed == 0 && read_errors == 0 ? "complete" : "partial";
  fact.attribution_status = "strict-match";
  fact.attribution_reason = reason;
  out.fact = std::move(fact);
  return out;
}

std::optional<ClaudeSessionSummary> scan_session_file(const fs::path& path,
                                                      const std::vector<ClaudeSessionAttributionScope>& scopes,
                                                      bool allow_project_fallback, core::Deadline deadline) {
  return scan_session_source_file(path, scopes, allow_project_fallback, deadline).into_summary();
}

// Metadata is a bonus: a missing, unreadable or malformed file gives an empty result and the
// session is still listed. A description is preferred, and the agent's name stands in when there
// is no meaningful one.
SubagentMeta read_subagent_meta(const fs::path& meta_path) {
  SubagentMeta out;
  auto text = core::read_file_bytes(meta_path);
  if (!text) return out;
  auto meta = types::parse_json_text(*text);
  if (!meta) return out;
  out.description = first_meaningful_subagent_meta_string(*meta, {"description"});
  if (!out.description) out.description = first_meaningful_subagent_meta_string(*meta, {"agentName", "name"});
  out.subagent_type = first_subagent_meta_string(*meta, {"agentType", "subagentType", "type"});
  return out;
}

// The part after "agent-" names the subagent within its parent: "agent-a1b2.jsonl" gives "a1b2".
// Files with another prefix or a name that is not UTF-8 give none, and callers skip them.
std::optional<ClaudeSubagentSessionId> subagent_id_of(const fs::path& path, const std::string& parent) {
  std::string stem = path.stem().native();
  if (!unicode::is_valid_utf8(stem) || stem.size() <= 5 || !stem.starts_with("agent-")) return std::nullopt;
  return ClaudeSubagentSessionId::from_path_segments(parent, std::string_view(stem).substr(6));
}

void apply_subagent_meta(ClaudeSessionSourceFact& fact, const ClaudeSubagentSessionId& id, const fs::path& path) {
  // The metadata lies beside the transcript: "agent-a1.jsonl" leads to "agent-a1.meta.json".
  // replace_extension changes the path in place, hence the copy.
  auto meta = read_subagent_meta(fs::path(path).replace_extension("meta.json"));
  fact.canonical_session_id = id.text();
  fact.display_session_id = fact.canonical_session_id;
  fact.parent_session_id = id.parent_session_id;
  // Without a description the first message found in the transcript stays as the title. The type
  // below is assigned either way, even when it is none.
  if (meta.description) fact.first_real_user_message = truncate(*meta.description, kFirstMessageChars);
  fact.subagent_type = meta.subagent_type;
}

std::optional<ClaudeSessionSummary> scan_subagent_session_file(const fs::path& path,
                                                               const std::string& parent_session_id,
                                                               const std::vector<ClaudeSessionAttributionScope>& scopes,
                                                               bool allow_project_fallback, core::Deadline deadline) {
  // Settled before the scan, so a file that is no subagent transcript is never read.
  auto id = subagent_id_of(path, parent_session_id);
  if (!id) return std::nullopt;
  auto outcome = scan_session_source_file(path, scopes, allow_project_fallback, deadline);
  if (!outcome.fact) return std::nullopt;
  apply_subagent_meta(*outcome.fact, *id, path);
  return std::move(outcome).into_summary();
}

// Expects the sessions in order of preference, since it keeps the first ones. The limit is a
// starting point, not a ceiling: with a limit of 1 and the rows c1 (child of P), X, P, c2 (child
// of P), it keeps c1, which brings in P, which brings in c2. Three rows come back in their old
// order and X is dropped.
std::vector<ClaudeSessionSummary> limit_claude_sessions_preserving_relationships(
    std::vector<ClaudeSessionSummary> sessions, std::uint32_t limit) {
  if (sessions.size() <= limit) return sessions;
  std::map<std::string, const ClaudeSessionSummary*> by_id;
  // These pointers lead into sessions, so the vector must not grow or be moved from until the
  // roots have been worked out.
  for (const auto& s : sessions) by_id[s.session_id] = &s;
  std::set<std::string> keep;
  for (std::size_t i = 0; i < limit; ++i) {
    keep.insert(sessions[i].session_id);
    if (sessions[i].parent_session_id) keep.insert(*sessions[i].parent_session_id);
  }
  std::set<std::string> roots;
  for (const auto& id : keep) {
    auto it = by_id.find(id);
    // A parent that is not in the list cannot become a root, and neither can a session that has a
    // parent itself; their other children are not pulled in.
    if (it != by_id.end() && !it->second->parent_session_id) roots.insert(id);
  }
  for (const auto& s : sessions)
    if (s.parent_session_id && roots.contains(*s.parent_session_id)) keep.insert(s.session_id);
  std::vector<ClaudeSessionSummary> out;
  for (auto& s : sessions)
    if (keep.contains(s.session_id)) out.push_back(std::move(s));
  return out;
}

Result<std::vector<ClaudeSessionSummary>> list_claude_sessions_from_base_dir(
    const fs::path& projects_dir, std::string_view workspace_path,
    const std::vector<ClaudeSessionAttributionScope>& scopes, std::optional<std::uint32_t> limit) {
  // Started before the walk, so the time spent on finding files counts against the scans.
  auto deadline = core::Deadline::after(kClaudeScanTimeout.get());
  auto walk = TRY(walk_transcript_candidates(projects_dir, workspace_path, WalkMode::SessionList));
  const auto& candidates = walk.candidates;
  // One slot for each candidate, filled by position, so the order does not depend on which scan
  // finishes first.
  std::vector<std::optional<ClaudeSessionSummary>> found(candidates.size());
  // Outcomes are kept in the process while a transcript's identity holds, so
  // a listing reads only what changed; a subagent's metadata is read each time.
  auto& cache = session_logs::scan_cache<ClaudeSessionScanOutcome, ListedTranscripts>();
  std::string scope_key;
  // The NUL after each part keeps different scopes from running together into the same key: "ab"
  // with "c" and "a" with "bc" would otherwise be equal.
  for (const auto& scope : scopes) scope_key += scope.reason + '\0' + path_text(scope.path) + '\0';
  // One scan over both kinds of folder, so that the largest transcripts of
  // all start first and no thread waits for a second round.
  std::vector<std::size_t> indexes;
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& c = candidates[i];
    // Dropping these here is what allows subagent_id_of to be dereferenced without a check after
    // the scan.
    if (c.parent_session_id && !subagent_id_of(c.path, *c.parent_session_id)) continue;
    indexes.push_back(i);
    files.push_back(c.path);
  }
  // A cached outcome depends on the scopes and on whether the fallback was allowed, so both go
  // into its key; without the suffix a strict lookup could be answered by a fallback result. The
  // lambda below hands out views of these strings, so they must live until the scan call returns.
  const std::string dependencies[2] = {scope_key + "strict", scope_key + "fallback"};
  auto fallback_of = [&](std::size_t k) { return candidates[indexes[k]].allow_fallback; };
  auto outcomes = session_logs::scan_files_cached_by<ClaudeSessionScanOutcome>(
      cache, files, [&](std::size_t k) -> std::string_view { return dependencies[fallback_of(k) ? 1 : 0]; },
      [&](std::size_t k, const session_logs::FileIdentity&) -> std::shared_ptr<const ClaudeSessionScanOutcome> {
        // Files not yet started when time runs out give a null outcome, which the loop below
        // passes over before the timeout is reported.
        if (deadline.expired()) return nullptr;
        return std::make_shared<const ClaudeSessionScanOutcome>(
            scan_session_source_file(files[k], scopes, fallback_of(k), deadline));
      });
  for (std::size_t k = 0; k < indexes.size(); ++k) {
    if (!outcomes[k] || !outcomes[k]->fact) continue;
    const auto& c = candidates[indexes[k]];
    // The cached outcome is shared and const, while the next steps rewrite ids and move strings
    // out, so they work on a copy of the fact.
    ClaudeSessionScanOutcome outcome{.fact = outcomes[k]->fact};  // the diagnostics are not shown here
    if (c.parent_session_id) apply_subagent_meta(*outcome.fact, *subagent_id_of(c.path, *c.parent_session_id), c.path);
    found[indexes[k]] = std::move(outcome).into_summary();
  }
  if (deadline.expired()) {
    // What was scanned against the clock may be cut short: none of it is kept.
    cache.clear();
    return Err("Claude session scan timed out");
  }
  std::vector<ClaudeSessionSummary> sessions;
  // Filtered on the final id, after a subagent's own id has replaced the one from the file name.
  for (auto& s : found)
    if (s && !is_transient_transcript(s->session_id)) sessions.push_back(std::move(*s));
  // Must come before the limit, which takes rows from the front. Being stable, the sort leaves
  // sessions with the same time in the order of the walk.
  std::stable_sort(sessions.begin(), sessions.end(),
                   [](const auto& a, const auto& b) { return a.updated_at > b.updated_at; });
  return limit_claude_sessions_preserving_relationships(std::move(sessions), limit.value_or(kDefaultSessionLimit));
}

Result<std::vector<ClaudeSessionSummary>> list_claude_sessions_with_config(std::string_view workspace_path,
                                                                           std::optional<std::uint32_t> limit,
                                                                           const std::optional<EngineConfig>& config) {
  // Without a projects folder there is nothing to walk, so this is an error and not an empty list.
  auto projects = claude_projects_dir(config);
  if (!projects) return Err(std::string(kNoClaudeHomeText));
  // The workspace is the one scope, so a strict match gets this text as its attribution_reason.
  std::vector<ClaudeSessionAttributionScope> scopes{{fs::path(std::string(workspace_path)), "claude-transcript-cwd"}};
  return list_claude_sessions_from_base_dir(*projects, workspace_path, scopes, limit);
}

}  // namespace tolvex::engine::claude_history

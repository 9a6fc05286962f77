/*
 * Turns Codex session logs, one JSON value per line, into usage summaries, and lists them for one
 * workspace or for all. Lines pass through feed_codex_summary, which gathers facts in a
 * CodexSummaryState; build_summary then makes one summary of that state, or none when the file
 * belongs elsewhere or has nothing to show. The multi-file scan hands out shared, const summaries
 * from a cache, so the listing code sorts pointers and copies before it changes anything. A
 * missing time stays 0 until a listing puts in the current time. The last part loads the raw
 * entries of a single session and fails on the first line it cannot decode.
 */
#include "local_usage/codex_sessions.h"
#include "session_logs/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/executor.h"
#include "core/fd.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/time.h"
#include "local_usage/claude_sessions.h"
#include "local_usage/codex_tokens.h"
#include "local_usage/gemini_sessions.h"
#include "session_logs/log_line.h"
#include "session_logs/log_scan.h"
#include "local_usage/session_delete.h"
#include "local_usage/session_roots.h"
#include "local_usage/value_readers.h"

namespace tolvex::local_usage {

using namespace session_logs;

namespace fs = std::filesystem;
using types::LocalUsageSessionSummary;

namespace {

using namespace detail;

// Looks on the line, then in the payload, then in the meta object; "client" and "app" are accepted
// on the line only. Known names become short labels whatever their case, so "Codex_CLI_RS" gives
// "cli". A name without a label is returned trimmed, in its own case.
template <class V>
std::optional<std::string> originator_source(const V& line, const std::optional<V>& payload,
                                             const std::optional<V>& meta) {
  auto originator = read_string_from_object(line, {"originator", "origin", "client", "app"});
  if (!originator && payload) originator = read_string_from_object(*payload, {"originator", "origin"});
  if (!originator && meta) originator = read_string_from_object(*meta, {"originator", "origin"});
  if (!originator) return std::nullopt;
  auto lower = core::ascii_lower(*originator);
  if (lower == "codex_cli_rs") return "cli";
  if (lower == "tovarine" || lower == "tolvex" || lower == "ravik") return "tolvex";
  if (lower.find("codex desktop") != std::string::npos) return "desktop";
  return std::string(unicode::trim(*originator));
}

// The first place that has one of the keys wins: the line itself, then its payload, then the meta
// object inside the payload.
template <class V>
std::optional<std::string> first_of_three(const V& line, const std::optional<V>& payload, const std::optional<V>& meta,
                                          Keys keys) {
  if (auto v = read_string_from_object(line, keys)) return v;
  if (payload) {
    if (auto v = read_string_from_object(*payload, keys)) return v;
  }
  if (meta) return read_string_from_object(*meta, keys);
  return std::nullopt;
}

// The thread a sub-agent's session was started for: Codex runs a review in a
// thread of its own, which is part of the conversation that asked for it and
// no conversation of its own. A fork names its source too, and is one.
template <class V>
std::optional<std::string> subagent_parent(const V& payload) {
  auto kind = read_string_from_object(payload, {"thread_source"});
  // Either sign is enough: a thread_source of "subagent" in any case, or a "source" that is an
  // object. A parent id without one of these signs is ignored, which keeps forks as sessions of
  // their own.
  bool subagent = (kind && core::ascii_lower(*kind) == "subagent") || object_at(payload, "source").has_value();
  if (!subagent) return std::nullopt;
  auto parent = read_string_from_object(payload, {"parent_thread_id"});
  if (!parent || unicode::trim(*parent).empty()) return std::nullopt;
  return std::string(unicode::trim(*parent));
}

// What one file has told so far. The resumable scan stores this type beside the summary, so
// whatever a later line depends on has to live here and not in a local variable of the feeding
// code.
struct CodexSummaryState {
  std::int64_t max_timestamp = 0;
  // For all of these the first value found is kept; later lines do not replace it.
  std::optional<std::string> session_id, cwd, model, source, provider, event_summary, response_summary;
  std::optional<std::string> parent_session_id;
  CodexTokens sums;
  CodexTokenCounter counter;
  // Changed-line counts of apply_patch calls, by call id, waiting for their outputs. A count moves
  // to patch_sum only when its output reports success.
  std::map<std::string, std::int64_t> pending_patches;
  std::int64_t patch_sum = 0;
  // The largest diff stat seen in a tool output. Being a maximum and not a sum, it counts a stat
  // printed twice only once.
  std::int64_t diff_max = 0;
  bool in_workspace = false;
  // Set once a line shows that this is a real session: a meta or context line, a user message, a
  // patch call or a token count. Without it build_summary returns nothing.
  bool contributing = false;
  bool out_of_workspace = false;
};

// Reads the number of changed lines from diff stat text. A total line outranks the per-file lines:
// "2 files changed, 6 insertions(+), 2 deletions(-)" gives 6 + 2 = 8, whatever the files add up
// to. With no total line, per-file counts of 5 and 3 are added to 8. Among several total lines the
// last one stands.
std::int64_t diff_stat_candidate(std::string_view text, bool& found) {
  std::optional<std::int64_t> summary;
  std::int64_t per_file = 0;
  bool any_per_file = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = unicode::trim(text.substr(start, end - start));
    start = end + 1;
    if (!line.empty()) {
      auto lower = core::ascii_lower(line);
      if (lower.find("file changed") != std::string::npos || lower.find("files changed") != std::string::npos) {
        // A total may name only insertions or only deletions; the absent half counts as 0.
        summary = read_number_before_keyword(line, "insertion").value_or(0) +
                  read_number_before_keyword(line, "deletion").value_or(0);
      }
      if (auto n = parse_diff_stat_line_changed_count(line)) {
        if (*n >= 0) per_file = sat_add(per_file, *n);
        any_per_file = true;
      }
    }
    if (end == text.size()) break;
  }
  // Lets the caller tell text without any stat from a stat whose count is 0.
  found = summary.has_value() || any_per_file;
  return summary ? *summary : per_file;
}

// The harness sends its own context as the first user message.
bool is_harness_context(std::string_view text) { return unicode::trim(text).starts_with("<environment_context>"); }

// The text of a user message the harness logs as an item_completed event.
template <class V>
std::optional<std::string> user_item_text(const V& payload) {
  // No value means the item is not a user message. An empty string means it is one, but has no
  // text that could be read; the caller still counts the file as a session then.
  auto item = object_at(payload, "item");
  if (!item) return std::nullopt;
  auto type = item->get("type");
  if (!type || !type->is_string() || type->str() != "UserMessage") return std::nullopt;
  if (auto text = codex_message_head(*item)) return text;
  return std::string();
}

// Returns false when reading should stop (the file left the workspace). A
// reduced line counts (kinds, ids, times, usage) but adds no text or changed
// lines: its texts are not whole.
template <class V>
bool feed_codex_summary(CodexSummaryState& s, const V& line, const std::optional<std::string>& workspace,
                        bool reduced) {
  if (!line.is_object()) return true;
  CodexLineHead<V> head(line);
  // Taken from every object line, before any filtering by kind, and as a maximum, so lines out of
  // time order do no harm.
  if (auto ts = timestamp_value_ms(head.timestamp)) s.max_timestamp = std::max(s.max_timestamp, *ts);
  std::string_view kind = head.kind;
  // Has to run before the early returns below, and for reduced lines too: the counter credits a
  // token_count only when a reply was noted since the one before it.
  if (head.is_reply()) s.counter.note_reply();
  if (kind == "session_meta" || kind == "turn_context") {
    if (!s.session_id) s.session_id = session_id_of(line);
    if (auto cwd = cwd_of(line)) {
      if (!s.cwd) s.cwd = cwd;
      if (workspace) {
        // Checked on each meta or context line, not just the first. One directory outside the
        // workspace drops the whole file, even if earlier lines matched.
        if (!path_matches_workspace(*cwd, *workspace)) {
          s.out_of_workspace = true;
          return false;
        }
        s.in_workspace = true;
      }
    }
    auto payload = object_at(line, "payload");
    std::optional<V> meta = payload ? meta_of(*payload) : std::nullopt;
    auto explicit_source = first_of_three(line, payload, meta, {"source", "sessionSource"});
    auto from_originator = originator_source(line, payload, meta);
    std::optional<std::string> source;
    if (explicit_source) {
      source = explicit_source;
      // "vscode" gives way to a more telling originator: with the originator "Codex Desktop" the
      // source becomes "desktop", and with no originator it stays "vscode".
      if (core::ascii_lower(*explicit_source) == "vscode" && from_originator &&
          core::ascii_lower(*from_originator) != "vscode") {
        source = from_originator;
      }
    } else {
      source = from_originator;
    }
    if (!s.source) s.source = source;
    if (!s.parent_session_id && payload) s.parent_session_id = subagent_parent(*payload);
    if (!s.provider) s.provider = first_of_three(line, payload, meta, {"provider", "providerId", "model_provider", "modelProvider"});
    s.contributing = true;
    if (kind == "turn_context" && !s.model) s.model = model_from_turn_context(line);
    return true;
  }
  // Handled ahead of the workspace test further down, so patches and diff stats logged before the
  // first matching directory are kept. If no directory ever matches, build_summary discards them
  // with the rest.
  if (kind == "response_item") {
    if (reduced) return true;
    const auto& payload = head.payload;
    if (!payload) return true;
    if (!head.payload_type || !head.payload_type->is_string()) return true;
    std::string_view type = head.type();
    if (type == "message") {
      const auto& role = head.role;
      if (role && role->is_string() && role->str() == "user") {
        s.contributing = true;
        if (!s.response_summary) {
          auto text = codex_message_head(*payload);
          // The harness context leaves the summary unset, so the next user message can still fill
          // it.
          if (text && !is_harness_context(*text)) s.response_summary = truncate_summary(*text);
        }
      }
    } else if (type == "custom_tool_call") {
      auto name = payload->get("name");
      if (name && name->is_string() && name->str() == "apply_patch") {
        auto call_id = payload->get("call_id");
        if (call_id && call_id->is_string() && !call_id->str().empty()) {
          auto input = payload->get("input");
          std::string_view patch = input && input->is_string() ? input->str() : std::string_view();
          // Only noted here, since the patch may yet fail. A second call with the same id replaces
          // the first count, and input that is not text counts as an empty patch.
          s.pending_patches[std::string(call_id->str())] =
              static_cast<std::int64_t>(count_apply_patch_changed_lines(patch));
          s.contributing = true;
        }
      }
    } else if (type == "custom_tool_call_output") {
      auto call_id = payload->get("call_id");
      // An output without a call id looks up the empty string, which is never found because calls
      // with an empty id are not stored.
      std::string id = call_id && call_id->is_string() ? std::string(call_id->str()) : std::string();
      auto it = s.pending_patches.find(id);
      if (it != s.pending_patches.end()) {
        std::int64_t count = it->second;
        // Removed whether or not the patch succeeded, so a repeated output for the same call
        // cannot add its lines twice.
        s.pending_patches.erase(it);
        auto output = payload->get("output");
        std::string text = output ? stringify_tool_output(*output) : std::string();
        if (is_successful_apply_patch_output(text) && count >= 0) s.patch_sum = sat_add(s.patch_sum, count);
      }
    } else if (type == "function_call_output") {
      auto output = payload->get("output");
      std::string text = output ? tool_output_text(*output) : std::string();
      bool found = false;
      std::int64_t candidate = diff_stat_candidate(text, found);
      if (found) s.diff_max = std::max<std::int64_t>({s.diff_max, candidate, 0});
    }
    return true;
  }
  // With a workspace given, events count only after a matching directory was seen. A token_count
  // skipped here does not reach the counter either.
  if (workspace && !s.in_workspace) return true;
  if (kind != "event_msg") return true;
  const auto& payload = head.payload;
  if (!payload) return true;
  std::string_view type = head.type();
  // Token counts are still taken from reduced lines; messages are not, because their text may be
  // cut.
  if (reduced && type != "token_count") return true;
  if (type == "userMessage" || type == "user_message") {
    s.contributing = true;
    auto message = payload->get("message");
    if (!s.event_summary && message && message->is_string() && !is_harness_context(message->str())) {
      s.event_summary = truncate_summary(message->str());
    }
  } else if (type == "item_completed") {
    if (auto text = user_item_text(*payload)) {
      s.contributing = true;
      if (!s.event_summary && !is_harness_context(*text)) s.event_summary = truncate_summary(*text);
    }
  } else if (type == "token_count") {
    s.contributing = true;
    auto info = object_at(*payload, "info");
    if (!info) return true;
    // Called even when nothing will be added, as the call also moves the counter's baseline. If a
    // forked file opens with a running total of 1000 before any reply, that adds 0 and sets the
    // baseline; a reply followed by a total of 1300, with no last usage given, then adds 300.
    auto inc = s.counter.count(*info);
    if (inc && inc->any()) {
      // Only a fallback for a missing model, and only on a line that adds tokens, so totals
      // repeated from a parent thread do not name the model.
      if (!s.model) s.model = model_from_token_count(line);
      s.sums.input = sat_add(s.sums.input, inc->input);
      s.sums.cached = sat_add(s.sums.cached, inc->cached);
      s.sums.cache_write = sat_add(s.sums.cache_write, inc->cache_write);
      s.sums.output = sat_add(s.sums.output, inc->output);
    }
  }
  return true;
}

// A rollout under ".../codex-provider-homes/<id>/sessions" (or
// "archived_sessions"), the nearest such folder up the path deciding. Read
// off the path's text: this runs once per rollout of every scan.
void apply_managed_provider(LocalUsageSessionSummary& summary, const fs::path& path) {
  std::vector<std::string_view> names;  // the path's names, empty ones (repeated separators) left out
  std::string_view text = path.native();
  while (!text.empty()) {
    auto slash = text.find('/');
    auto name = text.substr(0, slash);
    if (!name.empty()) names.push_back(name);
    if (slash == std::string_view::npos) break;
    text.remove_prefix(slash + 1);
  }
  // The test compares before it decrements, so i runs from the last name down to 2 and names[i -
  // 2] stays in range. In "/x/codex-provider-homes/abc/sessions/r.jsonl" the match is at
  // "sessions", and the id is "abc".
  for (std::size_t i = names.size(); i-- > 2;) {
    if (names[i] != "sessions" && names[i] != "archived_sessions") continue;
    if (names[i - 2] != "codex-provider-homes") continue;
    std::string_view id = names[i - 1];
    // The nearest matching folder decides even when its id cannot be used; the search does not go
    // on to one further up.
    if (!unicode::is_valid_utf8(id)) return;
    auto trimmed = unicode::trim(id);
    if (trimmed.empty()) return;
    summary.provider_profile_id = std::string(trimmed);
    summary.provider_profile_source = "managed";
    summary.provider_availability = "unknown";
    return;
  }
}

std::optional<LocalUsageSessionSummary> build_summary(const CodexSummaryState& s, const fs::path& path,
                                                      const std::optional<std::string>& workspace,
                                                      std::optional<std::uint64_t> size) {
  if (s.out_of_workspace) return std::nullopt;
  if (workspace && !s.in_workspace) return std::nullopt;
  if (!s.contributing) return std::nullopt;
  // Lines from successful patches come first, and the diff stat is used only when there are none.
  // The two are not added, since a stat can report the very lines the patches changed.
  std::int64_t modified = s.patch_sum != 0 ? s.patch_sum : (s.diff_max > 0 ? s.diff_max : 0);
  bool has_tokens = sat_add(s.sums.input, s.sums.output) > 0;
  // A directory, a model or a time alone is not enough to list a file.
  if (!s.session_id && !s.source && !s.provider && !s.event_summary && !s.response_summary && !has_tokens &&
      modified == 0) {
    return std::nullopt;
  }
  LocalUsageSessionSummary out;
  std::string stem = file_stem(path);
  bool stem_ok = unicode::is_valid_utf8(stem);
  // The file's stem stands in for a missing id. When the file has its own id and the stem differs,
  // the stem is kept as an alias. A stem that is not valid UTF-8 is used for neither.
  out.session_id = s.session_id ? *s.session_id : (stem_ok ? stem : std::string());
  if (stem_ok && !stem.empty() && stem != out.session_id) out.session_id_aliases.push_back(stem);
  out.timestamp = s.max_timestamp > 0 ? s.max_timestamp : 0;
  out.cwd = s.cwd;
  out.model = s.model.value_or("gpt-5.1");
  // Each token once: input read from the cache or written to it is its own part.
  out.usage.cache_read_tokens = s.sums.cached;
  out.usage.cache_write_tokens = s.sums.cache_write;
  // Input of 1000 with 600 cached and 100 written to the cache leaves 300 here; with 50 output
  // tokens the total is 300 + 600 + 100 + 50 = 1050. The floor of 0 covers logs whose parts exceed
  // the whole.
  out.usage.input_tokens = std::max<std::int64_t>(0, sat_sub(sat_sub(s.sums.input, s.sums.cached), s.sums.cache_write));
  out.usage.output_tokens = s.sums.output;
  out.usage.total_tokens = sat_add(sat_add(out.usage.input_tokens, out.usage.cache_read_tokens),
                                   sat_add(out.usage.cache_write_tokens, out.usage.output_tokens));
  // Cache writes are charged at the plain input rate and cache reads at a lower one, per million
  // tokens and whatever the model. With 400 uncached, 600 cached and 50 output tokens: 0.0012 +
  // 0.00018 + 0.00075 = 0.00213.
  double uncached = static_cast<double>(out.usage.input_tokens) + static_cast<double>(out.usage.cache_write_tokens);
  out.cost = uncached / 1'000'000.0 * 3.0 + static_cast<double>(s.sums.output) / 1'000'000.0 * 15.0 +
             static_cast<double>(s.sums.cached) / 1'000'000.0 * 0.3;
  // Text from an event is preferred; the one from a response item is used only when no event gave
  // any.
  out.summary = s.event_summary ? s.event_summary : s.response_summary;
  out.source = s.source;
  out.provider = s.provider;
  apply_managed_provider(out, path);
  out.physical_path = path_text(path);
  out.file_size_bytes = size;
  out.modified_lines = modified;
  out.parent_session_id = s.parent_session_id;
  return out;
}

// Used only as a tag that selects this scan's cache, so it needs no definition.
struct CodexSummaries;

std::optional<LocalUsageSessionSummary> parse_summary_file(const fs::path& path, const std::optional<std::string>& workspace,
                                                           LineReader reader, std::optional<std::uint64_t> size) {
  CodexSummaryState state;
  bool opened = read_json_lines(
      path, reader, [&](const auto& view, bool reduced) { return feed_codex_summary(state, view, workspace, reduced); });
  // A file that cannot be opened gives no summary, the same answer as a file with nothing to show.
  if (!opened) return std::nullopt;
  return build_summary(state, path, workspace, size);
}

}  // namespace

std::optional<LocalUsageSessionSummary> parse_codex_session_summary(const fs::path& path,
                                                                    const std::optional<std::string>& workspace_path,
                                                                    LineReader reader) {
  // Used for the size only. If the file cannot be identified the size is left unset and the file
  // is still parsed.
  auto id = identify_file(path);
  return parse_summary_file(path, workspace_path, reader, id ? std::optional<std::uint64_t>(id->size) : std::nullopt);
}

void fill_missing_timestamps(std::vector<LocalUsageSessionSummary>& summaries) {
  // Read once, so all summaries without a time get the same one and keep their order in a later
  // stable sort.
  std::int64_t now = std::max<std::int64_t>(0, now_ms());
  for (auto& s : summaries) {
    if (s.timestamp <= 0) s.timestamp = now;
  }
}

// Summaries still at time 0 would sort last, so call fill_missing_timestamps first if they should
// count as new.
void sort_newest_first(std::vector<LocalUsageSessionSummary>& summaries) {
  // Sorts positions, then moves each summary once, in place: summaries are
  // large.
  std::vector<std::size_t> order(summaries.size());
  // After the sort, order[i] is the old position of the summary that belongs at place i.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return summaries[a].timestamp > summaries[b].timestamp; });
  std::vector<bool> placed(order.size(), false);
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (placed[start] || order[start] == start) continue;
    // Follows the cycle through `start`: each place takes the summary its
    // position names.
    LocalUsageSessionSummary held = std::move(summaries[start]);
    std::size_t at = start;
    // Times 10, 30, 20 give the order 1, 2, 0. The 10 is held, place 0 takes the 30, place 1 takes
    // the 20, and place 2, whose source is the start, ends the loop and gets the held 10.
    while (order[at] != start) {
      summaries[at] = std::move(summaries[order[at]]);
      placed[at] = true;
      at = order[at];
    }
    summaries[at] = std::move(held);
    placed[at] = true;
  }
}

SummaryRefs codex_session_summary_refs(const std::optional<std::string>& workspace_path,
                                       const std::vector<fs::path>& roots) {
  std::vector<fs::path> files;
  SeenPaths seen;
  for (const auto& root : roots) collect_jsonl_files(root, files, seen);
  // The workspace decides which lines count, so a cached result holds only for the same filter.
  // The "w:" prefix keeps a workspace path of "global" apart from the unfiltered scan.
  std::string dependency = workspace_path ? "w:" + *workspace_path : std::string("global");
  using Entry = Resumable<LocalUsageSessionSummary, CodexSummaryState>;
  auto results = scan_files_resumable<LocalUsageSessionSummary, CodexSummaryState>(
      scan_cache<Entry, CodexSummaries>(), files, dependency, [](std::size_t) { return CodexSummaryState{}; },
      [&](CodexSummaryState& state, const auto& view, bool reduced) {
        return feed_codex_summary(state, view, workspace_path, reduced);
      },
      [&](const CodexSummaryState& state, std::size_t i,
          const FileIdentity& id) -> std::shared_ptr<const LocalUsageSessionSummary> {
        auto summary = build_summary(state, files[i], workspace_path, id.size);
        if (!summary) return nullptr;
        return std::make_shared<const LocalUsageSessionSummary>(std::move(*summary));
      },
      any_line);
  // Files without a summary come back as null. They must go, because users of this list
  // dereference its entries without a check.
  std::erase(results, nullptr);
  return results;
}

void append_summaries(const SummaryRefs& refs, std::vector<LocalUsageSessionSummary>& out) {
  std::int64_t now = std::max<std::int64_t>(0, now_ms());
  out.reserve(out.size() + refs.size());
  for (const auto& r : refs) {
    // Copied before the time is set, since the summary behind the pointer is shared with the
    // cache.
    out.push_back(*r);
    if (out.back().timestamp <= 0) out.back().timestamp = now;
  }
}

SummaryRefs newest_codex_session_summary_refs(const std::optional<std::string>& workspace_path,
                                              const std::vector<fs::path>& roots, std::optional<std::size_t> keep) {
  auto refs = codex_session_summary_refs(workspace_path, roots);
  std::int64_t now = std::max<std::int64_t>(0, now_ms());
  // Gives a summary without a time the current one for sorting only, which puts it ahead of those
  // from the past without touching the cached object.
  auto time_of = [now](const auto& r) { return r->timestamp <= 0 ? now : r->timestamp; };
  std::stable_sort(refs.begin(), refs.end(), [&](const auto& a, const auto& b) { return time_of(a) > time_of(b); });
  // Cut before the loop below, so that no summary is copied only to be dropped.
  if (keep && refs.size() > *keep) refs.resize(*keep);
  for (auto& r : refs) {
    if (r->timestamp > 0) continue;
    // The cached summary is const and shared, so the time goes into a copy. The cache keeps its 0,
    // and a later listing fills in its own current time.
    auto timed = std::make_shared<LocalUsageSessionSummary>(*r);
    timed->timestamp = now;
    r = std::move(timed);
  }
  return refs;
}

std::vector<LocalUsageSessionSummary> scan_codex_session_summaries(const std::optional<std::string>& workspace_path,
                                                                   const std::vector<fs::path>& roots) {
  auto refs = newest_codex_session_summary_refs(workspace_path, roots);
  std::vector<LocalUsageSessionSummary> out;
  out.reserve(refs.size());
  for (const auto& r : refs) out.push_back(*r);
  return out;
}

Result<std::vector<LocalUsageSessionSummary>> scan_all_provider_session_summaries(
    const std::optional<std::string>& workspace_path, const std::vector<fs::path>& roots) {
  // One copy of each summary, into a list sized once.
  auto codex = codex_session_summary_refs(workspace_path, roots);
  // An error from either of the other two providers ends the call, and the Codex summaries already
  // collected are not returned. The combined list is grouped by provider, not sorted by time.
  auto claude = TRY(claude_session_summary_refs(workspace_path));
  auto gemini = TRY(gemini_sessions::gemini_session_summary_refs(workspace_path));
  std::vector<LocalUsageSessionSummary> out;
  out.reserve(codex.size() + claude.size() + gemini.size());
  append_summaries(codex, out);
  append_summaries(claude, out);
  append_summaries(gemini, out);
  return out;
}

Result<std::vector<LocalUsageSessionSummary>> list_codex_session_summaries_for_workspace(
    const WorkspaceRegistry& workspaces, const std::string& workspace_id, std::uint32_t limit) {
  std::string id(unicode::trim(workspace_id));
  if (id.empty()) return Err("workspace_id is required");
  auto found = TRY(lookup_workspace_roots(workspaces, id));
  // A degraded source is only logged; the scan goes on with the roots that were resolved.
  for (const auto& d : found.roots.diagnostics) {
    log::warn("[local_usage.codex] provider home source degraded for workspace {}: {}", id, d);
  }
  // A limit of 0 still returns one summary.
  std::size_t keep = std::max<std::uint32_t>(limit, 1);
  return core::run_blocking(
      [path = found.path, roots = found.roots.roots, keep]() -> Result<std::vector<LocalUsageSessionSummary>> {
        auto list = scan_codex_session_summaries(path, roots);
        if (list.size() > keep) list.resize(keep);
        return list;
      },
      core::Deadline::after(kCodexSessionScanTimeout.get()), "local codex session fallback timed out");
}

Result<std::vector<LocalUsageSessionSummary>> list_global_codex_session_summaries(
    const WorkspaceRegistry& workspaces, std::uint32_t limit) {
  auto roots = workspaces.with(
      [](const storage::WorkspaceMap& map) { return resolve_sessions_roots_with_diagnostics(map, std::nullopt); });
  for (const auto& d : roots.diagnostics) {
    log::warn("[local_usage.codex] provider home source degraded for global scan: {}", d);
  }
  std::size_t keep = std::max<std::uint32_t>(limit, 1);
  return core::run_blocking(
      [roots = roots.roots, keep]() -> Result<std::vector<LocalUsageSessionSummary>> {
        // With no workspace the directory checks are skipped, so sessions from any directory are
        // listed.
        auto list = scan_codex_session_summaries(std::nullopt, roots);
        if (list.size() > keep) list.resize(keep);
        return list;
      },
      core::Deadline::after(kCodexSessionScanTimeout.get()), "global codex session scan timed out");
}

namespace {

// Calls on_line(line, terminated) for every line of the file, of any length,
// reading it piece by piece; on_line answers false to stop.
template <class F>
Result<void> for_each_file_line(const fs::path& path, F&& on_line) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err(core::os_error_text(errno));
  core::UniqueFd owned(fd);
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::string buffer;
  std::size_t begin = 0;
  for (;;) {
    // Drops the finished lines once per piece and not once per line. What remains is the start of
    // an unfinished line: after "ab\ncd" the buffer holds "cd", and the next piece is read in
    // behind it. A line longer than a piece makes the buffer grow.
    if (begin > 0) {
      buffer.erase(0, begin);
      begin = 0;
    }
    std::size_t had = buffer.size();
    buffer.resize(had + kPiece);
    ssize_t got = ::read(fd, buffer.data() + had, kPiece);
    if (got < 0 && errno == EINTR) {
      // Takes back the room added for the read; otherwise its zero bytes would pass for file
      // content on the next turn.
      buffer.resize(had);
      continue;
    }
    if (got < 0) return Err(core::os_error_text(errno));
    buffer.resize(had + static_cast<std::size_t>(got));
    // Line feeds are looked for only in what was just read.
    std::size_t search = had;
    for (;;) {
      auto nl = buffer.find('\n', search);
      if (nl == std::string::npos) break;
      // Stopping early is still success here, so a callback that stops because of an error must
      // record it itself. The view it gets points into the buffer and is valid only during the
      // call.
      if (!on_line(std::string_view(buffer).substr(begin, nl - begin), true)) return {};
      begin = nl + 1;
      search = begin;
    }
    if (got == 0) {
      // The file's end without a final line feed: the rest is handed over as a line marked
      // unterminated.
      if (begin < buffer.size()) on_line(std::string_view(buffer).substr(begin), false);
      return {};
    }
  }
}

}  // namespace

Result<std::vector<nlohmann::json>> load_codex_session_entries(const std::string& workspace_path,
                                                               const std::string& session_id,
                                                               const std::vector<fs::path>& roots) {
  auto files = TRY(session_delete::collect_matching_codex_session_files(session_id, workspace_path, roots));
  if (files.empty()) return Err("codex session file not found for session " + session_id);
  // When several files match the session, only the first is loaded.
  const auto& path = files.front();
  std::vector<nlohmann::json> out;
  std::optional<std::string> failure;
  // A line that is not UTF-8 cannot be read as text, and one that is not
  // JSON cannot be shown unaltered: either fails the load, the last line as
  // well (one the agent is still writing fails until it is whole).
  auto read = for_each_file_line(path, [&](std::string_view line, bool) {
    if (!unicode::is_valid_utf8(line)) {
      failure = "stream did not contain valid UTF-8";
      return false;
    }
    // Blank lines are skipped and leave no entry, so an entry's index need not equal its line's
    // position in the file.
    if (unicode::trim(line).empty()) return true;
    auto value = types::parse_json_text(line);
    if (!value) {
      failure = "failed to parse codex session entry " + path_text(path) + ": " + value.error();
      return false;
    }
    out.push_back(std::move(*value));
    return true;
  });
  if (!read) return Err("failed to open codex session file " + path_text(path) + ": " + read.error());
  // Set by the callback when it stopped the reading; the entries parsed before that line are
  // discarded.
  if (failure) return Err(*failure);
  return out;
}

}  // namespace tolvex::local_usage

/*
 * Turns Codex and Claude session logs into tokens, active time and run counts per local day, with
 * totals, a peak day and the top models. local_usage_snapshot settles the arguments and session
 * roots, then runs scan_local_usage_core as blocking work. That function makes the day keys, picks
 * the files, and has each file's lines fed to a per-file state whose accumulator becomes a
 * SnapshotFile; these are then summed by day and model. The file results go through a scan cache,
 * so whatever changes a file's result must be part of the cache key.
 */
#include "local_usage/usage_snapshot.h"
#include "session_logs/paths.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/executor.h"
#include "core/time.h"
#include "core/unicode.h"
#include "local_usage/claude_sessions.h"
#include "local_usage/codex_sessions.h"
#include "local_usage/codex_tokens.h"
#include "session_logs/log_line.h"
#include "session_logs/log_scan.h"
#include "local_usage/session_roots.h"
#include "local_usage/value_readers.h"

namespace tolvex::local_usage {

using namespace session_logs;

namespace fs = std::filesystem;
using types::LocalUsageSnapshot;

namespace {

using namespace detail;

// Two events further apart than this, two minutes, count as idle time between them.
constexpr std::int64_t kIdleGapMs = 120000;

std::tm local_tm(std::int64_t ms) {
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Local midnight of the first day of the window.
std::int64_t window_start_ms(std::int64_t now, std::uint32_t days) {
  std::tm tm = local_tm(now);
  // The day may drop to zero or below; mktime carries it into the month before. On 3 March with 7
  // days it becomes -3, which in a common year is 25 February.
  tm.tm_mday -= static_cast<int>(days) - 1;
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  // Lets mktime decide whether summer time holds on that day. Keeping today's flag could put the
  // result an hour off midnight when the clocks changed inside the window.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

// The window as a set of day keys. A timestamp that has no day key counts as outside.
class Window {
 public:
  explicit Window(const std::vector<std::string>& keys) : keys_(keys.begin(), keys.end()) {}
  bool contains(const std::optional<std::string>& day) const { return day && keys_.contains(*day); }

 private:
  std::unordered_set<std::string> keys_;
};

// The counts of one file. Lines must arrive in file order, since active time is measured from each
// tracked event to the next.
struct FileAccumulator {
  std::map<std::string, SnapshotDay> days;
  std::map<std::string, std::int64_t> models;
  std::optional<std::int64_t> clock;
  std::unordered_set<std::int64_t> counted_runs;

  void track_activity(const Window& window, std::int64_t t) {
    // A gap counts whole, for the day of its later event. Events at 10000, 70000 and 200000 ms add
    // 60000 for the first gap and nothing for the second, which is 130000 long. Equal or backward
    // times add nothing.
    if (clock && sat_sub(t, *clock) >= 1 && sat_sub(t, *clock) <= kIdleGapMs) {
      auto day = day_key_for_timestamp_ms(t);
      if (window.contains(day)) days[*day].agent_time_ms = sat_add(days[*day].agent_time_ms, t - *clock);
    }
    // The clock moves even when the gap was not counted, so the next gap starts from this event.
    clock = t;
  }
  void count_run(const Window& window, std::int64_t t) {
    // A timestamp counts once per file, so a reply logged both as a response_item and as an
    // agent_message at the same millisecond is one run.
    if (!counted_runs.insert(t).second) return;
    auto day = day_key_for_timestamp_ms(t);
    if (window.contains(day)) ++days[*day].agent_runs;
  }
  SnapshotFile finish() {
    SnapshotFile out;
    for (auto& [k, v] : days) out.days.emplace_back(k, v);
    for (auto& [k, v] : models) out.models.emplace_back(k, v);
    return out;
  }
};

// What one line leaves for later ones: the model last named by a turn_context, the token counter's
// position, and whether a cwd has matched the workspace.
struct CodexSnapshotState {
  FileAccumulator acc;
  CodexTokenCounter counter;
  std::optional<std::string> model;
  bool in_workspace = false;
};

// Returns false only when a recorded cwd lies outside the requested workspace; lines that are
// merely of no interest return true. Days counted before such a line stay in the accumulator.
template <class V>
bool feed_codex_snapshot(CodexSnapshotState& s, const V& line, const Window& window,
                         const std::optional<std::string>& workspace) {
  if (!line.is_object()) return true;
  auto kind_value = line.get("type");
  // A missing or non-string type reads as an empty kind, which further down is handled like
  // event_msg.
  std::string_view kind = kind_value && kind_value->is_string() ? kind_value->str() : std::string_view();
  if (kind == "session_meta" || kind == "turn_context") {
    if (auto cwd = cwd_of(line); cwd && workspace) {
      if (!path_matches_workspace(*cwd, *workspace)) return false;
      s.in_workspace = true;
    }
    if (kind == "turn_context") {
      if (auto model = model_from_turn_context(line)) s.model = model;
    }
    return true;
  }
  // With a workspace given, nothing counts until a cwd has matched, so a session that records no
  // cwd adds nothing to that workspace.
  if (workspace && !s.in_workspace) return true;
  // This has to come before the branches below, which return early, so that the counter hears of
  // replies of either kind.
  if (is_codex_reply(kind, line)) s.counter.note_reply();
  if (kind == "response_item") {
    auto payload = object_at(line, "payload");
    auto role = payload ? payload->get("role") : std::nullopt;
    if (role && role->is_string() && role->str() == "assistant") {
      auto ts = timestamp_ms(line);
      if (!ts) return true;
      s.acc.count_run(window, *ts);
      s.acc.track_activity(window, *ts);
      return true;
    }
    auto type = payload ? payload->get("type") : std::nullopt;
    // A message from another role, such as the user's, leaves the clock alone: the next gap is
    // measured from the event before it. Response items of other types do count as activity.
    if (type && type->is_string() && type->str() == "message") return true;
    if (auto ts = timestamp_ms(line)) s.acc.track_activity(window, *ts);
    return true;
  }
  if (kind != "event_msg" && !kind.empty()) return true;
  auto payload = object_at(line, "payload");
  if (!payload || payload->empty_object()) return true;
  auto type_value = payload->get("type");
  std::string_view type = type_value && type_value->is_string() ? type_value->str() : std::string_view();
  if (type == "agent_message") {
    if (auto ts = timestamp_ms(line)) {
      s.acc.count_run(window, *ts);
      s.acc.track_activity(window, *ts);
    }
  } else if (type == "agent_reasoning") {
    if (auto ts = timestamp_ms(line)) s.acc.track_activity(window, *ts);
  } else if (type == "token_count") {
    auto info = object_at(*payload, "info");
    if (!info) return true;
    // The counter is fed before the timestamp and window checks, so it also sees token counts from
    // before the window and its later increments can build on them.
    auto inc = s.counter.count(*info);
    if (!inc || (inc->input == 0 && inc->cached == 0 && inc->output == 0)) return true;
    auto ts = timestamp_ms(line);
    if (!ts) return true;
    auto day = day_key_for_timestamp_ms(*ts);
    if (window.contains(day)) {
      auto& d = s.acc.days[*day];
      d.input = sat_add(d.input, inc->input);
      // Cached tokens are held to the input of the same event: input 100 with cached 130 adds 100
      // to both.
      d.cached = sat_add(d.cached, std::min(inc->input, inc->cached));
      d.output = sat_add(d.output, inc->output);
      // The session's current model goes before one named in the line itself. Tokens under
      // "unknown" are left out of the top models later.
      std::string model = s.model ? *s.model : model_from_token_count(line).value_or("unknown");
      s.acc.models[model] = sat_add(s.acc.models[model], sat_add(inc->input, inc->output));
    }
    s.acc.track_activity(window, *ts);
  }
  return true;
}

// The largest counts seen so far for one message id.
struct ClaudeReplySeen {
  std::int64_t input = 0, output = 0, cache_read = 0, cache_write = 0;
};

struct ClaudeSnapshotState {
  std::string owner;  // the session the file belongs to
  FileAccumulator acc;
  std::unordered_map<std::string, ClaudeReplySeen> replies;
};

template <class V>
void feed_claude_snapshot(ClaudeSnapshotState& s, const V& line, const Window& window, const std::string& session_id) {
  if (!line.is_object()) return;
  auto kind_value = line.get("type");
  std::string_view kind = kind_value && kind_value->is_string() ? kind_value->str() : std::string_view();
  if (kind == "user") {
    auto ts = claude_timestamp(line);
    // Only events inside the window move the clock here, and assistant lines outside it return
    // early too. A gap that began before the window's first midnight is therefore not counted,
    // unlike in the Codex reader.
    if (ts && window.contains(day_key_for_timestamp_ms(*ts))) s.acc.track_activity(window, *ts);
    return;
  }
  if (kind != "assistant") return;
  auto message = object_at(line, "message");
  if (!message) return;
  auto origin = line.get("requestSessionId");
  // A line that names another session as its origin is left to that session; a line without the
  // field counts for this one.
  if (origin && origin->is_string() && origin->str() != session_id) return;
  auto model = string_at(message->get("model"));
  auto usage = object_at(*message, "usage");
  if (!usage) return;
  ClaudeReplySeen now{.input = read_i64(*usage, {"input_tokens"}),
                      .output = read_i64(*usage, {"output_tokens"}),
                      .cache_read = read_i64(*usage, {"cache_read_input_tokens"}),
                      .cache_write = read_i64(*usage, {"cache_creation_input_tokens"})};
  if (now.input == 0 && now.output == 0) return;
  auto ts = claude_timestamp(line);
  if (!ts) return;
  auto day = day_key_for_timestamp_ms(*ts);
  if (!window.contains(day)) return;
  // A reply's lines repeat its usage: only what grows past the largest seen counts.
  ClaudeReplySeen add = now;
  // A message without an id has nothing to be compared with, so it counts whole and as a reply of
  // its own.
  bool new_reply = true;
  auto id = message->get("id");
  if (id && id->is_string() && !id->str().empty()) {
    auto [it, inserted] = s.replies.try_emplace(std::string(id->str()), ClaudeReplySeen{});
    new_reply = inserted;
    auto& seen = it->second;
    // Lines of one id with output 10 and then 25 add 10 and then 15, 25 in all.
    add = {std::max<std::int64_t>(0, sat_sub(now.input, seen.input)),
           std::max<std::int64_t>(0, sat_sub(now.output, seen.output)),
           std::max<std::int64_t>(0, sat_sub(now.cache_read, seen.cache_read)),
           std::max<std::int64_t>(0, sat_sub(now.cache_write, seen.cache_write))};
    // Keeping the maximum matters when a smaller count follows: for 25, 10, 25 the additions are
    // 25, 0, 0. Storing the latest count instead would add 15 again.
    seen = {std::max(seen.input, now.input), std::max(seen.output, now.output),
            std::max(seen.cache_read, now.cache_read), std::max(seen.cache_write, now.cache_write)};
  }
  auto& d = s.acc.days[*day];
  // Claude reports cache reads and writes apart from input, so they are added in to make cached a
  // part of input. Input 5, read 100 and write 20 give 125 input, of which 100 cached.
  std::int64_t all_input = sat_add(sat_add(add.input, add.cache_read), add.cache_write);
  d.input = sat_add(d.input, all_input);
  d.cached = sat_add(d.cached, add.cache_read);
  d.output = sat_add(d.output, add.output);
  if (new_reply) {
    ++d.agent_runs;
  }
  if (model) s.acc.models[*model] = sat_add(s.acc.models[*model], sat_add(all_input, add.output));
  s.acc.track_activity(window, *ts);
}

// Needs no definition: it serves only as a type argument that picks the cache in scan_cache.
struct SnapshotFiles;

// Part of the cache key, because the same timestamp can fall on another local day under another
// zone.
std::string tz_key() {
  const char* tz = std::getenv("TZ");  // NOLINT: read-only, what localtime_r follows
  return tz ? tz : "";
}

struct WindowFiles {
  std::vector<fs::path> files;
  std::size_t window_count = 0;  // the rest are from earlier folders: read when written inside the window
};

// Checks the shape only, so "2024-99-99" passes. The fixed width is what lets keys be compared as
// text in date order and lets folder_of cut them at fixed positions.
bool is_day_folder_key(const std::string& key) {
  static constexpr std::string_view kShape = "dddd-dd-dd";
  if (key.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (kShape[i] == 'd' ? (key[i] < '0' || key[i] > '9') : key[i] != kShape[i]) return false;
  }
  return true;
}

// Codex files of the window's dated folders and of later dated folders, then
// those of earlier dated folders. Codex names a folder by the local date of
// the zone it ran in when the session began: a session begun in a zone ahead
// of this one (another machine's, a shell's TZ, the zone before a journey) is
// in a folder dated after today here while its events fall on days of the
// window.
WindowFiles codex_window_files(const std::vector<fs::path>& roots, const std::vector<std::string>& keys) {
  WindowFiles out;
  // Shared by all the listings, so a path reached twice is read and counted once.
  SeenPaths seen;
  auto list_dir = [&](const fs::path& folder) {
    auto listing = list_folder(folder);
    if (!listing) return;
    for (const auto& entry : listing->entries) {
      fs::path f = folder / entry.name;
      if (f.extension() != ".jsonl") continue;
      if (seen.insert(f.native()).second) out.files.push_back(std::move(f));
    }
  };
  auto folder_of = [](const fs::path& root, const std::string& key) {
    return root / key.substr(0, 4) / key.substr(5, 2) / key.substr(8, 2);
  };
  const std::string& first = keys.front();
  const std::string& last = keys.back();
  // A name that cannot be listed gives an empty list, so the nested loops below simply pass over
  // it.
  auto names = [](const fs::path& folder) {
    std::vector<std::string> out;
    if (auto listing = list_folder(folder)) {
      for (const auto& e : listing->entries) out.push_back(e.name);
    }
    return out;
  };
  std::vector<std::vector<std::string>> earlier(roots.size()), later(roots.size());
  for (std::size_t r = 0; r < roots.size(); ++r) {
    const auto& root = roots[r];
    for (const auto& y : names(root)) {
      for (const auto& m : names(root / y)) {
        for (const auto& d : names(root / y / m)) {
          std::string key = y + "-" + m + "-" + d;
          // The key is glued together from whatever names are found, and this drops those that are
          // not of the form year, month, day.
          if (!is_day_folder_key(key)) continue;
          // Keys inside the window are not collected here, since the loop below lists those
          // folders directly.
          if (key < first) earlier[r].push_back(key);
          else if (key > last) later[r].push_back(key);
        }
      }
    }
    std::sort(earlier[r].begin(), earlier[r].end());
    std::sort(later[r].begin(), later[r].end());
  }
  for (std::size_t r = 0; r < roots.size(); ++r) {
    for (const auto& key : keys) list_dir(folder_of(roots[r], key));
    for (const auto& key : later[r]) list_dir(folder_of(roots[r], key));
  }
  // Must be taken between the two loops: a file's index against this count is how the scan tells
  // whether it came from an earlier folder.
  out.window_count = out.files.size();
  for (std::size_t r = 0; r < roots.size(); ++r) {
    for (const auto& key : earlier[r]) list_dir(folder_of(roots[r], key));
  }
  return out;
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
std::int64_t round_half_away(double value) { return static_cast<std::int64_t>(std::llround(value)); }

}  // namespace

std::vector<std::string> make_day_keys(std::int64_t now, std::uint32_t days) {
  std::vector<std::string> keys;
  // Today's local date, then calendar days back from it: counted on the
  // calendar, not on the local clock, a date the zone skipped or doubled
  // (a change of side of the date line) is still one day of the window.
  auto today = day_key_for_timestamp_ms(now);
  // Noon UTC of the local date is only an anchor: in steps of 86400000 ms each lands on the next
  // date back. For 2024-03-01 and 3 days the keys are 2024-02-28, 2024-02-29 and 2024-03-01,
  // oldest first. Without a date for now the list stays empty, which the scan turns into an error.
  auto noon = today ? parse_rfc3339_ms(*today + "T12:00:00Z") : std::nullopt;
  if (!noon) return keys;
  for (std::int64_t k = static_cast<std::int64_t>(days) - 1; k >= 0; --k) {
    keys.push_back(format_rfc3339_ms(*noon - k * 86400000).substr(0, 10));
  }
  return keys;
}

namespace {

// A cheap test on the raw text before parsing. A kind handled in feed_codex_snapshot but absent
// from this list would be dropped before it got there; "agent_" has no closing quote so that it
// covers both agent_message and agent_reasoning.
bool codex_snapshot_wanted(std::string_view line) {
  // The kinds and event types the reader acts on, each a string value.
  return may_hold_string_starting(
      line, {"response_item\"", "token_count\"", "agent_", "session_meta\"", "turn_context\"", "compacted\""});
}

// The words may stand anywhere in the line, so unrelated lines can pass; feed_claude_snapshot
// still checks the type.
bool claude_snapshot_wanted(std::string_view line) { return may_contain(line, "user") || may_contain(line, "assistant"); }

}  // namespace

// Reads one file from start to end with a fresh state, through the same feed and filter as the
// full scan but without its cache.
SnapshotFile scan_codex_snapshot_file(const fs::path& path, const std::vector<std::string>& keys,
                                      const std::optional<std::string>& workspace_path, LineReader reader) {
  Window window(keys);
  CodexSnapshotState state;
  read_json_lines(
      path, reader, [&](const auto& v, bool) { return feed_codex_snapshot(state, v, window, workspace_path); },
      codex_snapshot_wanted);
  return state.acc.finish();
}

SnapshotFile scan_claude_snapshot_file(const fs::path& path, const std::string& session_id,
                                       const std::vector<std::string>& keys, LineReader reader) {
  Window window(keys);
  ClaudeSnapshotState state;
  read_json_lines(
      path, reader,
      [&](const auto& v, bool) {
        feed_claude_snapshot(state, v, window, session_id);
        return true;
      },
      claude_snapshot_wanted);
  return state.acc.finish();
}

Result<LocalUsageSnapshot> scan_local_usage_core(std::uint32_t days, const std::optional<std::string>& workspace_path,
                                                 const std::vector<fs::path>& roots) {
  return scan_local_usage_core(days, workspace_path, roots, std::max<std::int64_t>(0, now_ms()));
}

Result<LocalUsageSnapshot> scan_local_usage_core(std::uint32_t days, const std::optional<std::string>& workspace_path,
                                                 const std::vector<fs::path>& roots, std::int64_t now) {
  LocalUsageSnapshot out;
  out.updated_at = now;
  // At least one day, so that front and back below have a key to return.
  days = std::max<std::uint32_t>(days, 1);
  auto keys = make_day_keys(now, days);
  if (keys.size() != days || !std::all_of(keys.begin(), keys.end(), is_day_folder_key)) {
    return Err("the local dates of the window cannot be represented");
  }
  // A file's result holds only days of this window, so it can be reused only for the same zone,
  // first day and last day.
  std::string window_key = tz_key() + "|" + keys.front() + "|" + keys.back();
  std::map<std::string, SnapshotDay> totals;
  // Gives each day an entry, so a day without activity is reported with zeros. The add step below
  // looks days up and never creates one.
  for (const auto& k : keys) totals[k];
  std::map<std::string, std::int64_t> models;
  auto add = [&](const std::vector<std::shared_ptr<const SnapshotFile>>& files) {
    for (const auto& f : files) {
      // A file that gave no result adds nothing.
      if (!f) continue;
      for (const auto& [day, d] : f->days) {
        auto it = totals.find(day);
        if (it == totals.end()) continue;
        it->second.input = sat_add(it->second.input, d.input);
        it->second.cached = sat_add(it->second.cached, d.cached);
        it->second.output = sat_add(it->second.output, d.output);
        it->second.agent_time_ms = sat_add(it->second.agent_time_ms, d.agent_time_ms);
        it->second.agent_runs = sat_add(it->second.agent_runs, d.agent_runs);
      }
      for (const auto& [model, tokens] : f->models) models[model] = sat_add(models[model], tokens);
    }
  };

  auto codex = codex_window_files(roots, keys);
  const auto& codex_files = codex.files;
  std::int64_t start_ms = window_start_ms(now, days);
  // The workspace is in the key because it decides which lines count. The "w:" prefix keeps a
  // workspace named "-" apart from no workspace.
  std::string codex_key = "codex|" + window_key + "|" + (workspace_path ? "w:" + *workspace_path : std::string("-"));
  Window window(keys);
  add(scan_files_resumable<SnapshotFile, CodexSnapshotState>(
      scan_cache<Resumable<SnapshotFile, CodexSnapshotState>, SnapshotFiles>(), codex_files, codex_key,
      [](std::size_t) { return CodexSnapshotState{}; },
      // The snapshot reads only what counting reads: a reduced line counts whole.
      [&](CodexSnapshotState& state, const auto& view, bool) {
        return feed_codex_snapshot(state, view, window, workspace_path);
      },
      [](const CodexSnapshotState& state, std::size_t, const FileIdentity&) {
        // finish is not const, so it runs on a copy and the state itself stays as it was.
        auto acc = state.acc;
        return std::make_shared<const SnapshotFile>(acc.finish());
      },
      codex_snapshot_wanted,
      {.keep = [&](std::size_t i, const FileIdentity& id) {
         // A file from an earlier folder is kept only if it was last written at or after the
         // window's first midnight. A session begun before the window but continued in it is thus
         // still counted. The file time is in nanoseconds, hence the division.
         return i < codex.window_count || id.mtime_ns / 1000000 >= start_ms;
       }}));

  std::vector<fs::path> claude_paths;
  std::vector<std::string> claude_sessions;
  // The two lists run side by side: claude_sessions[i] is the session of claude_paths[i]. The
  // workspace narrows the folders here, so the Claude cache key does not need it.
  if (auto projects = claude_projects_dir()) {
    claude_session_transcripts(list_claude_projects(claude_project_folders(*projects, workspace_path)), claude_paths,
                               claude_sessions);
  }
  add(scan_files_resumable<SnapshotFile, ClaudeSnapshotState>(
      scan_cache<Resumable<SnapshotFile, ClaudeSnapshotState>, SnapshotFiles>(), claude_paths, "claude|" + window_key,
      [&](std::size_t i) {
        ClaudeSnapshotState state;
        // The feed callback is not given the file's index, so the session has to travel in the
        // state.
        state.owner = claude_sessions[i];
        return state;
      },
      [&](ClaudeSnapshotState& state, const auto& view, bool) {
        feed_claude_snapshot(state, view, window, state.owner);
        return true;
      },
      [](const ClaudeSnapshotState& state, std::size_t, const FileIdentity&) {
        auto acc = state.acc;
        return std::make_shared<const SnapshotFile>(acc.finish());
      },
      claude_snapshot_wanted));

  // Sums the whole window whatever its length: 7 days for a 7-day window, 90 for a 90-day one. It
  // is also the base of the model shares.
  std::int64_t last30 = 0;
  for (const auto& k : keys) {
    const auto& d = totals[k];
    types::LocalUsageDay day{.day = k,
                             .input_tokens = d.input,
                             .cached_input_tokens = d.cached,
                             .output_tokens = d.output,
                             .total_tokens = sat_add(d.input, d.output),
                             .agent_time_ms = d.agent_time_ms,
                             .agent_runs = d.agent_runs};
    last30 = sat_add(last30, day.total_tokens);
    out.days.push_back(std::move(day));
  }
  // The days run oldest first, so the most recent are at the end. A 3-day window is averaged over
  // 3 days, not 7.
  std::size_t recent = std::min<std::size_t>(7, out.days.size());
  std::int64_t last7 = 0, recent_input = 0, recent_cached = 0;
  for (std::size_t i = out.days.size() - recent; i < out.days.size(); ++i) {
    last7 = sat_add(last7, out.days[i].total_tokens);
    recent_input = sat_add(recent_input, out.days[i].input_tokens);
    recent_cached = sat_add(recent_cached, out.days[i].cached_input_tokens);
  }
  out.totals.last7_days_tokens = last7;
  out.totals.last30_days_tokens = last30;
  out.totals.average_daily_tokens =
      recent > 0 ? round_half_away(static_cast<double>(last7) / static_cast<double>(recent)) : 0;
  out.totals.cache_hit_rate_percent =
      recent_input >= 1
          ? static_cast<double>(round_half_away(static_cast<double>(recent_cached) / static_cast<double>(recent_input) * 1000.0)) / 10.0
          : 0.0;
  const types::LocalUsageDay* peak = nullptr;
  for (const auto& d : out.days) {
    // Of several days with the same total, the latest becomes the peak.
    if (peak == nullptr || d.total_tokens >= peak->total_tokens) peak = &d;
  }
  // A window without tokens reports no peak day.
  if (peak != nullptr && peak->total_tokens >= 1) {
    out.totals.peak_day = peak->day;
    out.totals.peak_day_tokens = peak->total_tokens;
  }
  for (const auto& [model, tokens] : models) {
    // Tokens of an unknown model are not listed but remain in last30, so the shares need not add
    // up to 100.
    if (tokens <= 0 || model == "unknown") continue;
    double share = last30 > 0 ? static_cast<double>(round_half_away(static_cast<double>(tokens) /
                                                                    static_cast<double>(last30) * 1000.0)) /
                                    10.0
                              : 0.0;
    out.top_models.push_back({.model = model, .tokens = tokens, .share_percent = share});
  }
  // The map hands over models in name order and the sort is stable, so equal counts stay in name
  // order. Cutting to four has to wait until after it.
  std::stable_sort(out.top_models.begin(), out.top_models.end(),
                   [](const auto& a, const auto& b) { return a.tokens > b.tokens; });
  if (out.top_models.size() > 4) out.top_models.resize(4);
  return out;
}

Result<LocalUsageSnapshot> local_usage_snapshot(const WorkspaceRegistry& workspaces,
                                                std::optional<std::uint32_t> days_arg,
                                                const std::optional<std::string>& workspace_arg) {
  // No value means 30 days; 0 becomes 1 and 400 becomes 90.
  std::uint32_t days = std::clamp<std::uint32_t>(days_arg.value_or(30), 1, 90);
  std::optional<std::string> workspace;
  if (workspace_arg) {
    auto trimmed = unicode::trim(*workspace_arg);
    // A blank workspace argument counts as none, so all workspaces are read.
    if (!trimmed.empty()) workspace = std::string(trimmed);
  }
  auto roots = workspaces.with(
      [&](const storage::WorkspaceMap& map) { return resolve_sessions_roots_with_diagnostics(map, workspace).roots; });
  // Captures by copy, so the work holds its own days, workspace and roots and needs neither the
  // registry nor the caller's arguments.
  return core::run_blocking([=] { return scan_local_usage_core(days, workspace, roots); });
}

}  // namespace tolvex::local_usage

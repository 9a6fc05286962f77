#include "local_usage/usage_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/executor.h"
#include "core/strings.h"
#include "core/time.h"
#include "core/unicode.h"
#include "local_usage/claude_sessions.h"
#include "local_usage/codex_sessions.h"
#include "local_usage/gemini_sessions.h"
#include "session_logs/log_scan.h"
#include "local_usage/session_roots.h"
#include "local_usage/value_readers.h"
#include "types/json_io.h"

namespace tolvex::local_usage {

using namespace session_logs;

namespace fs = std::filesystem;
using types::LocalUsageSessionSummary;
using types::LocalUsageStatistics;

namespace {

constexpr std::int64_t kWeekMs = 604800000;
constexpr std::size_t kClaudeSessionCap = 200;

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

double trend(double current, double last) { return last != 0.0 ? (current - last) / last * 100.0 : 0.0; }

// The project's path and name the answer shows.
std::pair<std::string, std::string> statistics_labels(const std::string& scope, const std::optional<std::string>& filter) {
  if (scope == "all") return {"all", "All Projects"};
  if (!filter) return {"current", "Current Project"};
  auto name = fs::path(*filter).filename().native();
  if (name.empty()) name = fs::path(*filter).parent_path().filename().native();
  return {unicode::to_valid_utf8(*filter), !name.empty() && unicode::is_valid_utf8(name) ? name : "Current Project"};
}

}  // namespace

std::string engine_label(const LocalUsageSessionSummary& session, std::string_view provider_key) {
  auto model = core::ascii_lower(session.model);
  if (has(model, "claude")) return "Claude Code";
  if (has(model, "gemini")) return "Gemini CLI";
  if (has(model, "opencode")) return "OpenCode CLI";
  if (has(model, "gpt") || has(model, "codex")) return "Codex CLI";
  auto provider = core::ascii_lower(session.provider.value_or(""));
  if (has(provider, "anthropic") || has(provider, "claude")) return "Claude Code";
  if (has(provider, "gemini") || has(provider, "google")) return "Gemini CLI";
  if (has(provider, "opencode")) return "OpenCode CLI";
  if (has(provider, "openai")) return "Codex CLI";
  auto source = core::ascii_lower(session.source.value_or(""));
  if (has(source, "claude")) return "Claude Code";
  if (has(source, "gemini")) return "Gemini CLI";
  if (has(source, "opencode")) return "OpenCode CLI";
  if (has(source, "codex") || has(source, "tolvex") || has(source, "ravik") || has(source, "cli")) return "Codex CLI";
  if (provider_key == "codex") return "Codex CLI";
  if (provider_key == "opencode") return "OpenCode CLI";
  if (provider_key == "claude") return "Claude Code";
  if (provider_key == "gemini") return "Gemini CLI";
  return "Other/Custom";
}

namespace {

// What build_usage_statistics reads of each session besides its counts: its
// agent's label and its local day.
struct SessionKeys {
  std::string engine;
  std::string day;
};

// The keys of many sessions on one thread: their agents' labels by model,
// provider and source (a handful), their days by DayKeys.
class KeyMaker {
 public:
  explicit KeyMaker(std::string_view provider_key) : provider_key_(provider_key) {}

  SessionKeys keys_of(const LocalUsageSessionSummary& s) {
    return {engine_of(s), days_(s.timestamp).value_or("1970-01-01")};
  }

 private:
  struct Label {
    std::string model;
    std::optional<std::string> provider, source;
    std::string engine;
  };

  std::string engine_of(const LocalUsageSessionSummary& s) {
    for (const auto& l : labels_) {
      if (l.model == s.model && l.provider == s.provider && l.source == s.source) return l.engine;
    }
    std::string engine = engine_label(s, provider_key_);
    if (labels_.size() < 64) labels_.push_back({s.model, s.provider, s.source, engine});
    return engine;
  }

  std::string_view provider_key_;
  std::vector<Label> labels_;
  DayKeys days_;
};

LocalUsageStatistics aggregate(std::vector<LocalUsageSessionSummary> sessions, std::vector<SessionKeys> keys,
                               std::string project_path, std::string project_name, std::int64_t now);

}  // namespace

LocalUsageStatistics build_usage_statistics(std::vector<LocalUsageSessionSummary> sessions, std::string_view provider_key,
                                            std::string project_path, std::string project_name, std::int64_t now) {
  std::vector<SessionKeys> keys;
  keys.reserve(sessions.size());
  KeyMaker maker(provider_key);
  for (const auto& s : sessions) keys.push_back(maker.keys_of(s));
  return aggregate(std::move(sessions), std::move(keys), std::move(project_path), std::move(project_name), now);
}

namespace {

LocalUsageStatistics aggregate(std::vector<LocalUsageSessionSummary> sessions, std::vector<SessionKeys> keys,
                               std::string project_path, std::string project_name, std::int64_t now) {
  LocalUsageStatistics out;
  out.project_path = std::move(project_path);
  out.project_name = std::move(project_name);
  std::map<std::string, types::LocalUsageDailyUsage> days;
  std::map<std::string, std::int64_t> changes;
  std::vector<types::LocalUsageModelUsage> models;
  std::map<std::string, std::int64_t> engines;
  auto& current = out.weekly_comparison.current_week;
  auto& last = out.weekly_comparison.last_week;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const auto& s = sessions[i];
    ++engines[std::move(keys[i].engine)];
    auto& key = keys[i].day;
    auto& day = days[key];
    day.date = key;
    ++day.sessions;
    day.usage.input_tokens = sat_add(day.usage.input_tokens, s.usage.input_tokens);
    day.usage.output_tokens = sat_add(day.usage.output_tokens, s.usage.output_tokens);
    day.usage.cache_write_tokens = sat_add(day.usage.cache_write_tokens, s.usage.cache_write_tokens);
    day.usage.cache_read_tokens = sat_add(day.usage.cache_read_tokens, s.usage.cache_read_tokens);
    day.usage.total_tokens = sat_add(day.usage.total_tokens, s.usage.total_tokens);
    day.cost += s.cost;
    if (std::find(day.models_used.begin(), day.models_used.end(), s.model) == day.models_used.end()) {
      day.models_used.push_back(s.model);
    }
    if (s.modified_lines > 0) changes[key] = sat_add(changes[key], s.modified_lines);
    auto model = std::find_if(models.begin(), models.end(), [&](const auto& m) { return m.model == s.model; });
    if (model == models.end()) {
      models.push_back({.model = s.model});
      model = std::prev(models.end());
    }
    model->total_cost += s.cost;
    model->total_tokens = sat_add(model->total_tokens, s.usage.total_tokens);
    model->input_tokens = sat_add(model->input_tokens, s.usage.input_tokens);
    model->output_tokens = sat_add(model->output_tokens, s.usage.output_tokens);
    model->cache_creation_tokens = sat_add(model->cache_creation_tokens, s.usage.cache_write_tokens);
    model->cache_read_tokens = sat_add(model->cache_read_tokens, s.usage.cache_read_tokens);
    ++model->session_count;
    auto* week = s.timestamp >= now - kWeekMs ? &current : (s.timestamp >= now - 2 * kWeekMs ? &last : nullptr);
    if (week != nullptr) {
      ++week->sessions;
      week->cost += s.cost;
      week->tokens = sat_add(week->tokens, s.usage.total_tokens);
    }
    out.total_usage.input_tokens = sat_add(out.total_usage.input_tokens, s.usage.input_tokens);
    out.total_usage.output_tokens = sat_add(out.total_usage.output_tokens, s.usage.output_tokens);
    out.total_usage.cache_write_tokens = sat_add(out.total_usage.cache_write_tokens, s.usage.cache_write_tokens);
    out.total_usage.cache_read_tokens = sat_add(out.total_usage.cache_read_tokens, s.usage.cache_read_tokens);
    out.estimated_cost += s.cost;
    if (s.modified_lines > 0) out.ai_code_modified_lines = sat_add(out.ai_code_modified_lines, s.modified_lines);
  }
  out.total_usage.total_tokens = sat_add(sat_add(out.total_usage.input_tokens, out.total_usage.output_tokens),
                                         sat_add(out.total_usage.cache_write_tokens, out.total_usage.cache_read_tokens));
  out.total_sessions = static_cast<std::int64_t>(sessions.size());
  for (auto& [key, day] : days) out.daily_usage.push_back(std::move(day));
  std::stable_sort(models.begin(), models.end(), [](const auto& a, const auto& b) {
    return std::strong_order(a.total_cost, b.total_cost) == std::strong_ordering::greater;
  });
  out.by_model = std::move(models);
  for (auto& [engine, count] : engines) {
    out.engine_usage.push_back({.engine = engine, .count = count});
    out.total_engine_usage_count = sat_add(out.total_engine_usage_count, count);
  }
  std::stable_sort(out.engine_usage.begin(), out.engine_usage.end(),
                   [](const auto& a, const auto& b) { return a.count > b.count; });
  for (auto& [key, lines] : changes) out.daily_code_changes.push_back({.date = key, .modified_lines = lines});
  out.weekly_comparison.trends.sessions =
      trend(static_cast<double>(current.sessions), static_cast<double>(last.sessions));
  out.weekly_comparison.trends.cost = trend(current.cost, last.cost);
  out.weekly_comparison.trends.tokens = trend(static_cast<double>(current.tokens), static_cast<double>(last.tokens));
  out.sessions = std::move(sessions);
  out.last_updated = now;
  return out;
}

}  // namespace

namespace {

// The summaries of one agent a range keeps, copied, with their keys. Each
// copy is a block of its own, let go of as it is moved into the answer, so
// that the copies and the answer are not all held at once.
struct Picked {
  std::vector<std::unique_ptr<LocalUsageSessionSummary>> sessions;
  std::vector<SessionKeys> keys;
};

// What a range keeps: sessions from `start_ms` on (all when 0), one without
// a time counting as one of `fill`.
struct Range {
  std::int64_t start_ms = 0;
  std::int64_t fill = 0;
  std::int64_t time_of(const LocalUsageSessionSummary& s) const { return s.timestamp <= 0 ? fill : s.timestamp; }
  bool keeps(const LocalUsageSessionSummary& s) const { return start_ms <= 0 || time_of(s) >= start_ms; }
};

constexpr std::size_t kCopyRun = 256;

// The summaries the range keeps, in the order of `refs`, each copied once,
// runs of them side by side: they are large and there are thousands. A copy
// the scan made already (in `copies`, beside its ref) is taken instead.
Picked pick(const SummaryRefs& refs, std::string_view key, const Range& range, SummaryCopies* copies = nullptr) {
  std::vector<std::size_t> kept;
  kept.reserve(refs.size());
  for (std::size_t i = 0; i < refs.size(); ++i) {
    if (range.keeps(*refs[i])) kept.push_back(i);
  }
  Picked out;
  out.sessions.resize(kept.size());
  out.keys.resize(kept.size());
  parallel_for((kept.size() + kCopyRun - 1) / kCopyRun, [&](std::size_t run) {
    KeyMaker maker(key);
    for (std::size_t i = run * kCopyRun; i < std::min(kept.size(), (run + 1) * kCopyRun); ++i) {
      std::size_t r = kept[i];
      if (copies != nullptr && r < copies->size() && (*copies)[r] != nullptr) {
        out.sessions[i] = std::move((*copies)[r]);
      } else {
        out.sessions[i] = std::make_unique<LocalUsageSessionSummary>(*refs[r]);
      }
      out.sessions[i]->timestamp = range.time_of(*refs[r]);
      out.keys[i] = maker.keys_of(*out.sessions[i]);
    }
  });
  return out;
}

// The agents' summaries as the scan caches keep them, and, when a range is
// given, those it keeps, picked on each agent's own thread as soon as its
// scan ends: the copies are made while the other agents' files are read
// instead of after the last of them.
struct Scanned {
  SummaryRefs refs;
  std::vector<Picked> picks;  // per agent, in the order of `refs`; empty when none was asked for
};

Result<Scanned> scan_summaries(std::string_view key, const std::optional<std::string>& workspace_path,
                               const std::vector<fs::path>& roots, const std::optional<Range>& range) {
  Scanned out;
  if (key == "claude" || key == "gemini" || key == "codex") {
    if (key == "claude") out.refs = TRY(claude_session_summary_refs(workspace_path));
    if (key == "gemini") out.refs = TRY(gemini_sessions::gemini_session_summary_refs(workspace_path));
    if (key == "codex") out.refs = codex_session_summary_refs(workspace_path, roots);
    return out;
  }
  struct Agent {
    SummaryRefs refs;
    std::optional<Picked> picked;
  };
  auto with_pick = [&](SummaryRefs refs, SummaryCopies* copies = nullptr) {
    Agent agent{.refs = std::move(refs)};
    if (range) agent.picked = pick(agent.refs, key, *range, copies);
    return agent;
  };
  // The three agents' folders are listed and read side by side: each scan
  // has stretches on one thread (its listing, the summaries after its reads)
  // that the others' reads fill.
  auto others = core::fan_out<Result<Agent>>(
      {[&]() -> Result<Agent> { return with_pick(codex_session_summary_refs(workspace_path, roots)); },
       [&]() -> Result<Agent> {
         return with_pick(TRY(gemini_sessions::gemini_session_summary_refs(workspace_path)));
       }});
  // Claude's scan, the largest, ends last: its copies are made while its
  // files are read.
  SummaryCopies claude_copies;
  auto claude_refs =
      range ? claude_session_summary_refs(workspace_path, claude_copies) : claude_session_summary_refs(workspace_path);
  std::optional<Agent> claude;
  if (claude_refs) claude = with_pick(std::move(*claude_refs), &claude_copies);
  auto codex_run = others.wait(0);
  auto gemini_run = others.wait(1);
  if (!claude_refs) return Err(claude_refs.error());
  for (auto [run, name] : {std::pair{&gemini_run, "gemini"}, std::pair{&codex_run, "codex"}}) {
    if (!*run) {
      auto& why = run->error().message;
      return Err(why.empty() ? std::string(name) + " session scan failed" : why);
    }
    if (!**run) return Err((*run)->error());
  }
  Agent& codex = **codex_run;
  Agent& gemini = **gemini_run;
  out.refs = std::move(codex.refs);
  out.refs.reserve(out.refs.size() + claude->refs.size() + gemini.refs.size());
  out.refs.insert(out.refs.end(), claude->refs.begin(), claude->refs.end());
  out.refs.insert(out.refs.end(), gemini.refs.begin(), gemini.refs.end());
  if (range) {
    for (auto* agent : {&codex, &*claude, &gemini}) out.picks.push_back(std::move(*agent->picked));
  }
  return out;
}

LocalUsageStatistics statistics_from_refs(const SummaryRefs& refs, const std::string& key, std::int64_t start_ms,
                                          std::string project_path, std::string project_name, std::int64_t now) {
  // The summaries kept, newest first, chosen and ordered by reference; then
  // each is copied once, side by side: they are large and there are
  // thousands. A session without a time counts as one of the clock's now.
  Range range{.start_ms = start_ms, .fill = std::max<std::int64_t>(0, now_ms())};
  std::vector<const LocalUsageSessionSummary*> kept;
  kept.reserve(refs.size());
  for (const auto& r : refs) {
    if (range.keeps(*r)) kept.push_back(r.get());
  }
  std::stable_sort(kept.begin(), kept.end(), [&](auto* a, auto* b) { return range.time_of(*a) > range.time_of(*b); });
  if (key == "claude" && kept.size() > kClaudeSessionCap) kept.resize(kClaudeSessionCap);
  std::vector<LocalUsageSessionSummary> sessions(kept.size());
  std::vector<SessionKeys> keys(kept.size());
  parallel_for((kept.size() + kCopyRun - 1) / kCopyRun, [&](std::size_t run) {
    KeyMaker maker(key);
    for (std::size_t i = run * kCopyRun; i < std::min(kept.size(), (run + 1) * kCopyRun); ++i) {
      sessions[i] = *kept[i];
      sessions[i].timestamp = range.time_of(*kept[i]);
      keys[i] = maker.keys_of(sessions[i]);
    }
  });
  return aggregate(std::move(sessions), std::move(keys), std::move(project_path), std::move(project_name), now);
}

// The same from the agents' picks: newest first, ties in the agents' order
// and then each one's, as statistics_from_refs orders them; each summary
// moved, not copied, into place.
LocalUsageStatistics statistics_from_picks(std::vector<Picked> picks, std::string project_path,
                                           std::string project_name, std::int64_t now) {
  struct Place {
    std::int64_t time;
    std::uint32_t agent, index;
  };
  std::vector<Place> order;
  std::size_t total = 0;
  for (const auto& p : picks) total += p.sessions.size();
  order.reserve(total);
  for (std::size_t a = 0; a < picks.size(); ++a) {
    for (std::size_t i = 0; i < picks[a].sessions.size(); ++i) {
      order.push_back({picks[a].sessions[i]->timestamp, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(i)});
    }
  }
  std::stable_sort(order.begin(), order.end(), [](const Place& x, const Place& y) { return x.time > y.time; });
  std::vector<LocalUsageSessionSummary> sessions;
  std::vector<SessionKeys> keys;
  sessions.reserve(total);
  keys.reserve(total);
  for (const auto& place : order) {
    auto& copy = picks[place.agent].sessions[place.index];
    sessions.push_back(std::move(*copy));
    copy.reset();
    keys.push_back(std::move(picks[place.agent].keys[place.index]));
  }
  return aggregate(std::move(sessions), std::move(keys), std::move(project_path), std::move(project_name), now);
}

}  // namespace

Result<LocalUsageStatistics> scan_local_usage_statistics(std::string_view provider,
                                                         const std::optional<std::string>& workspace_path,
                                                         const std::vector<fs::path>& roots, std::int64_t start_ms,
                                                         std::string project_path, std::string project_name,
                                                         std::int64_t now) {
  std::string key = core::ascii_lower(unicode::trim(provider));
  Range range{.start_ms = start_ms, .fill = std::max<std::int64_t>(0, now_ms())};
  auto scanned = TRY(scan_summaries(key, workspace_path, roots, range));
  if (!scanned.picks.empty()) {
    return statistics_from_picks(std::move(scanned.picks), std::move(project_path), std::move(project_name), now);
  }
  return statistics_from_refs(scanned.refs, key, start_ms, std::move(project_path), std::move(project_name), now);
}

namespace {

// A written answer, kept while the summaries it was made of are the ones the
// scan caches hold and the clock has not moved a session across one of the
// answer's time bounds.
struct WrittenStatistics {
  SummaryRefs refs;              // kept alive, so that equal pointers mean the same summaries
  std::int64_t made_at = 0;      // the clock it was made with
  std::int64_t valid_until = 0;  // the last clock that gives the same answer
  std::string head;              // the text up to the value of "lastUpdated"
  std::string tail;              // the text after it
};

struct StatisticsAnswers {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const WrittenStatistics>> by_request;
};

StatisticsAnswers& statistics_answers() {
  static auto* answers = [] {
    auto* a = new StatisticsAnswers();  // lives as long as the process
    register_scan_cache([a] {
      std::lock_guard lock(a->mutex);
      a->by_request.clear();
    });
    return a;
  }();
  return *answers;
}

bool same_summaries(const SummaryRefs& a, const SummaryRefs& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The last clock at which every session is on the same side of each bound
// (the range's start and the two weeks) as at `now`: a session at t is inside
// a bound d back while now <= t + d. None when the answer holds the clock
// itself (a session without a time gets "now").
std::optional<std::int64_t> answer_valid_until(const SummaryRefs& refs, std::int64_t range_ms, std::int64_t now) {
  std::int64_t until = std::numeric_limits<std::int64_t>::max();
  for (const auto& r : refs) {
    if (r->timestamp <= 0) return std::nullopt;
    for (std::int64_t d : {range_ms, kWeekMs, 2 * kWeekMs}) {
      if (d <= 0) continue;
      std::int64_t edge = sat_add(r->timestamp, d);
      if (edge >= now) until = std::min(until, edge);
    }
  }
  return until;
}

// The answer form of the statistics. Its sessions, the bulk of it, are
// written in pieces side by side and set in place of the empty list.
std::string statistics_answer_text(LocalUsageStatistics& stats) {
  constexpr std::size_t kPiece = 256;
  if (stats.sessions.size() <= kPiece) return types::to_answer_form(stats);
  std::vector<LocalUsageSessionSummary> sessions = std::move(stats.sessions);
  stats.sessions.clear();
  std::string outline = types::to_answer_form(stats);
  stats.sessions = std::move(sessions);
  // The first such text is the list's: no member before it holds a list, and
  // inside a string the quotes would be escaped.
  constexpr std::string_view kEmptyList = "\"sessions\":[]";
  auto at = outline.find(kEmptyList);
  if (at == std::string::npos) return types::to_answer_form(stats);
  std::size_t list_start = at + kEmptyList.size() - 1;  // the closing bracket
  std::size_t count = stats.sessions.size();
  std::vector<std::string> pieces((count + kPiece - 1) / kPiece);
  parallel_for(pieces.size(), [&](std::size_t p) {
    std::size_t first = p * kPiece;
    pieces[p] = types::to_answer_form(
        std::span<const LocalUsageSessionSummary>(stats.sessions.data() + first, std::min(kPiece, count - first)));
  });
  std::size_t size = outline.size();
  for (const auto& piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  text.append(outline, 0, list_start);
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    if (p > 0) text += ',';
    text.append(pieces[p], 1, pieces[p].size() - 2);  // without the brackets
  }
  text.append(outline, list_start);
  return text;
}

std::string with_clock(const WrittenStatistics& w, std::int64_t now) {
  std::string text;
  text.reserve(w.head.size() + 20 + w.tail.size());
  text += w.head;
  text += std::to_string(now);
  text += w.tail;
  return text;
}

}  // namespace

namespace {

// The request with its defaults filled in; the workspace filter only for the
// current scope.
struct ReadRequest {
  std::string scope;
  std::string provider;
  std::string range;
  std::optional<std::string> filter;
};

ReadRequest read_request(const StatisticsRequest& request) {
  ReadRequest read{request.scope.value_or("current"), request.provider.value_or("all"),
                   request.date_range.value_or("7d"), std::nullopt};
  if (read.scope == "current" && request.workspace_path) {
    auto trimmed = unicode::trim(*request.workspace_path);
    if (!trimmed.empty()) read.filter = std::string(trimmed);
  }
  return read;
}

}  // namespace

Result<std::string> local_usage_statistics_text(const WorkspaceRegistry& workspaces,
                                                const StatisticsRequest& request) {
  return local_usage_statistics_text(workspaces, request, std::max<std::int64_t>(0, now_ms()));
}

Result<std::string> local_usage_statistics_text(const WorkspaceRegistry& workspaces,
                                                const StatisticsRequest& request, std::int64_t now) {
  auto [scope, provider, range, filter] = read_request(request);
  std::int64_t range_ms = range == "7d" ? kWeekMs : range == "30d" ? 2592000000LL : 0;
  std::int64_t start = range_ms > 0 ? now - range_ms : 0;
  auto [label_path, label_name] = statistics_labels(scope, filter);
  auto roots = workspaces.with(
      [&](const storage::WorkspaceMap& map) { return resolve_sessions_roots_with_diagnostics(map, filter).roots; });
  return core::run_blocking([=]() -> Result<std::string> {
    std::string key = core::ascii_lower(unicode::trim(provider));
    // Days are local dates: the zone is part of what an answer was made for.
    const char* tz = std::getenv("TZ");  // NOLINT: read-only, what localtime_r follows
    std::string request_key = fmt::format("{}\n{}\n{}\n{}\n{}\n{}\n{}", key, filter ? "w:" + *filter : "-",
                                          start > 0 ? range_ms : 0, label_path, label_name, tz ? tz : "-", roots.size());
    for (const auto& root : roots) request_key += "\n" + root.native();
    auto& answers = statistics_answers();
    std::shared_ptr<const WrittenStatistics> kept;
    {
      std::lock_guard lock(answers.mutex);
      auto it = answers.by_request.find(request_key);
      if (it != answers.by_request.end()) kept = it->second;
    }
    // Without a kept answer the summaries are picked while the scan runs.
    std::optional<Range> pick_range;
    if (!kept) pick_range = Range{.start_ms = start, .fill = std::max<std::int64_t>(0, now_ms())};
    auto scanned = TRY(scan_summaries(key, filter, roots, pick_range));
    auto& refs = scanned.refs;
    if (kept && now >= kept->made_at && now <= kept->valid_until && same_summaries(kept->refs, refs)) {
      return with_clock(*kept, now);
    }
    auto stats = !scanned.picks.empty()
                     ? statistics_from_picks(std::move(scanned.picks), label_path, label_name, now)
                     : statistics_from_refs(refs, key, start, label_path, label_name, now);
    auto until = answer_valid_until(refs, start > 0 ? range_ms : 0, now);
    if (!until) {
      stats.last_updated = now;
      return statistics_answer_text(stats);
    }
    stats.last_updated = 0;
    std::string text = statistics_answer_text(stats);
    constexpr std::string_view kClockTail = "\"lastUpdated\":0}";
    if (!text.ends_with(kClockTail)) {
      stats.last_updated = now;
      return statistics_answer_text(stats);
    }
    auto written = std::make_shared<WrittenStatistics>();
    written->refs = std::move(refs);
    written->made_at = now;
    written->valid_until = *until;
    text.resize(text.size() - 2);
    written->head = std::move(text);
    written->tail = "}";
    std::string answer = with_clock(*written, now);
    std::lock_guard lock(answers.mutex);
    // Few distinct requests come from the page; a bound keeps odd callers in check.
    if (answers.by_request.size() >= 8) answers.by_request.clear();
    answers.by_request[request_key] = std::move(written);
    return answer;
  });
}

Result<LocalUsageStatistics> local_usage_statistics(const WorkspaceRegistry& workspaces,
                                                    const StatisticsRequest& request) {
  auto [scope, provider, range, filter] = read_request(request);
  std::int64_t now = std::max<std::int64_t>(0, now_ms());
  std::int64_t start = range == "7d" ? now - kWeekMs : range == "30d" ? now - 2592000000LL : 0;
  auto [label_path, label_name] = statistics_labels(scope, filter);
  auto roots = workspaces.with(
      [&](const storage::WorkspaceMap& map) { return resolve_sessions_roots_with_diagnostics(map, filter).roots; });
  return core::run_blocking([=] { return scan_local_usage_statistics(provider, filter, roots, start, label_path, label_name, now); });
}

}  // namespace tolvex::local_usage

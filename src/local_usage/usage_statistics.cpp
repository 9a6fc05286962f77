#include "local_usage/usage_statistics.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "local_usage/blocking.h"
#include "core/strings.h"
#include "core/time.h"
#include "core/unicode.h"
#include "local_usage/claude_sessions.h"
#include "local_usage/codex_sessions.h"
#include "local_usage/gemini_sessions.h"
#include "local_usage/session_roots.h"
#include "local_usage/value_readers.h"
#include "state/app_state.h"

namespace tolvex::local_usage {

namespace fs = std::filesystem;
using types::LocalUsageSessionSummary;
using types::LocalUsageStatistics;

namespace {

constexpr std::int64_t kWeekMs = 604800000;
constexpr std::size_t kClaudeSessionCap = 200;

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

double trend(double current, double last) { return last != 0.0 ? (current - last) / last * 100.0 : 0.0; }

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

LocalUsageStatistics build_usage_statistics(std::vector<LocalUsageSessionSummary> sessions, std::string_view provider_key,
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
  for (const auto& s : sessions) {
    ++engines[engine_label(s, provider_key)];
    auto key = day_key_for_timestamp_ms(s.timestamp).value_or("1970-01-01");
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

Result<LocalUsageStatistics> scan_local_usage_statistics(std::string_view provider,
                                                         const std::optional<std::string>& workspace_path,
                                                         const std::vector<fs::path>& roots, std::int64_t start_ms,
                                                         std::string project_path, std::string project_name,
                                                         std::int64_t now) {
  std::string key = core::ascii_lower(unicode::trim(provider));
  std::vector<LocalUsageSessionSummary> sessions;
  if (key == "claude") {
    sessions = TRY(scan_claude_session_summaries(workspace_path));
  } else if (key == "gemini") {
    sessions = TRY(gemini_sessions::scan_gemini_session_summaries(workspace_path));
  } else if (key == "codex") {
    sessions = scan_codex_session_summaries(workspace_path, roots);
  } else {
    sessions = TRY(scan_all_provider_session_summaries(workspace_path, roots));
  }
  if (start_ms > 0) {
    std::erase_if(sessions, [&](const auto& s) { return s.timestamp < start_ms; });
  }
  sort_newest_first(sessions);
  if (key == "claude" && sessions.size() > kClaudeSessionCap) sessions.resize(kClaudeSessionCap);
  return build_usage_statistics(std::move(sessions), key, std::move(project_path), std::move(project_name), now);
}

Result<LocalUsageStatistics> local_usage_statistics(const std::shared_ptr<state::AppState>& state,
                                                    const StatisticsRequest& request) {
  std::string scope = request.scope.value_or("current");
  std::string provider = request.provider.value_or("all");
  std::string range = request.date_range.value_or("7d");
  std::optional<std::string> path;
  if (request.workspace_path) {
    auto trimmed = unicode::trim(*request.workspace_path);
    if (!trimmed.empty()) path = std::string(trimmed);
  }
  std::optional<std::string> filter = scope == "current" ? path : std::nullopt;
  std::int64_t now = std::max<std::int64_t>(0, now_ms());
  std::int64_t start = range == "7d" ? now - kWeekMs : range == "30d" ? now - 2592000000LL : 0;
  std::string label_path = "current";
  std::string label_name = "Current Project";
  if (scope == "all") {
    label_path = "all";
    label_name = "All Projects";
  } else if (filter) {
    label_path = unicode::to_valid_utf8(*filter);
    auto name = fs::path(*filter).filename().native();
    if (name.empty()) name = fs::path(*filter).parent_path().filename().native();
    label_name = !name.empty() && unicode::is_valid_utf8(name) ? name : "Current Project";
  }
  auto roots = state->workspaces.with(
      [&](const storage::WorkspaceMap& map) { return resolve_sessions_roots_with_diagnostics(map, filter).roots; });
  return run_blocking([=] { return scan_local_usage_statistics(provider, filter, roots, start, label_path, label_name, now); });
}

}  // namespace tolvex::local_usage

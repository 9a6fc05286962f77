#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/time.h"
#include "local_usage/claude_sessions.h"
#include "local_usage/codex_sessions.h"
#include "local_usage/fixtures.h"
#include "session_logs/log_scan.h"
#include "local_usage/usage_snapshot.h"
#include "local_usage/usage_statistics.h"
#include "local_usage/value_readers.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::local_usage {
namespace {

namespace fs = std::filesystem;
using namespace session_logs;
using types::LocalUsageSessionSummary;
using types::LocalUsageStatistics;

LocalUsageSessionSummary session(std::int64_t ts, std::string model, std::int64_t tokens, double cost,
                                 std::optional<std::string> provider = std::nullopt,
                                 std::optional<std::string> source = std::nullopt, std::int64_t lines = 0) {
  LocalUsageSessionSummary s;
  s.timestamp = ts;
  s.model = std::move(model);
  s.usage = {.input_tokens = tokens, .total_tokens = tokens};
  s.cost = cost;
  s.provider = std::move(provider);
  s.source = std::move(source);
  s.modified_lines = lines;
  return s;
}

// The three agents' homes in the test's folder, read afresh.
void point_homes_at(const testing::TempHome& home) {
  env::set_override("CODEX_HOME", (home.root() / "codex").string());
  env::set_override("CLAUDE_HOME", (home.root() / "claude").string());
  env::set_override("GEMINI_CLI_HOME", (home.root() / "gemini").string());
  clear_scan_caches();
}

TEST(UsageStatistics, LabelsDaysWeeksAndModels) {
  struct Case {
    LocalUsageSessionSummary s;
    std::string key;
    std::string label;
  };
  const Case cases[] = {
      {session(0, "gpt-5", 0, 0, std::nullopt, "claude"), "all", "Codex CLI"},
      {session(0, "x", 0, 0, "Google"), "all", "Gemini CLI"},
      {session(0, "x", 0, 0, std::nullopt, "tolvex"), "all", "Codex CLI"},
      {session(0, "x", 0, 0), "opencode", "OpenCode CLI"},
      {session(0, "x", 0, 0), "all", "Other/Custom"},
  };
  for (const auto& c : cases) EXPECT_EQ(engine_label(c.s, c.key), c.label) << c.s.model;

  std::int64_t now = *parse_rfc3339_ms("2026-12-17T12:00:00Z");
  std::int64_t day = 86400000;
  auto stats = build_usage_statistics({session(now - 1000, "A", 10, 1.0, std::nullopt, std::nullopt, 5),
                                       session(now - 2000, "B", 20, 3.0, std::nullopt, std::nullopt, -3),
                                       session(now - 3000, "A", 30, 1.0),
                                       session(now - 8 * day, "A", 40, 2.0)},
                                      "all", "current", "Current Project", now);
  EXPECT_EQ(stats.total_sessions, 4);
  EXPECT_EQ(stats.total_usage.total_tokens, 100);
  EXPECT_DOUBLE_EQ(stats.estimated_cost, 7.0);
  ASSERT_EQ(stats.daily_usage.size(), 2u);
  // The local date of noon UTC in the zone in force.
  auto local = fixtures::local_date(now);
  EXPECT_EQ(stats.daily_usage[1].date,
            fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
  EXPECT_EQ(stats.daily_usage[1].models_used, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(stats.weekly_comparison.current_week.sessions, 3);
  EXPECT_EQ(stats.weekly_comparison.last_week.tokens, 40);
  EXPECT_DOUBLE_EQ(stats.weekly_comparison.trends.tokens, (60.0 - 40.0) / 40.0 * 100.0);
  ASSERT_EQ(stats.by_model.size(), 2u);
  EXPECT_EQ(stats.by_model[0].model, "A");
  EXPECT_EQ(stats.by_model[0].session_count, 3);
  EXPECT_EQ(stats.ai_code_modified_lines, 5);
  ASSERT_EQ(stats.daily_code_changes.size(), 1u);
  EXPECT_EQ(stats.engine_usage[0].engine, "Other/Custom");
  EXPECT_EQ(stats.total_engine_usage_count, 4);
}

// The agents' folders are listed and read side by side, in runs: every
// session must come once, with its own tokens, in the order of its folders
// (all sessions here end at the same time, so the newest-first sort keeps
// the order the scans gave: Codex's, then Claude's, then Gemini's).
TEST(UsageStatistics, EverySessionOnceInTheOrderOfItsFolders) {
  using namespace fixtures;
  testing::TempHome home;
  point_homes_at(home);
  const std::string ts = "2026-12-17T01:00:00.000Z";
  std::vector<std::string> expected;
  std::int64_t total = 0;
  int tokens = 1;
  auto next_tokens = [&] {
    total += tokens + 1;  // input and one output token
    return tokens++;
  };
  // Codex: day folders over months and years, two in a day, one loose.
  for (const auto* rel : {"2025/12/31/rollout-e", "2026/01/01/rollout-a", "2026/01/01/rollout-b", "2026/02/28/rollout-c",
                          "2026/12/17/rollout-d", "loose"}) {
    std::string id = fs::path(rel).filename().native();
    int in = next_tokens();
    home.write(std::string("codex/sessions/") + rel + ".jsonl", meta(id, "/w") + reply("r", ts) + token_count(in, 0, 0, 1, in, 0, 0, 1, ts));
    expected.push_back(id);
  }
  // Claude: two projects, the first with more sessions than one run of
  // listing takes, some with subagents (whose transcripts count into no
  // session and so into no total).
  auto assistant = [&](const std::string& message, int in) {
    return R"({"type":"assistant","timestamp":")" + ts + R"(","message":{"id":")" + message +
           R"(","model":"claude-sonnet","usage":{"input_tokens":)" + std::to_string(in) +
           R"(,"output_tokens":1,"cache_creation_input_tokens":0,"cache_read_input_tokens":0}}})" "\n";
  };
  for (const auto* project : {"-w-a", "-w-b"}) {
    int sessions = std::string(project) == "-w-a" ? 300 : 3;
    for (int i = 0; i < sessions; ++i) {
      std::string id = fmt::format("s{:03}", i);
      std::string folder = std::string("claude/projects/") + project + "/";
      home.write(folder + id + ".jsonl", assistant("m" + id, next_tokens()));
      if (i % 50 == 7) home.write(folder + id + "/subagents/agent-1.jsonl", assistant("x" + id, tokens++));
      expected.push_back(id);
    }
  }
  // Gemini: two projects' chats.
  for (const auto* project : {"alpha", "beta"}) {
    for (int i = 0; i < 3; ++i) {
      std::string id = fmt::format("g-{}-{}", project, i);
      int in = next_tokens();
      home.write(fmt::format("gemini/.gemini/tmp/{}/chats/session-{}.jsonl", project, i),
                 R"({"sessionId":")" + id + R"(","startTime":")" + ts + R"(","lastUpdated":")" + ts + R"("})" "\n" +
                     R"({"id":"r)" + id + R"(","type":"gemini","model":"gemini-x","tokens":{"input":)" +
                     std::to_string(in) + R"(,"output":1,"cached":0,"thoughts":0,"tool":0}})" "\n");
      expected.push_back(id);
    }
  }
  auto ids_of = [](const LocalUsageStatistics& stats) {
    std::vector<std::string> ids;
    for (const auto& s : stats.sessions) ids.push_back(s.session_id);
    return ids;
  };
  std::int64_t now = *parse_rfc3339_ms("2026-12-18T00:00:00Z");
  for (const auto* run : {"cold", "warm", "cold again"}) {
    if (std::string_view(run) != "warm") clear_scan_caches();
    auto stats = scan_local_usage_statistics("all", std::nullopt, {home.root() / "codex/sessions"}, 0, "all",
                                             "All Projects", now);
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_EQ(ids_of(*stats), expected) << run;
    EXPECT_EQ(stats->total_usage.total_tokens, total) << run;
    EXPECT_EQ(stats->total_sessions, static_cast<std::int64_t>(expected.size())) << run;
  }
}

// Each agent's summaries are picked as its scan ends and put in order
// after the last one: newest first, a session without a time as of now,
// ties in the agents' order (Codex, Claude, Gemini), older ones than the
// range's start left out. The command gives the same whether it picks so
// (no answer kept) or orders the scanned summaries (a kept answer out of
// date).
TEST(UsageStatistics, AgentsSessionsMergeNewestFirstWithinTheRange) {
  using namespace fixtures;
  testing::TempHome home;
  point_homes_at(home);
  auto at = [](int minutes_before) {
    auto t = *parse_rfc3339_ms("2026-12-17T12:00:00.000Z") - std::int64_t{minutes_before} * 60000;
    return format_rfc3339_ms(t);
  };
  auto codex = [&](const std::string& id, int minutes_before) {
    home.write("codex/sessions/2026/12/17/rollout-" + id + ".jsonl",
               meta(id, "/w") + reply("done", at(minutes_before)) +
                   token_count(5, 0, 0, 1, 5, 0, 0, 1, at(minutes_before)));
  };
  codex("c1", 180);
  codex("c2", 60);
  // No line of this one has a time.
  home.write("codex/sessions/2026/12/17/rollout-c3.jsonl",
             R"({"type":"session_meta","payload":{"id":"c3","cwd":"/w"}})" "\n"
             R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[]}})" "\n"
             R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":3,"output_tokens":1}}}})" "\n");
  auto claude = [&](const std::string& id, int minutes_before) {
    home.write("claude/projects/-w/" + id + ".jsonl",
               R"({"type":"assistant","timestamp":")" + at(minutes_before) + R"(","message":{"id":"m)" + id +
                   R"(","model":"claude-sonnet","usage":{"input_tokens":2,"output_tokens":1}}})" "\n");
  };
  claude("k1", 120);
  claude("k2", 60);
  claude("k3", 10 * 24 * 60);
  auto gemini = [&](const std::string& id, int minutes_before) {
    home.write("gemini/.gemini/tmp/alpha/chats/session-" + id + ".jsonl",
               R"({"sessionId":")" + id + R"(","startTime":")" + at(minutes_before) + R"(","lastUpdated":")" +
                   at(minutes_before) + R"("})" "\n" R"({"id":"r)" + id +
                   R"(","type":"gemini","model":"gemini-x","tokens":{"input":4,"output":1}})" "\n");
  };
  gemini("g1", 30);
  gemini("g2", 60);
  const std::vector<std::string> newest_first = {"c3", "g1", "c2", "k2", "g2", "k1", "c1", "k3"};
  auto ids_of_sessions = [](const auto& sessions) {
    std::vector<std::string> ids;
    for (const auto& s : sessions) ids.push_back(s.session_id);
    return ids;
  };
  const std::int64_t now = *parse_rfc3339_ms("2026-12-18T00:00:00Z");
  auto five_days = ids_of_sessions(
      scan_local_usage_statistics("all", std::nullopt, {home.root() / "codex/sessions"},
                                  now - 5 * 86400000LL, "all", "All Projects", now)
          .value()
          .sessions);
  EXPECT_EQ(five_days, std::vector<std::string>(newest_first.begin(), newest_first.end() - 1));
  // Claude's summaries made as their files are read are the ones a warm
  // scan finds again, so that a kept answer is known to hold.
  clear_scan_caches();
  auto cold = claude_session_summary_refs(std::nullopt).value();
  auto warm = claude_session_summary_refs(std::nullopt).value();
  ASSERT_EQ(cold.size(), 3u);
  ASSERT_EQ(warm.size(), cold.size());
  for (std::size_t i = 0; i < cold.size(); ++i) EXPECT_EQ(warm[i].get(), cold[i].get()) << i;
  WorkspaceRegistry workspaces;
  StatisticsRequest request{.scope = "all", .provider = "all", .date_range = "all"};
  auto answered_ids = [&] {
    auto answer = local_usage_statistics_text(workspaces, request, now);
    EXPECT_TRUE(answer) << answer.error();
    std::vector<std::string> ids;
    if (answer) {
      auto value = testing::json_of(*answer);
      for (const auto& s : value["sessions"]) ids.push_back(s["sessionId"].get<std::string>());
    }
    return ids;
  };
  EXPECT_EQ(answered_ids(), newest_first);
  // A line that changes nothing makes the kept answer out of date.
  std::ofstream(home.root() / "codex/sessions/2026/12/17/rollout-c1.jsonl", std::ios::app)
      << R"({"type":"event_msg","payload":{"type":"other"}})" "\n";
  EXPECT_EQ(answered_ids(), newest_first);
}

// The written answer is kept only while the logs it was read from are.
TEST(UsageStatistics, AKeptAnswerFollowsTheLogs) {
  using namespace fixtures;
  testing::TempHome home;
  point_homes_at(home);
  WorkspaceRegistry workspaces;
  const std::string id = "0198a1b2-0000-7000-8000-0000000000e1";
  const std::string rel = "codex/sessions/2026/12/17/rollout-" + id + ".jsonl";
  std::string text = meta(id, "/w") + user("hi", "u1", "2026-12-17T01:00:01.000Z") +
                     reply("done", "2026-12-17T01:00:02.000Z") +
                     token_count(100, 0, 0, 50, 100, 0, 0, 50, "2026-12-17T01:00:03.000Z");
  home.write(rel, text);
  StatisticsRequest request{.scope = "all", .provider = "codex", .date_range = "all"};
  auto tokens = [&] {
    auto answer = local_usage_statistics_text(workspaces, request);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? testing::json_of(*answer)["totalUsage"]["totalTokens"].get<long long>() : -1;
  };
  EXPECT_EQ(tokens(), 150);
  EXPECT_EQ(tokens(), 150);
  home.write(rel, text + reply("more", "2026-12-17T01:00:04.000Z") +
                      token_count(300, 0, 0, 100, 200, 0, 0, 50, "2026-12-17T01:00:05.000Z"));
  EXPECT_EQ(tokens(), 400);
  fs::remove(home.root() / rel);
  EXPECT_EQ(tokens(), 0);
}

// A kept answer holds while the clock moves no session across the range's
// start or a week's bound, and only that long.
TEST(UsageStatistics, AKeptAnswerFollowsTheClock) {
  using namespace fixtures;
  testing::TempHome home;
  point_homes_at(home);
  WorkspaceRegistry workspaces;
  const std::string id = "0198a1b2-0000-7000-8000-0000000000e2";
  home.write("codex/sessions/2026/12/17/rollout-" + id + ".jsonl",
             meta(id, "/w") + user("hi", "u1", "2026-12-17T01:00:01.000Z") + reply("done", "2026-12-17T01:00:02.000Z") +
                 token_count(100, 0, 0, 50, 100, 0, 0, 50, "2026-12-17T01:00:03.000Z"));
  const std::int64_t t = *parse_rfc3339_ms("2026-12-17T01:00:03.000Z");
  const std::int64_t week = 604800000;
  auto at = [&](const char* range, std::int64_t now) {
    StatisticsRequest request{.scope = "all", .provider = "codex", .date_range = std::string(range)};
    auto answer = local_usage_statistics_text(workspaces, request, now);
    EXPECT_TRUE(answer) << answer.error();
    auto value = answer ? testing::json_of(*answer) : nlohmann::json();
    EXPECT_EQ(value["lastUpdated"], now);
    return value;
  };
  // The last week's range holds the session up to a week after it, then not.
  for (auto now : {t + 1, t + week, t + week + 1, t + 1}) {
    EXPECT_EQ(at("7d", now)["totalSessions"], now <= t + week ? 1 : 0) << now - t;
  }
  // Over all time it moves from this week to the last, then out of both.
  struct Case {
    std::int64_t now;
    int current, last;
  };
  for (auto c : {Case{t + 1, 1, 0}, Case{t + 2, 1, 0}, Case{t + week + 1, 0, 1}, Case{t + 2 * week, 0, 1},
                 Case{t + 2 * week + 1, 0, 0}}) {
    auto weeks = at("all", c.now)["weeklyComparison"];
    EXPECT_EQ(weeks["currentWeek"]["sessions"], c.current) << c.now - t;
    EXPECT_EQ(weeks["lastWeek"]["sessions"], c.last) << c.now - t;
  }
}

// A long answer is written in pieces: the text is the one the whole record
// gives, also where a project path or a summary looks like the list itself.
TEST(UsageStatistics, ALongAnswerIsTheWholeRecordsText) {
  using namespace fixtures;
  testing::TempHome home;
  point_homes_at(home);
  WorkspaceRegistry workspaces;
  for (int i = 0; i < 600; ++i) {
    auto id = fmt::format("0198a1b2-0000-7000-8000-{:012d}", i);
    std::string cwd = i % 3 == 0 ? R"(/w/\"sessions\":[]/x)" : fmt::format("/w/é{}", i);
    home.write("codex/sessions/2026/12/17/rollout-" + id + ".jsonl",
               meta(id, cwd) + user(i % 2 ? R"(say \"sessions\":[] \\ ok)" : "hi ✓", "u1", "2026-12-17T01:00:01.000Z") +
                   reply("done", fmt::format("2026-12-17T01:{:02d}:{:02d}.000Z", i / 60, i % 60)) +
                   token_count(100 + i, 0, 0, 50, 100 + i, 0, 0, 50, "2026-12-17T01:00:03.000Z"));
  }
  const std::int64_t now = *parse_rfc3339_ms("2026-12-18T00:00:00Z");
  const std::string odd = R"(/w/"sessions":[]/x)";
  struct Case {
    StatisticsRequest request;
    std::optional<std::string> filter;
    std::string path, name;
    std::size_t sessions;
  };
  const Case cases[] = {
      {{.scope = "all", .provider = "codex", .date_range = "all"}, std::nullopt, "all", "All Projects", 600},
      {{.scope = "current", .provider = "codex", .date_range = "all", .workspace_path = odd}, odd, odd, "x", 200},
  };
  for (const auto& c : cases) {
    auto answer = local_usage_statistics_text(workspaces, c.request, now);
    ASSERT_TRUE(answer) << answer.error();
    auto whole = scan_local_usage_statistics("codex", c.filter, {home.root() / "codex/sessions"}, 0, c.path, c.name, now);
    ASSERT_TRUE(whole) << whole.error();
    ASSERT_EQ(whole->sessions.size(), c.sessions) << c.path;
    whole->last_updated = now;
    EXPECT_EQ(*answer, types::to_answer_form(*whole)) << c.path;
  }
}

TEST(UsageSnapshot, WindowActivityAndTotals) {
  testing::TempHome home;
  env::set_override("CLAUDE_HOME", (home.root() / "claude").string());
  clear_scan_caches();
  std::int64_t now = tolvex::now_ms();
  auto keys = make_day_keys(now, 3);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys.back(), *day_key_for_timestamp_ms(now));
  EXPECT_EQ(make_day_keys(now, 90).size(), 90u);

  // A rollout in today's folder, and one begun in an earlier folder but
  // written to today: both count, only with what happened inside the window.
  // Noon of today's local date in the zone in force, whatever the hour now.
  auto today_tm = fixtures::local_date(now);
  std::int64_t noon =
      fixtures::local_midnight_ms(today_tm.tm_year + 1900, today_tm.tm_mon + 1, today_tm.tm_mday) + 12 * 3600000;
  auto ts = [&](std::int64_t offset_ms) { return format_rfc3339_ms(noon + offset_ms); };
  auto root = home.root() / "codex/sessions";
  const std::string& today = keys.back();
  auto dated = [&](const std::string& key) { return key.substr(0, 4) + "/" + key.substr(5, 2) + "/" + key.substr(8, 2); };
  using namespace fixtures;
  home.write("codex/sessions/" + dated(today) + "/a.jsonl",
             meta("a", "/w") + turn_context("/w") + reply("x", ts(0)) +
                 token_count(100, 40, 10, 10, 100, 40, 10, 10, ts(30000)) +
                 reply("y", ts(210000)) + token_count(150, 60, 10, 30, 50, 20, 0, 20, ts(270000)));
  home.write("codex/sessions/2020/01/01/old.jsonl",
             meta("o", "/w") + reply("z", "2020-01-01T00:00:00Z") +
                 token_count(1000, 0, 0, 100, 1000, 0, 0, 100, "2020-01-01T00:00:01Z") + reply("w", ts(0)) +
                 token_count(1200, 0, 0, 110, 200, 0, 0, 10, ts(1000)));
  home.write("codex/sessions/2019/01/01/untouched.jsonl", meta("u", "/w"));
  fs::last_write_time(root / "2019/01/01/untouched.jsonl", fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));

  auto snapshot = scan_local_usage_core(3, std::nullopt, {root});
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->days.size(), 3u);
  const auto& d = snapshot->days.back();
  EXPECT_EQ(d.input_tokens, 350);
  EXPECT_EQ(d.cached_input_tokens, 60);
  EXPECT_EQ(d.output_tokens, 40);
  EXPECT_EQ(d.total_tokens, 390);
  EXPECT_EQ(d.agent_runs, 3);
  EXPECT_EQ(d.agent_time_ms, 30000 + 60000 + 1000);
  EXPECT_EQ(snapshot->totals.peak_day, today);
  EXPECT_EQ(snapshot->totals.last30_days_tokens, 390);
  EXPECT_DOUBLE_EQ(snapshot->totals.cache_hit_rate_percent, 17.1);
  EXPECT_EQ(snapshot->totals.average_daily_tokens, 130);
  // The old rollout names no model: its tokens count, under no model.
  ASSERT_EQ(snapshot->top_models.size(), 1u);
  EXPECT_EQ(snapshot->top_models[0].model, "gpt-5.5");
  EXPECT_EQ(snapshot->top_models[0].tokens, 180);

  auto empty = scan_local_usage_core(1, std::string("/elsewhere"), {root});
  EXPECT_EQ(empty->days[0].total_tokens, 0);
  EXPECT_FALSE(empty->totals.peak_day);
}

// Every event counts on its own local day, just before and just after a
// local midnight (today's, and the year's end), whatever zone named the
// Codex folder its session began in: Codex names it by its own local date at
// the start, so a session begun just before midnight goes on in yesterday's
// folder, and one begun in a zone ahead of this one is in a folder dated after
// today here.
TEST(UsageSnapshot, EventsCountOnTheirLocalDayAcrossMidnightWhateverZoneNamedTheFolder) {
  using namespace fixtures;
  std::int64_t clock = tolvex::now_ms();
  auto today = local_date(clock);
  struct Case {
    const char* name;
    std::int64_t midnight;
  };
  const Case cases[] = {
      {"today's midnight", local_midnight_ms(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday)},
      {"the year's end", local_midnight_ms(today.tm_year + 1900, 1, 1)},
  };
  auto dated = [](std::int64_t ms, std::int64_t zone_ahead_ms) {
    // The date a writer that many hours ahead of this zone gives the instant.
    auto key = *day_key_for_timestamp_ms(ms + zone_ahead_ms);
    return key.substr(0, 4) + "/" + key.substr(5, 2) + "/" + key.substr(8, 2);
  };
  constexpr std::int64_t kHour = 3600000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t m = c.midnight;
    auto before = day_key_for_timestamp_ms(m - 1000), after = day_key_for_timestamp_ms(m);
    ASSERT_TRUE(before && after && *before != *after) << "no change of date at " << m;
    testing::TempHome home;
    env::set_override("CLAUDE_HOME", (home.root() / "claude").string());
    clear_scan_caches();
    auto ts = [](std::int64_t ms) { return format_rfc3339_ms(ms); };
    auto write = [&](const std::string& rel, const std::string& text, std::int64_t last_ms) {
      auto path = home.write(rel, text);
      // As the writer left it: modified at its last line.
      fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::milliseconds>(
                                    std::chrono::milliseconds(last_ms))));
    };
    // Begun here 40 s before midnight, in yesterday's folder, going on after it.
    write("codex/sessions/" + dated(m - 40000, 0) + "/spans.jsonl",
          meta("spans", "/w") + turn_context("/w", ts(m - 40000)) + reply("a", ts(m - 40000)) +
              token_count(100, 0, 0, 10, 100, 0, 0, 10, ts(m - 30000)) + reply("b", ts(m + 30000)) +
              token_count(300, 0, 0, 30, 200, 0, 0, 20, ts(m + 30000)),
          m + 30000);
    // Begun 25 s before midnight by a writer two hours ahead: its folder is
    // dated the new day (the new year) while it is still the old one here.
    write("codex/sessions/" + dated(m - 25000, 2 * kHour) + "/ahead.jsonl",
          meta("ahead", "/w") + turn_context("/w", ts(m - 25000)) + reply("c", ts(m - 25000)) +
              token_count(1000, 0, 0, 100, 1000, 0, 0, 100, ts(m - 20000)) + reply("d", ts(m + 35000)) +
              token_count(3000, 0, 0, 300, 2000, 0, 0, 200, ts(m + 35000)),
          m + 35000);
    // Begun 40 s after midnight by a writer fourteen hours behind: its folder
    // is dated the old day.
    write("codex/sessions/" + dated(m + 40000, -14 * kHour) + "/behind.jsonl",
          meta("behind", "/w") + turn_context("/w", ts(m + 40000)) + reply("e", ts(m + 40000)) +
              token_count(10000, 0, 0, 1000, 10000, 0, 0, 1000, ts(m + 45000)),
          m + 45000);
    // A Claude transcript, its replies at either side of midnight.
    auto claude = [&](const std::string& id, std::int64_t in, std::int64_t out, std::int64_t at) {
      return R"({"type":"assistant","timestamp":")" + ts(at) + R"(","message":{"id":")" + id +
             R"(","model":"claude-x","usage":{"input_tokens":)" + std::to_string(in) + R"(,"output_tokens":)" +
             std::to_string(out) + "}}}\n";
    };
    write("claude/projects/" + encode_claude_project_path("/w") + "/c.jsonl",
          claude("m1", 40000, 4000, m - 10000) + claude("m2", 50000, 5000, m + 10000), m + 10000);

    const std::int64_t old_day = 110 + 1100 + 44000, new_day = 220 + 2200 + 11000 + 55000;
    auto root = home.root() / "codex/sessions";
    // Seconds before midnight: the window ends with the old day.
    auto late = scan_local_usage_core(2, std::nullopt, {root}, m - 5000);
    ASSERT_TRUE(late) << late.error();
    ASSERT_EQ(late->days.size(), 2u);
    EXPECT_EQ(late->days[1].day, *before);
    EXPECT_EQ(late->days[1].total_tokens, old_day);
    EXPECT_EQ(late->days[1].agent_runs, 3);
    EXPECT_EQ(late->days[0].total_tokens, 0);
    EXPECT_EQ(late->totals.last30_days_tokens, old_day);
    // Half a day later: both days, each with its own events.
    clear_scan_caches();
    auto next = scan_local_usage_core(2, std::nullopt, {root}, m + 12 * kHour);
    ASSERT_TRUE(next) << next.error();
    ASSERT_EQ(next->days.size(), 2u);
    EXPECT_EQ(next->days[0].day, *before);
    EXPECT_EQ(next->days[1].day, *after);
    EXPECT_EQ(next->days[0].total_tokens, old_day);
    EXPECT_EQ(next->days[1].total_tokens, new_day);
    EXPECT_EQ(next->days[1].agent_runs, 4);
    EXPECT_EQ(next->totals.last30_days_tokens, old_day + new_day);
    EXPECT_EQ(next->totals.peak_day, *after);
  }
  // The year's end in the day keys themselves.
  std::int64_t new_year = cases[1].midnight;
  auto keys = make_day_keys(new_year + 6 * kHour, 3);
  const int year = today.tm_year + 1900;
  EXPECT_EQ(keys, (std::vector<std::string>{fmt::format("{}-12-30", year - 1), fmt::format("{}-12-31", year - 1),
                                            fmt::format("{}-01-01", year)}));
}

// A day the zone skipped is still a day of the window: Samoa went from the
// 29th to the 31st of December 2011 across the date line.
TEST(UsageSnapshot, TheWindowCountsCalendarDays) {
  fixtures::ScopedZone zone("Pacific/Apia");
  auto keys = make_day_keys(*parse_rfc3339_ms("2012-01-01T00:00:00Z"), 4);  // the 1st, at 13:00 or 14:00 there
  EXPECT_EQ(keys, (std::vector<std::string>{"2011-12-29", "2011-12-30", "2011-12-31", "2012-01-01"}));
}

}  // namespace
}  // namespace tolvex::local_usage

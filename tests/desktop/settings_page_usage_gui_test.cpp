// The usage statistics in the real window over the logs the real agents
// wrote: the page's totals, its table by model and its engines are what the
// model service handed out, for all workspaces and for one.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <ctime>

#include "core/env.h"
#include "core/time.h"
#include "page_driver.h"
#include "state/app_state.h"
#include "support/log_trees.h"
#include "support/temp_dir.h"
#include "types/workspace.h"

namespace tolvex::testing {
namespace {

// "12345" → "12,345", as the page writes numbers.
std::string grouped(long long n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The text of the totals' entry named `label`.
std::string total_shown(PageDriver& page, const std::string& label, const std::string& list = "Totals") {
  return page.evaluate(
      "(() => { const dl = [...document.querySelectorAll('dl')].find(d => d.getAttribute('aria-label') === '" + list + "');"
      " const dt = dl && [...dl.querySelectorAll('dt')].find(t => t.textContent === '" +
      label + "'); return dt ? dt.nextElementSibling.textContent : 'none'; })()");
}

// The sum of the "Total tokens" column of the table "Usage by model".
std::string model_table_sum(PageDriver& page) {
  return page.evaluate(
      "(() => { const table = document.querySelector('table[aria-label=\"Usage by model\"]');"
      " if (!table) return 'none'; const heads = [...table.querySelectorAll('thead th')].map(t => t.textContent);"
      " const col = heads.indexOf('Total tokens'); let sum = 0;"
      " for (const row of table.querySelectorAll('tbody tr')) sum += Number(row.children[col].textContent.replace(/,/g, ''));"
      " return String(sum); })()");
}

// Codex's folder of a session begun at `ms` by a writer `ahead_ms` ahead of
// this zone: Codex names it by its own local date at the start.
std::string codex_folder(std::int64_t ms, std::int64_t ahead_ms) {
  std::time_t t = static_cast<std::time_t>((ms + ahead_ms) / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:04}/{:02}/{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// One Codex session in beta: a reply and its tokens at each of `times`.
std::string codex_session(const std::string& id, const std::string& cwd, const std::vector<std::int64_t>& times,
                          long long input, long long output) {
  std::string text = fmt::format(
      R"({{"timestamp":"{}","type":"session_meta","payload":{{"id":"{}","cwd":"{}","originator":"codex_exec","source":"exec","model_provider":"fake"}}}})"
      "\n"
      R"({{"timestamp":"{}","type":"turn_context","payload":{{"cwd":"{}","model":"gpt-5.5"}}}})"
      "\n",
      format_rfc3339_ms(times.front()), id, cwd, format_rfc3339_ms(times.front()), cwd);
  long long in = 0, out = 0;
  for (auto t : times) {
    in += input;
    out += output;
    text += fmt::format(
        R"({{"timestamp":"{}","type":"response_item","payload":{{"type":"message","role":"assistant","content":[{{"type":"output_text","text":"ok"}}]}}}})"
        "\n"
        R"({{"timestamp":"{}","type":"event_msg","payload":{{"type":"token_count","info":{{"total_token_usage":{{"input_tokens":{},"cached_input_tokens":0,"output_tokens":{},"total_tokens":{}}},"last_token_usage":{{"input_tokens":{},"cached_input_tokens":0,"output_tokens":{},"total_tokens":{}}}}}}}}})"
        "\n",
        format_rfc3339_ms(t), format_rfc3339_ms(t), in, out, in + out, input, output, input + output);
  }
  return text;
}

TEST(SettingsPageUsage, TotalsOfTheAgentsLogsForAllWorkspacesAndForOne) {
  const auto& trees = shared_agent_log_trees();
  long long handed_out = 0;
  std::size_t sessions = 0;
  for (const char* name : {"codex", "claude", "gemini"}) {
    handed_out += trees.agent(name).input + trees.agent(name).output;
    sessions += trees.agent(name).sessions.size();
  }
  // Beside the agents' own logs, two Codex sessions about the last local
  // midnight, from the test's clock in the zone it runs in: one begun just
  // before it and going on after it, in yesterday's folder; one begun just
  // after it by a writer fourteen hours ahead (a folder dated tomorrow here
  // after ten in the morning).
  TempDir codex_home;
  std::filesystem::copy(trees.agent("codex").home / ".codex", codex_home.path(),
                        std::filesystem::copy_options::recursive);
  const std::string beta = trees.workspaces.at(1).string();
  {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    const std::int64_t midnight = static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
    constexpr std::int64_t kHour = 3600000;
    codex_home.write("sessions/" + codex_folder(midnight - 40000, 0) + "/rollout-spans.jsonl",
                     codex_session("0199aaaa-0000-7000-8000-00000000000a", beta, {midnight - 40000, midnight + 30000}, 1000, 100));
    codex_home.write("sessions/" + codex_folder(midnight + 40000, 14 * kHour) + "/rollout-ahead.jsonl",
                     codex_session("0199aaaa-0000-7000-8000-00000000000b", beta, {midnight + 40000}, 20000, 2000));
  }
  const long long about_midnight = 2 * 1100 + 22000;
  handed_out += about_midnight;
  sessions += 2;
  const auto alpha = trees.workspaces.at(0);
  long long alpha_all = 0;
  for (const char* name : {"codex", "claude", "gemini"}) {
    for (const auto& s : trees.agent(name).sessions) {
      if (s.workspace == alpha) alpha_all += s.input + s.output;
    }
  }

  ProgramFixture f;
  ASSERT_TRUE(f.program);
  // After the fixture's home, which clears the agents' home variables.
  env::set_override("CODEX_HOME", codex_home.path().string());
  env::set_override("CLAUDE_HOME", (trees.agent("claude").home / ".claude").string());
  env::set_override("GEMINI_CLI_HOME", trees.agent("gemini").home.string());
  {
    storage::WorkspaceMap map;
    map["alpha"] = types::WorkspaceEntry{.id = "alpha", .name = "alpha", .path = alpha.string()};
    f.program->state()->workspaces.set(std::move(map));
  }
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Usage", "navigation", "Settings"));
  ASSERT_TRUE(page.wait_for("table", "Usage by model", "region", "Usage"))
      << page.evaluate("document.querySelector('[role=dialog]')?.innerText ?? ''");
  ASSERT_TRUE(page.wait_for("img", "Tokens per day", "region", "Usage"))
      << page.evaluate("document.querySelector('section[aria-label=\"Usage\"]')?.innerText ?? ''");
  EXPECT_EQ(total_shown(page, "Total tokens"), grouped(handed_out));
  EXPECT_EQ(total_shown(page, "Sessions"), grouped(static_cast<long long>(sessions)));
  EXPECT_EQ(model_table_sum(page), std::to_string(handed_out));
  EXPECT_EQ(page.evaluate("[...document.querySelectorAll('table[aria-label=\"Usage by engine\"] tbody th')]"
                          ".map(t => t.textContent).sort().join('|')"),
            "Claude Code|Codex CLI|Gemini CLI");
  // The chart library came with the section and drew its canvas.
  EXPECT_EQ(page.evaluate("String(!!document.querySelector('[aria-label=\"Tokens per day\"] canvas'))"), "true");

  // Beside them, tokens and agent time per day over 90 days: the Codex and
  // Claude logs (what that picture reads), each day once.
  const long long codex_claude = trees.agent("codex").input + trees.agent("codex").output +
                                 trees.agent("claude").input + trees.agent("claude").output + about_midnight;
  const std::string per_day = "Tokens and time per day";
  ASSERT_TRUE(page.choose("Window", "90", "region", per_day));
  ASSERT_TRUE(page.wait_for("img", "Tokens and agent minutes over 90 days", "region", per_day))
      << page.evaluate("document.querySelector('section[aria-label=\"Tokens and time per day\"]')?.innerText ?? ''");
  const std::string day_rows =
      "[...(document.querySelector('table[aria-label=\"Days with agent work\"]')?.querySelectorAll('tbody tr') ?? [])]";
  EXPECT_EQ(page.evaluate("String(" + day_rows + ".reduce((n, r) => n + Number(r.children[1].textContent.replace(/,/g, '')), 0))"),
            std::to_string(codex_claude));
  EXPECT_EQ(page.evaluate("String(" + day_rows + ".every(r => Number(r.children[4].textContent) > 0))"), "true");
  EXPECT_EQ(page.evaluate("String(new Set(" + day_rows + ".map(r => r.children[0].textContent)).size === " + day_rows +
                          ".length)"),
            "true");
  EXPECT_EQ(total_shown(page, "Last 30 days", "Window totals"), grouped(codex_claude));
  page.screenshot("all-workspaces");

  ASSERT_TRUE(page.choose("Workspaces", alpha.string(), "region", "Usage"));
  const std::string want = grouped(alpha_all);
  ASSERT_TRUE(page.wait_for("definition", want, "region", "Usage")) << total_shown(page, "Total tokens");
  EXPECT_EQ(model_table_sum(page), std::to_string(alpha_all));
  page.screenshot("one-workspace");
}

}  // namespace
}  // namespace tolvex::testing

// The session catalog's source facts and their scan cache.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/claude_history/facts.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::engine::claude_history {
namespace {

namespace fs = std::filesystem;

// Builds a temporary projects folder of six small transcripts and checks which of them become
// source facts for the workspace /x/app, in what order and with which diagnostics. Catalog writes
// the files and wraps the listing call, while ids and diagnostics reduce a result to strings that
// are easy to compare. The cache test changes transcripts or cache entries step by step and
// compares counters and facts with an uncached scan. Its steps share one Catalog and one cache
// folder, so each builds on the state the step before left.
std::string line(const std::string& cwd, const std::string& text, int second = 1) {
  std::string c = cwd.empty() ? "" : R"("cwd":")" + cwd + R"(",)";
  // The second goes after a fixed 0, so it has to stay between 0 and 9 for a valid time. Both cwd
  // and text are spliced in unescaped and must be plain JSON string content.
  return R"({"type":"user",)" + c + R"("timestamp":"2026-01-01T00:00:0)" + std::to_string(second) +
         R"(Z","message":{"role":"user","content":")" + text + "\"}}\n";
}

// The seconds rise from 1 to 6 in the order written, so the expected order of facts can be read
// from the constructor. b and web record no cwd, so only their folder can place them.
struct Catalog {
  testing::TempDir dir;
  fs::path projects() const { return dir / "projects"; }
  fs::path cache() const { return dir / "cache"; }
  std::vector<ClaudeSessionAttributionScope> scopes{{"/x/app", "claude-transcript-cwd"}};

  Catalog() {
    dir.write("projects/-x-app/a.jsonl", line("/x/app", "a", 1));
    dir.write("projects/-x-app/b.jsonl", line("", "b", 2));
    dir.write("projects/-x-app/b/subagents/agent-s1.jsonl", line("/x/app", "sub", 3));
    dir.write("projects/-x-app-web/web.jsonl", line("", "web", 4));
    dir.write("projects/-other/moved.jsonl", line("/x/app/sub", "moved", 5));
    dir.write("projects/-other/foreign.jsonl", line("/y", "foreign", 6));
  }
  // Without a cache path the listing scans afresh. An error is recorded as a test failure and an
  // empty list returned, so a failed result is not dereferenced.
  ClaudeSessionSourceFactList all(std::optional<fs::path> cache = std::nullopt, std::optional<std::uint32_t> limit = {}) {
    auto list = list_claude_session_source_facts_from_base_dir(projects(), "/x/app", scopes, limit, cache);
    EXPECT_TRUE(list) << list.error();
    return list ? std::move(*list) : ClaudeSessionSourceFactList{};
  }
};

std::vector<std::string> ids(const ClaudeSessionSourceFactList& list) {
  std::vector<std::string> out;
  for (const auto& f : list.facts) out.push_back(f.canonical_session_id);
  return out;
}

std::vector<std::string> diagnostics(const ClaudeSessionSourceFactList& list) {
  std::vector<std::string> out;
  for (const auto& d : list.diagnostics)
    out.push_back(std::string(diagnostic_code_text(d.code)) + ":" + d.session_id.value_or(""));
  return out;
}

TEST(ClaudeHistoryFacts, AttributionDiagnosticsAndCap) {
  Catalog c;
  auto list = c.all();
  // Newest first by timestamp: 5, 3, 2, 1. b has no cwd but lies in -x-app, the folder of /x/app
  // itself, and is placed by that; web lies in -x-app-web and is not.
  EXPECT_EQ(ids(list), (std::vector<std::string>{"moved", "subagent:b:s1", "b", "a"}));
  EXPECT_EQ(diagnostics(list),
            (std::vector<std::string>{"cwd-outside-attribution-scope:foreign", "missing-cwd-without-fallback:web"}));
  EXPECT_EQ(list.scanned_candidates, 6u);
  EXPECT_EQ(list.skipped_candidates, 2u);
  EXPECT_FALSE(list.scan_cap_reached);
  EXPECT_EQ(list.facts[1].parent_session_id, "b");
  EXPECT_EQ(list.facts[2].attribution_reason, "claude-project-directory");

  // More candidates than the limit, but the limit cuts no fact off.
  EXPECT_FALSE(c.all(std::nullopt, 4).scan_cap_reached);
  auto cut = c.all(std::nullopt, 1);
  EXPECT_TRUE(cut.scan_cap_reached);
  EXPECT_EQ(ids(cut), (std::vector<std::string>{"moved"}));

  // The workspace-only listing leaves out -other, so moved is gone although its cwd matches, and
  // foreign no longer even yields a diagnostic.
  auto own = list_workspace_only_claude_session_source_facts_from_base_dir(c.projects(), "/x/app", c.scopes,
                                                                          std::nullopt, std::nullopt);
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(ids(*own), (std::vector<std::string>{"subagent:b:s1", "b", "a"}));
  EXPECT_EQ(diagnostics(*own), (std::vector<std::string>{"missing-cwd-without-fallback:web"}));

  // A projects folder that doesn't exist is an empty success, not an error.
  auto none = list_claude_session_source_facts_from_base_dir(c.dir / "nothing", "/x/app", c.scopes, std::nullopt,
                                                            std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->scanned_candidates, 0u);
  EXPECT_TRUE(none->diagnostics.empty());
}

TEST(ClaudeHistoryFacts, CacheCountersTable) {
  Catalog c;
  using Stats = ClaudeSessionSourceFactCacheStats;
  auto cache_file = [&](const std::string& rel, bool fallback) {
    // The fallback flag is part of the entry's path, so a step has to pass the value the listing
    // used: true for b in -x-app, false for moved in -other.
    return source_fact_cache_path(c.cache(), source_fact_cache_namespace(c.projects(), c.scopes),
                                  c.projects() / rel, fallback);
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    Stats expected;
  };
  // In this table hits and rebuilds add up to the six transcripts. An absent entry is a miss, an
  // outdated one stale, and one that parses but is no entry a failure; each costs one rebuild.
  const Step steps[] = {
      {"first", [] {}, {.misses = 6, .rebuilds = 6}},
      {"unchanged", [] {}, {.hits = 6}},
      {"appended", [&] { c.dir.write("projects/-x-app/a.jsonl", line("/x/app", "a", 1) + line("/x/app", "again", 7)); },
       {.hits = 5, .stale = 1, .rebuilds = 1}},
      {"not an entry", [&] { testing::write_file(cache_file("-x-app/b.jsonl", true), "{}"); },
       {.hits = 5, .rebuilds = 1, .failures = 1}},
      {"other scanner", [&] {
         auto text = testing::read_file(cache_file("-other/moved.jsonl", false));
         auto at = text.find("\"scannerVersion\":2");
         ASSERT_NE(at, std::string::npos);
         // Both texts are 18 characters long, so only the version digit changes and the entry
         // stays well formed.
         text.replace(at, 18, "\"scannerVersion\":1");
         testing::write_file(cache_file("-other/moved.jsonl", false), text);
       },
       {.hits = 5, .stale = 1, .rebuilds = 1}},
      {"again", [] {}, {.hits = 6}},
      // Rewritten in place long after its facts were kept, with the size and
      // the mtime as they were: the change time still tells.
      {"rewritten, mtime put back", [&] {
         auto facts = cache_file("-x-app/a.jsonl", false);
         if (!std::filesystem::exists(facts)) facts = cache_file("-x-app/a.jsonl", true);
         std::filesystem::last_write_time(facts, std::filesystem::last_write_time(facts) - std::chrono::hours(1));
         auto transcript = c.projects() / "-x-app" / "a.jsonl";
         auto mtime = std::filesystem::last_write_time(transcript);
         auto text = testing::read_file(transcript);
         auto at = text.find("again");
         ASSERT_NE(at, std::string::npos);
         text.replace(at, 5, "AGAIN");
         testing::write_file(transcript, text);
         // again and AGAIN are equally long, so with the mtime restored after the write neither
         // size nor mtime differs.
         std::filesystem::last_write_time(transcript, mtime);
       },
       {.hits = 5, .stale = 1, .rebuilds = 1}},
  };
  ClaudeSessionSourceFactList fresh = c.all();
  for (const auto& step : steps) {
    step.change();
    auto cached = c.all(c.cache());
    EXPECT_EQ(cached.cache, step.expected) << step.what;
    // The cache answers as a scan does.
    auto scanned = c.all();
    EXPECT_EQ(types::to_answer_form(cached.facts), types::to_answer_form(scanned.facts)) << step.what;
    EXPECT_EQ(cached.diagnostics, scanned.diagnostics) << step.what;
  }
  EXPECT_EQ(c.all().cache, Stats{});  // no cache folder: nothing counted

  // A file where the cache folder should be: two failures a transcript, facts still given.
  testing::TempDir other;
  other.write("cache", "a file");
  auto blocked = c.all(other / "cache" / "claude");
  EXPECT_EQ(blocked.cache, (Stats{.failures = 12}));
  EXPECT_EQ(blocked.facts.size(), 4u);
}

}  // namespace
}  // namespace tolvex::engine::claude_history

// The unified thread list: cursors, merging of the live list with the disk
// summaries, paging and the partial-source markers, over scripted sources.
#include "codex_threads/thread_listing.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/deadline.h"
#include "support/json_text.h"

namespace tolvex::codex_threads {
namespace {

using nlohmann::json;
using testing::json_of;
using types::LocalUsageSessionSummary;

// Builds a disk summary with a fixed model. When no text is given, the merge makes the title from
// that model, which is where "Codex session (gpt-test)" in the expectations comes from.
LocalUsageSessionSummary summary(std::string id, std::int64_t ts, std::optional<std::string> text = {},
                                 std::vector<std::string> aliases = {}) {
  LocalUsageSessionSummary s;
  s.session_id = std::move(id);
  s.timestamp = ts;
  s.summary = std::move(text);
  s.session_id_aliases = std::move(aliases);
  s.model = "gpt-test";
  return s;
}

TEST(UnifiedThreadList, Cursor) {
  // The prefix is optional and outer spaces are trimmed, but a space after the prefix makes the
  // number unreadable. Anything unreadable, negative or too large for 64 bits starts the list
  // again at 0 instead of failing, so a bad cursor yields the first page.
  struct Case {
    std::optional<std::string> cursor;
    std::uint64_t offset;
  } cases[] = {{std::nullopt, 0},
               {"codex-unified:50", 50},
               {"50", 50},
               {"+50", 50},
               {" codex-unified:50 ", 50},
               {"codex-unified:", 0},
               {"codex-unified: 50", 0},
               {"-5", 0},
               {"abc", 0},
               {"99999999999999999999999", 0}};
  for (const auto& c : cases) EXPECT_EQ(parse_unified_codex_cursor(c.cursor), c.offset) << c.cursor.value_or("<none>");
  EXPECT_EQ(build_unified_codex_cursor(7), "codex-unified:7");
  // The result object is searched before the top level, and the snake_case spelling is accepted,
  // so "b" beats "a".
  EXPECT_EQ(thread_list_response_next_cursor(json_of(R"({"result":{"next_cursor":"b"},"nextCursor":"a"})")), "b");
  // A cursor that is present but null comes back as a JSON null, while a missing one gives no
  // value at all. The next line checks that second case.
  EXPECT_EQ(thread_list_response_next_cursor(json_of(R"({"result":{},"nextCursor":null})")), json(nullptr));
  EXPECT_FALSE(thread_list_response_next_cursor(json_of(R"({"result":{}})")));
}

TEST(UnifiedThreadList, HelperTextAndTimestamps) {
  // The memory agent is matched in any letter case and with a leading "## ", but only with a known
  // continuation such as "Phase 2" or "consolidation". The bare agent name or another continuation
  // stays visible as an ordinary thread.
  struct Case {
    const char* text;
    bool helper;
  } cases[] = {
      {"Generate a concise title for a coding chat thread from the first user message. Hi", true},
      {"  You create concise run metadata for a coding task.", true},
      {"memory writing agent: Phase 2 now", true},
      {"## MEMORY WRITING AGENT: consolidation", true},
      {"memory writing agent: other", false},
      {"generate a concise title for a coding chat thread from the first user message.", false},
      {"", false},
      {"Memory writing", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_codex_background_helper_text(c.text), c.helper) << c.text;

  // updatedAt is preferred even when createdAt is larger, so 5 and 9 give 5. A fraction is not an
  // integer and falls through to the next field, so 1.5 and 4 give 4. A negative value, or one
  // above the signed 64-bit range, becomes 0.
  struct Stamp {
    const char* entry;
    std::int64_t ts;
  } stamps[] = {{R"({"updatedAt":5,"createdAt":9})", 5},   {R"({"updated_at":6})", 6},
                {R"({"updatedAt":-3})", 0},                 {R"({"updatedAt":1.5,"createdAt":4})", 4},
                {R"({"createdAt":18446744073709551615})", 0}, {R"({})", 0}};
  for (const auto& s : stamps) EXPECT_EQ(thread_entry_timestamp(json_of(s.entry)), s.ts) << s.entry;
}

TEST(UnifiedThreadList, MergeFoldsAliasesHidesHelpersAndSortsNewestFirst) {
  // The ids " a " and "a" are one thread after trimming, and the copy with time 12 wins over the
  // one with 10. The blank id is dropped although its time, 99, is the newest. "h" is hidden by
  // its own preview text.
  std::vector<json> live = {
      json_of(R"({"id":" a ","updatedAt":10,"source":"VSCode","sourceLabel":"vscode"})"),
      json_of(R"({"id":"a","updatedAt":12,"title":"newer copy"})"),
      json_of(R"({"id":"h","updatedAt":50,"preview":"Memory Writing Agent: Phase 2 start"})"),
      json_of(R"({"id":"alias-of-helper","updatedAt":40})"),
      json_of(R"({"id":"k","updatedAt":3})"),
      json_of(R"({"id":"   ","updatedAt":99})"),
      json_of(R"({"id":"b","updatedAt":7})"),
      json_of(R"({"id":"c","updatedAt":7})"),
  };
  // The first summary joins live thread "a" through its alias. The second is a helper by its text,
  // and its alias also hides the live entry "alias-of-helper", which shows nothing suspicious by
  // itself.
  std::vector<LocalUsageSessionSummary> summaries = {
      summary("s-a", 20, "from disk", {"a"}),
      summary("helper", 30, "You create concise run metadata for a coding task. x", {"alias-of-helper"}),
      summary("local-only", 5),
  };
  summaries[0].source = "cli";
  summaries[0].file_size_bytes = 42;
  // These ids mark threads as belonging to the workspace. Adding "k" lets a thread without a
  // summary be known, in contrast to "b" and "c", which are in neither the summaries nor this set.
  auto known = collect_codex_session_identifiers(summaries);
  known.insert("k");
  auto merged = merge_unified_codex_thread_entries(live, summaries, known, "/ws", 5000);
  std::vector<std::string> ids;
  for (const auto& e : merged) ids.push_back(e["id"].get<std::string>());
  // Times run 20, 7, 7, 5, 3. The tie at 7 is settled by id, so the order does not change from one
  // call to the next.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "local-only", "k"}));
  const auto& a = merged[0];
  EXPECT_EQ(a["title"], "newer copy") << "the later, newer copy replaced the first";
  // The summary's time, 20, is later than the live 12 and replaces it. The live copies have no
  // createdAt, so the summary supplies that value as well.
  EXPECT_EQ(a["updatedAt"], 20);
  EXPECT_EQ(a["createdAt"], 20);
  EXPECT_EQ(a["sizeBytes"], 42);
  EXPECT_EQ(a["cwd"], "/ws");
  EXPECT_EQ(a["engine"], "codex");
  // The live id stays the canonical one; the summary's own id, "s-a", does not replace it.
  EXPECT_EQ(a["canonicalSessionId"], "a");
  EXPECT_EQ(merged[1].count("cwd"), 0u) << "an unknown live thread gets no folder";
  EXPECT_EQ(merged[4]["cwd"], "/ws") << "a known id gets the workspace folder";
  // The whole entry is compared so that its shape is pinned down: unknown provider, size and
  // source are written as null rather than left out, and localFallback marks a thread found only
  // on disk.
  const char* local_only =
      R"j({"attributionStatus":"strict-match","canonicalSessionId":"local-only","createdAt":5,"cwd":"/ws",)j"
      R"j("engine":"codex","id":"local-only","localFallback":true,"preview":"Codex session (gpt-test)",)j"
      R"j("provider":null,"sizeBytes":null,"source":null,"sourceLabel":null,"title":"Codex session (gpt-test)",)j"
      R"j("updatedAt":5})j";
  EXPECT_EQ(testing::json_text(merged[3]), testing::json_text(json_of(local_only)));

  // A vscode thread takes the origin of a summary with another source.
  std::vector<json> vscode = {json_of(R"({"id":"v","updatedAt":1,"source":"VSCODE","sourceLabel":"vscode"})")};
  // The source is in capitals here, since the check for vscode must ignore letter case. Both sides
  // have time 1, so taking over the origin does not depend on the summary being newer.
  auto other = summary("v", 1);
  other.source = "exec";
  other.provider = "openai";
  auto with_origin = merge_unified_codex_thread_entries(vscode, {other}, {}, "/ws", 5000);
  EXPECT_EQ(with_origin[0]["source"], "exec");
  // The label is rebuilt as source, slash, provider, so the old "vscode" label does not survive
  // beside the new source.
  EXPECT_EQ(with_origin[0]["sourceLabel"], "exec/openai");
  EXPECT_EQ(with_origin[0]["provider"], "openai");
}

// A list cut at the limit is the head of the whole list, ties (same time,
// no id) kept in their merge order, and the workspace's own live thread gets
// its folder only when it is written.
TEST(UnifiedThreadList, CutAtLimitIsTheHeadOfTheWholeList) {
  std::vector<json> live = {json_of(R"({"id":"k","updatedAt":4})"), json_of(R"({"id":"u","updatedAt":4})")};
  // The whole list is z (9), the two blank ids, b, k and u (all 4), then old (1). At equal times
  // the ids decide, which puts "b" from disk ahead of the live "k" and "u". The two blank
  // summaries are not folded together, so two live and five disk entries make seven.
  std::vector<LocalUsageSessionSummary> summaries = {
      summary(" ", 4, "first blank", {"alias-1"}), summary("", 4, "second blank", {"alias-2"}),
      summary("z", 9), summary("b", 4), summary("old", 1)};
  auto whole = merge_unified_codex_thread_entries(live, summaries, {"k"}, "/ws", 5000);
  ASSERT_EQ(whole.size(), 7u);
  EXPECT_EQ(whole[1]["preview"], "first blank");
  EXPECT_EQ(whole[2]["preview"], "second blank");
  // Each limit from 0 to 7 is tried, so the cut falls at least once between every pair of
  // neighbours, including inside the group of equal times.
  for (std::size_t limit = 0; limit <= whole.size(); ++limit) {
    // The slots are built anew for each limit because turning one into JSON below moves out of it.
    auto slots = merge_unified_codex_thread_slots(live, summaries, {"k"}, "/ws", limit);
    ASSERT_EQ(slots.size(), limit);
    for (std::size_t i = 0; i < limit; ++i)
      EXPECT_EQ(testing::json_text(merged_thread_entry_json(std::move(slots[i]), "/ws")), testing::json_text(whole[i]))
          << "limit " << limit << ", entry " << i;
  }
  // Entry 4 is "k", which is in the known set, and entry 5 is "u", which is not, so only the first
  // may claim the workspace folder.
  EXPECT_EQ(whole[4]["cwd"], "/ws");
  EXPECT_EQ(whole[5].count("cwd"), 0u);
}

// Stands in for the app-server and the disk scan. The length of cursors_seen doubles as the index
// of the next page, so clearing it rewinds the script to the first page.
struct ScriptedSources {
  std::vector<json> live;  // one answer per page; a string is an error text
  std::vector<std::optional<std::string>> cursors_seen;
  Result<std::vector<LocalUsageSessionSummary>> local = std::vector<LocalUsageSessionSummary>{};
  bool session = true;

  // The callbacks hold a pointer to this object, so it must outlive the returned sources, and
  // changes made to its fields afterwards are seen by the next call.
  ThreadPageSources sources() {
    ThreadPageSources s;
    s.workspace_path = [](const std::string& id) -> Result<std::string> {
      if (id != "w") return Err("workspace not found");
      return std::string("/ws");
    };
    s.has_session = [this](const std::string&) { return session; };
    s.list_live = [this](const std::string&, const std::optional<std::string>& cursor, std::uint32_t limit,
                         core::Duration) -> Result<json> {
      // Live pages are requested 200 at a time, whatever page size the caller of the unified list
      // asked for.
      EXPECT_EQ(limit, 200u);
      auto page = cursors_seen.size();
      cursors_seen.push_back(cursor);
      // Running past the script is a failed page. A failure after the first page leaves no marker
      // in the answer, so an extra request can be noticed only through cursors_seen.
      if (page >= live.size()) return Err("no more pages scripted");
      if (live[page].is_string()) return Err(live[page].get<std::string>());
      return live[page];
    };
    s.scan_local = [this](const std::string&) { return local; };
    return s;
  }
};

// Times fall as the number rises, so the newest-first order equals the scripted order: t1000 has
// 10000, t1001 has 9999. The cwd lies below "/ws", which keeps the entries past the folder filter.
json page_of(int first, int count, std::optional<std::string> next) {
  json data = json::array();
  for (int i = first; i < first + count; ++i)
    data.push_back({{"id", "t" + std::to_string(1000 + i)}, {"updatedAt", 10000 - i}, {"cwd", "/ws/sub"}});
  return {{"id", 1}, {"result", {{"data", data}, {"nextCursor", next ? json(*next) : json(nullptr)}}}};
}

TEST(UnifiedThreadList, PagesAndLimits) {
  ScriptedSources s;
  // Five threads in two pages: t1000 to t1002, then t1003 and t1004, whose null cursor ends the
  // loop.
  s.live = {page_of(0, 3, "p2"), page_of(3, 2, std::nullopt)};
  auto sources = s.sources();
  auto first = build_unified_codex_thread_page(sources, "w", std::nullopt, 2);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["result"]["data"].size(), 2u);
  // The next cursor is an offset into the merged list, here 0 + 2. The live cursor "p2" is used
  // internally and is not handed to the caller.
  EXPECT_EQ((*first)["result"]["nextCursor"], "codex-unified:2");
  EXPECT_FALSE((*first)["result"].contains("partialSource"));
  // Both live pages are read although only two entries were wanted, since the merged order must be
  // settled before a page is cut from it.
  EXPECT_EQ(s.cursors_seen, (std::vector<std::optional<std::string>>{std::nullopt, "p2"}));

  // A limit of 0 is raised to 1. From offset 4 that gives 4 + 1 = 5, the end, so no cursor
  // follows; from offset 0 it gives one entry and a cursor at 1. An offset past the end, 9 of 5,
  // is an empty last page and not an error.
  struct Case {
    std::optional<std::string> cursor;
    std::optional<std::uint32_t> limit;
    std::size_t count;
    json next;
  } cases[] = {
      {"codex-unified:4", 0, 1, nullptr},  {"codex-unified:3", 2, 2, nullptr}, {std::nullopt, std::nullopt, 5, nullptr},
      {"codex-unified:9", 5, 0, nullptr},  {std::nullopt, 500, 5, nullptr},    {std::nullopt, 0, 1, "codex-unified:1"},
  };
  for (const auto& c : cases) {
    // Rewinds the scripted pages; otherwise the next build would start after the last page and
    // find no live threads.
    s.cursors_seen.clear();
    auto page = build_unified_codex_thread_page(sources, "w", c.cursor, c.limit);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ((*page)["result"]["data"].size(), c.count) << c.cursor.value_or("<none>");
    EXPECT_EQ((*page)["result"]["nextCursor"], c.next) << c.cursor.value_or("<none>");
  }
  auto unknown = build_unified_codex_thread_page(sources, "nope", std::nullopt, std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "workspace not found");
}

TEST(UnifiedThreadList, MissingSourcesAreMarked) {
  // The count adds the one disk summary, when the scan works, to the live threads received: in the
  // second case 2 + 1 = 3. A case without a marker requires that partialSource is absent, not
  // null.
  struct Case {
    std::vector<json> live;
    bool session;
    bool local_fails;
    std::size_t count;
    std::optional<std::string> marker;
  } cases[] = {
      // First page fails: disk alone, marked.
      {{json("request timed out")}, true, false, 1, "live-thread-list-unavailable"},
      // A later page fails: what came is kept, unmarked.
      {{page_of(0, 2, "more"), json("boom")}, true, false, 3, std::nullopt},
      // An error object is an answer without data: nothing added, unmarked.
      {{json_of(R"({"id":1,"error":{"message":"nope"}})")}, true, false, 1, std::nullopt},
      // No session: no live request, unmarked.
      {{}, false, false, 1, std::nullopt},
      // Both fail: the disk marker wins.
      {{json("request timed out")}, true, true, 0, "local-session-scan-unavailable"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    ScriptedSources s;
    s.live = c.live;
    s.session = c.session;
    if (c.local_fails)
      s.local = Err("scan failed");
    else
      s.local = std::vector<LocalUsageSessionSummary>{summary("disk", 1, "on disk")};
    auto page = build_unified_codex_thread_page(s.sources(), "w", std::nullopt, std::nullopt);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ((*page)["result"]["data"].size(), c.count) << "case " << i;
    if (c.marker)
      EXPECT_EQ((*page)["result"]["partialSource"], *c.marker) << "case " << i;
    else
      EXPECT_FALSE((*page)["result"].contains("partialSource")) << "case " << i;
    if (!c.session) {
      EXPECT_TRUE(s.cursors_seen.empty());
    }
  }
}

TEST(UnifiedThreadList, ForeignFoldersAndThePageCap) {
  // "thread/list" answers every folder of the Codex home: threads recorded in
  // another folder are not this workspace's.
  ScriptedSources s;
  // Only "/elsewhere" is dropped. A blank or missing cwd does not prove that the thread belongs to
  // another folder, so those entries stay.
  const char* mixed = R"({"result":{"data":[{"id":"mine","cwd":"/ws/a"},{"id":"other","cwd":"/elsewhere"},)"
                      R"({"id":"blank","cwd":"  "},{"id":"none"}]}})";
  s.live = {json_of(mixed)};
  auto page = build_unified_codex_thread_page(s.sources(), "w", std::nullopt, std::nullopt);
  ASSERT_TRUE(page);
  std::set<std::string> ids;
  for (const auto& e : (*page)["result"]["data"]) ids.insert(e["id"].get<std::string>());
  EXPECT_EQ(ids, (std::set<std::string>{"mine", "blank", "none"}));

  ScriptedSources endless;
  // Each page offers another cursor, so nothing but the cap ends the loop. Scripting 250 pages,
  // more than the cap, makes sure the loop does not stop merely because the script ran out.
  for (int i = 0; i < 250; ++i)
    endless.live.push_back({{"result", {{"data", {{{"id", "t" + std::to_string(i)}, {"updatedAt", i}}}},
                                        {"nextCursor", "c" + std::to_string(i)}}}});
  auto capped = build_unified_codex_thread_page(endless.sources(), "w", std::nullopt, 200);
  ASSERT_TRUE(capped);
  EXPECT_EQ(endless.cursors_seen.size(), 200u);
  EXPECT_EQ((*capped)["result"]["data"].size(), 200u);
  // The 200 pages read hold t0 to t199 with rising times, so the last one read comes first in the
  // sorted list.
  EXPECT_EQ((*capped)["result"]["data"][0]["id"], "t199");
}

TEST(UnifiedThreadList, CatalogDataOnThePage) {
  std::vector<json> page = {json_of(R"({"id":"a"})"), json_of(R"({"id":"b"})")};
  // Folders are looked up by the plain id only, so the "codex:b" key leaves "b" without a folder.
  // The provider lookup below does accept that form.
  apply_thread_entry_folder_assignments(page, {{"a", "f1"}, {"codex:b", "f2"}});
  EXPECT_EQ(page[0]["folderId"], "f1");
  EXPECT_FALSE(page[1].contains("folderId"));
  vendors::provider_profile::CodexProviderBinding binding{"p", "managed", "Provider P", "available"};
  apply_thread_entry_provider_bindings(page, "w", {{"codex:b", binding}});
  EXPECT_EQ(page[1]["providerProfileId"], "p");
  // The provider's display name becomes the source label, so an entry that gets a binding shows it
  // in place of any origin label.
  EXPECT_EQ(page[1]["sourceLabel"], "Provider P");
  EXPECT_FALSE(page[0].contains("providerProfileId"));
  // With conflicting copies the stable key wins, as for the thread's commands.
  vendors::provider_profile::CodexProviderBinding stable{"s", "managed", "Provider S", "available"};
  // For "b" both the plain key and the one with the workspace id are present, and the latter
  // decides. "a" has only the "codex:a" form, which is still enough for a match.
  apply_thread_entry_provider_bindings(page, "w", {{"b", binding}, {"codex:w:b", stable}, {"codex:a", binding}});
  EXPECT_EQ(page[1]["providerProfileId"], "s");
  EXPECT_EQ(page[0]["providerProfileId"], "p");
}

}  // namespace
}  // namespace tolvex::codex_threads

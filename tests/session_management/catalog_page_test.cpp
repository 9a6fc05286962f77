/*
 * Checks the catalog's paging and source-status functions on entries built in memory, with no
 * files or agents involved. Cursors and query fingerprints come first, then pages, whose
 * next_cursor is fed back into the following call, then folder inheritance, and last the merging
 * of source statuses and the counts. The expected values spell out the limits, defaults and
 * normalisation rules that callers depend on.
 */
#include <gtest/gtest.h>

#include "core/crypto.h"
#include "session_management/catalog_page.h"
#include "session_management/source_status.h"
#include "types/json_io.h"

namespace tolvex {
namespace {

using namespace session_management;
using Query = WorkspaceSessionCatalogQuery;

// Makes an entry that passes the default filters: on disk, not archived, not hidden. A test then
// changes just the field it is about.
WorkspaceSessionCatalogEntry entry(std::string id, std::int64_t updated, std::string workspace = "w") {
  WorkspaceSessionCatalogEntry e;
  e.session_id = std::move(id);
  e.workspace_id = std::move(workspace);
  e.engine = "codex";
  e.title = "t";
  e.updated_at = updated;
  e.exists_on_disk = true;
  return e;
}

std::uint64_t offset_of(const std::optional<std::string>& cursor) {
  auto state = parse_catalog_cursor_state(cursor);
  // 999999 is a value no case expects, so a text wrongly taken for a stable cursor fails the
  // comparison instead of passing as offset 0.
  return std::holds_alternative<OffsetCursor>(state) ? std::get<OffsetCursor>(state).offset : 999999;
}

TEST(CatalogCursorTest, OffsetTextsAndStableRoundTrip) {
  struct Case {
    std::optional<std::string> text;
    // A text that does not parse means offset 0, the start of the list, not an error. Blanks
    // around the whole text and a plus sign are accepted; a blank after the colon, a minus sign,
    // trailing letters and an upper-case prefix are not. Twenty-one nines exceed 64 bits and also
    // give 0.
    std::uint64_t offset;
  } cases[] = {
      {std::nullopt, 0},    {"  ", 0},           {"25", 25},          {"+25", 25},        {" offset:12 ", 12},
      {"offset:+12", 12},   {"offset:", 0},      {"offset:+", 0},     {"offset:-1", 0},   {"offset: 12", 0},
      {"offset:12a", 0},    {"-5", 0},           {"+", 0},            {"OFFSET:12", 0},   {std::string(21, '9'), 0},
      {"stable:!!", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(offset_of(c.text), c.offset) << c.text.value_or("<none>");

  auto e = entry("t1", 42, "w1");
  e.stable_session_key = "codex:w1:t1";
  Query query{.keyword = " Fix "};
  auto text = build_catalog_stable_cursor(e, query, 7);
  ASSERT_TRUE(text.starts_with("stable:"));
  // The search starts at 7, the length of "stable:". What follows must be base64url text without
  // padding.
  EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 7),
            std::string::npos);
  auto state = parse_catalog_cursor_state(text);
  ASSERT_TRUE(std::holds_alternative<SessionCatalogStableCursor>(state));
  EXPECT_EQ(std::get<SessionCatalogStableCursor>(state),
            (SessionCatalogStableCursor{1, 42, "t1", "w1", "codex:w1:t1", catalog_query_fingerprint(query), 7}));

  SessionCatalogStableCursor v2 = std::get<SessionCatalogStableCursor>(state);
  // Apart from its version this cursor is well formed, so it is the version alone that sends the
  // reader back to the start.
  v2.version = 2;
  EXPECT_EQ(offset_of("stable:" + crypto::base64url_encode(types::to_answer_form(v2))), 0u);
  EXPECT_EQ(offset_of(text + "="), 0u);
}

TEST(CatalogCursorTest, FingerprintsAndScanModes) {
  // The fingerprint is built from the normalised query: the keyword trimmed and in lower case, and
  // the defaults for status and attribution mode written out.
  EXPECT_EQ(catalog_query_fingerprint(Query{.keyword = " Fix "}),
            R"({"keyword":"fix","engine":null,"status":"active","folderId":null,"sessionAttributionMode":"related"})");
  // Pairs that must share a fingerprint, so that a cursor stays good between them: "__all__" is
  // the same as no folder, and an unknown status such as "done" is the same as the default.
  struct Same {
    Query a, b;
  } same[] = {
      {{.keyword = "FOO"}, {.keyword = "foo"}},
      {{.folder_id = "__all__"}, {}},
      {{.status = "Archived"}, {.status = "archived"}},
      {{.status = "done"}, {}},
      {{.session_attribution_mode = types::WorkspaceSessionAttributionMode::Related}, {}},
  };
  for (const auto& c : same) EXPECT_EQ(catalog_query_fingerprint(c.a), catalog_query_fingerprint(c.b));
  EXPECT_NE(catalog_query_fingerprint(Query{.status = "all"}), catalog_query_fingerprint(Query{}));

  // A bounded scan reads offset + limit + 1 candidates, the extra one telling whether more follow.
  // The default limit of 50 gives 0 + 50 + 1 = 51; limit 0 counts as 1, so 10 + 1 + 1 = 12; 20000
  // is capped at 9999, so 10 + 9999 + 1 = 10010. A real keyword, a folder or the archived status
  // needs the full scan; a blank keyword does not.
  struct ModeCase {
    Query query;
    std::optional<std::string> cursor;
    std::optional<std::uint32_t> limit;
    CatalogScanMode mode;
  } modes[] = {
      {{}, std::nullopt, std::nullopt, CatalogScanMode::Bounded(51)},
      {{}, "offset:10", 0, CatalogScanMode::Bounded(12)},
      {{}, "10", 20000, CatalogScanMode::Bounded(10010)},
      {{.keyword = "  "}, std::nullopt, std::nullopt, CatalogScanMode::Bounded(51)},
      {{.engine = "claude", .status = "all"}, std::nullopt, std::nullopt, CatalogScanMode::Bounded(51)},
      {{.keyword = "x"}, std::nullopt, std::nullopt, CatalogScanMode::Full()},
      {{.folder_id = "f"}, std::nullopt, std::nullopt, CatalogScanMode::Full()},
      {{.status = " ARCHIVED "}, std::nullopt, std::nullopt, CatalogScanMode::Full()},
  };
  for (const auto& c : modes) EXPECT_EQ(build_catalog_scan_mode(c.query, c.cursor, c.limit), c.mode);
}

TEST(CatalogPageTest, OrderLimitsFiltersAndStableCursorsAcrossChanges) {
  std::vector<WorkspaceSessionCatalogEntry> entries;
  // Times fall from 5000 in steps of 10, so newest first is also the order of the ids, s1000 to
  // s1119.
  for (int i = 0; i < 120; ++i) entries.push_back(entry("s" + std::to_string(1000 + i), 5000 - i * 10));
  // These three are newer than all the others, and each fails the default filter for a different
  // reason: archived, hidden, or not on disk.
  auto archived = entry("arch", 9999);
  archived.archived_at = 1;
  auto hidden = entry("hidden", 9999);
  hidden.auto_session = AutoSessionMetadata{.session_purpose = "p", .visibility = AutoSessionVisibility::Hidden,
                                            .owner_feature = "o"};
  auto missing = entry("missing", 9999);
  missing.exists_on_disk = false;
  entries.push_back(archived);
  entries.push_back(hidden);
  entries.push_back(missing);

  // Paging by stable cursors while a session is added and one deleted
  // between pages: every listed session once, none missed.
  std::vector<std::string> seen;
  std::optional<std::string> cursor;
  int pages = 0;
  auto current = entries;
  // Page one ends at s1049, whose time is 5000 - 490 = 4510. That entry is then deleted, so the
  // cursor has to work from its stored position and not by finding the entry again. Page two gives
  // s1050 to s1099, and page three the last 20 with no cursor. The session added at 6000 sorts
  // before the cursor and is not seen.
  do {
    auto page = build_catalog_page(current, {}, cursor, 50, std::nullopt, {});
    for (const auto& e : page.data) seen.push_back(e.session_id);
    cursor = page.next_cursor;
    if (++pages == 1) {
      current.push_back(entry("new", 6000));                                           // newer than the cursor
      std::erase_if(current, [](const auto& e) { return e.session_id == "s1049"; });  // the cursor's own entry
    }
  } while (cursor && pages < 10);
  EXPECT_EQ(pages, 3);
  std::vector<std::string> expected;
  for (int i = 0; i < 120; ++i) expected.push_back("s" + std::to_string(1000 + i));
  EXPECT_EQ(seen, expected);

  // A limit of 0 is raised to 1.
  auto all = build_catalog_page(entries, {.status = "all"}, std::nullopt, 0, "a,b", {});
  EXPECT_EQ(all.effective_limit, 1u);
  ASSERT_EQ(all.data.size(), 1u);
  EXPECT_EQ(all.data[0].session_id, "arch");  // equal times: by session id; hidden never
  EXPECT_EQ(all.data[0].stable_session_key, "codex:w:arch");
  // The cap is 9999, and the limit asked for is still reported. The status is matched without
  // regard to case.
  auto capped = build_catalog_page(entries, {.status = "ARCHIVED"}, std::nullopt, 10000, std::nullopt, {});
  EXPECT_TRUE(capped.limit_capped);
  EXPECT_EQ(capped.effective_limit, 9999u);
  EXPECT_EQ(capped.requested_limit, 10000u);
  ASSERT_EQ(capped.data.size(), 1u);
  EXPECT_FALSE(capped.next_cursor);
  // Continues after "arch" within the group of equal times: "hidden" would come next by id but is
  // passed over.
  auto next = build_catalog_page(entries, {.status = "all"}, all.next_cursor, 1, std::nullopt, {});
  EXPECT_EQ(next.data[0].session_id, "missing");
  // The cursor carries the fingerprint of the "all" query. Under the default query it does not
  // match, so the page starts from the first active session.
  auto other_query = build_catalog_page(entries, {}, all.next_cursor, 1, std::nullopt, {});
  EXPECT_EQ(other_query.data[0].session_id, "s1000");  // another query's cursor restarts
  auto beyond = build_catalog_page(entries, {}, "offset:500", std::nullopt, std::nullopt, {});
  EXPECT_TRUE(beyond.data.empty());
  EXPECT_FALSE(beyond.next_cursor);
  // Fields without a value are left out of the answer altogether, not written as null.
  EXPECT_EQ(types::to_answer_form(beyond), R"({"data":[],"effectiveLimit":50,"limitCapped":false})");
}

TEST(CatalogPageTest, FoldersAreInheritedFromParentSessionsThatPassTheFilters) {
  auto parent = entry("p", 10);
  parent.folder_id = "X";
  auto child = entry("c", 9);
  child.parent_session_id = "p";
  // Two sessions that name each other as parent: the walk up the parents must stop and leave both
  // without a folder.
  auto loop_a = entry("a", 8);
  loop_a.parent_session_id = "b";
  auto loop_b = entry("b", 7);
  loop_b.parent_session_id = "a";
  auto system = entry("sys", 6);
  system.folder_id = "X";
  system.auto_session = AutoSessionMetadata{.session_purpose = "p", .visibility = AutoSessionVisibility::SystemAuto,
                                            .owner_feature = "o"};
  std::vector<WorkspaceSessionCatalogEntry> list{parent, child, loop_a, loop_b, system};

  // A sub-agent's session counts with none: the list shows its conversation
  // as the one row of the session it ran for.
  auto counts = build_catalog_folder_count_summary(list);
  // Only the parent counts for X. The system session has the same folder id but is counted under
  // its own key, and the child and the loop, having parents, are not counted at all.
  EXPECT_EQ(counts.by_folder, (std::map<std::string, std::uint64_t>{{"X", 1}, {"__system_auto__", 1}}));
  EXPECT_EQ(counts.unassigned, 0u);
  // Unlike the counts, the page does include the child, through its parent's folder. The system
  // session is not in X here either.
  auto in_x = build_catalog_page(list, {.folder_id = "X"}, std::nullopt, std::nullopt, std::nullopt, {});
  ASSERT_EQ(in_x.data.size(), 2u);
  EXPECT_EQ(in_x.data[1].session_id, "c");
  list[0].archived_at = 5;  // the parent leaves the active list, the child its folder
  auto after = build_catalog_page(list, {.folder_id = "X"}, std::nullopt, std::nullopt, std::nullopt, {});
  EXPECT_TRUE(after.data.empty());
  auto root = build_catalog_page(list, {.folder_id = "__root__"}, std::nullopt, std::nullopt, std::nullopt, {});
  EXPECT_EQ(root.data.size(), 3u);  // the child and the loop
  apply_children_counts(list);
  // Counting children ignores the filters: the parent is archived by now and still has its one
  // child.
  EXPECT_EQ(list[0].children_count, 1u);
}

TEST(SourceStatusTest, SuccessStatusesMergingAndOrder) {
  // A bound of 51 is reached by 51 candidates, which makes the status partial with a reason named
  // after the engine; 50 is still complete. The completeness passed in applies only when nothing
  // was found.
  auto bounded = CatalogScanMode::Bounded(51);
  auto s51 = build_success_source_status(" Gemini ", 51, bounded, SourceCompleteness::AuthoritativeEmpty, {});
  EXPECT_EQ(s51.completeness, SourceCompleteness::Partial);
  EXPECT_EQ(s51.reason, "gemini-scan-cap-reached");
  EXPECT_EQ(s51.scan_cap_reached, true);
  auto s50 = build_success_source_status("gemini", 50, bounded, SourceCompleteness::AuthoritativeEmpty, {});
  EXPECT_EQ(s50.completeness, SourceCompleteness::Complete);
  EXPECT_EQ(s50.scan_cap_reached, false);
  auto s0 = build_success_source_status("gemini", 0, CatalogScanMode::Full(), SourceCompleteness::AuthoritativeEmpty, {});
  EXPECT_EQ(s0.completeness, SourceCompleteness::AuthoritativeEmpty);
  // A full scan has no cap, so the field is unset, unlike the explicit false of the bounded scan
  // above.
  EXPECT_FALSE(s0.scan_cap_reached);

  WorkspaceSessionCatalogSourceStatus complete{.engine = "claude", .completeness = SourceCompleteness::Complete,
                                               .scanned_candidates = 3};
  WorkspaceSessionCatalogSourceStatus partial{.engine = "Claude", .completeness = SourceCompleteness::Partial,
                                              .reason = "claude-source-diagnostics", .scanned_candidates = 2};
  // Merging must not depend on order. Names differing only in case are one engine, the partial
  // state wins and brings its reason, and the candidates add up to 3 + 2 = 5.
  for (auto order : {std::vector{complete, partial}, std::vector{partial, complete}}) {
    auto merged = normalize_source_statuses(order);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].completeness, SourceCompleteness::Partial);
    EXPECT_EQ(merged[0].scanned_candidates, 5u);
    EXPECT_EQ(merged[0].reason, "claude-source-diagnostics");
  }
  WorkspaceSessionCatalogSourceStatus with_reason{.engine = "x", .completeness = SourceCompleteness::Complete,
                                                  .reason = "r"};
  WorkspaceSessionCatalogSourceStatus uncertain{.engine = "x", .completeness = SourceCompleteness::UncertainEmpty};
  // The reason of the complete status is not carried over to the merged one.
  EXPECT_FALSE(normalize_source_statuses({with_reason, uncertain})[0].reason);

  // Five go in and four come out: the blank engine is dropped, while different source kinds keep
  // the codex statuses apart. Kinds are trimmed and put in lower case, and a status without one
  // sorts first.
  auto ordered = normalize_source_statuses({{.engine = "codex", .source_kind = "provider-home"},
                                            {.engine = "claude"},
                                            {.engine = "codex"},
                                            {.engine = "codex", .source_kind = " DISK "},
                                            {.engine = "  "}});
  std::vector<std::string> names;
  for (const auto& s : ordered) names.push_back(s.engine + "/" + s.source_kind.value_or("-"));
  EXPECT_EQ(names, (std::vector<std::string>{"claude/-", "codex/-", "codex/disk", "codex/provider-home"}));

  std::vector<WorkspaceSessionCatalogSourceStatus> two{{.engine = "codex", .completeness = SourceCompleteness::Degraded},
                                                       {.engine = "codex", .completeness = SourceCompleteness::Complete}};
  EXPECT_EQ(source_status_for_engine(two, " CODEX ")->completeness, SourceCompleteness::Degraded);
  EXPECT_EQ(source_status_for_engine(two, " "), nullptr);

  EXPECT_FALSE(redacted_physical_locator("  "));
  // The root path has no file name to show, hence "unknown". Otherwise the file name is kept as
  // the prefix, and blanks around the path do not change the result.
  EXPECT_TRUE(redacted_physical_locator("/")->starts_with("unknown:"));
  EXPECT_EQ(redacted_physical_locator(" /a/b.jsonl "), redacted_physical_locator("/a/b.jsonl"));
  EXPECT_TRUE(redacted_physical_locator("/a/b.jsonl")->starts_with("b.jsonl:"));

  auto claude = entry("claude:abc", 1, "w1");
  claude.engine = " Claude ";
  claude.canonical_session_id = " abc ";
  EXPECT_EQ(build_catalog_entry_stable_key(claude), "claude:w1:abc");
  claude.canonical_session_id = " ";
  // With a blank canonical id the key falls back to the session id, which already carries the
  // engine's prefix, so the prefix appears twice.
  EXPECT_EQ(build_catalog_entry_stable_key(claude), "claude:w1:claude:abc");
}

TEST(SourceStatusTest, CountsAndMatching) {
  auto title = entry("t1", 1);
  title.title = "Fix The Parser";
  auto hidden = entry("h", 1);
  hidden.auto_session = AutoSessionMetadata{.visibility = AutoSessionVisibility::Hidden};
  auto missing = entry("m", 1);
  missing.exists_on_disk = false;
  auto archived = entry("a", 1);
  archived.archived_at = 3;
  std::vector<WorkspaceSessionCatalogEntry> list{title, hidden, missing, archived};
  // The hidden entry is in no count. The missing one still counts for all and active but not for
  // filtered, which leaves only the titled entry there: 3, 2, 1 and 1.
  auto counts = build_catalog_count_summary(list, {});
  EXPECT_EQ(counts.all, 3u);
  EXPECT_EQ(counts.active, 2u);
  EXPECT_EQ(counts.archived, 1u);
  EXPECT_EQ(counts.filtered, 1u);
  // A blank engine is no filter, and a keyword matches the title whatever the case.
  EXPECT_TRUE(entry_matches_query(title, {.keyword = "PARSER", .engine = " "}));
  EXPECT_TRUE(entry_matches_query(title, {.engine = "Codex"}));
  EXPECT_FALSE(entry_matches_query(title, {.engine = "claude"}));
  // Parts are trimmed, and empty or repeated ones dropped; when nothing is left there is no value
  // at all, not an empty string.
  EXPECT_EQ(join_partial_sources({" a ", "a", ""}), "a");
  EXPECT_EQ(join_partial_sources({"a", "b"}), "a,b");
  EXPECT_FALSE(join_partial_sources({" "}));
}

}  // namespace
}  // namespace tolvex

/*
 * Feeds hand-built entries, workspaces and metadata to the functions that decide what a session
 * change may touch. An id is matched to an entry and its owning workspace; one that cannot be
 * resolved gets a message chosen from its form and the known entries. Further tests cover which
 * delete errors count as done, how a stored key expands to its spellings, when metadata without a
 * session becomes a row, and which workspace a session's folder points to.
 */
#include <gtest/gtest.h>

#include "session_management/catalog_entries.h"
#include "session_management/mutations.h"

namespace tolvex {
namespace {

using namespace session_management;

WorkspaceSessionCatalogEntry entry(std::string id, std::string engine, std::string workspace) {
  WorkspaceSessionCatalogEntry e;
  e.session_id = std::move(id);
  e.engine = std::move(engine);
  e.workspace_id = std::move(workspace);
  e.exists_on_disk = true;
  return e;
}

TEST(MutationTargetsTest, IdsResolveThroughAnyOfTheirKeysAndOnlyInsideTheScope) {
  WorkspacesById workspaces{{"w", types::WorkspaceEntry{.id = "w", .name = "W", .path = "/w"}}};
  auto codex = entry("t1", "codex", "w");
  codex.canonical_session_id = "t1";
  // Two entries share the id t2, the out-of-scope one first. The lookup refuses at that first
  // match instead of going on to the entry in w, so the order in the vector matters.
  auto outside = entry("t2", "codex", "elsewhere");
  auto later = entry("t2", "codex", "w");
  auto global = entry("t3", "codex", std::string(kGlobalUnassignedWorkspaceId));
  auto claude = entry("claude:abc", "claude", "w");
  claude.canonical_session_id = "abc";
  std::vector<WorkspaceSessionCatalogEntry> entries{codex, outside, later, global, claude};

  for (const char* id : {"t1", "codex:t1", "codex:w:t1"}) {
    auto t = resolve_session_mutation_target(entries, workspaces, id);
    ASSERT_TRUE(t) << id;
    // The answer echoes the id as asked, while stable_key has one form for all three spellings:
    // engine, workspace, raw id.
    EXPECT_EQ(t->session_id, id);
    EXPECT_EQ(t->stable_key, "codex:w:t1");
    EXPECT_EQ(t->raw_session_id, "t1");
    EXPECT_EQ(t->owner_workspace_path, "/w");
    EXPECT_EQ(t->lookup_keys, (std::vector<std::string>{"codex:t1", "codex:w:t1", "t1"}));
  }
  EXPECT_FALSE(resolve_session_mutation_target(entries, workspaces, "t2"));  // first match is outside
  EXPECT_FALSE(resolve_session_mutation_target(entries, workspaces, "t3"));
  auto c = resolve_session_mutation_target(entries, workspaces, "claude:w:abc");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->raw_session_id, "abc");

  auto provider = entry("p1", "codex", "elsewhere");
  provider.provider_profile_id = "managed-1";
  entries.push_back(provider);
  // claude:zzz names no entry and gets the general text, p1 names one with a provider profile, and
  // the bare nope is treated as a Codex id.
  EXPECT_EQ(unresolved_session_mutation_message("claude:zzz", entries), "session does not belong to target workspace");
  EXPECT_EQ(unresolved_session_mutation_message("p1", entries),
            "provider-backed Codex session target could not be resolved safely for this workspace");
  EXPECT_TRUE(unresolved_session_mutation_message("nope", entries).starts_with("Codex session target could not"));
}

TEST(MutationTargetsTest, SettlingDeleteErrorsAndEvidenceKeys) {
  // Deleting something already gone counts as done. Wording about an invalid id outweighs the
  // not-found marker, as the last two rows show: a malformed id proves nothing about the session.
  struct Settle {
    const char* error;
    bool settled;
  } settles[] = {{"Session not found: abc", true},
                 {" [SESSION_NOT_FOUND] Gemini session file not found: x", true},
                 {"thread not found", true},
                 {"permission denied", false},
                 {"[SESSION_NOT_FOUND] Invalid Gemini session id", false},
                 {"invalid claude session id; session not found", false}};
  for (const auto& c : settles) EXPECT_EQ(should_settle_delete_as_success(c.error), c.settled) << c.error;

  using Keys = std::vector<std::string>;
  EXPECT_EQ(archive_evidence_keys_for_metadata_key(" claude:w:abc "), (Keys{"abc", "claude:abc", "claude:w:abc"}));
  EXPECT_EQ(archive_evidence_keys_for_metadata_key("codex:w:t1"), (Keys{"codex:t1", "codex:w:t1", "t1"}));
  // The raw part may itself start with the engine. The short forms drop that prefix, giving t1 and
  // codex:t1, while the stored key is kept whole.
  EXPECT_EQ(archive_evidence_keys_for_metadata_key("codex:w:codex:t1"), (Keys{"codex:t1", "codex:w:codex:t1", "t1"}));
  EXPECT_EQ(archive_evidence_keys_for_metadata_key(" raw "), Keys{"raw"});
  EXPECT_EQ(archive_evidence_keys_for_metadata_key("  "), Keys{});
}

TEST(MutationTargetsTest, OrphansOnePerMissingSessionUnlessItsSourceWasCut) {
  types::WorkspaceEntry w{.id = "w", .name = "W", .path = "/w"};
  MetadataByWorkspace metadata;
  auto& m = metadata["w"];
  // One Codex session under three keys, a hidden one, a Claude one, a listed one.
  m.archived_at_by_session_id = {{"codex:w:gone", 50}, {"claude:w:old", 7}, {"codex:w:listed", 1}};
  // gone has two spellings here and a third above; all fold into one row that joins archive time
  // 50 with folder f.
  m.folder_id_by_session_id = {{"gone", "f"}, {"codex:gone", "f"}};
  m.auto_session_by_session_id = {{"hid", {.visibility = AutoSessionVisibility::Hidden}}};
  // A provider binding alone makes no row, so bound-only is absent from the three entries expected
  // below.
  m.codex_provider_binding_by_session_id = {{"bound-only", {}}};
  std::vector<WorkspaceSessionCatalogEntry> entries{entry("listed", "codex", "w")};

  // With no source statuses given, no listing counts as cut, so absent sessions are taken as
  // missing. New rows go behind the existing one.
  push_orphan_entries_for_scope(entries, {w}, metadata, {});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].session_id, "claude:old");
  EXPECT_EQ(entries[1].updated_at, 7);
  EXPECT_EQ(entries[2].session_id, "gone");
  EXPECT_EQ(entries[2].title, "Missing session");
  EXPECT_EQ(entries[2].archived_at, 50);
  EXPECT_EQ(entries[2].folder_id, "f");
  EXPECT_FALSE(entries[2].exists_on_disk);
  EXPECT_EQ(entries[2].delete_mode, "metadata-cleanup");

  // The Codex listing is partial here, so gone may simply not have been read and gets no row.
  // Claude's is complete, so old is still reported.
  std::vector<WorkspaceSessionCatalogEntry> cut{entry("listed", "codex", "w")};
  push_orphan_entries_for_scope(cut, {w}, metadata,
                                {{.engine = "codex", .completeness = SourceCompleteness::Partial},
                                 {.engine = "claude", .completeness = SourceCompleteness::Complete}});
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[1].session_id, "claude:old");
}

TEST(AttributionTest, StrictOwnersAndRelatedSessions) {
  WorkspacesById ws;
  auto add = [&](types::WorkspaceEntry w) { ws[w.id] = w; };
  add({.id = "a", .name = "A", .path = "/a"});
  add({.id = "ab", .name = "AB", .path = "/a/b"});
  add({.id = "x1", .name = "X1", .path = "/x/one"});
  add({.id = "x2", .name = "X2", .path = "/x/two"});
  add({.id = "wt", .name = "WT", .path = "/wt/a", .kind = types::WorkspaceKind::Worktree, .parent_id = "a"});
  types::WorkspaceEntry rooted{.id = "g", .name = "G", .path = "/repo/sub"};
  rooted.settings.git_root = "/repo";
  add(rooted);
  struct Case {
    const char* cwd;
    const char* owner;  // "" : unassigned
    const char* reason;
  } cases[] = {
      {"/a/", "a", "cwd-exact"},          {"/a/b/c", "ab", "cwd-longest"}, {"/repo/other", "g", "git-root-inferred"},
      {"/nowhere", "", "ambiguous-sibling"},
  };
  // The owner ? matches no workspace, so cwd has to decide. /a/b/c lies under both a and ab, and
  // the longer path wins; /repo/other is outside g's path but under its git root.
  for (const auto& c : cases) {
    auto e = entry("t", "codex", "?");
    e.cwd = c.cwd;
    auto a = resolve_catalog_entry_attribution(ws, e);
    EXPECT_EQ(a.owner_id.value_or(""), c.owner) << c.cwd;
    EXPECT_EQ(a.reason, c.reason) << c.cwd;
  }
  auto project_dir = entry("claude:s", "claude", "x1");
  project_dir.attribution_reason = "claude-project-directory";
  EXPECT_EQ(resolve_catalog_entry_attribution(ws, project_dir).reason, "project-dir-direct");
  project_dir.cwd = "/x/two";  // another family claims the cwd
  EXPECT_EQ(resolve_catalog_entry_attribution(ws, project_dir).reason, "cwd-project-conflict");
  // wt is a child of a, so a cwd there moves the owner to wt instead of raising a conflict.
  auto in_family = entry("claude:s", "claude", "a");
  in_family.attribution_reason = "claude-project-directory";
  in_family.cwd = "/wt/a";
  EXPECT_EQ(resolve_catalog_entry_attribution(ws, in_family).owner_id, "wt");

  auto sibling = entry("t", "codex", "a");
  auto related = infer_related_attribution_for_workspace(ws, ws["wt"], sibling);
  ASSERT_TRUE(related);
  EXPECT_EQ(related->reason, "shared-worktree-family");
  // stray is owned by x1, but its cwd lies below the parent's path /a, which relates it to wt
  // while wt is a's only worktree.
  auto stray = entry("t", "codex", "x1");
  stray.cwd = "/a/z";
  EXPECT_EQ(infer_related_attribution_for_workspace(ws, ws["wt"], stray)->reason, "parent-scope");
  // With a second worktree under a, the cwd no longer points to one child, so no relation is
  // inferred.
  add({.id = "wt2", .name = "WT2", .path = "/wt/b", .kind = types::WorkspaceKind::Worktree, .parent_id = "a"});
  EXPECT_FALSE(infer_related_attribution_for_workspace(ws, ws["wt"], stray));
}

}  // namespace
}  // namespace tolvex

/*
 * Checks how a workspace's catalog metadata is kept on disk: the exact JSON, the files that are
 * refused, what a failed change leaves behind and how a stale lock is taken over. Changes go
 * through a callback that edits the loaded metadata; the result is written only if the callback
 * succeeds, and the tests then read the file back. Further tests cover the several keys one
 * session can be stored under, and the auto-session marks and provider bindings that rely on those
 * keys. Marks and bindings are recorded only for a workspace already in the registry.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/file_io.h"
#include "session_management/folders.h"
#include "session_management/inputs.h"
#include "session_management/catalog_entries.h"
#include "session_management/metadata_store.h"
#include "session_management/provider_bindings.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex {
namespace {

namespace fs = std::filesystem;
using namespace session_management;

// `file` spells the path out by hand instead of asking catalog_metadata_path, so a change of
// layout is noticed. `home` must stay the first member, because the two paths are initialised from
// it.
struct MetadataStoreTest : ::testing::Test {
  testing::TempHome home;
  fs::path storage = home.data() / "workspaces.json";
  fs::path file = home.data() / "session-management" / "workspaces" / "w1.json";
};

TEST_F(MetadataStoreTest, FileFormByteForByte) {
  // A workspace without a file reads as default metadata, and reading does not create the file.
  auto empty = read_catalog_metadata(storage, "w1");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, WorkspaceSessionCatalogMetadata{});
  EXPECT_FALSE(fs::exists(file));

  ASSERT_TRUE(change_catalog_metadata(storage, "w1", [](WorkspaceSessionCatalogMetadata& m) -> Status {
    // parent_id stays unset here, and the expected text has no key for it, not even a null.
    m.folders.push_back({.id = "f1", .workspace_id = "w1", .name = "Fixes", .created_at = 5, .updated_at = 6});
    m.folder_id_by_session_id["codex:w1:t1"] = "f1";
    m.auto_session_by_session_id["t1"] = {.session_purpose = "commit-message",
                                          .visibility = AutoSessionVisibility::Hidden,
                                          .owner_feature = "git",
                                          .auto_archive = true,
                                          .created_by = AutoSessionCreatedBy::System};
    return {};
  }));
  // The whole text is compared, so the key order, the two-space indent, the {} for empty maps, the
  // lower-case enum names and the missing final newline are all part of the form.
  EXPECT_EQ(testing::read_file(file), R"({
  "archivedAtBySessionId": {},
  "folders": [
    {
      "id": "f1",
      "workspaceId": "w1",
      "name": "Fixes",
      "createdAt": 5,
      "updatedAt": 6
    }
  ],
  "folderIdBySessionId": {
    "codex:w1:t1": "f1"
  },
  "autoSessionBySessionId": {
    "t1": {
      "sessionPurpose": "commit-message",
      "visibility": "hidden",
      "ownerFeature": "git",
      "autoArchive": true,
      "createdBy": "system"
    }
  },
  "codexProviderBindingBySessionId": {}
})");
  EXPECT_FALSE(fs::exists(fs::path(file.string() + ".lock")));
}

TEST_F(MetadataStoreTest, ReadsOlderAndForeignFilesAndRefusesBrokenOnes) {
  // No change has run yet, so the directory the store would use has to be made here.
  fs::create_directories(file.parent_path());
  // Maps absent from the file read as empty, and the unknown key "later" is ignored.
  ASSERT_TRUE(core::write_string_atomically(file, R"({"folders": [], "later": 1})"));
  EXPECT_EQ(*read_catalog_metadata(storage, "w1"), WorkspaceSessionCatalogMetadata{});
  // Even a change that edits nothing rewrites the file from the known fields, so "later" is lost.
  ASSERT_TRUE(change_catalog_metadata(storage, "w1", [](WorkspaceSessionCatalogMetadata&) -> Status { return {}; }));
  EXPECT_EQ(testing::read_file(file).find("later"), std::string::npos);

  // In turn: a folder without createdAt, a repeated key, a visibility spelled "Hidden" where the
  // written form is "hidden", a binding with only an id, a source and a name, and text that is not
  // JSON.
  struct Case {
    const char* text;
  } broken[] = {
      {R"({"folders": [{"id": "f", "workspaceId": "w1", "name": "n", "updatedAt": 1}]})"},
      {R"({"folders": [], "folders": []})"},
      {R"({"autoSessionBySessionId": {"t": {"sessionPurpose": "p", "visibility": "Hidden", "ownerFeature": "f", "createdBy": "user"}}})"},
      {R"({"codexProviderBindingBySessionId": {"t": {"providerProfileId": "p", "providerProfileSource": "disk", "providerProfileName": "n"}}})"},
      {"{not json"},
  };
  for (const auto& c : broken) {
    ASSERT_TRUE(core::write_string_atomically(file, c.text));
    auto read = read_catalog_metadata(storage, "w1");
    ASSERT_FALSE(read) << c.text;
    // The message must name the file; the parser's own detail after the colon is left open.
    EXPECT_TRUE(read.error().starts_with("failed to parse " + file.string() + ": ")) << read.error();
  }
}

TEST_F(MetadataStoreTest, FailedChangesLeaveTheFileAndKeepOneCopyOfABrokenOne) {
  ASSERT_TRUE(change_catalog_metadata(storage, "w1", [](WorkspaceSessionCatalogMetadata& m) -> Status {
    m.archived_at_by_session_id["t1"] = 7;
    return {};
  }));
  auto before = testing::read_file(file);
  auto refused = change_catalog_metadata(storage, "w1", [](WorkspaceSessionCatalogMetadata& m) -> Status {
    // The map is emptied before the error is returned, so the comparison below proves that edits
    // to the loaded copy are dropped when the callback fails.
    m.archived_at_by_session_id.clear();
    return Err("folder not found");
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "folder not found");
  EXPECT_EQ(testing::read_file(file), before);
  // The lock has to be released on the failing path too, or the next change would have to wait for
  // it.
  EXPECT_FALSE(fs::exists(fs::path(file.string() + ".lock")));

  // This is valid JSON of the wrong shape: the id is a number and the other folder fields are
  // absent.
  const std::string bad = R"({"folders": [{"id": 1}]})";
  ASSERT_TRUE(core::write_string_atomically(file, bad));
  // Two attempts on the same bad content must leave one copy between them, so retries do not fill
  // the directory.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto failed = change_catalog_metadata(storage, "w1", [](WorkspaceSessionCatalogMetadata&) -> Status { return {}; });
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("failed to parse ")) << failed.error();
  }
  // The bad file stays in place and is not replaced by empty metadata, which would hide the loss.
  EXPECT_EQ(testing::read_file(file), bad);
  std::vector<fs::path> copies;
  // The directory also holds w1.json itself, so copies are picked out by prefix and the rest of
  // their name is left open.
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    if (e.path().filename().string().starts_with("w1.json.corrupt-")) copies.push_back(e.path());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(testing::read_file(copies.front()), bad);
}

TEST_F(MetadataStoreTest, StaleLockIsTakenOverAndConcurrentChangesAllLand) {
  fs::create_directories(file.parent_path());
  fs::path lock = file.string() + ".lock";
  ASSERT_TRUE(core::write_string_atomically(lock, "pid=999999\n"));
  // The age is what allows the takeover: five minutes back is past the stale limit, while a fresh
  // lock would make the writers wait.
  fs::last_write_time(lock, fs::file_time_type::clock::now() - std::chrono::minutes(5));

  constexpr int kWriters = 8;
  std::vector<std::thread> writers;
  // `i` is captured by value because the loop goes on changing it while the threads run. The other
  // captures are references, which stay valid because all threads are joined before the test ends.
  for (int i = 0; i < kWriters; ++i)
    writers.emplace_back([&, i] {
      auto done = with_catalog_metadata_mutation(
          storage, "w1", [&](WorkspaceSessionCatalogMetadata& m) -> Result<WorkspaceSessionFolder> {
            return create_folder_in(m, "w1", "folder " + std::to_string(i), std::nullopt);
          });
      EXPECT_TRUE(done) << done.error();
    });
  for (auto& w : writers) w.join();
  // Each writer loads the file, adds one folder and saves. If two of them loaded the same state,
  // the later save would drop the other's folder and the count would fall below 8.
  EXPECT_EQ(read_catalog_metadata(storage, "w1")->folders.size(), static_cast<std::size_t>(kWriters));
  EXPECT_FALSE(fs::exists(lock));
}

TEST_F(MetadataStoreTest, WorkspaceIdsMustBeOnePlainSegment) {
  // The id becomes a file name, so separators and dot names, which could lead out of the
  // workspaces directory, are refused, as is an empty id.
  for (const char* id : {"", ".", "..", "../w", "a/b", "a\\b"}) {
    auto path = catalog_metadata_path(storage, id);
    ASSERT_FALSE(path) << id;
    EXPECT_EQ(path.error(), "invalid workspace_id");
  }
  // A space inside the id is kept as it is in the file name.
  EXPECT_EQ(*catalog_metadata_path(storage, "w 1"), home.data() / "session-management" / "workspaces" / "w 1.json");
  // The metadata directory sits beside the storage file, and a bare file name has no parent path
  // to derive it from.
  EXPECT_EQ(catalog_metadata_path("workspaces.json", "w").error(), "storage path has no parent: workspaces.json");
}

TEST(MetadataKeysTest, StableAssignmentAndLookupKeys) {
  // A stable key reads engine:workspace:session, with codex as the engine when no known prefix is
  // found. "codex:w:t1" already has that form and is kept, but "codex:t1" does not name the
  // workspace and is wrapped whole as "codex:w:codex:t1". Case counts, so "Codex:w:t" is wrapped
  // as well.
  struct StableCase {
    const char* workspace;
    const char* session;
    const char* key;
  } stable[] = {
      {"w", "claude:abc", "claude:w:abc"}, {"w", "t1", "codex:w:t1"},        {"w", "opencode:s", "opencode:w:s"},
      {"w", "codex:w:t1", "codex:w:t1"},  {"w", "codex:t1", "codex:w:codex:t1"}, {"w", "Codex:w:t", "codex:w:Codex:w:t"},
      {"w", "claude:", "claude:w:"},
  };
  for (const auto& c : stable) EXPECT_EQ(metadata_stable_key_for_session_id(c.workspace, c.session), c.key) << c.session;

  using Keys = std::vector<std::string>;
  // The engine name is matched without regard to case, and a codex session has two keys, prefixed
  // and bare, whichever form is passed in.
  EXPECT_EQ(folder_assignment_keys_for_session("codex:t1", "CODEX"), (Keys{"codex:t1", "t1"}));
  EXPECT_EQ(folder_assignment_keys_for_session(" t1 ", "codex"), (Keys{"codex:t1", "t1"}));
  // Nothing follows the prefix, so no empty bare key is added.
  EXPECT_EQ(folder_assignment_keys_for_session("codex:", "codex"), (Keys{"codex:"}));
  // Sessions of another engine get no bare key, since a bare id is read as codex.
  EXPECT_EQ(folder_assignment_keys_for_session("claude:x", "claude"), (Keys{"claude:x"}));
  EXPECT_EQ(folder_assignment_keys_for_session("   ", "codex"), Keys{});
  // The stable form joins the two assignment keys here. This is not the order of preference for
  // bindings, which the copies in the binding test fix.
  EXPECT_EQ(catalog_metadata_lookup_keys_for_session("w", "t1", "codex"), (Keys{"codex:t1", "codex:w:t1", "t1"}));

  // An id without a known lower-case prefix belongs to codex and keeps its full text, so
  // "Claude:x" is not split. "claude:" is split and leaves an empty raw id.
  struct IdentityCase {
    const char* id;
    const char* engine;
    const char* raw;
  } identities[] = {{"claude:", "claude", ""},   {"Claude:x", "codex", "Claude:x"}, {"", "codex", ""},
                    {"opencode:s1", "opencode", "s1"}, {"shared:z", "shared", "z"}};
  for (const auto& c : identities) {
    auto identity = parse_catalog_identity(c.id);
    EXPECT_EQ(identity.engine, c.engine) << c.id;
    EXPECT_EQ(identity.raw_id, c.raw) << c.id;
  }
}

TEST_F(MetadataStoreTest, ForgettingADeletedSessionKeepsItsBinding) {
  EXPECT_TRUE(forget_session_metadata(storage, "w1", "claude", "abc"));
  EXPECT_FALSE(fs::exists(file));  // nothing to clean, no file made

  ASSERT_TRUE(change_catalog_metadata(storage, "w1", [](WorkspaceSessionCatalogMetadata& m) -> Status {
    // The entries use the stable, prefixed and bare forms on purpose: forgetting gets only an
    // engine and a raw id and must find them all.
    m.archived_at_by_session_id["claude:w1:abc"] = 1;
    m.folder_id_by_session_id["claude:abc"] = "f";
    m.folder_id_by_session_id["codex:t1"] = "f";
    m.auto_session_by_session_id["t1"] = {.session_purpose = "p", .owner_feature = "o"};
    m.codex_provider_binding_by_session_id["t1"] = {"__disk__", "disk", "codex-tui/default-config", "available"};
    // Another session of the same engine, which must survive both calls.
    m.folder_id_by_session_id["claude:other"] = "f";
    return {};
  }));
  ASSERT_TRUE(forget_session_metadata(storage, "w1", "claude", "abc"));
  ASSERT_TRUE(forget_session_metadata(storage, "w1", "codex", "t1"));
  auto m = *read_catalog_metadata(storage, "w1");
  EXPECT_TRUE(m.archived_at_by_session_id.empty());
  EXPECT_EQ(m.folder_id_by_session_id, (std::map<std::string, std::string>{{"claude:other", "f"}}));
  EXPECT_TRUE(m.auto_session_by_session_id.empty());
  // The binding is stored under "t1", a key whose mark was just removed, so it stays by rule and
  // not because its key was missed.
  EXPECT_EQ(m.codex_provider_binding_by_session_id.size(), 1u);
}

TEST(AutoSessionMarksTest, TheEngineRouterRecordsByEngineAndRawId) {
  testing::TempHome home;
  auto storage = home.data() / "workspaces.json";
  WorkspaceRegistry registry;
  // The recorder looks the workspace up in the registry, so it has to be added before the first
  // call.
  registry.with([](storage::WorkspaceMap& map) { map["w"] = types::WorkspaceEntry{.id = "w", .name = "W", .path = "/w"}; });
  auto mark = testing::json_of(
      R"({"sessionPurpose":" run ","visibility":"system-auto","ownerFeature":"engine","createdBy":"system"})");
  ASSERT_TRUE(record_auto_session_metadata_for_engine(storage, registry, "w", "claude", "abc", mark));
  // This must be a copy, not a reference: the read result is a temporary that ends with this
  // statement.
  auto keys = read_catalog_metadata(storage, "w")->auto_session_by_session_id;
  // One call stores the mark under both the prefixed and the stable key, so a lookup by either
  // form finds it.
  EXPECT_TRUE(keys.contains("claude:abc") && keys.contains("claude:w:abc"));
  EXPECT_EQ(keys["claude:abc"].session_purpose, "run");
  EXPECT_EQ(record_auto_session_metadata_for_engine(storage, registry, "nope", "codex", "t", mark).error(),
            "workspace not found");
  // A mark with only a purpose is refused; the wording of that error is left open.
  EXPECT_FALSE(record_auto_session_metadata_for_engine(storage, registry, "w", "codex", "t",
                                                       testing::json_of(R"({"sessionPurpose":"x"})")));
}

}  // namespace
}  // namespace tolvex

namespace tolvex {
namespace {

using namespace session_management;

TEST(ProviderBindingsTest, RecordedUnderEveryFormAndFoundInKeyOrder) {
  testing::TempHome home;
  auto storage = home.data() / "workspaces.json";
  WorkspaceRegistry registry;
  registry.with([](storage::WorkspaceMap& map) { map["w"] = types::WorkspaceEntry{.id = "w", .name = "W", .path = "/w"}; });
  // With no binding on file the answer falls back to "__disk__" instead of an error.
  EXPECT_EQ(resolve_thread_provider_profile_id(storage, "w", "t1"), "__disk__");
  ASSERT_TRUE(record_codex_provider_binding(storage, registry, " w ", "t1", "gone-profile"));
  auto m = *read_catalog_metadata(storage, "w");
  std::vector<std::string> keys;
  for (const auto& [k, b] : m.codex_provider_binding_by_session_id) {
    keys.push_back(k);
    // "gone-profile" is not set up here, so the requested id is not kept: each copy names the disk
    // profile and carries "unavailable".
    EXPECT_EQ(b, (CodexProviderBinding{"__disk__", "disk", "codex-tui/default-config", "unavailable"}));
  }
  // This is the sorted order of the map, not the order in which a lookup tries the keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"codex:t1", "codex:w:t1", "t1"}));

  // Nothing is written for a blank id or a workspace that is not registered.
  struct Refused {
    const char* workspace;
    const char* thread;
    const char* error;
  };
  const Refused refused[] = {{"  ", "t9", "workspace_id is required"},
                             {"gone", "t9", "workspace not found"},
                             {"w", "  ", "session_id is required"}};
  for (const auto& r : refused) {
    auto recorded = record_codex_provider_binding(storage, registry, r.workspace, r.thread, "");
    ASSERT_FALSE(recorded) << r.workspace << "/" << r.thread;
    EXPECT_EQ(recorded.error(), r.error);
  }
  // The three keys are those of t1, so the refused calls added nothing.
  EXPECT_EQ(read_catalog_metadata(storage, "w")->codex_provider_binding_by_session_id.size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(catalog_metadata_path(storage, "gone").value()));

  // Conflicting copies: the commands, the catalog and the thread list take the
  // same one, stable-key forms first, then the id, then its other form.
  struct Copies {
    // Each profile is named after the kind of key that holds it, so `found` tells which key won.
    std::map<std::string, std::string> profile_by_key;
    const char* thread;
    const char* found;
  };
  // The first two rows show the stable key winning for either form of the id. The next two hold
  // the same copies and differ only in the thread asked for: each form finds its own key first. In
  // the last row the bare id falls through to the prefixed key.
  const Copies copies[] = {
      {{{"codex:w:t2", "stable"}, {"t2", "bare"}, {"codex:t2", "prefixed"}}, "t2", "stable"},
      {{{"codex:w:t2", "stable"}, {"t2", "bare"}, {"codex:t2", "prefixed"}}, "codex:t2", "stable"},
      {{{"t2", "bare"}, {"codex:t2", "prefixed"}}, "t2", "bare"},
      {{{"t2", "bare"}, {"codex:t2", "prefixed"}}, "codex:t2", "prefixed"},
      {{{"codex:t2", "prefixed"}}, "t2", "prefixed"},
  };
  for (const auto& c : copies) {
    ASSERT_TRUE(change_catalog_metadata(storage, "w", [&](WorkspaceSessionCatalogMetadata& md) -> Status {
      // Without this, a stable key left by an earlier row would win in the later ones.
      md.codex_provider_binding_by_session_id.clear();
      for (const auto& [key, profile] : c.profile_by_key)
        md.codex_provider_binding_by_session_id[key] = {profile, "managed", "Name " + profile, "available"};
      return {};
    }));
    EXPECT_EQ(resolve_thread_provider_profile_id(storage, "w", c.thread), c.found) << c.thread;
    WorkspaceSessionCatalogEntry entry{.session_id = c.thread, .workspace_id = "w", .engine = "codex"};
    // The catalog path gets the metadata as a map by workspace id and must choose the same copy as
    // the direct lookup above.
    auto finished = finalize_existing_catalog_entry(entry, {{"w", *read_catalog_metadata(storage, "w")}});
    EXPECT_EQ(finished.provider_profile_id, c.found) << c.thread;
    EXPECT_EQ(finished.source_label, std::string("Name ") + c.found) << c.thread;
  }
  EXPECT_TRUE(codex_provider_binding_lookup_keys("w", "  ").empty());

  // The odd case and the spaces are deliberate: the engine and the profile id still match, and the
  // entry gets the disk source and label without any stored binding.
  WorkspaceSessionCatalogEntry disk{.session_id = "t3", .engine = "Codex", .provider_profile_id = " __disk__ "};
  apply_codex_provider_home_binding_fallback(disk);
  EXPECT_EQ(disk.provider_profile_source, "disk");
  EXPECT_EQ(disk.source_label, "codex-tui/default-config");
  WorkspaceSessionCatalogEntry claude{.session_id = "claude:x", .engine = "claude", .provider_profile_id = "__disk__"};
  apply_codex_provider_home_binding_fallback(claude);
  // The same profile id on a claude entry changes nothing, because the fallback is for codex
  // sessions.
  EXPECT_FALSE(claude.provider_profile_source);
}

}  // namespace
}  // namespace tolvex

/*
 * Checks how outside edits to an open file are noticed and reported, from path handling up to the
 * program's commands. A monitor follows one active file per workspace id, by watcher or by
 * polling, and submits events to a debounced emitter, which merges them and sends each batch as
 * one JSON array. The recording emitter keeps these payloads, and the tests parse them back with
 * batches. Delivery happens in the background, so tests wait with eventually for an event to
 * arrive before they judge what was sent.
 */
#include <gtest/gtest.h>

#include "event_sink/recording_emitter.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "vendors/program_dispatcher.h"
#include "workspace_files/external_changes.h"

namespace tolvex::workspace_files {
namespace {

namespace fs = std::filesystem;

// The events of every batch so far, each batch a JSON array.
std::vector<nlohmann::json> batches(const event_sink::RecordingEmitter& emitter) {
  std::vector<nlohmann::json> out;
  for (const auto& e : emitter.named(kChangeBatchEvent)) out.push_back(testing::json_of(e.payload_json));
  return out;
}

TEST(ExternalChangePaths, NormaliseRootsActiveFilesAndEventPaths) {
  testing::TempDir dir("tolvex-w");
  dir.write("src/a.ts", "x");
  // The temporary folder's path may pass through a link; the expected values are built on the
  // resolved form.
  auto root = fs::canonical(dir.path());
  // Spaces are trimmed, backslashes become slashes and the leading ./ goes, which leaves src/a.ts.
  EXPECT_EQ(normalize_rel_path("  .\\src\\a.ts "), "src/a.ts");
  EXPECT_EQ(normalize_rel_path("././/x"), "x");
  // Only the front is cleaned: a dot segment in the middle stays.
  EXPECT_EQ(normalize_rel_path("a/./b"), "a/./b");

  struct Case {
    std::string text;
    std::string expected;  // or the error
    bool ok;
  };
  // Absolute and relative forms of a file lead to the same relative path. The root itself is
  // refused because no file name is left, and climbing out with .. is refused even though the text
  // starts inside.
  const Case cases[] = {
      {(root / "src/a.ts").string(), "src/a.ts", true},
      {"src/a.ts", "src/a.ts", true},
      {"/other/a.ts", "Active file path is outside workspace root.", false},
      {root.string(), "Active file path is invalid.", false},
      {"   ", "Active file path cannot be empty.", false},
      {"src/../../etc/passwd", "Active file path is invalid.", false},
  };
  for (const auto& c : cases) {
    auto r = resolve_active_relative_path(root, c.text);
    if (c.ok)
      EXPECT_EQ(r.value_or("<error>"), c.expected) << c.text;
    else
      EXPECT_EQ(r ? "<ok>" : r.error(), c.expected) << c.text;
  }
  // The root has no relative path of its own, so it gives nothing, just like a path from
  // elsewhere.
  EXPECT_EQ(resolve_relative_event_path(root, root), std::nullopt);
  EXPECT_EQ(resolve_relative_event_path(root, "/elsewhere/a"), std::nullopt);
  // With no active file set, every path counts as a match.
  EXPECT_TRUE(is_active_file_match(std::nullopt, "any"));
  EXPECT_TRUE(is_active_file_match("./src/a.ts", "src/a.ts"));
  EXPECT_FALSE(is_active_file_match("./src/a.ts", "src/b.ts"));
  EXPECT_EQ(normalize_workspace_root("rel").error(), "Workspace path must be absolute.");
  EXPECT_EQ(normalize_workspace_root((root / "src/a.ts").string()).error(), "Workspace path is not a directory.");
  // The message alone is enough, whatever its letter case: code 0 says nothing here. A missing
  // file is not transient.
  EXPECT_TRUE(is_transient_fs_error(0, "a SHARING VIOLATION happened"));
  EXPECT_FALSE(is_transient_fs_error(ENOENT, "No such file or directory"));
}

TEST(ExternalChangeEmitter, CoalescesPerWorkspaceAndPath) {
  auto recording = std::make_shared<event_sink::RecordingEmitter>();
  {
    // The inner scope destroys the emitter before the batches are counted, so no late batch can
    // change the count. The recording is shared and outlives it.
    DebouncedExternalChangeEmitter emitter(recording);
    // The modification time is the same throughout, so the size is what tells the submissions
    // apart.
    auto event = [](std::string ws, std::string path, std::uint64_t size) {
      return build_event(std::move(ws), std::move(path), FileSignature{.mtime_ms = 1, .size = size}, "watcher",
                         "modify(data(any))", std::nullopt);
    };
    emitter.submit(event("w", "src/a.ts", 1));
    emitter.submit(event("w", "src/b.ts", 2));
    // Same workspace and path as the first submission: its data replaces the earlier event, but
    // the place in the batch stays. Size 1 becomes 3 at index 0, still ahead of src/b.ts.
    emitter.submit(event("w", "src/a.ts", 3));
    // The path alone is not the key: the same file name under another workspace stays a separate
    // event.
    emitter.submit(event("v", "src/a.ts", 4));
    ASSERT_TRUE(testing::eventually([&] { return !batches(*recording).empty(); }));
  }
  auto all = batches(*recording);
  ASSERT_EQ(all.size(), 1u);
  ASSERT_EQ(all[0].size(), 3u);
  EXPECT_EQ(all[0][0]["normalizedPath"], "src/a.ts");
  EXPECT_EQ(all[0][0]["size"], 3);
  EXPECT_EQ(all[0][1]["normalizedPath"], "src/b.ts");
  // The order is that of first submission, not sorted by workspace, or v would come before w.
  EXPECT_EQ(all[0][2]["workspaceId"], "v");
  EXPECT_EQ(all[0][0]["platform"], "linux");
}

TEST(ExternalChangeMonitor, ReportsSavesOfTheActiveFileOnly) {
  testing::TempDir dir("tolvex-w");
  dir.write("src/a.ts", "one");
  dir.write("src/b.ts", "other");
  auto recording = std::make_shared<event_sink::RecordingEmitter>();
  ExternalChangeMonitors monitors(std::make_shared<DebouncedExternalChangeEmitter>(recording));
  auto status = monitors.configure("w", dir.path().string(), "src/a.ts", true);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(types::to_answer_form(*status), R"({"mode":"watcher","fallbackReason":null})");

  // Written before the active file, so a wrongly reported change to it would be in the batches by
  // the time the wait below ends.
  dir.write("src/b.ts", "changed other file");
  dir.write("src/a.ts", "two");
  dir.write("src/a.ts", "three!");
  // The saves land within one batch period (unless the machine stalls between
  // them): a batch holds one event for the file, the last with the final size.
  ASSERT_TRUE(testing::eventually([&] {
    auto all = batches(*recording);
    // "three!" is 6 bytes, so this waits for the last save and not for "two", which is 3.
    return !all.empty() && all.back().back()["size"] == 6;
  }));
  for (const auto& batch : batches(*recording)) {
    // Every batch is checked, not just the last, so a stray event for src/b.ts fails the test
    // whenever it was sent.
    ASSERT_EQ(batch.size(), 1u) << testing::json_text(batch);
    EXPECT_EQ(batch[0]["normalizedPath"], "src/a.ts");
    EXPECT_EQ(batch[0]["source"], "watcher");
  }

  // Configuring again replaces the monitor; clearing ends it.
  ASSERT_TRUE(monitors.configure("w", dir.path().string(), "src/a.ts", true));
  EXPECT_EQ(monitors.running(), 1u);
  monitors.clear("w");
  // The repeat shows that clearing a workspace without a monitor does nothing.
  monitors.clear("w");
  EXPECT_EQ(monitors.running(), 0u);
}

TEST(ExternalChangeMonitor, PollsWhenTheWatcherIsOffOrItsFolderGoes) {
  // Declared first so that it is in force before a monitor starts and, as locals are destroyed in
  // reverse order, until the monitors are gone.
  core::ScopedTimeoutOverride fast_poll("workspace_files.change_poll", std::chrono::milliseconds(30));
  testing::TempDir dir("tolvex-w");
  dir.write("a.txt", "one");
  dir.write("sub/b.txt", "b");
  auto recording = std::make_shared<event_sink::RecordingEmitter>();
  ExternalChangeMonitors monitors(std::make_shared<DebouncedExternalChangeEmitter>(recording));
  auto status = monitors.configure("w", dir.path().string(), "a.txt", false);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->fallback_reason, "watcher-disabled-by-setting");
  // Searches everything recorded so far, so an old event can satisfy a later wait. The optional
  // second condition narrows the match where the kind alone would not tell them apart.
  auto has = [&](std::string_view kind, std::function<bool(const nlohmann::json&)> also = {}) {
    for (const auto& batch : batches(*recording))
      for (const auto& e : batch)
        if (e["eventKind"] == kind && (!also || also(e))) return true;
    return false;
  };
  // Waits until the monitor has announced itself before the file is touched.
  ASSERT_TRUE(testing::eventually([&] { return has("watcher-fallback"); }));
  fs::remove(dir.path() / "a.txt");
  // A deleted file is still reported, with a null size.
  ASSERT_TRUE(testing::eventually([&] { return has("polling-detected", [](auto& e) { return e["size"].is_null(); }); }));
  dir.write("a.txt", "back again");
  // "back again" is 10 bytes, which tells the file's return from the deletion event of the same
  // kind.
  ASSERT_TRUE(testing::eventually([&] { return has("polling-detected", [](auto& e) { return e["size"] == 10; }); }));

  // A second id on the same folder gets its own monitor; the polling one for w keeps running
  // beside it.
  auto watched = monitors.configure("w2", dir.path().string(), "sub/b.txt", true);
  ASSERT_TRUE(watched);
  EXPECT_EQ(watched->mode, "watcher");
  // Removes the folder that holds the active file, not just the file, which makes the monitor
  // change from watching to polling by itself.
  fs::remove_all(dir.path() / "sub");
  ASSERT_TRUE(testing::eventually([&] {
    // The status is empty when the id has no monitor, so it is tested before its mode is read.
    auto s = monitors.status("w2");
    return s && s->mode == "polling";
  }));
  // The kernel ended the watch with its folder: nothing more can come.
  EXPECT_EQ(monitors.status("w2")->fallback_reason, "watcher-channel-closed");
  // The reason has to be part of the match: w has already sent a watcher-fallback event, with
  // "watcher-disabled-by-setting", and the kind alone would succeed at once.
  EXPECT_TRUE(testing::eventually(
      [&] { return has("watcher-fallback", [](auto& e) { return e["fallbackReason"] == "watcher-channel-closed"; }); }));
}

TEST(ExternalChangeCommands, ConfigureThroughTheProgram) {
  testing::TempHome home;
  testing::TempDir dir("tolvex-w");
  dir.write("a.txt", "x");
  auto recording = std::make_shared<event_sink::RecordingEmitter>();
  // The hook swaps the emitter while the program is being wired, so the monitors it creates report
  // to the recording.
  testing::ProgramDispatcher program(home, [&](testing::ProgramDispatcher::Wiring& w) { w.emitter = recording; });
  // The commands accept registered workspaces only, so the entry goes straight into the program's
  // state.
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map["w"] = types::WorkspaceEntry{.id = "w", .name = "w", .path = dir.path().string()};
  });
  auto status = program.call("configure_detached_external_change_monitor", {{"workspaceId", "w"},
                                                                             {"workspacePath", dir.path().string()},
                                                                             {"activeFilePath", "a.txt"},
                                                                             {"watcherEnabled", false}});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->text(), R"({"mode":"polling","fallbackReason":"watcher-disabled-by-setting"})");
  ASSERT_TRUE(testing::eventually([&] { return !batches(*recording).empty(); }));
  auto event = batches(*recording)[0][0];
  // The first event announces the fallback and describes no change to the file, so it has no
  // modification time.
  EXPECT_TRUE(event["mtimeMs"].is_null());
  EXPECT_EQ(event["fallbackReason"], "watcher-disabled-by-setting");
  auto bad = program.call("configure_detached_external_change_monitor", {{"workspaceId", "w"},
                                                                          {"workspacePath", "relative"},
                                                                          {"activeFilePath", "a.txt"},
                                                                          {"watcherEnabled", true}});
  ASSERT_FALSE(bad);
  // The workspace is known, so it is the relative root that fails, and the message reaches the
  // caller unaltered.
  EXPECT_EQ(bad.error(), "Workspace path must be absolute.");
  auto cleared = program.call("clear_detached_external_change_monitor", {{"workspaceId", "none"}});
  ASSERT_TRUE(cleared);
  // Clearing an id that has no monitor is a success with a null answer, not an error.
  EXPECT_EQ(cleared->text(), "null");
}

// A monitor reports sizes and times of what it watches: only a registered
// workspace's files, or the files of a spec root's spec folder, are watched.
TEST(ExternalChangeCommands, WatchOnlyInsideTheRegisteredWorkspace) {
  testing::TempHome home;
  testing::TempDir ws("tolvex-w");
  testing::TempDir other("tolvex-other");
  testing::TempDir specs("tolvex-specs");
  ws.write("src/a.txt", "x");
  other.write("secret.txt", "s");
  specs.write("openspec/specs/a.md", "spec");
  specs.write("notes.txt", "n");
  // The link lies inside the workspace while its target lies outside.
  fs::create_symlink(other / "secret.txt", ws / "src/leak.txt");
  auto recording = std::make_shared<event_sink::RecordingEmitter>();
  testing::ProgramDispatcher program(home, [&](testing::ProgramDispatcher::Wiring& w) { w.emitter = recording; });
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map["w"] = types::WorkspaceEntry{.id = "w", .name = "w", .path = ws.path().string()};
  });
  struct Case {
    std::string workspace_id;
    fs::path root;
    std::string active;
    std::string error;  // empty: watched
  };
  const std::string outside = "Workspace path is outside the workspace.";
  // The root may be the workspace or a folder in it. A folder elsewhere is accepted only for files
  // under its openspec folder, named from the spec root or from openspec itself, so notes.txt
  // beside it is refused. The link is refused for its target. An unknown id is reported first,
  // even when the path is outside as well.
  const Case cases[] = {
      {"w", ws.path(), "src/a.txt", ""},
      {"w", ws / "src", "a.txt", ""},
      {"w", specs.path(), "openspec/specs/a.md", ""},
      {"w", specs / "openspec", "specs/a.md", ""},
      {"w", other.path(), "secret.txt", outside},
      {"w", "/etc", "passwd", outside},
      {"w", ws.path(), "src/leak.txt", outside},
      {"w", specs.path(), "notes.txt", outside},
      {"nope", ws.path(), "src/a.txt", "Workspace not found: nope"},
      {"unregistered", "/etc", "passwd", "Workspace not found: unregistered"},
  };
  for (const auto& c : cases) {
    // Failures in the loop would otherwise all point at the same lines; this adds the case to
    // their messages.
    SCOPED_TRACE(c.workspace_id + " " + c.root.string() + " " + c.active);
    // With the watcher off, an accepted monitor announces its fallback even if no file changes,
    // which gives the final loop events to check. Each accepted call replaces the previous monitor
    // of w.
    auto answer = program.call("configure_detached_external_change_monitor", {{"workspaceId", c.workspace_id},
                                                                              {"workspacePath", c.root.string()},
                                                                              {"activeFilePath", c.active},
                                                                              {"watcherEnabled", false}});
    if (c.error.empty()) {
      EXPECT_TRUE(answer) << answer.error();
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.error);
    }
  }
  // Ends the last accepted monitor, so no polling goes on while the events are checked.
  ASSERT_TRUE(program.call("clear_detached_external_change_monitor", {{"workspaceId", "w"}}));
  // Only the accepted monitors said anything, and none named the outside file.
  ASSERT_TRUE(testing::eventually([&] { return !batches(*recording).empty(); }));
  for (const auto& batch : batches(*recording))
    for (const auto& event : batch) {
      EXPECT_EQ(event["workspaceId"], "w");
      // The names to look for are those of the refused files: secret.txt is also what the link
      // leads to.
      EXPECT_NE(event["normalizedPath"], "secret.txt");
      EXPECT_NE(event["normalizedPath"], "passwd");
    }
}

}  // namespace
}  // namespace tolvex::workspace_files

// The task-output tail: the roots it admits, its refusals (the same for a
// missing file and an existing one outside the roots), and its size cases;
// then the command as the front end calls it, locally and in remote mode.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/task_output.h"
#include "program/commands.h"
#include "program/context.h"
#include "state/app_state.h"
#include "support/commands.h"
#include "support/temp_dir.h"

namespace tolvex::engine::task_output {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

bool inside(const fs::path& path, const fs::path& folder) {
  // Resolves symlinks in the part of the path that exists and normalises the rest, so the check
  // also works for a path not yet created.
  auto p = fs::weakly_canonical(path);
  auto f = fs::weakly_canonical(folder);
  // Compares whole path components, not characters: /tmp/a lies in /tmp, while /tmpfoo does not.
  // The folder contains the path when all of the folder's components were matched; passing both
  // end iterators keeps a path shorter than the folder from being read past its end.
  return std::mismatch(f.begin(), f.end(), p.begin(), p.end()).first == f.end();
}

// A folder outside the temporary folders the reader always allows: the build
// folder, unless the checkout itself lies in one of them.
fs::path outside_temporary_folders() {
  // TOLVEX_BINARY_DIR is a macro that the build has to define as a string.
  fs::path build = TOLVEX_BINARY_DIR;
  for (const fs::path& temp : {fs::temp_directory_path(), fs::path("/tmp")})
    if (inside(build, temp)) return "/var/tmp";
  return build;
}

// Folders outside the temporary folders, so that "outside every root" can be
// shown; removed afterwards.
struct TaskOutputFolders : ::testing::Test {
  // The process id keeps test processes running at the same time out of each other's folders.
  // Members are initialised in declaration order, so root has to stay above workspace and outside,
  // which are built from it.
  fs::path root = outside_temporary_folders() / ("task-output-test-" + std::to_string(::getpid()));
  fs::path workspace = root / "ws";
  fs::path outside = root / "outside";

  TaskOutputFolders() {
    // A run that died before its destructor may have left a folder under a reused process id; its
    // files would disturb the cases that expect a missing file.
    fs::remove_all(root);
    fs::create_directories(workspace);
    fs::create_directories(outside);
  }
  ~TaskOutputFolders() override { fs::remove_all(root); }

  // Returns the path it wrote, so that a call can be passed straight to read.
  fs::path write(const fs::path& path, std::string_view content) const {
    testing::write_file(path, content);
    return path;
  }
  Result<EngineTaskOutputArtifactTailResponse> read(const fs::path& path) const {
    return read_task_output_artifact_tail_inner(workspace.string(), path.string());
  }
};

TEST_F(TaskOutputFolders, RefusalsAndTheirOrder) {
  write(outside / "secret.txt", "x");
  write(workspace / "inside.txt", "in");
  // The two links point in opposite directions: leak.txt sits inside the workspace but leads out,
  // way-in.txt sits outside but leads in. Together they show that the resolved target decides, not
  // where the link lies.
  fs::create_symlink(outside / "secret.txt", workspace / "leak.txt");
  fs::create_symlink(workspace / "inside.txt", outside / "way-in.txt");
  fs::create_directories(workspace / "folder");
  // The explicit length is needed because a string built from the bare literal would stop at the
  // NUL and hold only "ab", which is plain text.
  write(workspace / "binary.log", std::string("ab\0cd", 5));

  struct Case {
    std::string path;
    std::string error;  // empty: reads
  };
  const std::string kOutside = "Task output artifact is outside allowed directories.";
  const std::vector<Case> cases = {
      {"  \t", "Task output artifact path is required."},
      {"ws/inside.txt", "Task output artifact path must be absolute."},
      {(outside / "secret.txt").string(), kOutside},
      {(outside / "missing.txt").string(), kOutside},  // the same answer: no existence probe
      {(workspace / "leak.txt").string(), kOutside},
      {(root / "wsx" / "f").string(), kOutside},       // a name that only begins with the root's
      {(workspace / "folder").string(), "Task output artifact is not a file."},
      {(workspace / "binary.log").string(), "Task output artifact appears to be binary"},
      {" " + (outside / "way-in.txt").string() + " ", ""},
  };
  // Calls the reader directly, not through read(), because some of these paths are blank, relative
  // or padded with spaces and must arrive as written. The last case shows that surrounding spaces
  // are trimmed before the path is resolved.
  for (const auto& c : cases) {
    auto got = read_task_output_artifact_tail_inner(workspace.string(), c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.path << ": " << got.error();
      EXPECT_EQ(got->content, "in");
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error(), c.error) << c.path;
    }
  }
  // A missing file inside a root is no error but the default response, unlike the missing file
  // outside the roots, which is refused above.
  auto missing = read(workspace / "not-yet.log");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(*missing, EngineTaskOutputArtifactTailResponse{});

  // /tmp is a root whatever the workspace.
  testing::TempDir temp;
  auto in_tmp = read(temp.write("t.log", "from tmp"));
  ASSERT_TRUE(in_tmp) << in_tmp.error();
  EXPECT_EQ(in_tmp->content, "from tmp");
  // The workspace comes first in its canonical form. /tmp must be listed once even where the
  // system's temporary folder is /tmp too.
  const auto roots = canonical_allowed_roots(workspace.string());
  EXPECT_EQ(roots.front(), fs::canonical(workspace));
  EXPECT_EQ(std::ranges::count(roots, fs::canonical("/tmp")), 1);
}

TEST_F(TaskOutputFolders, TailSizes) {
  // The distinct last byte shows that the end of the file is returned. At exactly kTailBytes
  // nothing is cut; with one byte "X" in front, only that byte is dropped, truncated turns true
  // and the length still counts the whole file.
  std::string exact(kTailBytes, 'a');
  exact.back() = 'E';
  auto whole = read(write(workspace / "exact.log", exact));
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(*whole, (EngineTaskOutputArtifactTailResponse{true, exact, false, kTailBytes}));

  auto cut = read(write(workspace / "longer.log", "X" + exact));
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_EQ(*cut, (EngineTaskOutputArtifactTailResponse{true, exact, true, kTailBytes + 1}));

  // 18001 bytes: the cut falls inside a two-byte character, which is skipped.
  std::string accents;
  for (int i = 0; i < 9000; ++i) accents += "\xc3\xa9";
  auto text = read(write(workspace / "accents.log", accents + "z"));
  ASSERT_TRUE(text) << text.error();
  // The tail starts at offset 2001, the second byte of a character, so the content begins at 2002
  // and is one byte shorter than the limit: 15998 bytes of accents plus the "z". byte_length keeps
  // reporting the full file.
  EXPECT_EQ(text->content, accents.substr(2002) + "z");
  EXPECT_EQ(text->byte_length, 18001u);
  EXPECT_TRUE(text->truncated);
}

TEST_F(TaskOutputFolders, TheCommandLocallyAndInRemoteMode) {
  testing::TempHome home;
  auto state = state::AppState::load(home.data());
  {
    storage::WorkspaceMap map;
    map["w1"] = types::WorkspaceEntry{.id = "w1", .name = "ws", .path = workspace.string()};
    state->workspaces.set(std::move(map));
  }
  json remote_answer = json{{"exists", true}, {"content", "remote"}, {"truncated", false}, {"byteLength", 6}};
  json remote_calls = json::array();
  program::ProgramContext context;
  context.state = state;
  auto link = program::remote_link(context);
  link.call = [&](std::string_view method, const json& params) -> Result<json> {
    remote_calls.push_back({{"method", method}, {"params", params}});
    return remote_answer;
  };
  command_registry::CommandRegistry registry;
  ASSERT_TRUE(program::register_backend_commands(registry, state, nullptr, link));
  command_registry::Dispatcher dispatcher(std::move(registry), command_registry::CommandServices{},
                                          testing::app_origin_options());
  auto call = [&](json args) { return testing::call_command(dispatcher, "engine_task_output_read_artifact", args); };

  const auto log = write(workspace / "task.log", "done\n");
  auto local = call({{"workspaceId", "w1"}, {"path", log.string()}});
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ(local->text(), R"({"exists":true,"content":"done\n","truncated":false,"byteLength":5})");
  auto unknown = call({{"workspaceId", "nope"}, {"path", log.string()}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Workspace not found: nope");
  // Neither the successful read nor the unknown workspace may have reached the remote link while
  // the mode was local.
  EXPECT_TRUE(remote_calls.empty());

  // The same dispatcher is used after the switch, so the mode has to be looked up on each call and
  // not fixed at registration. The workspace "elsewhere" is not in the local map, yet the call
  // succeeds, because in remote mode the arguments are passed on unchanged.
  state->app_settings.with([](types::AppSettings& s) { s.backend_mode = types::BackendMode::Remote; });
  auto remote = call({{"workspaceId", "elsewhere"}, {"path", "/srv/task.log"}});
  ASSERT_TRUE(remote) << remote.error();
  // nlohmann::json sorts object keys, so finding "exists" first shows that the reply was read into
  // the response type and written out again.
  EXPECT_EQ(remote->text(), R"({"exists":true,"content":"remote","truncated":false,"byteLength":6})");
  ASSERT_EQ(remote_calls.size(), 1u);
  EXPECT_EQ(remote_calls[0]["method"], "engine_task_output_read_artifact");
  EXPECT_EQ(remote_calls[0]["params"], (json{{"workspaceId", "elsewhere"}, {"path", "/srv/task.log"}}));
  // Because the remote reply is parsed and not merely relayed, an incomplete one becomes an error
  // naming the missing field.
  remote_answer.erase("byteLength");
  auto short_answer = call({{"workspaceId", "elsewhere"}, {"path", "/srv/task.log"}});
  ASSERT_FALSE(short_answer);
  EXPECT_EQ(short_answer.error(), "missing field `byteLength`");
}

}  // namespace
}  // namespace tolvex::engine::task_output

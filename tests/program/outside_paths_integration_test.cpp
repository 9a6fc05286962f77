// Paths the page sends to the file commands that take any path (export and
// import of agents, the chat page's text files, the Open WebUI upload, the
// prompt files, rehoming a workspace), through the program's command table:
// a NUL never cuts a name, a file without an end (a device, a FIFO) answers
// an error at once, and readers and writers take absolute paths only.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "support/hostile_repo.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "vendors/program_dispatcher.h"

namespace tolvex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Collects paths, not contents: an overwritten file leaves the set unchanged, so tests that care
// also read the file. Links to folders are listed but not entered, which is the iterator's
// default.
std::set<fs::path> entries_below(const fs::path& folder) {
  std::set<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) out.insert(e.path());
  return out;
}

// Direct children are enough for the working folder: "relative.json" would appear there itself,
// and a name with slashes in it would show up as its first folder.
std::set<fs::path> entries_in(const fs::path& folder) {
  std::set<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path());
  return out;
}

// One call that must fail; error is the complete text, not a part of it.
struct Case {
  const char* command;
  json args;
  std::string error;
};

// A case that succeeds ends this helper but not the test that called it, so the cases after it are
// skipped while the caller's own checks still run.
void expect_refusals(testing::ProgramDispatcher& program, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto answer = program.call(c.command, c.args);
    ASSERT_FALSE(answer) << c.command << " " << testing::json_text(c.args) << " answered " << answer->text();
    EXPECT_EQ(std::string(answer.error()), c.error) << c.command << " " << testing::json_text(c.args);
  }
}

// A plain struct that each test creates as a local. The program is built from home, so home has to
// be declared before it.
struct Fixture {
  testing::TempHome home;
  testing::TempDir dir{"tolvex-outside"};
  testing::TempDir ws{"tolvex-outside-ws"};
  testing::ProgramDispatcher program{home};

  Fixture() {
    // This is the file a path from cut() would name if it were handed on as a C string.
    dir.write("a", "the file a NUL would cut to");
    program.state->workspaces.with([&](storage::WorkspaceMap& map) {
      map["w"] = types::WorkspaceEntry{.id = "w", .name = "w", .path = ws.path().string()};
    });
  }
  // Gives "<dir>/a", a NUL byte and the tail as one string. The NUL is added as a counted string
  // because appending the literal "\0" would add nothing. Code that stops at the NUL would see
  // "<dir>/a", which exists.
  std::string cut(std::string_view tail = "b") const { return (dir / "a").string() + std::string(1, '\0') + std::string(tail); }
};

TEST(OutsidePathCommands, ANulInAPathIsRefusedAndNothingIsTouched) {
  Fixture f;
  const std::string nul(core::kNulPathText);
  // Some commands answer with the bare NUL text and others put their own prefix before it. The
  // prompt name is built with an explicit length of 3; without it the string would end at "a" and
  // the row would test an ordinary name.
  const std::vector<Case> cases = {
      {"agent_export", {{"agentIds", json::array()}, {"path", f.cut()}}, nul},
      {"vantiro_write_text_file", {{"path", f.cut()}, {"content", "x"}}, nul},
      {"vantiro_read_text_file", {{"path", f.cut()}}, "读取文件失败：" + nul},
      {"agent_import_preview", {{"path", f.cut()}}, "Failed to read import file: " + nul},
      {"vantiro_owui_file_upload", {{"owuiToken", "t"}, {"owuiBase", "http://127.0.0.1:9"}, {"path", f.cut()}},
       "读取文件失败：" + nul},
      {"prompts_create",
       {{"workspaceId", "w"}, {"scope", "workspace"}, {"name", std::string("a\0b", 3)}, {"content", "c"}},
       nul},
      {"prompts_delete", {{"workspaceId", "w"}, {"path", f.cut()}}, nul},
  };
  // Both snapshots are taken after the fixture has started the program, so whatever it writes at
  // startup belongs to the baseline.
  auto before = entries_below(f.dir.path());
  auto home_before = entries_below(f.home.root());
  expect_refusals(f.program, cases);
  EXPECT_EQ(entries_below(f.dir.path()), before);
  // The path sets cannot show that "a" was overwritten, so its content is compared as well.
  EXPECT_EQ(f.dir.read("a"), "the file a NUL would cut to");
  EXPECT_EQ(entries_below(f.home.root()), home_before) << "no prompt file was written";
}

// A device reads for ever and a FIFO without a writer blocks the open: both
// are refused before a byte is read.
TEST(OutsidePathCommands, FilesWithoutAnEndAnswerAtOnce) {
  Fixture f;
  const auto fifo = f.dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  f.dir.write("notes.md", "a text file, so the folder mounts");
  // The mount lets the pipe pass the folder check, so that the read below is refused for the
  // file's type and not for its place.
  ASSERT_TRUE(f.program.call("vantiro_mount_folder", {{"path", f.dir.path().string()}}));
  // The device lies outside the mounted folder, so this command refuses it for its place.
  expect_refusals(f.program, {{"vantiro_read_text_file",
                               {{"path", "/dev/zero"}},
                               "读取文件失败：the path is not in a mounted folder or a file picked in the dialog"}});
  // The first row uses the pipe in both rounds, since the device would get the folder error seen
  // above. The other two commands take each path in turn and report the file type for both.
  for (const std::string& path : {std::string("/dev/zero"), fifo.string()}) {
    expect_refusals(f.program, {
                                   {"vantiro_read_text_file", {{"path", fifo.string()}}, "读取文件失败：not a regular file"},
                                   {"agent_import_preview", {{"path", path}}, "Failed to read import file: not a regular file"},
                                   {"vantiro_owui_file_upload",
                                    {{"owuiToken", "t"}, {"owuiBase", "http://127.0.0.1:9"}, {"path", path}},
                                    "读取文件失败：not a regular file"},
                               });
  }
  // The commands behind them still answer.
  EXPECT_TRUE(f.program.call("agent_list"));
}

TEST(OutsidePathCommands, WritersTakeAbsolutePathsOnly) {
  Fixture f;
  // Starts with a dash instead of a slash, so it counts as a relative path. Were it ever run as a
  // command option, the marker file would appear, which is checked below.
  const std::string evil = "--upload-pack=touch " + (f.dir / "marker").string();
  std::vector<Case> cases;
  // Two commands with five paths each give ten cases; the rehoming case added after the loop makes
  // eleven.
  for (const auto& [command, label] : {std::pair{"agent_export", "Export path"}, std::pair{"vantiro_write_text_file", "File path"}}) {
    for (const std::string& path : {std::string("   "), std::string(""), std::string("../../tmp/tolvex-relative-probe"),
                                    std::string("relative.json"), evil}) {
      // Each command gets its other required arguments, so the path is the only thing left to
      // refuse.
      json args = std::string_view(command) == "agent_export" ? json{{"agentIds", json::array()}, {"path", path}}
                                                              : json{{"path", path}, {"content", "x"}};
      // True for "" and for "   ", where no character other than a space is found. So "   "
      // expects "Export path cannot be empty." while "relative.json" expects "Export path must be
      // absolute."
      bool blank = path.find_first_not_of(' ') == std::string::npos;
      cases.push_back({command, args, std::string(label) + (blank ? " cannot be empty." : " must be absolute.")});
    }
  }
  cases.push_back({"conversation_rehome_workspace", {{"workspaceId", "w"}, {"newPath", "."}},
                   "Workspace path must be absolute."});
  // Relative paths resolve against this folder, so a wrongly accepted one would leave its file
  // here.
  const fs::path cwd = fs::current_path();
  auto cwd_before = entries_in(cwd);
  expect_refusals(f.program, cases);
  EXPECT_EQ(entries_in(cwd), cwd_before) << "nothing lands beside the program";
  EXPECT_FALSE(fs::exists(f.dir / "marker"));
  EXPECT_FALSE(fs::exists("/tmp/tolvex-relative-probe"));
  // The refused rehoming must leave the stored path alone. If the entry were gone, indexing would
  // insert one with an empty path, and the comparison would still fail.
  f.program.state->workspaces.with([&](storage::WorkspaceMap& map) { EXPECT_EQ(map["w"].path, f.ws.path().string()); });

  // An absolute path is written once its folder is mounted, and not before.
  expect_refusals(f.program, {{"vantiro_write_text_file",
                               {{"path", (f.dir / "saved.md").string()}, {"content", "kept"}},
                               "the path is not in a mounted folder or a file picked in the dialog"}});
  EXPECT_FALSE(fs::exists(f.dir / "saved.md"));
  f.dir.write("notes.md", "a text file, so the folder mounts");
  ASSERT_TRUE(f.program.call("vantiro_mount_folder", {{"path", f.dir.path().string()}}));
  // The same call as the refused one above; the mount is what makes it succeed.
  EXPECT_TRUE(f.program.call("vantiro_write_text_file", {{"path", (f.dir / "saved.md").string()}, {"content", "kept"}}));
  EXPECT_EQ(f.dir.read("saved.md"), "kept");
  // The folder "out" does not exist yet, so the export has to create it.
  EXPECT_TRUE(f.program.call("agent_export", {{"agentIds", json::array()}, {"path", (f.dir / "out/agents.json").string()}}));
  EXPECT_TRUE(fs::exists(f.dir / "out/agents.json"));
}

// The working folder for one test: the readers would have found their files
// there, had they taken relative paths.
class InFolder {
 public:
  // The old folder is saved in the initialiser list, before the body changes it. The working
  // folder belongs to the whole process, not just to this object.
  explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() {
    // The overload with an error code does not throw on a file system error; an exception leaving
    // a destructor would end the program.
    std::error_code ignored;
    fs::current_path(before_, ignored);
  }
  // A copy would switch the folder back a second time, possibly while the original is still in
  // use.
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path before_;
};

TEST(OutsidePathCommands, ReadersTakeAbsolutePathsOnly) {
  Fixture f;
  testing::TempDir cwd{"tolvex-outside-cwd"};
  const std::string agents = R"({"format":"claude-code-agents-export-v1","agents":[]})";
  cwd.write("beside-program.py", "print('read from beside the program')\n");
  cwd.write("agents.json", agents);
  cwd.write("sub/notes.md", "notes");
  // Declared after cwd, so it is destroyed first: the process leaves the folder before the
  // temporary folder is cleaned up.
  InFolder in(cwd.path());
  auto upload = [](const std::string& path) {
    return json{{"owuiToken", "t"}, {"owuiBase", "http://127.0.0.1:9"}, {"path", path}};
  };
  // The relative files named here exist in the working folder, so a refusal cannot come from a
  // missing file. The path "./sub/../beside-program.py" leads to a real file too and is still
  // refused. The path from cut() is absolute, so it gets past that rule and fails on its NUL.
  const std::vector<Case> cases = {
      {"vantiro_read_text_file", {{"path", "beside-program.py"}}, "File path must be absolute."},
      {"vantiro_read_text_file", {{"path", "./sub/../beside-program.py"}}, "File path must be absolute."},
      {"vantiro_read_text_file", {{"path", "  "}}, "File path cannot be empty."},
      {"vantiro_mount_folder", {{"path", "."}}, "Folder path must be absolute."},
      {"vantiro_mount_folder", {{"path", "sub"}}, "Folder path must be absolute."},
      {"vantiro_mount_folder", {{"path", ""}}, "Folder path cannot be empty."},
      {"vantiro_mount_folder", {{"path", f.cut()}}, std::string(core::kNulPathText)},
      {"agent_import_preview", {{"path", "agents.json"}}, "Import path must be absolute."},
      {"agent_import_preview", {{"path", " "}}, "Import path cannot be empty."},
      {"vantiro_owui_file_upload", upload("beside-program.py"), "File path must be absolute."},
      {"vantiro_owui_file_upload", upload(""), "File path cannot be empty."},
  };
  expect_refusals(f.program, cases);

  // The same files named absolutely are read once their folder is mounted: a
  // mount of a folder below opens nothing above it.
  auto mounted = f.program.call("vantiro_mount_folder", {{"path", (cwd / "sub").string()}});
  ASSERT_TRUE(mounted) << mounted.error();
  EXPECT_NE(mounted->text().find("notes.md"), std::string::npos) << mounted->text();
  expect_refusals(f.program, {{"vantiro_read_text_file",
                               {{"path", (cwd / "beside-program.py").string()}},
                               "读取文件失败：the path is not in a mounted folder or a file picked in the dialog"}});
  // Mounting the parent folder opens the file that the mount of "sub" did not.
  ASSERT_TRUE(f.program.call("vantiro_mount_folder", {{"path", cwd.path().string()}}));
  auto read = f.program.call("vantiro_read_text_file", {{"path", (cwd / "beside-program.py").string()}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->to_value().value(), "print('read from beside the program')\n");
  auto preview = f.program.call("agent_import_preview", {{"path", (cwd / "agents.json").string()}});
  ASSERT_TRUE(preview) << preview.error();
  // The export file holds an empty agent list, so the preview succeeds with a total of zero.
  EXPECT_EQ(preview->to_value().value()["summary"]["total"], 0) << preview->text();
}

// A mounted repository's links lead nowhere the page may reach: a chat text
// file is read or replaced only where it lands inside the folder, never in its
// `.git` (hooks run, the config holds a credential) nor beside it.
TEST(OutsidePathCommands, ChatTextFilesOfAMountedHostileRepositoryStayInside) {
  Fixture f;
  testing::HostileRepo hostile;
  const auto ws = hostile.workspace();
  ASSERT_TRUE(f.program.call("vantiro_mount_folder", {{"path", ws.string()}}));
  const std::string refused = "the path is not in a mounted folder or a file picked in the dialog";
  std::vector<Case> cases;
  // Each of the five paths is both read and written, because the two commands could check
  // differently. The refusal is the same, but the reader puts its prefix before it.
  for (const auto& path : {ws / "secret-link.txt", ws / "outside" / "secret.txt", ws / "up" / "outside" / "secret.txt",
                           ws / "gitdir" / "config", ws / ".git" / "config"}) {
    cases.push_back({"vantiro_read_text_file", {{"path", path.string()}}, "读取文件失败：" + refused});
    cases.push_back({"vantiro_write_text_file", {{"path", path.string()}, {"content", "replaced"}}, refused});
  }
  // These two are tried by writing only: they name a tool file and a new file, and the snapshots
  // of the hooks and the check beside the workspace would show where a write had landed.
  cases.push_back({"vantiro_write_text_file", {{"path", (ws / "tools" / "pre-commit").string()}, {"content", "#!/bin/sh\n"}}, refused});
  cases.push_back({"vantiro_write_text_file", {{"path", (ws / "up" / "planted.md").string()}, {"content", "x"}}, refused});
  auto outside_before = entries_below(hostile.outside());
  auto hooks_before = entries_below(hostile.hooks());
  expect_refusals(f.program, cases);
  EXPECT_EQ(entries_below(hostile.outside()), outside_before);
  EXPECT_EQ(entries_below(hostile.hooks()), hooks_before);
  // The snapshots hold only paths, so an overwritten secret needs this comparison. A failed read
  // gives an empty string, which cannot match because the expected text ends in a newline.
  EXPECT_EQ(core::read_file_bytes(hostile.outside() / "secret.txt").value_or(""), hostile.secret() + "\n");
  EXPECT_FALSE(fs::exists(ws.parent_path() / "planted.md"));

  // Its own files are read and replaced as before.
  ASSERT_TRUE(f.program.call("vantiro_write_text_file", {{"path", (ws / "chat.json").string()}, {"content", "kept"}}));
  auto read = f.program.call("vantiro_read_text_file", {{"path", (ws / "chat.json").string()}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->to_value().value(), "kept");
}

}  // namespace
}  // namespace tolvex

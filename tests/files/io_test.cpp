/*
 * Exercises the reading and writing of text files below a root folder, using the settings that the
 * policy gives for each scope and kind. Two helpers turn a scope and kind into those settings, and
 * most tests go through them. The cases cover missing roots, symbolic links in and out of the
 * root, binary content, permission bits and a folder that can't be entered. A last test covers the
 * JSON forms of the read result.
 */
#include "files/io.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "files/policy.h"
#include "types/json_io.h"
#include "support/temp_dir.h"

namespace tolvex::files::io {
namespace {
namespace fs = std::filesystem;
using policy::FileKind;
using policy::FileScope;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Reads and writes through the policy, as the file commands do.
Result<TextFileResponse> read_as(const fs::path& root, FileScope scope, FileKind kind) {
  auto p = TRY(policy::policy_for(scope, kind));
  // The file name is passed twice: first as the path below the root, then as the label used in
  // error messages.
  return read_text_file_within(root.string(), p.file_name, p.root_may_be_missing, p.root_label, p.file_name,
                               p.follow_symlink);
}
Status write_as(const fs::path& root, FileScope scope, FileKind kind, std::string_view content) {
  auto p = TRY(policy::policy_for(scope, kind));
  // Beyond what a read needs, a write takes whether to create the root and whether the file is
  // secret.
  return write_text_file_within(root.string(), p.file_name, content, p.create_root, p.root_label, p.file_name,
                                p.follow_symlink, p.secret);
}

// The refusal comes from the policy itself, before any path is touched.
TEST(FilePolicy, WorkspaceScopeRefusesCodexFiles) {
  EXPECT_EQ(policy::policy_for(FileScope::Workspace, FileKind::Config).error(),
            "config.toml is only supported for global scope");
  EXPECT_EQ(policy::policy_for(FileScope::Workspace, FileKind::Auth).error(),
            "auth.json is only supported for global scope");
}

TEST(FileIo, MissingRootsAndFiles) {
  TempDir dir;
  // The same missing folder is an empty answer for global config but an error for a workspace,
  // because the policy decides whether the root may be missing.
  EXPECT_EQ(read_as(dir / "ws", FileScope::Global, FileKind::Config).value(), TextFileResponse{});
  auto gone = read_as(dir / "ws", FileScope::Workspace, FileKind::Agents);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().starts_with("Failed to resolve workspace root: No such file")) << gone.error();
  fs::create_directories(dir / "ws");
  // Once the root exists, a missing file in it reads as the default response.
  EXPECT_EQ(read_as(dir / "ws", FileScope::Workspace, FileKind::Agents).value(), TextFileResponse{});

  // config.toml creates the Codex home; auth.json does not.
  auto auth = write_as(dir / "codex", FileScope::Global, FileKind::Auth, "{}");
  ASSERT_FALSE(auth);
  EXPECT_TRUE(auth.error().starts_with("Failed to resolve CODEX_HOME: ")) << auth.error();
  EXPECT_FALSE(fs::exists(dir / "codex"));
  // The folder codex is still absent here, so both levels have to be created.
  ASSERT_TRUE(write_as(dir / "codex" / "deeper", FileScope::Global, FileKind::Config, "x = 1\n"));
  EXPECT_EQ(read_file(dir / "codex" / "deeper" / "config.toml"), "x = 1\n");
}

TEST(FileIo, LinksFollowedOnlyWhereAllowed) {
  TempDir dir;
  fs::create_directories(dir / "codex");
  fs::create_directories(dir / "ws");
  write_file(dir / "outside.md", "outside");
  fs::create_symlink(dir / "outside.md", dir / "codex" / "AGENTS.md");
  fs::create_symlink(dir / "outside.md", dir / "ws" / "AGENTS.md");

  EXPECT_EQ(read_as(dir / "codex", FileScope::Global, FileKind::Agents)->content, "outside");
  ASSERT_TRUE(write_as(dir / "codex", FileScope::Global, FileKind::Agents, "new"));
  EXPECT_EQ(read_file(dir / "outside.md"), "new");
  // The write goes through the link to its target; replacing the link with a regular file would
  // fail this check.
  EXPECT_TRUE(fs::is_symlink(dir / "codex" / "AGENTS.md"));

  EXPECT_EQ(read_as(dir / "ws", FileScope::Workspace, FileKind::Agents).error(), "Invalid AGENTS.md path");
  EXPECT_EQ(write_as(dir / "ws", FileScope::Workspace, FileKind::Agents, "x").error(), "Invalid AGENTS.md path");
  // Still the text from the global write, so the refused workspace write changed nothing outside.
  EXPECT_EQ(read_file(dir / "outside.md"), "new");

  // A link to another file inside the root is followed in every scope.
  write_file(dir / "ws" / "docs" / "agents.md", "inside");
  fs::remove(dir / "ws" / "AGENTS.md");
  // This target is relative, so it resolves from the folder that holds the link, which is ws.
  fs::create_symlink("docs/agents.md", dir / "ws" / "AGENTS.md");
  EXPECT_EQ(read_as(dir / "ws", FileScope::Workspace, FileKind::Agents)->content, "inside");
  ASSERT_TRUE(write_as(dir / "ws", FileScope::Workspace, FileKind::Agents, "changed"));
  EXPECT_EQ(read_file(dir / "ws" / "docs" / "agents.md"), "changed");
  EXPECT_TRUE(fs::is_symlink(dir / "ws" / "AGENTS.md"));

  // Dangling links: read as missing; written through only for global AGENTS.md / CLAUDE.md.
  fs::create_symlink(dir / "made.md", dir / "codex" / "CLAUDE.md");
  fs::create_symlink(dir / "nothing.toml", dir / "codex" / "config.toml");
  EXPECT_FALSE(read_as(dir / "codex", FileScope::Global, FileKind::Claude)->exists);
  ASSERT_TRUE(write_as(dir / "codex", FileScope::Global, FileKind::Claude, "made"));
  EXPECT_EQ(read_file(dir / "made.md"), "made");
  // Config in the same global scope is not allowed to create a file through a dangling link,
  // unlike CLAUDE.md above.
  EXPECT_EQ(write_as(dir / "codex", FileScope::Global, FileKind::Config, "x").error(), "Invalid config.toml path");
  EXPECT_FALSE(fs::exists(dir / "nothing.toml"));
}

// Outside the root a missing target and an existing one get the same refusal,
// however the link gets there; inside, a missing target reads as missing.
TEST(FileIo, WorkspaceLinkOutsideIsRefusedBeforeItsTargetIsLookedAt) {
  TempDir dir;
  fs::create_directories(dir / "ws" / "docs");
  write_file(dir / "outside.md", "outside");
  // These two links serve as stepping stones for the later cases: one names a missing file
  // outside, the other a missing folder outside.
  fs::create_symlink(dir / "missing.md", dir / "ws" / "outside-missing");
  fs::create_symlink(dir / "nowhere", dir / "ws" / "away");
  struct Case {
    const char* what;
    fs::path target;
    bool refused;
  } cases[] = {
      {"absolute, existing", dir / "outside.md", true},
      {"absolute, missing", dir / "missing.md", true},
      {"relative, missing", "../missing.md", true},
      {"missing folder outside", dir / "nowhere" / "missing.md", true},
      {"through a second link", "outside-missing", true},
      {"through a dangling folder link", "away/missing.md", true},
      {"inside, missing", "docs/missing.md", false},
      {"inside after a step out and back", "../ws/docs/missing.md", false},
  };
  for (const auto& c : cases) {
    // create_symlink fails if the name is taken, so the previous case's link goes first. On the
    // first pass there is nothing to remove, which is not an error.
    fs::remove(dir / "ws" / "AGENTS.md");
    fs::create_symlink(c.target, dir / "ws" / "AGENTS.md");
    auto read = read_as(dir / "ws", FileScope::Workspace, FileKind::Agents);
    if (c.refused) {
      ASSERT_FALSE(read) << c.what << ": exists " << read->exists;
      EXPECT_EQ(read.error(), "Invalid AGENTS.md path") << c.what;
    } else {
      ASSERT_TRUE(read) << c.what << ": " << read.error();
      EXPECT_EQ(*read, TextFileResponse{}) << c.what;
    }
  }
}

TEST(FileIo, FoldersBinaryBomAndModes) {
  TempDir dir;
  // A folder takes the file's name, so the path passes the root checks and fails only at the read
  // or write itself.
  fs::create_directories(dir / "ws" / "AGENTS.md");
  EXPECT_TRUE(read_as(dir / "ws", FileScope::Workspace, FileKind::Agents).error().starts_with("Failed to read AGENTS.md: "));
  EXPECT_TRUE(write_as(dir / "ws", FileScope::Workspace, FileKind::Agents, "x").error().starts_with("Failed to write AGENTS.md: "));

  // The length is given because building from the literal alone would stop at the zero byte and
  // leave just "a".
  write_file(dir / "ws2" / "AGENTS.md", std::string("a\0b", 3));
  EXPECT_EQ(read_as(dir / "ws2", FileScope::Workspace, FileKind::Agents).error(), "AGENTS.md appears to be binary");
  write_file(dir / "ws2" / "AGENTS.md", "\xEF\xBB\xBFhi");
  // The three byte-order mark bytes are kept in the content, so reading and writing back doesn't
  // drop them.
  EXPECT_EQ(read_as(dir / "ws2", FileScope::Workspace, FileKind::Agents)->content, "\xEF\xBB\xBFhi");

  // Existing permission bits stay; a new auth.json is private.
  fs::create_directories(dir / "codex");
  write_file(dir / "codex" / "config.toml", "a = 1\n");
  ::chmod((dir / "codex" / "config.toml").c_str(), 0640);
  // Empty content is a valid write: it empties the file and doesn't remove it.
  ASSERT_TRUE(write_as(dir / "codex", FileScope::Global, FileKind::Config, ""));
  EXPECT_EQ(read_file(dir / "codex" / "config.toml"), "");
  struct stat st{};
  ::stat((dir / "codex" / "config.toml").c_str(), &st);
  // The mask leaves out the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_TRUE(write_as(dir / "codex", FileScope::Global, FileKind::Auth, "{\"k\":1}"));
  ::stat((dir / "codex" / "auth.json").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporaries left behind.
  int count = 0;
  // Each comparison adds 0 or 1, so count is the number of names ending in .tmp.
  for (auto& e : fs::directory_iterator(dir / "codex")) count += e.path().filename().string().ends_with(".tmp");
  EXPECT_EQ(count, 0);
}

// The read runs in a child process so that it can give up root without affecting the other tests;
// the result comes back as its exit status.
TEST(FileIo, CodexHomeWeMayNotEnterIsAnErrorNotAMissingFile) {
  TempDir dir;
  write_file(dir / "locked" / "codex" / "config.toml", "x = 1\n");
  // Root ignores permission bits, so clearing them would prove nothing. In that case the child
  // changes user instead.
  bool root = ::geteuid() == 0;
  if (!root) fs::permissions(dir / "locked", fs::perms::none);
  pid_t pid = fork();
  if (pid == 0) {
    // The group must change first, since a process that has given up root may no longer do it.
    // Status 3 keeps a failed switch apart from a wrong answer, which is 1.
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(3);
    auto r = read_as(dir / "locked" / "codex", FileScope::Global, FileKind::Config);
    // _exit skips destructors and exit handlers, so the child doesn't delete the parent's
    // temporary folder or finish the test run.
    _exit(!r && r.error().starts_with("Failed to resolve CODEX_HOME: Permission denied") ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Access is given back before dir is destroyed, as its contents can't be removed while the
  // folder is locked.
  if (!root) fs::permissions(dir / "locked", fs::perms::owner_all);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TextFileResponseJson, ObjectAndPositionalForms) {
  EXPECT_EQ(types::to_answer_form(TextFileResponse{true, "x", false}), R"({"exists":true,"content":"x","truncated":false})");
  auto read = [](std::string_view text) { return types::record_from_json_text<TextFileResponse>(text); };
  // The unknown key "more" is ignored.
  EXPECT_EQ(read(R"({"exists":true,"content":"x","truncated":false,"more":1})").value(), (TextFileResponse{true, "x", false}));
  // An array supplies the fields by position: exists, content, truncated.
  EXPECT_EQ(read(R"([false,"",false])").value(), TextFileResponse{});
  // The text is 29 characters long, so the column is that of the closing brace, where the missing
  // field becomes certain.
  EXPECT_EQ(read(R"({"exists":true,"content":"x"})").error(), "missing field `truncated` at line 1 column 29");
}

}  // namespace
}  // namespace tolvex::files::io

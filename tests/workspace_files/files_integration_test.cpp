/*
 * Runs the workspace file operations (read, write, create, rename, duplicate, paste, trash)
 * against real temporary folders, first through the inner functions and then as commands through a
 * test dispatcher. Many cases sit in tables whose rows run in order on one workspace, so a row can
 * depend on what earlier rows left on disk. Links, pipes, a racing thread and a lowered file size
 * limit produce the awkward states. After refused calls, several tests also look at the disk to
 * see that nothing was changed or left behind.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <regex>
#include <set>
#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "core/process.h"
#include "engine/task_output.h"
#include "platform/trash.h"
#include "support/build_paths.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "vendors/program_dispatcher.h"
#include "workspace_files/external_absolute.h"
#include "workspace_files/files.h"

namespace tolvex::workspace_files {
namespace {

namespace fs = std::filesystem;

// Gives "<ok>" for success, so one string comparison covers both an unexpected success and a wrong
// message.
std::string error_of(const auto& result) { return result ? std::string("<ok>") : std::string(result.error()); }

// Some messages end in ": " followed by detail that the tables do not spell out, so those are
// compared by their beginning.
bool starts(const std::string& text, std::string_view prefix) { return text.starts_with(prefix); }

TEST(WorkspaceFiles, ReadsWithinLimitsAndRefusesPathsOutside) {
  testing::TempDir ws("tolvex-ws");
  testing::TempDir outside("tolvex-out");
  ws.write("src/main.rs", "fn main() {}");
  // Exactly at the read limit and one byte past it: 400000 bytes come back whole, 400001 are cut
  // and flagged.
  ws.write("exact.txt", std::string(400000, 'a'));
  ws.write("over.txt", std::string(400001, 'b'));
  ws.write("empty.txt", "");
  // The length is given because a string built from the bare literal would stop at the NUL.
  ws.write("nul.bin", std::string("a\0b", 3));
  // Single bytes such as \xE9 are not valid UTF-8 here. The literal is split before the "e"
  // because a hex escape would otherwise swallow it as another digit.
  const std::string latin1_line = "Le caf\xE9 est tr\xE8s chaud et la cr\xE8me br\xFBl\xE9" "e est d\xE9licieuse.\n";
  std::string latin1;
  for (int i = 0; i < 20; ++i) latin1 += latin1_line;
  ws.write("latin1.txt", latin1);
  ws.write(".github/workflows/ci.yml", "on: push");
  ws.write(".git/config", "[core]");
  outside.write("secret.txt", "secret");
  fs::create_symlink(ws.path() / "src/main.rs", ws.path() / "inside_link");
  fs::create_symlink(outside.path() / "secret.txt", ws.path() / "outside_link");

  struct Case {
    const char* path;
    std::uint64_t limit;
    const char* content_or_error;
    bool ok;
    bool truncated = false;
  };
  // Backslashes, outer spaces, and leading or trailing slashes are all normalised, so "
  // /src/main.rs/ " reads src/main.rs and is not taken as an absolute path. A link is followed
  // when its target stays in the workspace. An empty file is a valid read with empty content, not
  // an error.
  const Case cases[] = {
      {"src\\main.rs", kReadLimit, "fn main() {}", true},
      {"  /src/main.rs/ ", kReadLimit, "fn main() {}", true},
      {"src/./main.rs", kReadLimit, "fn main() {}", true},
      {"inside_link", kReadLimit, "fn main() {}", true},
      {".github/workflows/ci.yml", kReadLimit, "on: push", true},
      {"empty.txt", kReadLimit, "", true},
      {"outside_link", kReadLimit, "Invalid file path", false},
      {"src", kReadLimit, "Path is not a file", false},
      {"missing.txt", kReadLimit, "Failed to open file: ", false},
      {"", kReadLimit, "File path cannot be empty.", false},
      {"a/../b", kReadLimit, "Invalid file path.", false},
      {".git/config", kReadLimit, "Cannot access .git directory.", false},
      {"nul.bin", kReadLimit, "File appears to be binary", false},
  };
  for (const auto& c : cases) {
    auto r = read_workspace_file_with_limit_inner(ws.path(), c.path, c.limit);
    if (c.ok) {
      ASSERT_TRUE(r) << c.path << ": " << r.error();
      EXPECT_EQ(r->content, c.content_or_error) << c.path;
    } else {
      // Since this is a prefix check, "Invalid file path" would also match the same message with a
      // full stop after it.
      EXPECT_TRUE(starts(error_of(r), c.content_or_error)) << c.path << ": " << error_of(r);
    }
  }
  auto latin = read_workspace_file_with_limit_inner(ws.path(), "latin1.txt", kReadLimit);
  ASSERT_TRUE(latin) << latin.error();
  std::string latin_as_utf8;
  for (int i = 0; i < 20; ++i)
    latin_as_utf8 += "Le caf\u00e9 est tr\u00e8s chaud et la cr\u00e8me br\u00fbl\u00e9e est d\u00e9licieuse.\n";
  // The content comes back as UTF-8: the one byte \xE9 in the file is now the two-byte form of the
  // same letter.
  EXPECT_EQ(latin->content, latin_as_utf8);
  auto exact = read_workspace_file_with_limit_inner(ws.path(), "exact.txt", kReadLimit);
  EXPECT_FALSE(exact->truncated);
  auto over = read_workspace_file_with_limit_inner(ws.path(), "over.txt", kReadLimit);
  EXPECT_TRUE(over->truncated);
  EXPECT_EQ(over->content.size(), 400000u);
  // The same 400001-byte file is read whole here, as the preview limit is the larger one.
  auto preview = read_workspace_file_with_limit_inner(ws.path(), "over.txt", kPreviewReadLimit);
  EXPECT_FALSE(preview->truncated);
  EXPECT_EQ(preview->content.size(), 400001u);
}

// The read checks what it opened, not only the name it was given: a checked
// name that now leads out of the roots, or to a pipe, is refused.
TEST(WorkspaceFiles, ReadChecksTheFileItOpened) {
  testing::TempDir ws("tolvex-ws");
  testing::TempDir outside("tolvex-out");
  outside.write("secret.txt", "secret");
  ws.write("own.txt", "own");
  // This stands for a name that passed its check and was then replaced by a link; the function is
  // called directly, with no earlier path check.
  fs::create_symlink(outside.path() / "secret.txt", ws.path() / "swapped.txt");
  // Nobody opens this pipe for writing, so a plain blocking open for reading would hang the test
  // instead of answering.
  ASSERT_EQ(::mkfifo((ws.path() / "pipe").c_str(), 0600), 0);
  const std::vector<fs::path> roots{fs::canonical(ws.path())};
  EXPECT_EQ(read_text_with_limit(ws.path() / "own.txt", kReadLimit, roots)->content, "own");
  EXPECT_EQ(error_of(read_text_with_limit(ws.path() / "swapped.txt", kReadLimit, roots)), "Invalid file path");
  EXPECT_EQ(error_of(read_text_with_limit(ws.path() / "pipe", kReadLimit, roots)), "Path is not a file");
}

// A name swapped between a file of the root and a link to one outside, as
// fast as the file system allows, while each reader reads it: no read ever
// answers the outside bytes.
TEST(WorkspaceFiles, ReadersRacingALinkSwapNeverAnswerTheOutsideBytes) {
  testing::TempDir ws("tolvex-ws");
  // Outside every root, the temporary folders included (task output reads
  // there): the build folder, unless the checkout itself lies in one of them.
  const auto in_temp = [](const fs::path& p) {
    std::error_code ec;
    for (fs::path base : {fs::temp_directory_path(ec), fs::path("/tmp")}) {
      // A relative path that starts with ".." lies outside the base. For base /tmp, /tmp/build
      // gives "build" and counts as inside, while /var/tmp gives "../var/tmp" and does not. The
      // weak form of canonical is used because it accepts paths that do not exist yet.
      auto rel = fs::weakly_canonical(p, ec).lexically_relative(fs::weakly_canonical(base, ec));
      if (!rel.empty() && *rel.begin() != "..") return true;
    }
    return false;
  };
  fs::path outside_base = fs::path(TOLVEX_BINARY_DIR);
  if (in_temp(outside_base)) outside_base = "/var/tmp";
  // The process id keeps test processes running at the same time from sharing, or deleting, one
  // folder.
  const fs::path outside = outside_base / ("tolvex-race-outside-" + std::to_string(::getpid()));
  std::error_code made;
  fs::create_directories(outside, made);
  // The fallback can itself be a temporary folder, for instance when TMPDIR is /var/tmp. The task
  // output reader would then be allowed to read there and the test would prove nothing.
  if (made || in_temp(outside)) GTEST_SKIP() << "no writable folder outside the temporary folders";
  testing::write_file(outside / "secret.txt", "OUTSIDE-SECRET");
  // The folder is not a TempDir, so this guard removes it when the test returns, whether at the
  // end or early. The error code overload keeps the destructor from throwing.
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } cleanup{outside};
  const fs::path root = fs::canonical(ws.path());
  const fs::path target = root / "swap.txt";
  using Reader = std::function<Result<std::string>()>;
  const std::vector<fs::path> roots{root};
  // Three read paths are put behind one signature, so the same race runs against each. All of them
  // aim at the same swapped name, and an error from the inner call becomes the reader's own
  // refusal.
  const std::pair<const char*, Reader> readers[] = {
      {"workspace", [&]() -> Result<std::string> {
         return TRY(read_workspace_file_with_limit_inner(root, "swap.txt", kReadLimit)).content;
       }},
      {"absolute", [&]() -> Result<std::string> {
         return TRY(read_external_absolute_file_inner(target.string(), roots)).content;
       }},
      {"task output", [&]() -> Result<std::string> {
         return TRY(engine::task_output::read_task_output_artifact_tail_inner(root.string(), target.string())).content;
       }},
  };
  constexpr int kSwaps = 10000;
  for (const auto& [name, read] : readers) {
    // A link left by the previous round could send the next write to the outside file, so the name
    // is cleared first. Removing a missing file is no error, which covers the first round.
    fs::remove(target);
    ws.write("swap.txt", "inside");
    std::atomic<bool> done{false};
    std::thread swapper([&] {
      std::error_code ec;
      for (int i = 0; i < kSwaps; ++i) {
        // Even steps prepare a link to the secret, odd steps a regular file. The link step clears
        // "next" first because a symlink cannot be created over an existing name.
        if (i % 2 == 0) {
          fs::remove(root / "next", ec);
          fs::create_symlink(outside / "secret.txt", root / "next", ec);
        } else {
          testing::write_file(root / "next", "inside");
        }
        // Rename replaces the name in one step and moves a link as a link. A reader therefore
        // finds either the file or the link under this name, with no gap in between.
        fs::rename(root / "next", target, ec);
      }
      done = true;
    });
    std::size_t answered = 0, refused = 0;
    std::vector<std::string> leaked;
    while (!done) {
      auto got = read();
      if (!got) {
        // A refusal is a correct outcome when the read meets the link, so it is counted and not
        // treated as a failure.
        ++refused;
        continue;
      }
      ++answered;
      // Searching for the first word also catches a read that returned just part of the secret.
      if (got->find("OUTSIDE") != std::string::npos) leaked.push_back(*got);
    }
    // The thread uses locals of this round by reference, so it must end before they go out of
    // scope and before the next round touches the same names.
    swapper.join();
    EXPECT_TRUE(leaked.empty()) << name << ": " << leaked.size() << " reads answered the outside bytes";
    // How many reads were answered or refused depends on timing, so the counts go into the test
    // report and are not asserted.
    RecordProperty(std::string(name) + "_answered", static_cast<int>(answered));
    RecordProperty(std::string(name) + "_refused", static_cast<int>(refused));
  }
}

TEST(WorkspaceFiles, WritesAtomicallyInsideTheWorkspaceOnly) {
  testing::TempDir ws("tolvex-ws");
  testing::TempDir outside("tolvex-out");
  ws.write("kept_mode.sh", "old");
  ::chmod((ws.path() / "kept_mode.sh").c_str(), 0750);
  ws.write("target.txt", "old");
  fs::create_symlink(ws.path() / "target.txt", ws.path() / "inside_link");
  outside.write("real.txt", "outside");
  fs::create_symlink(outside.path() / "real.txt", ws.path() / "outside_link");
  // The target does not exist yet. A write that followed this link would create a file outside the
  // workspace, which is checked at the end.
  fs::create_symlink(outside.path() / "created_by_write.txt", ws.path() / "dangling_out");
  fs::create_directory(ws.path() / "folder");
  const std::string absolute_inside = (ws.path() / "abs.txt").string();
  const std::string absolute_outside = (outside.path() / "abs.txt").string();

  struct Case {
    std::string path;
    std::string content;
    const char* error;  // empty: written
  };
  // The limit counts bytes, not characters: 399999 plus a two-byte letter is 400000 characters but
  // 400001 bytes, and is refused. An absolute path is accepted when it lies in the workspace.
  // Unlike the external spec write, a missing parent folder is not created.
  const Case cases[] = {
      {"kept_mode.sh", "new", ""},
      {"inside_link", "through the link", ""},
      {absolute_inside, "absolute", ""},
      {".gitignore", "*.o\n", ""},
      {"max.txt", std::string(400000, 'x'), ""},
      {"multi.txt", std::string(399999, 'x') + "\xC3\xA9", "File content exceeds maximum allowed size"},
      {"big.txt", std::string(400001, 'x'), "File content exceeds maximum allowed size"},
      {"new/file.txt", "x", "Failed to resolve parent directory: "},
      {"../outside.txt", "x", "Invalid file path"},
      {absolute_outside, "x", "Invalid file path"},
      {"outside_link", "x", "Invalid file path"},
      {"dangling_out", "x", "Invalid file path"},
      {"folder", "x", "Failed to write file: "},
  };
  // The folder exists, so the refusal of .git/config below cannot come from a missing parent.
  fs::create_directory(ws.path() / ".git");
  for (const auto& c : cases) {
    auto r = write_workspace_file_inner(ws.path(), c.path, c.content);
    if (std::string_view(c.error).empty())
      EXPECT_TRUE(r) << c.path << ": " << r.error();
    else
      EXPECT_TRUE(starts(error_of(r), c.error)) << c.path << ": " << error_of(r);
  }
  EXPECT_EQ(error_of(write_workspace_file_inner(ws.path(), ".git/config", "x")), "Cannot write to .git directory");
  EXPECT_EQ(ws.read("kept_mode.sh"), "new");
  struct stat st {};
  ::stat((ws.path() / "kept_mode.sh").c_str(), &st);
  // The mask drops the file type bits. The 0750 set before the write must survive, even though the
  // content was replaced.
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  EXPECT_EQ(ws.read("target.txt"), "through the link");
  // The new content is in target.txt and the link is still a link, so the write replaced the file
  // behind it and not the link itself.
  EXPECT_TRUE(fs::is_symlink(ws.path() / "inside_link"));
  EXPECT_EQ(outside.read("real.txt"), "outside");
  EXPECT_FALSE(fs::exists(outside.path() / "created_by_write.txt"));
  EXPECT_EQ(ws.read("abs.txt"), "absolute");
}

// A write that fails once its temporary file exists (here: the file size limit
// stops it) leaves the old content and no temporary behind.
TEST(WorkspaceFiles, InterruptedWriteKeepsTheOldContent) {
  testing::TempDir ws("tolvex-ws");
  std::string old_content(1000, 'o');
  ws.write("notes.txt", old_content);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process when a write passes the size limit. Ignored, it lets
  // the write fail with an ordinary error that the code under test has to handle.
  auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  // Just the soft limit is lowered. An unprivileged process cannot raise a hard limit again, so
  // touching that one would stop the restore below from working.
  rlimit small{100, saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 5000 bytes against a limit of 100 makes the write fail after the file has been opened.
  auto r = write_workspace_file_inner(ws.path(), "notes.txt", std::string(5000, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The limit is restored before the handler, so the default action is never in force while the
  // small limit still applies. Both come before the checks, whose output may itself go to a file.
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_TRUE(starts(error_of(r), "Failed to write file: ")) << error_of(r);
  EXPECT_EQ(ws.read("notes.txt"), old_content);
  std::size_t entries = 0;
  // The iterator also returns names that start with a dot, so a hidden temporary file would raise
  // the count above one.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(ws.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(WorkspaceFiles, CreatesRenamesAndChecksNames) {
  testing::TempDir ws("tolvex-ws");
  testing::TempDir outside("tolvex-out");
  ws.write("a.txt", "a");
  ws.write("dir/b.txt", "b");
  ws.write("targets/t.txt", "t");
  fs::create_symlink(ws.path() / "targets/t.txt", ws.path() / "dir/link");
  fs::create_directory_symlink(outside.path(), ws.path() / "out");

  // Creating a folder that already exists succeeds, while a file of that name is an error. A
  // missing parent is an error too, so one call makes one level.
  EXPECT_TRUE(create_workspace_directory_inner(ws.path(), "dir"));
  EXPECT_TRUE(create_workspace_directory_inner(ws.path(), "newdir"));
  EXPECT_TRUE(fs::is_directory(ws.path() / "newdir"));
  EXPECT_EQ(error_of(create_workspace_directory_inner(ws.path(), "a.txt")), "Path already exists and is not a directory.");
  EXPECT_TRUE(starts(error_of(create_workspace_directory_inner(ws.path(), "x/y")), "Failed to resolve parent directory: "));
  EXPECT_EQ(error_of(create_workspace_directory_inner(ws.path(), ".git")), "Cannot access .git directory.");
  // The path looks local, but "out" is a link that leads outside, so the resolved parent is what
  // counts.
  EXPECT_EQ(error_of(create_workspace_directory_inner(ws.path(), "out/sub")), "Invalid directory path");

  struct NameCase {
    const char* name;
    const char* error;
  };
  // Device names are refused in either case and with an extension, as con.txt and Aux.log show.
  // Control characters cover the two-byte UTF-8 form \xC2\x85 as well as \x01. The literals are
  // split so that the "b" is not read as part of the hex escape.
  const NameCase names[] = {
      {"  ", "Name cannot be empty."},       {"..", "Invalid item name."},     {"a/b", "Invalid item name."},
      {"b.", "Invalid item name."},          {"con", "Invalid item name."},    {"con.txt", "Invalid item name."},
      {"Aux.log", "Invalid item name."},     {"COM1", "Invalid item name."},   {"a:b", "Invalid item name."},
      {"a|b", "Invalid item name."},         {"a\x01" "b", "Invalid item name."}, {"a\xC2\x85" "b", "Invalid item name."},
      {".git", "Cannot operate on .git directory."},
  };
  for (const auto& c : names) EXPECT_EQ(error_of(validate_item_name(c.name)), c.error) << c.name;
  // Near misses must pass: the reserved word has to be the whole part before the dot, so COM10 is
  // fine although COM1 is not.
  for (const char* ok : {"console", "nul2", ".gitignore", "COM10"}) EXPECT_TRUE(validate_item_name(ok)) << ok;

  // Renaming an item to its present name counts as a taken target, not as a silent success.
  EXPECT_EQ(error_of(rename_workspace_item_inner(ws.path(), "a.txt", "a.txt")), "Target path already exists.");
  // Both arguments are bad here, and the path error must win: the item is resolved before the new
  // name is checked.
  EXPECT_TRUE(starts(error_of(rename_workspace_item_inner(ws.path(), "missing", "con")), "Failed to resolve path missing: "));
  // Outer spaces are trimmed from the new name, so the file ends up as c.txt.
  auto renamed = rename_workspace_item_inner(ws.path(), "a.txt", "  c.txt ");
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(types::to_answer_form(*renamed), R"({"path":"c.txt","kind":"file"})");
  // A link's target is renamed in its own folder; the link stays.
  auto link = rename_workspace_item_inner(ws.path(), "dir/link", "t2.txt");
  ASSERT_TRUE(link) << link.error();
  EXPECT_EQ(link->path, "targets/t2.txt");
  // The link still names targets/t.txt, which is now gone. The check looks at the link itself, so
  // it holds although the link dangles.
  EXPECT_TRUE(fs::is_symlink(ws.path() / "dir/link"));
  EXPECT_EQ(ws.read("targets/t2.txt"), "t");
  EXPECT_FALSE(fs::exists(ws.path() / "targets/t.txt"));
  auto folder = rename_workspace_item_inner(ws.path(), "dir", "dir2");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->kind, WorkspaceFileItemKind::Folder);
  EXPECT_EQ(error_of(rename_workspace_item_inner(ws.path(), "out", "x")), "Invalid file path");
}

TEST(WorkspaceFiles, DuplicatesAndPastesUnderFreeNames) {
  testing::TempDir ws("tolvex-ws");
  for (const char* rel : {"notes.md", "Makefile", ".env", "archive.tar.gz", "notes.old/x", "docs/a.txt", "docs2/k",
                          "with_link/first.txt", "file.txt"})
    ws.write(rel, "content");
  // The folder holds a plain file beside this link, so a copy may already have written something
  // when the link stops it.
  fs::create_symlink(ws.path() / "notes.md", ws.path() / "with_link/zz_link");
  fs::create_symlink(ws.path() / "notes.md", ws.path() / "note_link");

  struct Dup {
    const char* path;
    const char* expected;
  };
  // The rows build on each other: each finds the names made before it, so notes.md gives "copy",
  // "copy 1", then "copy 2". The suffix goes before the last extension, and .env counts as having
  // none. Duplicating note_link copies the file behind it under that file's name, hence "notes
  // copy 3.md".
  const Dup dups[] = {
      {"notes.md", "notes copy.md"},        {"notes.md", "notes copy 1.md"},      {"notes.md", "notes copy 2.md"},
      {"Makefile", "Makefile copy"},        {".env", ".env copy"},                {"archive.tar.gz", "archive.tar copy.gz"},
      {"notes.old", "notes copy"},          {"note_link", "notes copy 3.md"},
  };
  for (const auto& d : dups) {
    auto r = duplicate_workspace_item_inner(ws.path(), d.path);
    ASSERT_TRUE(r) << d.path << ": " << r.error();
    EXPECT_EQ(r->path, d.expected);
  }
  EXPECT_EQ(ws.read("notes copy/x"), "content");

  struct Paste {
    const char* source;
    const char* target;
    const char* expected;  // path, or error prefix
    bool ok;
  };
  // An empty target means the workspace folder, where file.txt is taken and the copy gets a new
  // name. A "/" is not the same: it is refused as an empty path. A folder cannot be pasted into
  // itself, and a link anywhere inside the source stops the copy.
  const Paste pastes[] = {
      {"file.txt", "docs", "docs/file.txt", true},
      {"file.txt", "", "file copy.txt", true},
      {"docs", "docs2", "docs2/docs", true},
      {"docs", "docs", "Cannot copy a folder into itself or its descendant.", false},
      {"file.txt", "/", "Directory path cannot be empty.", false},
      {"file.txt", "missing", "Failed to resolve target directory missing: ", false},
      {"file.txt", "notes.md", "Target path is not a directory.", false},
      {"with_link", "docs", "Cannot copy symbolic links in workspace directories.", false},
  };
  for (const auto& p : pastes) {
    auto r = paste_workspace_item_inner(ws.path(), p.source, p.target);
    if (p.ok) {
      ASSERT_TRUE(r) << p.source << ": " << r.error();
      EXPECT_EQ(r->path, p.expected);
    } else {
      EXPECT_TRUE(starts(error_of(r), p.expected)) << p.source << " -> " << p.target << ": " << error_of(r);
    }
  }
  // A copy stopped by the link leaves no half-made folder behind.
  EXPECT_FALSE(fs::exists(ws.path() / "docs/with_link"));
}

// Trash entries made by gio and by the command side by side: same layout,
// same .trashinfo form.
TEST(WorkspaceFiles, TrashesLikeGio) {
  testing::TempHome home;
  testing::TempDir ws("tolvex-ws");
  ws.write("by_gio.txt", "g");
  ws.write("by_us.txt", "u");
  ws.write("dir/inner.txt", "i");
  ws.write("targets/t.txt", "t");
  fs::create_symlink(ws.path() / "targets/t.txt", ws.path() / "link");
  // The environment is captured after the temporary home is set up, because gio and the function
  // under test must use the same trash folder. The test needs the gio program to be installed.
  auto out = process::run({.argv = {"gio", "trash", (ws.path() / "by_gio.txt").string()}, .env = env::snapshot()},
                          testing::hang_deadline());
  ASSERT_TRUE(out && out->status.success()) << (out ? out->stderr_text : out.error());
  ASSERT_TRUE(trash_workspace_item_inner(ws.path(), "by_us.txt"));
  ASSERT_TRUE(trash_workspace_item_inner(ws.path(), "dir"));
  ASSERT_TRUE(trash_workspace_item_inner(ws.path(), "link"));
  // Trashing a link moves the link and leaves its target, unlike a rename, which acts on the
  // target.
  EXPECT_TRUE(fs::exists(ws.path() / "targets/t.txt"));

  fs::path trash = platform::home_trash_dir();
  EXPECT_EQ(trash, home.data() / "Trash");
  // The whole text must match: the header, an absolute path, a date without a time zone, and a
  // final newline with nothing after it.
  std::regex form(R"(\[Trash Info\]\nPath=(/[^\n]*)\nDeletionDate=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\n)");
  for (const char* name : {"by_gio.txt", "by_us.txt", "dir", "link"}) {
    // The status of the entry itself is read, without following it, so the trashed link is judged
    // on its own and not by its target.
    EXPECT_TRUE(fs::exists(fs::symlink_status(trash / "files" / name))) << name;
    std::string info = testing::read_file(trash / "info" / (std::string(name) + ".trashinfo"));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(info, m, form)) << info;
    // The path is stored in escaped form, and it is the place the item was deleted from.
    EXPECT_EQ(m[1].str(), platform::trash_escape_path((ws.path() / name).string()));
  }
  EXPECT_TRUE(fs::is_symlink(trash / "files/link"));
  EXPECT_TRUE(fs::exists(trash / "files/dir/inner.txt"));

  ws.write("by_us.txt", "again");
  ASSERT_TRUE(trash_workspace_item_inner(ws.path(), "by_us.txt"));
  // The first by_us.txt is still in the trash, so the second gets a number. Counting starts at 2
  // and the number goes before the extension.
  EXPECT_TRUE(fs::exists(trash / "files/by_us.2.txt"));
  EXPECT_EQ(error_of(trash_workspace_item_inner(ws.path(), "")), "Path cannot be empty.");
  // "." resolves to the workspace folder itself, which must not be trashed.
  EXPECT_EQ(error_of(trash_workspace_item_inner(ws.path(), ".")), "Invalid path.");
}

TEST(WorkspaceFileCommands, AnswerThroughTheProgram) {
  testing::TempHome home;
  testing::TempDir ws("tolvex-ws");
  ws.write("notes.md", "hello");
  testing::ProgramDispatcher program(home);
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = ws.path().string()};
  });
  auto read = program.call("read_workspace_file", {{"workspaceId", "ws"}, {"path", "notes.md"}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->text(), R"({"content":"hello","truncated":false})");
  auto written = program.call("write_workspace_file", {{"workspaceId", "ws"}, {"path", "notes.md"}, {"content", "new"}});
  ASSERT_TRUE(written) << written.error();
  // A command with nothing to return answers JSON null.
  EXPECT_EQ(written->text(), "null");
  EXPECT_EQ(ws.read("notes.md"), "new");
  auto copy = program.call("copy_workspace_item", {{"workspaceId", "ws"}, {"path", "notes.md"}});
  ASSERT_TRUE(copy) << copy.error();
  // Copy answers a bare path string, while duplicate below answers an object with path and kind.
  // Both draw on the same free names, so the second call gets "copy 1".
  EXPECT_EQ(copy->text(), R"("notes copy.md")");
  auto dup = program.call("duplicate_workspace_item", {{"workspaceId", "ws"}, {"path", "notes.md"}});
  EXPECT_EQ(dup->text(), R"({"path":"notes copy 1.md","kind":"file"})");
  auto external = program.call("paste_external_workspace_items",
                               {{"workspaceId", "ws"}, {"sourcePaths", {"/x"}}, {"targetDirectory", ""}});
  EXPECT_EQ(error_of(external), kExternalImportRefusal);
  auto unknown = program.call("paste_external_workspace_items",
                              {{"workspaceId", "nope"}, {"sourcePaths", {"/x"}}, {"targetDirectory", ""}});
  // The same call with an unknown id gets this error instead of the general refusal, so the
  // workspace is looked up first.
  EXPECT_EQ(error_of(unknown), "workspace not found");
}

// A rename through a link renames the link's target in the target's own
// folder and answers the target's new path; a link out of the workspace, into
// `.git` or to nothing is refused and nothing moves. Each case in a fresh
// workspace: `sub/t.txt`, `sub/dir/`, `.git/config` and a file beside it.
TEST(WorkspaceFileCommands, RenameThroughALinkRenamesItsTarget) {
  struct Case {
    const char* label;
    // Targets that start with "@/" or "@out" are expanded to the workspace or the outside folder
    // before the link is made. Others go into the link unchanged and are relative to the folder
    // that holds it.
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    const char* path;
    const char* new_name;
    const char* answer_or_error;
    bool ok;
    std::vector<std::string> now_there;  // relative to the workspace; "out:" beside it
    std::vector<std::string> gone;
  };
  // In the case with two links, s/dir/l goes through s to sub/dir/l, whose "../t.txt" means
  // sub/t.txt. The new file is therefore sub/u.txt, and neither sub/dir/u.txt nor a u.txt at the
  // top may appear. Refused cases list the untouched target under now_there and the places a wrong
  // rename could have used under gone.
  const Case cases[] = {
      {"a link to a file in a folder", {{"l", "sub/t.txt"}}, "l", "u.txt",
       R"({"path":"sub/u.txt","kind":"file"})", true, {"sub/u.txt", "l"}, {"sub/t.txt", "u.txt"}},
      {"a link with an absolute target", {{"l", "@/sub/t.txt"}}, "l", "u.txt",
       R"({"path":"sub/u.txt","kind":"file"})", true, {"sub/u.txt"}, {"sub/t.txt", "u.txt"}},
      {"a chain of links", {{"m", "sub/t.txt"}, {"l", "m"}}, "l", "u.txt",
       R"({"path":"sub/u.txt","kind":"file"})", true, {"sub/u.txt", "l", "m"}, {"sub/t.txt", "u.txt"}},
      {"a link to a folder", {{"d", "sub/dir"}}, "d", "renamed", R"({"path":"sub/renamed","kind":"folder"})", true,
       {"sub/renamed", "d"}, {"sub/dir", "renamed"}},
      {"a link inside a folder reached through a link", {{"s", "sub"}, {"sub/dir/l", "../t.txt"}}, "s/dir/l", "u.txt",
       R"({"path":"sub/u.txt","kind":"file"})", true, {"sub/u.txt"}, {"sub/t.txt", "sub/dir/u.txt"}},
      {"the name taken beside the target", {{"l", "sub/t.txt"}}, "l", "other.txt", "Target path already exists.",
       false, {"sub/t.txt"}, {}},
      {"a link to a file outside", {{"l", "@out/o.txt"}}, "l", "u.txt", "Invalid file path", false,
       {"out:o.txt", "l"}, {"out:u.txt", "u.txt"}},
      {"a link to the folder outside", {{"l", "@out"}}, "l", "u", "Invalid file path", false, {"out:o.txt"}, {"u"}},
      {"a link into .git", {{"l", ".git/config"}}, "l", "u.txt", "Cannot access .git directory.", false,
       {".git/config", "l"}, {".git/u.txt", "u.txt"}},
      {"a link to .git itself", {{"l", ".git"}}, "l", "u", "Cannot access .git directory.", false, {".git/config"},
       {"u"}},
      {"a link to the workspace folder", {{"l", "."}}, "l", "u", "Invalid file path", false, {"sub/t.txt"}, {}},
      {"a dangling link", {{"l", "sub/missing.txt"}}, "l", "u.txt", "Failed to resolve path l: ", false, {"l"},
       {"u.txt", "sub/u.txt"}},
      {"a link to itself", {{"l", "l"}}, "l", "u.txt", "Failed to resolve path l: ", false, {"l"}, {"u.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempHome home;
    testing::TempDir ws("tolvex-ws");
    testing::TempDir outside("tolvex-out");
    ws.write("sub/t.txt", "t");
    ws.write("sub/other.txt", "o");
    ws.write("sub/dir/keep.txt", "k");
    ws.write(".git/config", "[core]");
    outside.write("o.txt", "secret");
    const fs::path root = fs::canonical(ws.path());
    for (const auto& [name, target] : c.links) {
      std::string to = target;
      if (to.starts_with("@out")) to = outside.path().string() + to.substr(4);
      else if (to.starts_with("@/")) to = (root / to.substr(2)).string();
      // Links are made in the listed order and their targets are not checked, which is what allows
      // the dangling link and the link to itself.
      fs::create_symlink(to, root / name);
    }
    testing::ProgramDispatcher program(home);
    program.state->workspaces.with([&](storage::WorkspaceMap& map) {
      map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = ws.path().string()};
    });
    auto answer = program.call("rename_workspace_item", {{"workspaceId", "ws"}, {"path", c.path}, {"newName", c.new_name}});
    if (c.ok) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(answer->text(), c.answer_or_error);
    } else {
      EXPECT_TRUE(starts(error_of(answer), c.answer_or_error)) << error_of(answer);
    }
    auto place = [&](const std::string& rel) {
      return rel.starts_with("out:") ? outside.path() / rel.substr(4) : root / rel;
    };
    // The name itself is tested without following it, so a dangling or self-referring link counts
    // as present. A check that follows links would report it as missing.
    for (const auto& rel : c.now_there) EXPECT_TRUE(fs::symlink_status(place(rel)).type() != fs::file_type::not_found) << rel;
    for (const auto& rel : c.gone) EXPECT_FALSE(fs::symlink_status(place(rel)).type() != fs::file_type::not_found) << rel;
  }
}

// Every entry below a folder, to tell that a refused call made nothing.
std::set<fs::path> entries_below(const fs::path& folder, bool recursive) {
  // A set makes two snapshots comparable whatever order the file system lists entries in. The
  // recursive walk does not enter folders reached through links.
  std::set<fs::path> out;
  if (recursive)
    for (const auto& e : fs::recursive_directory_iterator(folder)) out.insert(e.path());
  else
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path());
  return out;
}

// A NUL would end the path early at the system call: "a\0b" made "a".
TEST(WorkspaceFileCommands, RefusePathsWithNulOrOutsideTheWorkspace) {
  testing::TempHome home;
  testing::TempDir ws("tolvex-ws");
  ws.write("notes.md", "hello");
  ws.write(".claude/skills/s.md", "skill");
  testing::ProgramDispatcher program(home);
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = ws.path().string()};
  });
  // The length is explicit so that the NUL and the "x" after it are both kept. A path cut at the
  // NUL would look like a valid shorter name.
  const std::string nul("\0x", 2);
  const std::string escape = "../../tolvex-escape-probe";
  auto monitor = [&](const std::string& root, const std::string& active) {
    return nlohmann::json{{"workspacePath", root}, {"activeFilePath", active}, {"watcherEnabled", false}};
  };
  struct Case {
    const char* command;
    nlohmann::json args;
    const char* error;
  };
  // Each command has its own wording for the refusal, so the texts differ in the noun and the full
  // stop. The "made" and "a" rows would leave a new file or folder if the path were cut short,
  // while the skill file and notes.md would be touched under their real names.
  const Case cases[] = {
      {"create_workspace_directory", {{"path", "a" + nul}}, "Invalid path."},
      {"create_workspace_directory", {{"path", "   "}}, "Path cannot be empty."},
      {"create_workspace_directory", {{"path", escape}}, "Invalid path."},
      {"read_workspace_file", {{"path", "notes.md" + nul}}, "Invalid file path."},
      {"write_workspace_file", {{"path", "made" + nul}, {"content", "x"}}, "Invalid file path"},
      {"write_external_absolute_file", {{"path", (ws.path() / ".claude/skills/s.md").string() + nul}, {"content", "x"}},
       "Invalid file path"},
      {"read_local_image_data_url", {{"path", (ws.path() / "notes.md").string() + nul}}, "Invalid image path."},
      {"configure_detached_external_change_monitor", monitor(ws.path().string() + nul, "notes.md"),
       "Workspace path is invalid."},
      {"configure_detached_external_change_monitor", monitor(ws.path().string(), "notes.md" + nul),
       "Active file path is invalid."},
  };
  const fs::path cwd = fs::current_path();
  // The snapshots are taken once the dispatcher exists, so files it may create at startup do not
  // count as changes. The current folder is included because a relative path resolved against it
  // would land there.
  auto ws_before = entries_below(ws.path(), true);
  auto home_before = entries_below(home.root(), true);
  auto cwd_before = entries_below(cwd, false);
  for (const auto& c : cases) {
    auto args = c.args;
    args["workspaceId"] = "ws";
    auto answer = program.call(c.command, args);
    EXPECT_EQ(error_of(answer), c.error) << c.command << " " << testing::json_text(c.args);
  }
  EXPECT_EQ(entries_below(ws.path(), true), ws_before);
  EXPECT_EQ(ws.read("notes.md"), "hello");
  EXPECT_EQ(ws.read(".claude/skills/s.md"), "skill");
  EXPECT_EQ(entries_below(home.root(), true), home_before);
  EXPECT_EQ(entries_below(cwd, false), cwd_before);
  // Two levels above the workspace lies outside the three snapshots, so this place needs its own
  // check.
  EXPECT_FALSE(fs::exists(ws.path() / escape));
}

// Remote mode forwards the reads, the save, trash, copy and the text search
// with the arguments the daemon's methods take, reads each answer as its
// record, and refuses the rest before any local work (the preview handle,
// whose bytes come from the daemon's web service, has its own test).
TEST(WorkspaceFileCommands, RemoteModeForwardsAndRefusesTheRest) {
  testing::TempHome home;
  std::vector<std::string> forwarded;
  nlohmann::json reply;
  nlohmann::json last_params;
  testing::ProgramDispatcher program(home, [&](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.remote.active = [] { return true; };
    // Stands in for the connection: it records the method and parameters and returns whatever
    // "reply" holds at that moment. Each step must set the reply before its call. The captured
    // variables are declared before the dispatcher, so they outlive it.
    wiring.remote.call = [&](std::string_view m, const nlohmann::json& params) -> Result<nlohmann::json> {
      forwarded.emplace_back(m);
      last_params = params;
      return reply;
    };
  });
  reply = testing::json_of(R"({"content":"remote"})");
  auto read = program.call("read_workspace_file_preview", {{"workspaceId", "w"}, {"path", "a"}});
  // The reply has content but no truncated flag, so the command must fail and not fill in a
  // default. This test registers no workspace "w", so the call cannot rest on a local entry.
  EXPECT_EQ(error_of(read), "missing field `truncated`");

  struct Case {
    const char* name;
    nlohmann::json args;
    const char* reply;
    const char* params;
    const char* answer;
  };
  // Parameters are compared as text, with keys in sorted order. Patterns the caller left out of
  // the search are sent as explicit nulls. An {"ok":true} reply becomes null, as in local mode,
  // and a null answer in a row means the result text is not compared.
  const Case forwards[] = {
      {"write_workspace_file", {{"workspaceId", "w"}, {"path", "a"}, {"content", "x"}}, R"({"ok":true})",
       R"({"content":"x","path":"a","workspaceId":"w"})", "null"},
      {"trash_workspace_item", {{"workspaceId", "w"}, {"path", "a"}}, R"({"ok":true})",
       R"({"path":"a","workspaceId":"w"})", "null"},
      {"copy_workspace_item", {{"workspaceId", "w"}, {"path", "a"}}, R"("a copy")", R"({"path":"a","workspaceId":"w"})",
       R"("a copy")"},
      {"search_workspace_text",
       {{"workspaceId", "w"}, {"query", "q"}, {"caseSensitive", false}, {"wholeWord", false}, {"isRegex", true}},
       R"({"files":[],"file_count":0,"match_count":0,"limit_hit":false})",
       R"({"caseSensitive":false,"excludePattern":null,"includePattern":null,"isRegex":true,"query":"q","wholeWord":false,"workspaceId":"w"})",
       nullptr},
  };
  for (const auto& c : forwards) {
    forwarded.clear();
    reply = testing::json_of(c.reply);
    auto r = program.call(c.name, c.args);
    ASSERT_TRUE(r) << c.name << ": " << error_of(r);
    // Exactly one remote call per command, under the same name, so a repeated or additional
    // request would fail here.
    EXPECT_EQ(forwarded, std::vector<std::string>{c.name});
    EXPECT_EQ(testing::json_text(last_params), c.params) << c.name;
    if (c.answer) {
      EXPECT_EQ(r->text(), c.answer) << c.name;
    }
  }
  // A reply that is not the answer's record is the command's error.
  reply = testing::json_of(R"({"absolutePath":"/srv/w/a.pdf"})");
  EXPECT_EQ(error_of(program.call("resolve_file_preview_handle",
                                  {{"workspaceId", "w"}, {"domain", "workspace"}, {"path", "a.pdf"}})),
            "missing field `byteLength`");

  // Earlier calls were recorded too, so the list is emptied to make the final check cover just the
  // refused commands.
  forwarded.clear();
  const char* refused[] = {"create_workspace_directory", "rename_workspace_item", "duplicate_workspace_item"};
  for (const char* name : refused) {
    // One argument set serves all three commands, with content and newName given to each whether
    // or not it uses them.
    auto r = program.call(name, {{"workspaceId", "w"}, {"path", "a"}, {"content", ""}, {"newName", "b"}});
    EXPECT_EQ(error_of(r), std::string(name) + " is not supported in remote mode yet.");
  }
  EXPECT_TRUE(forwarded.empty());
}

}  // namespace
}  // namespace tolvex::workspace_files

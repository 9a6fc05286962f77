#include "core/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "core/fd.h"
#include "support/temp_dir.h"

namespace tolvex::core {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Files of this process may grow to `bytes` only: a longer write fails with
// EFBIG, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    struct rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  struct rlimit old_{};
  sighandler_t old_handler_{};
};

TEST(FileRead, OperatingSystemErrorsKeepTheirErrno) {
  TempDir dir;
  auto missing = read_file_bytes(dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(missing.error().is_os(ENOENT));
  auto folder = read_file_bytes(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(folder.error().is_os(EISDIR));
}

// A regular file is read to its last byte whatever its size; a file whose
// size the system does not tell (procfs) still reads whole.
TEST(FileRead, ReadsEveryByteOfFilesOfAnySize) {
  TempDir dir;
  for (std::size_t size : {0u, 1u, 65'535u, 65'537u, 1'000'003u}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
    auto path = dir.write("f" + std::to_string(size), bytes);
    EXPECT_EQ(read_file_bytes(path).value(), bytes) << size;
  }
  auto status = read_file_bytes("/proc/self/status");
  ASSERT_TRUE(status);
  EXPECT_NE(status->find("VmRSS:"), std::string::npos);
}

TEST(FileAppend, CreatesThenAppendsAndReportsTheOsError) {
  TempDir dir;
  auto log = dir / "log.jsonl";
  ASSERT_TRUE(append_to_file(log, "one\n"));
  ASSERT_TRUE(append_to_file(log, "two\n"));
  EXPECT_EQ(read_file(log), "one\ntwo\n");
  auto failed = append_to_file(dir / "missing" / "log.jsonl", "x");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is_os(ENOENT));
}

TEST(AtomicWrite, AFailedWriteLeavesTheTargetAndNoTemporary) {
  TempDir dir;
  fs::path target = dir / "state.json";
  write_file(target, "old");
  const std::string big(4096, 'x');
  const std::string too_large = os_error_text(EFBIG);
  std::vector<std::pair<std::string, std::function<Status()>>> writers = {
      {"write_string_atomically", [&] { return write_string_atomically(target, big); }},
      {"replace_file_atomically", [&] { return replace_file_atomically(target, big); }},
      {"replace_file_atomically 0600", [&] { return replace_file_atomically(target, big, {.new_file_mode = 0600, .force_mode = true}); }},
      {"replace_file_atomically_at", [&] {
         UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
         return replace_file_atomically_at(folder.get(), "state.json", big);
       }},
  };
  for (auto& [name, write] : writers) {
    Status st;
    {
      FileSizeLimit limit(16);
      st = write();
    }
    ASSERT_FALSE(st) << name;
    EXPECT_EQ(st.error(), too_large) << name;
    EXPECT_EQ(read_file(target), "old") << name;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"}) << name;
  }
}

TEST(AtomicWrite, AFailedReplaceNamesTheStepAndLeavesNoTemporary) {
  TempDir dir;
  fs::create_directories(dir / "target" / "inside");
  auto r = replace_file_atomically_in_steps(dir / "target", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().step, AtomicWriteStep::Replace);
  EXPECT_EQ(r.error().text, os_error_text(EISDIR));
  // The store's writer has no check of its own: the rename itself fails.
  auto st = write_string_atomically(dir / "target", "x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), os_error_text(EISDIR));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});

  FileSizeLimit limit(0);
  auto w = replace_file_atomically_in_steps(dir / "new.json", "content");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().step, AtomicWriteStep::WriteTemporary);
  EXPECT_EQ(w.error().temporary.parent_path(), dir.path());
  EXPECT_TRUE(w.error().temporary.filename().string().starts_with(".new.json."));
  EXPECT_FALSE(fs::exists(w.error().temporary));
}

TEST(AtomicWrite, OldTemporariesOfAKilledWriterAreRemovedByTheNextWriter) {
  TempDir dir;
  const std::string uuid_a = "0b6f1c2e-8a4d-4c3b-9e1f-2a3b4c5d6e7f";
  const std::string uuid_b = "1b6f1c2e-8a4d-4c3b-9e1f-2a3b4c5d6e7f";
  auto plant = [&](const std::string& name, int age_seconds) {
    write_file(dir / name, "partial");
    struct timeval t[2] = {{::time(nullptr) - age_seconds, 0}, {::time(nullptr) - age_seconds, 0}};
    ::utimes((dir / name).c_str(), t);
  };
  plant(".a.json." + uuid_a + ".tmp", 31);     // a dead writer's: goes
  plant(".a.json." + uuid_b + ".tmp", 10);     // may be a live writer's: stays
  plant(".b.json." + uuid_a + ".tmp", 31);     // another file's: stays
  plant(".a.json.not-a-uuid.tmp", 31);         // not ours: stays
  ASSERT_TRUE(write_string_atomically(dir / "a.json", "{}"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".a.json." + uuid_b + ".tmp",
                                                            ".a.json.not-a-uuid.tmp",
                                                            ".b.json." + uuid_a + ".tmp", "a.json"}));
  ASSERT_TRUE(replace_file_atomically(dir / "b.json", "{}"));
  EXPECT_FALSE(fs::exists(dir / (".b.json." + uuid_a + ".tmp")));
}

// A store file that is a link (a dotfiles set-up) is written where the chain
// of links ends, which need not exist yet; the links stay, and a loop of
// links is an error that writes nothing.
TEST(AtomicWrite, TheStoreFormWritesWhereALinkPointsAndKeepsTheLink) {
  TempDir dir;
  fs::create_directories(dir / "dotfiles");
  write_file(dir / "dotfiles" / "real.json", "old");
  fs::create_symlink("real.json", dir / "dotfiles" / "middle.json");
  fs::create_symlink("dotfiles/middle.json", dir / "a.json");
  fs::create_symlink(dir / "dotfiles" / "not-yet.json", dir / "b.json");
  fs::create_symlink("loop-2", dir / "loop-1");
  fs::create_symlink("loop-1", dir / "loop-2");

  ASSERT_TRUE(write_string_atomically(dir / "a.json", "new"));
  ASSERT_TRUE(write_string_atomically(dir / "b.json", "made"));
  for (const char* link : {"a.json", "b.json", "dotfiles/middle.json"})
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / link))) << link;
  EXPECT_EQ(read_file(dir / "dotfiles" / "real.json"), "new");
  EXPECT_EQ(read_file(dir / "dotfiles" / "not-yet.json"), "made");
  EXPECT_EQ(names_in(dir / "dotfiles"), (std::vector<std::string>{"middle.json", "not-yet.json", "real.json"}));

  auto looped = write_string_atomically(dir / "loop-1", "x");
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "loop-1")));
}

// A pipe (as a device would be) that a link leads to is never replaced by a
// file: through a link to /dev/zero the rename would put a file in the
// device's place for the whole system.
TEST(AtomicWrite, APipeOrADeviceALinkLeadsToIsNeverReplacedByAFile) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink("pipe", dir / "linked.json");
  fs::create_symlink("linked.json", dir / "twice.json");
  for (const char* name : {"linked.json", "twice.json"}) {
    auto stored = write_string_atomically(dir / name, "{}");
    ASSERT_FALSE(stored) << name;
    EXPECT_EQ(stored.error(), "not a regular file") << name;
    auto replaced = replace_file_atomically(dir / name, "{}", {.through_symlink = true});
    ASSERT_FALSE(replaced) << name;
    EXPECT_EQ(replaced.error(), "not a regular file") << name;
  }
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "pipe")));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"linked.json", "pipe", "twice.json"}));
}

// Confined descent never takes a link on the way; tree removal removes a
// link inside and leaves what it points to.
TEST(ConfinedDescent, RefusesLinksAndRemovesTreesThroughDescriptors) {
  TempDir dir("tolvex-confined");
  TempDir outside("tolvex-confined-out");
  write_file(outside.path() / "keep.txt", "keep");
  fs::create_directories(dir.path() / "a" / "b");
  fs::create_directory_symlink(outside.path(), dir.path() / "a" / "link");
  struct Case {
    std::string rel;
    bool create;
    int error;  // 0: opens
  } cases[] = {{"a/b", false, 0},       {"a/./b", false, 0},     {"a/link", false, ELOOP},
               {"a/link/x", true, ELOOP}, {"a/../a", false, EXDEV}, {"a/missing", false, ENOENT},
               {"a/new/deeper", true, 0}};
  for (const auto& c : cases) {
    auto opened = open_dir_beneath(dir.path(), c.rel, c.create);
    if (c.error == 0) {
      EXPECT_TRUE(opened) << c.rel << ": " << (opened ? "" : opened.error());
    } else {
      ASSERT_FALSE(opened) << c.rel;
      EXPECT_TRUE(opened.error().is_os(c.error)) << c.rel << ": " << opened.error();
    }
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "new" / "deeper"));
  EXPECT_FALSE(fs::exists(outside.path() / "x"));

  UniqueFd top(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(remove_tree_at(top.get(), "a"));
  EXPECT_FALSE(fs::exists(dir.path() / "a"));
  EXPECT_EQ(read_file(outside.path() / "keep.txt"), "keep");
  EXPECT_TRUE(remove_tree_at(top.get(), "a"));  // already gone
}

// A file or folder below a folder by a path of real entries only, with the
// kernel's openat2 and the step-by-step way both: a link anywhere on the
// way or at the end is refused, even one that stays inside.
TEST(ConfinedDescent, OpensOnlyAlongRealEntries) {
  TempDir dir("tolvex-beneath");
  TempDir outside("tolvex-beneath-out");
  write_file(outside.path() / "secret.txt", "secret");
  write_file(dir.path() / "a" / "b" / "file.txt", "inside");
  fs::create_directory_symlink(outside.path(), dir.path() / "a" / "out");
  fs::create_directory_symlink("b", dir.path() / "a" / "near");
  fs::create_symlink("b/file.txt", dir.path() / "a" / "file-link");
  struct Case {
    std::string rel;
    int flags;
    int error;  // 0: opens
  } cases[] = {{"a/b/file.txt", O_RDONLY, 0},          {"a/b", O_RDONLY | O_DIRECTORY, 0},
               {"", O_RDONLY | O_DIRECTORY, 0},         {"a/out/secret.txt", O_RDONLY, ELOOP},
               {"a/near/file.txt", O_RDONLY, ELOOP},    {"a/file-link", O_RDONLY, ELOOP},
               {"a/out", O_RDONLY | O_DIRECTORY, ELOOP}, {"a/b/missing", O_RDONLY, ENOENT}};
  UniqueFd top(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(top);
  for (auto open : {&open_beneath, &open_beneath_by_steps})
    for (const auto& c : cases) {
      auto opened = open(top.get(), c.rel, c.flags);
      if (c.error == 0) {
        ASSERT_TRUE(opened) << c.rel << ": " << opened.error();
        EXPECT_NE(::fcntl(opened->get(), F_GETFD) & FD_CLOEXEC, 0) << c.rel;
      } else {
        ASSERT_FALSE(opened) << c.rel;
        EXPECT_TRUE(opened.error().is_os(c.error)) << c.rel << ": " << opened.error();
      }
    }
  auto file = MUST(open_beneath(top.get(), "a/b/file.txt", O_RDONLY));
  EXPECT_EQ(MUST(read_fd_bytes(file.get())), "inside");
  for (auto open : {&open_beneath, &open_beneath_by_steps}) EXPECT_FALSE(open(top.get(), "../x", O_RDONLY));
}

}  // namespace
}  // namespace tolvex::core

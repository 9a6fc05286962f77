#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "core/file_io.h"
#include "project_map_relations/scan.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"

namespace tolvex::project_map_relations {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> statuses(const ScanWalk& walk) {
  std::map<std::string, std::string> out;
  for (const auto& f : walk.files) out[f.path] = f.parse_status;
  return out;
}

TEST(ScanWalk, LinksSpecialFilesAndLimits) {
  testing::TempDir outside("tolvex-scan-outside");
  outside.write("credentials.ts", "secret");
  testing::TempDir base("tolvex-scan-base");
  // The workspace lives under a folder named "build": only components below
  // the root count for the built-in list.
  fs::path root = base.path() / "build" / "ws";
  fs::create_directories(root / "src");
  auto put = [&](const std::string& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    FILE* f = std::fopen((root / rel).c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  };
  put("src/a.ts", "a\nb");
  put("src/empty.ts", "");
  put("src/bin.ts", std::string("\xff\xfe", 2));
  put("node_modules/x.js", "x");
  put("logo.png", "png");
  put(std::string("odd-\xff.ts"), "x\n");
  put("big.ts", std::string(1'000'001, 'a'));
  put("src/b-gone.ts", "x\n");  // removed once listed
  fs::create_symlink(root / "src" / "a.ts", root / "inside.ts");
  fs::create_symlink(outside.path() / "credentials.ts", root / "notes.ts");
  fs::create_directory_symlink(root / "src", root / "srclink");
  fs::create_symlink(root / "gone.ts", root / "dangling.ts");
  fs::create_symlink(root / "loop-b.ts", root / "loop-a.ts");
  fs::create_symlink(root / "loop-a.ts", root / "loop-b.ts");
  ASSERT_EQ(::mkfifo((root / "fifo.ts").c_str(), 0600), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = (root / "x.ts").string();
  if (sock_path.size() < sizeof(addr.sun_path)) {
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  }
  // A sparse 4 GiB file takes no blocks; it must not be read.
  {
    FILE* f = std::fopen((root / "huge.ts").c_str(), "wb");
    std::fclose(f);
    ASSERT_EQ(::truncate((root / "huge.ts").c_str(), 4LL << 30), 0);
  }

  auto peak_kib = [] {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  };
  const long peak_before = peak_kib();
  auto walk = walk_scan_files(root, {.after_listing = [&](const std::string& rel) {
                                if (rel == "src/b-gone.ts") fs::remove(root / rel);
                              }});
  // Reading the sparse file would raise the peak by 4 GiB.
  EXPECT_LT(peak_kib() - peak_before, 200L * 1024);
  ::close(sock);
  ASSERT_TRUE(walk) << walk.error();
  EXPECT_EQ(statuses(*walk), (std::map<std::string, std::string>{{"big.ts", "parsed"},
                                                                  {"huge.ts", "parse-failed"},
                                                                  {"inside.ts", "parsed"},
                                                                  {"logo.png", "skipped"},
                                                                  {"odd-\xEF\xBF\xBD.ts", "parsed"},
                                                                  {"src/a.ts", "parsed"},
                                                                  {"src/b-gone.ts", "parse-failed"},
                                                                  {"src/bin.ts", "parse-failed"},
                                                                  {"src/empty.ts", "parsed"}}));
  for (const auto& f : walk->files) {
    if (f.path == "src/a.ts") {
      EXPECT_EQ(f.line_count, 2u);
    }
    if (f.path == "src/empty.ts") {
      EXPECT_EQ(f.line_count, 0u);
      EXPECT_EQ(f.content_hash, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    }
    if (f.path == "logo.png") {
      EXPECT_EQ(f.content_hash, stable_hash("logo.png:3"));
    }
  }
  for (const auto& [file, text] : walk->sources) EXPECT_NE(text, "secret") << file.path;
  ASSERT_EQ(walk->repair_issues.size(), 3u);
  EXPECT_EQ(walk->repair_issues[0]["path"], "huge.ts");
  EXPECT_EQ(walk->repair_issues[0]["message"], "Failed to read scan file: file is larger than 16777216 bytes");
  EXPECT_EQ(walk->repair_issues[0]["action"], "quarantined");
  EXPECT_TRUE(walk->repair_issues[0]["relationId"].is_null());
  // Gone between listing and reading: recorded, and the files after it
  // (src/bin.ts, src/empty.ts) were still scanned.
  EXPECT_EQ(walk->repair_issues[1]["path"], "src/b-gone.ts");
  EXPECT_EQ(walk->repair_issues[1]["kind"], "parse-failed");
  EXPECT_EQ(walk->repair_issues[1]["message"], "Failed to read scan file: " + core::os_error_text(ENOENT));
  EXPECT_TRUE(walk->ignored_hints.empty());

  // The limit stops at the first file beyond it, which gets the one hint.
  auto none = walk_scan_files(root, {.max_files = 0});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->files.empty());
  ASSERT_EQ(none->ignored_hints.size(), 1u);
  EXPECT_EQ(none->ignored_hints[0]["path"], "big.ts");  // byte order: the first file
  EXPECT_EQ(none->ignored_hints[0]["reason"], "maxFiles limit reached: 0");
  EXPECT_EQ(none->ignored_hints[0]["source"], "scanner-limit");
  auto quiet = walk_scan_files(root, {.max_files = 0, .include_ignored_hints = false});
  EXPECT_TRUE(quiet && quiet->ignored_hints.empty());

  auto only_src = walk_scan_files(root, {.paths = {"src"}});
  ASSERT_TRUE(only_src);
  EXPECT_EQ(only_src->files.size(), 3u);

  auto missing = walk_scan_files(root / "nope", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Project map relationship scan root is not a directory: " + (root / "nope").string());
}

// Git rules apply only inside a repository.
TEST(ScanWalk, IgnoreFilesInsideAndOutsideGit) {
  testing::GitRepo repo;
  repo.write(".gitignore", "ignored.ts\n");
  repo.write("ignored.ts", "x");
  repo.write("kept.ts", "x");
  repo.write(".env", "A=1");
  repo.write(".github/workflows/ci.yml", "on: push");
  repo.write("sub/.ignore", "local.ts\n");
  repo.write("sub/local.ts", "x");
  auto in_git = walk_scan_files(repo.path(), {});
  ASSERT_TRUE(in_git);
  EXPECT_EQ(statuses(*in_git), (std::map<std::string, std::string>{{".env", "skipped"},
                                                                    {".github/workflows/ci.yml", "parsed"},
                                                                    {".gitignore", "skipped"},
                                                                    {"kept.ts", "parsed"},
                                                                    {"sub/.ignore", "skipped"}}));

  testing::TempDir plain(testing::OutsideRepository{}, "tolvex-scan-plain");
  plain.write(".gitignore", "ignored.ts\n");
  plain.write("ignored.ts", "x");
  auto outside = walk_scan_files(plain.path(), {});
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->files.size(), 2u);

  // A parent's `.git` counts only where git would take it for a repository.
  struct Marker {
    const char* name;
    std::function<void(const fs::path& parent)> make;
    bool repository;
  };
  const Marker markers[] = {
      {"empty .git folder", [](const fs::path& p) { fs::create_directories(p / ".git"); }, false},
      {".git folder without refs",
       [](const fs::path& p) {
         testing::write_file(p / ".git/HEAD", "ref: refs/heads/main\n");
         fs::create_directories(p / ".git/objects");
       },
       false},
      {".git file naming nothing", [](const fs::path& p) { testing::write_file(p / ".git", "gitdir: nowhere\n"); }, false},
      {"repository's .git folder",
       [](const fs::path& p) {
         testing::write_file(p / ".git/HEAD", "ref: refs/heads/main\n");
         fs::create_directories(p / ".git/objects");
         fs::create_directories(p / ".git/refs");
       },
       true},
      {".git file naming a repository's folder",
       [](const fs::path& p) {
         testing::write_file(p / "real.git/HEAD", "ref: refs/heads/main\n");
         fs::create_directories(p / "real.git/objects");
         fs::create_directories(p / "real.git/refs");
         testing::write_file(p / ".git", "gitdir: real.git\n");
       },
       true},
  };
  for (const auto& marker : markers) {
    SCOPED_TRACE(marker.name);
    testing::TempDir parent(testing::OutsideRepository{}, "tolvex-scan-parent");
    marker.make(parent.path());
    parent.write("ws/.gitignore", "ignored.ts\n");
    parent.write("ws/ignored.ts", "x");
    auto walked = walk_scan_files(parent / "ws", {});
    ASSERT_TRUE(walked);
    EXPECT_EQ(walked->files.size(), marker.repository ? 1u : 2u);
  }
}

}  // namespace
}  // namespace tolvex::project_map_relations

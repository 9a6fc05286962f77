/*
 * Builds a throwaway git repository through a Python script and then, on request, bends it into
 * states that make git run programs, block on a pipe or read huge files. The constructor fills the
 * paths and strings from the script's JSON answer, and the other methods work on those, so they
 * rely on its success. The mark program and the index hook append to files in one folder beside
 * the workspace, which programs_ran() lists. tree_facts() and guarded_facts() give snapshots to
 * compare before and after an operation, while FolderSwapLoop exchanges names on its own thread.
 */
#include "support/hostile_repo.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/env.h"
#include "core/process.h"
#include "support/build_paths.h"
#include "support/json_text.h"
#include "support/waits.h"

namespace tolvex::testing {

namespace fs = std::filesystem;

HostileRepo::HostileRepo() : dir_(OutsideRepository{}, "hostile") {
  auto out = process::run({.argv = {"/usr/bin/python3", std::string(TOLVEX_SOURCE_DIR) + "/tests/support/hostile_repo.py",
                                    dir_.path().string()}},
                          hang_deadline());
  // A constructor cannot use gtest's ASSERT macros, so the failure is only recorded; the paths
  // stay empty and the test body still runs.
  if (!out || !out->status.success()) {
    ADD_FAILURE() << "hostile_repo.py failed: " << (out ? out->stderr_text : std::string(out.error()));
    return;
  }
  auto made = json_of(out->stdout_text);
  workspace_ = made.value("workspace", "");
  outside_ = made.value("outside", "");
  secret_ = made.value("secret", "");
  credential_ = made.value("credential", "");
  mark_ = made.value("mark", "");
  odd_folder_ = made.value("oddFolder", "");
  odd_file_ = made.value("oddFile", "");
  odd_branch_ = made.value("oddBranch", "");
  for (auto& [name, target] : made["links"].items()) links_[name] = target.get<std::string>();
}

const std::string& HostileRepo::hook_text() {
  static const std::string text = "#!/bin/sh\nexit 0\n";
  return text;
}

std::filesystem::path HostileRepo::plant_hook() const {
  auto hook = hooks() / "post-checkout";
  write_file(hook, hook_text());
  std::filesystem::permissions(hook, std::filesystem::perms(0755));
  return hook;
}

// Both names share one inode, so a write through either shows in the other. A nested name gets its
// parent folders first; create_hard_link throws when the name is already taken.
std::filesystem::path HostileRepo::plant_git_hard_link(const std::string& name, const std::string& git_file) const {
  auto link = workspace_ / name;
  std::filesystem::create_directories(link.parent_path());
  std::filesystem::create_hard_link(workspace_ / ".git" / git_file, link);
  return link;
}

namespace {

// git as the fixture's maker runs it: no user config, a fixed author.
void hostile_git(const fs::path& cwd, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/git", "-c", "user.name=Hostile", "-c", "user.email=hostile@example.com"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto out = process::run({.argv = argv, .cwd = cwd.string()}, hang_deadline());
  // A fatal failure returns from this helper only: the calling method goes on to its next step
  // with the test already marked as failed.
  ASSERT_TRUE(out && out->status.success()) << json_text(nlohmann::json(args)) << ": "
                                            << (out ? out->stderr_text : std::string(out.error()));
}

// Stat data that differs from what the index recorded, the bytes kept.
void backdate(const fs::path& file) { fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1)); }

}  // namespace

fs::path HostileRepo::mark_program() const {
  const fs::path program = workspace_.parent_path() / "mark-program";
  // Several methods call this, so an existing script is reused and markers already left stay as
  // they are.
  if (fs::exists(program)) return program;
  // The first argument picks the marker and the rest are appended to it as one line. For example,
  // "textconv /tmp/x" adds "/tmp/x" to ran/textconv and prints that file, while "clean" adds an
  // empty line to ran/clean and copies stdin to stdout. Kinds outside the case print nothing and
  // exit 0. The folder is written inside single quotes, so its path must hold none.
  write_file(program, "#!/bin/sh\nname=$1\nshift\nmkdir -p '" + ran().string() + "'\necho \"$*\" >> '" +
                          ran().string() + "/'\"$name\"\ncase \"$name\" in\n  clean|smudge) exec cat ;;\n"
                          "  textconv) exec cat \"$1\" ;;\nesac\nexit 0\n");
  fs::permissions(program, fs::perms(0755));
  return program;
}

void HostileRepo::plant_index_hook(bool hooks_path) const {
  fs::path folder = hooks();
  if (hooks_path) {
    folder = workspace_.parent_path() / "shared-hooks";
    hostile_git(workspace_, {"config", "core.hooksPath", folder.string()});
  }
  fs::create_directories(folder);
  const fs::path hook = folder / "post-index-change";
  write_file(hook, "#!/bin/sh\nmkdir -p '" + ran().string() + "'\necho \"$*\" >> '" + ran().string() +
                       "/post-index-change'\n");
  fs::permissions(hook, fs::perms(0755));
  // Done last, after the git call above, so that no step here can refresh the index and use up the
  // stale stat data.
  backdate(workspace_ / "README.md");
}

fs::path HostileRepo::partial_clone(bool ssh) const {
  const fs::path clone = workspace_.parent_path() / (ssh ? "partial-ssh" : "partial");
  // The serving side ignores a requested filter unless its own config allows it, and the clone
  // would then hold all the blobs.
  hostile_git(workspace_, {"config", "uploadpack.allowFilter", "true"});
  hostile_git(workspace_.parent_path(), {"clone", "-q", "--filter=blob:none", "--no-checkout",
                                         "file://" + workspace_.string(), clone.string()});
  // The remote is changed only now because the clone above needed a working one. Git hands these
  // settings to a shell with its own arguments added, so the path is quoted and the word after it
  // becomes the marker's name.
  const std::string run = "'" + mark_program().string() + "' ";
  if (ssh) {
    // The .invalid domain is reserved and never resolves; the mark program takes the place of ssh
    // and exits without connecting.
    hostile_git(clone, {"remote", "set-url", "origin", "ssh://git@example.invalid/repo.git"});
    hostile_git(clone, {"config", "core.sshCommand", run + "ssh"});
  } else {
    hostile_git(clone, {"config", "remote.origin.uploadpack", run + "uploadpack"});
  }
  // The index names HEAD's blobs without holding them.
  hostile_git(clone, {"-c", "protocol.allow=never", "read-tree", "HEAD"});
  write_file(clone / "README.md", "# hostile\nchanged in the clone\n");
  return clone;
}

void HostileRepo::add_filtered_submodule() const {
  const fs::path source = workspace_.parent_path() / "sub-source";
  fs::create_directories(source);
  hostile_git(source, {"init", "-q", "-b", "main"});
  write_file(source / "s.txt", "inside the submodule\n");
  hostile_git(source, {"add", "s.txt"});
  hostile_git(source, {"commit", "-q", "-m", "sub"});
  // Git refuses to clone a submodule over the file transport by default, so it is allowed for this
  // one command.
  hostile_git(workspace_, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", source.string(), "sub"});
  hostile_git(workspace_, {"commit", "-q", "-m", "add sub"});
  // The submodule's HEAD is now one commit past the one the workspace records, with the same
  // files.
  hostile_git(workspace_ / "sub", {"commit", "-q", "--allow-empty", "-m", "moved on"});
  const fs::path modules = workspace_ / ".git" / "modules" / "sub";
  hostile_git(workspace_, {"config", "-f", (modules / "config").string(), "filter.mark.clean",
                           "'" + mark_program().string() + "' clean"});
  // info/attributes applies without being tracked, so the filter is in force while the submodule's
  // working tree gains no file.
  write_file(modules / "info" / "attributes", "s.txt filter=mark\n");
  // With stale stat data git cannot take s.txt as unchanged; it must hash the content again, and
  // that passes it through the clean filter.
  backdate(workspace_ / "sub" / "s.txt");
}

void HostileRepo::name_other_work_tree(OtherWorkTree how) const {
  // Relative to .git: ../.. is the folder holding the workspace.
  const std::string other = "../../" + outside_.filename().string();
  // With the workspace at /t/ws and the other folder at /t/out, the value is ../../out, which
  // leads from /t/ws/.git to /t/out.
  switch (how) {
    case OtherWorkTree::Config: hostile_git(workspace_, {"config", "core.worktree", other}); break;
    case OtherWorkTree::Include:
      write_file(workspace_ / ".git" / "worktree.inc", "[core]\n\tworktree = " + other + "\n");
      // A relative include.path is looked up from the folder of the config file that names it,
      // here .git.
      hostile_git(workspace_, {"config", "include.path", "worktree.inc"});
      break;
    case OtherWorkTree::Bare: hostile_git(workspace_, {"config", "core.bare", "true"}); break;
  }
}

std::filesystem::path HostileRepo::shared_index() const {
  // The name ends in a hash not known beforehand, so the file is found by its prefix; with several
  // present, the first one listed is returned.
  for (const auto& entry : fs::directory_iterator(workspace_ / ".git"))
    if (entry.path().filename().string().starts_with("sharedindex.")) return entry.path();
  return {};
}

void HostileRepo::make_odd_index(OddIndex kind) const {
  fs::path file = index();
  if (kind == OddIndex::SharedFifo || kind == OddIndex::SharedHugeSparse) {
    // The split must come first: it is what creates the shared file that is replaced or grown
    // below.
    hostile_git(workspace_, {"update-index", "--split-index"});
    file = shared_index();
    ASSERT_FALSE(file.empty()) << "git made no shared index";
  }
  // The sparse kinds pass this block and reach the resize, where 2 << 30 is 2147483648 bytes, one
  // more than a signed 32-bit size can hold.
  if (kind == OddIndex::Fifo || kind == OddIndex::SharedFifo) {
    // mkfifo fails on a name that exists, so the real file has to go first.
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    return;
  }
  // The real header (a handful of entries) ahead of 2 GiB of holes.
  fs::resize_file(file, std::uintmax_t{2} << 30);
}

// Uses the same sub-source folder and sub path as add_filtered_submodule(), so one repository can
// take only one of the two.
void HostileRepo::add_dirty_submodule() const {
  const fs::path source = workspace_.parent_path() / "sub-source";
  fs::create_directories(source);
  hostile_git(source, {"init", "-q", "-b", "main"});
  write_file(source / "s.txt", "inside the submodule\n");
  hostile_git(source, {"add", "s.txt"});
  hostile_git(source, {"commit", "-q", "-m", "sub"});
  hostile_git(workspace_, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", source.string(), "sub"});
  hostile_git(workspace_, {"commit", "-q", "-m", "add sub"});
  // Written after the workspace's commit, so the recorded commit still matches the submodule's
  // HEAD and only the file content differs.
  write_file(workspace_ / "sub" / "s.txt", "inside the submodule\nchanged, not committed\n");
}

void HostileRepo::name_git_programs() const {
  const fs::path program = mark_program();
  const std::string run = "'" + program.string() + "' ";
  const std::pair<const char*, std::string> settings[] = {
      {"core.fsmonitor", run + "fsmonitor"},       {"diff.ext.command", run + "diff-command"},
      {"diff.conv.textconv", run + "textconv"},    {"filter.mark.clean", run + "clean"},
      {"filter.mark.smudge", run + "smudge"},
  };
  for (const auto& [key, value] : settings) {
    auto set = process::run({.argv = {"/usr/bin/git", "config", key, value}, .cwd = workspace_.string()}, hang_deadline());
    ASSERT_TRUE(set && set->status.success()) << key;
  }
  // The drivers are split over two files because an external diff command takes over the whole
  // diff of its file, and textconv would not run there. Both files get the filter.
  write_file(workspace_ / ".git/info/attributes", "README.md diff=conv filter=mark\nevil.html diff=ext filter=mark\n");
  write_file(workspace_ / "README.md", "# hostile\nchanged\n");
  write_file(workspace_ / "evil.html", read_file(workspace_ / "evil.html") + "<p>changed</p>\n");
}

std::string HostileRepo::plant_rule_file(const std::string& kind) const {
  auto out = process::run({.argv = {"/usr/bin/python3", std::string(TOLVEX_SOURCE_DIR) + "/tests/support/hostile_repo.py",
                                    "--rule-file", workspace_.string(), kind}},
                          hang_deadline());
  if (!out || !out->status.success()) {
    ADD_FAILURE() << "hostile_repo.py --rule-file " << kind << " failed: "
                  << (out ? out->stderr_text : std::string(out.error()));
    return {};
  }
  // The script prints its answer as a line: ".gitignore" plus a newline becomes ".gitignore". Only
  // newlines at the end are cut.
  std::string shown = out->stdout_text;
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  return shown;
}

// Works as plant_rule_file() does, with another mode of the script; a failed run is recorded and
// gives an empty string.
std::string HostileRepo::plant_repository_file(const std::string& kind) const {
  auto out = process::run({.argv = {"/usr/bin/python3", std::string(TOLVEX_SOURCE_DIR) + "/tests/support/hostile_repo.py",
                                    "--repository-file", workspace_.string(), kind}},
                          hang_deadline());
  if (!out || !out->status.success()) {
    ADD_FAILURE() << "hostile_repo.py --repository-file " << kind << " failed: "
                  << (out ? out->stderr_text : std::string(out.error()));
    return {};
  }
  std::string shown = out->stdout_text;
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  return shown;
}

void HostileRepo::write_commit_graph(CommitGraph kind) const {
  // Each a day after the one before (the first was made now), so the log's
  // order by commit time is one answer.
  const std::pair<const char*, const char*> commits[] = {
      {"second", "2030-01-02T00:00:00Z"}, {"third", "2030-01-03T00:00:00Z"}, {"fourth", "2030-01-04T00:00:00Z"}};
  for (const auto& [message, date] : commits) {
    std::vector<std::string> argv{"/usr/bin/git", "-c", "user.name=Hostile", "-c", "user.email=hostile@example.com",
                                  "commit", "-q", "--allow-empty", "-m", message};
    process::RunOptions run{.argv = argv, .cwd = workspace_.string()};
    // The dates go in through the environment, for which hostile_git() has no parameter, laid over
    // a copy of this process's variables.
    run.env = env::snapshot();
    (*run.env)["GIT_COMMITTER_DATE"] = date;
    (*run.env)["GIT_AUTHOR_DATE"] = date;
    auto out = process::run(std::move(run), hang_deadline());
    ASSERT_TRUE(out && out->status.success()) << message;
  }
  hostile_git(workspace_, {"commit-graph", "write", "--reachable"});
  const fs::path graph = commit_graph();
  // The cases below rename, replace or grow this file, so it must exist before the switch.
  ASSERT_TRUE(fs::is_regular_file(graph)) << "git wrote no commit-graph";
  switch (kind) {
    case CommitGraph::Sound: return;
    case CommitGraph::LinkToSound: {
      const fs::path kept = workspace_.parent_path() / "kept-commit-graph";
      fs::rename(graph, kept);
      fs::create_symlink(kept, graph);
      return;
    }
    case CommitGraph::LinkToZero:
      fs::remove(graph);
      fs::create_symlink("/dev/zero", graph);
      return;
    case CommitGraph::Fifo:
      fs::remove(graph);
      ASSERT_EQ(::mkfifo(graph.c_str(), 0600), 0);
      return;
    case CommitGraph::HugeSparse:
      // Git writes the commit-graph read-only, and growing it needs write permission. 3 << 30 is
      // 3221225472 bytes, nearly all of them holes.
      fs::permissions(graph, fs::perms::owner_read | fs::perms::owner_write);
      fs::resize_file(graph, std::uintmax_t{3} << 30);
      return;
  }
}

std::vector<std::string> HostileRepo::programs_ran() const {
  std::vector<std::string> names;
  std::error_code ec;
  // The folder does not exist until a first program has run; the error code turns that into an
  // empty list instead of an exception. Sorting then gives a stable order, which directory
  // listings do not.
  for (const auto& entry : fs::directory_iterator(ran(), ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::pair<std::string, std::string>> HostileRepo::git_reads() const {
  using nlohmann::json;
  std::vector<std::pair<std::string, std::string>> reads;
  auto add = [&](const char* command, const json& params) { reads.emplace_back(command, json_text(params)); };
  // Two paths with three reads each give six entries, and the four below make ten.
  for (const char* path : {"README.md", "evil.html"}) {
    add("get_git_file_full_diff", {{"path", path}});
    add("get_git_worktree_file_diff_against_branch", {{"branch", "main"}, {"path", path}});
    add("get_git_branch_file_diff_between_branches", {{"fromBranch", "main"}, {"toBranch", odd_branch_}, {"path", path}});
  }
  add("get_git_worktree_diff_against_branch", {{"branch", "main"}});
  add("get_git_branch_diff_between_branches", {{"fromBranch", "main"}, {"toBranch", odd_branch_}});
  // An empty brace list would become JSON null, so the empty object is asked for by name.
  add("get_git_status", json::object());
  add("get_git_diffs", json::object());
  return reads;
}

std::map<std::string, std::string> HostileRepo::guarded_facts() const {
  const std::string ws = workspace_.filename().string() + "/";
  const std::string git = ws + ".git/";
  auto facts = tree_facts(workspace_.parent_path());
  // Names are relative to the workspace's parent. With a workspace "ws", ws/README.md and
  // ws/.git/index are dropped, while ws itself, ws/.git, ws/.git/config and everything beside ws
  // stay. The ran folder lies beside it too, so a program that ran shows up as a difference; take
  // the first snapshot after all planting is done.
  std::erase_if(facts, [&](const auto& entry) {
    const std::string& name = entry.first;
    if (!name.starts_with(ws)) return false;
    if (!name.starts_with(git)) return name + "/" != git;
    return name == git + "index" || name == git + "index.lock";
  });
  return facts;
}

FolderSwapLoop::FolderSwapLoop(std::filesystem::path real, std::vector<std::filesystem::path> links, int max_swaps) {
  thread_ = std::thread([this, real = std::move(real), links = std::move(links), max_swaps] {
    const auto deadline = hang_deadline();
    auto exchange = [&](int n) {
      // Dividing by two keeps a link for two exchanges: with two links, n of 0 and 1 use the
      // first, 2 and 3 the second, and 4 the first again. The list must not be empty, as its size
      // is the divisor.
      const auto& link = links[static_cast<std::size_t>(n / 2) % links.size()];
      return ::renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0;
    };
    // Each link is exchanged twice in a row: the folder is under the link's
    // name half of the time, and back in place after every second exchange.
    int n = 0;
    // A failed exchange leaves n alone, so the same link is tried again and the pairing holds.
    while (!stop_ && n < max_swaps && !deadline.expired())
      if (exchange(n)) swaps_ = ++n;
    // An odd count means the folder stands under a link's name, so one more exchange puts it back,
    // even past max_swaps: a limit of 5 ends at 6. Only the deadline can cut this short.
    while (n % 2 != 0 && !deadline.expired())
      if (exchange(n)) swaps_ = ++n;
  });
}

FolderSwapLoop::~FolderSwapLoop() { stop(); }

int FolderSwapLoop::stop() {
  stop_ = true;
  // After the first join the thread is no longer joinable, so the destructor may call this again.
  // The count is read after the join and is therefore final.
  if (thread_.joinable()) thread_.join();
  return swaps_;
}

std::map<std::string, std::string> tree_facts(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  std::error_code ec;
  // Linked directories are not entered, which is this iterator's default. A folder that cannot be
  // opened gives an empty map.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    // The mode holds both type and permission bits: a 0644 file containing "hi" becomes
    // "33188:hi", and a 0777 link to "x" becomes "41471->x". Pipes are never opened, so they
    // cannot block the walk. Times are not recorded, so a changed timestamp alone makes no
    // difference.
    std::string facts = std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) facts += ":" + read_file(it->path());
    if (S_ISLNK(st.st_mode)) facts += "->" + fs::read_symlink(it->path(), ec).string();
    out[it->path().lexically_relative(folder).string()] = facts;
  }
  return out;
}

}  // namespace tolvex::testing

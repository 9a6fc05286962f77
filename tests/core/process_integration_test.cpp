/*
 * Starts real programs and checks what the process layer reports about them, partly against /proc
 * itself. The tests of run hand over a whole command and look at the collected output, status or
 * error; the Child and LineReader tests hold the process open and drive its pipes step by step.
 * Where a test needs the pid of a process below its child, the shell script passes it back through
 * a pid file or through stdout. Waits for things that should happen use testing::hang_deadline(),
 * while short fixed deadlines are for time-outs the test wants. The tests need Linux and common
 * tools such as sh, cat, sleep and setsid.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "core/process.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::process {
namespace {

using namespace std::chrono_literals;

// True while /proc knows the pid (a zombie counts: it was not reaped).
bool pid_exists(pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

TEST(ProcessRun, CollectsOutputExitCodeAndUsesEnvAndFolder) {
  testing::TempDir dir;
  // Starting from the snapshot keeps PATH and the other variables in the map beside the probe.
  auto env = env::snapshot();
  env["TOLVEX_PROBE"] = "probe-value";
  auto out = run({.argv = {"sh", "-c", "echo \"$TOLVEX_PROBE\"; pwd; echo err >&2; exit 3"},
                  .env = env,
                  .cwd = dir.path().string()},
                 testing::hang_deadline());
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->stdout_text, "probe-value\n" + dir.path().string() + "\n");
  EXPECT_EQ(out->stderr_text, "err\n");
  EXPECT_EQ(out->status.code, 3);
  EXPECT_FALSE(out->status.success());
}

// The input of 100000 bytes is larger than a default Linux pipe (65536), so input and output have
// to move at the same time or cat would block. Past the cap the other 99000 bytes must still be
// drained: if reading stopped at 1000, cat would block or die of SIGPIPE and the status would be
// no success.
TEST(ProcessRun, FeedsStdinAndCapsOutput) {
  auto out = run({.argv = {"cat"}, .stdin_data = std::string(100000, 'a'), .output_cap = 1000},
                 testing::hang_deadline());
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->stdout_text.size(), 1000u);
  EXPECT_TRUE(out->truncated);
  EXPECT_TRUE(out->status.success());
}

// A caller that answers output whole says when it was cut at the cap.
TEST(ProcessRun, OutputPastTheCapIsRefusedByWholeAnswers) {
  auto out = run({.argv = {"sh", "-c", "head -c 3000 /dev/zero"}, .output_cap = 1000}, testing::hang_deadline());
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(out->truncated);
  // The last argument serves the message here, not the cut: the output was capped at 1000 bytes,
  // while 1000 * 1024 * 1024 bytes is worded as 1000 MiB.
  auto refused = refuse_cut_output(*out, "The diff", 1000 * 1024 * 1024);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The diff is larger than 1000 MiB and was cut; no part of it is answered.");
  // The boundary case: 1000 bytes under a cap of 1000 is whole, so a full buffer alone must not
  // count as truncated.
  auto whole = run({.argv = {"sh", "-c", "head -c 1000 /dev/zero"}, .output_cap = 1000}, testing::hang_deadline());
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_FALSE(whole->truncated);
  EXPECT_TRUE(refuse_cut_output(*whole, "The diff"));
}

// The system takes argv, the environment and paths as C strings: a NUL would
// hand the child a shorter text. Nothing is started.
TEST(ProcessRun, ANulAnywhereIsRefusedBeforeTheSpawn) {
  testing::TempDir dir;
  const auto marker = dir / "ran";
  // The explicit length keeps all three characters; built from the literal alone, the string would
  // end at the NUL and be just "x".
  const std::string nul("x\0y", 3);
  const std::string touch = "touch '" + marker.string() + "'";
  // The NUL sits in turn in an argument, a variable's value, a variable's name, the folder and the
  // program name. The two maps carry a PATH of their own so that a missing sh cannot be the reason
  // for the error.
  std::vector<SpawnOptions> cases;
  cases.push_back({.argv = {"sh", "-c", touch, nul}});
  cases.push_back({.argv = {"sh", "-c", touch}, .env = env::EnvMap{{"PATH", "/usr/bin:/bin"}, {"V", nul}}});
  cases.push_back({.argv = {"sh", "-c", touch}, .env = env::EnvMap{{"PATH", "/usr/bin:/bin"}, {nul, "v"}}});
  cases.push_back({.argv = {"sh", "-c", touch}, .cwd = dir.path().string() + nul});
  cases.push_back({.argv = {"sh" + nul, "-c", touch}});
  for (auto& options : cases) {
    auto child = Child::spawn(std::move(options));
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error(), std::string(kNulArgumentText));
    EXPECT_TRUE(child.error().is_os(EINVAL));
  }
  auto ran = run({.argv = {"sh", "-c", touch, nul}});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(), std::string(kNulArgumentText));
  // Each command above would have created this file, had its shell run.
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// Input the child never reads is reported, with the system's own text.
TEST(ProcessRun, InputTheChildDoesNotTakeIsReported) {
  // 4 MiB cannot fit in a default pipe, so part of the input is still unwritten when true exits
  // and the write fails with EPIPE. A short text could vanish into the pipe buffer without an
  // error. The run itself still succeeds; the failed input is reported beside the status.
  auto out = run({.argv = {"true"}, .stdin_data = std::string(4 << 20, 'x')});
  ASSERT_TRUE(out) << out.error();
  ASSERT_TRUE(out->stdin_error);
  EXPECT_EQ(*out->stdin_error, "Broken pipe (os error 32)");
  auto read = run({.argv = {"cat"}, .stdin_data = std::string("all of it")});
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->stdin_error);
}

// A program that cannot be started is an error of the spawn with its errno kept, not a child that
// exits with 127. A missing folder would give the same ENOENT, so it has its own text and the
// plain kind Other.
TEST(ProcessRun, MissingProgramAndFolderAreClearErrors) {
  auto missing = run({.argv = {"tolvex-no-such-program"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "failed to spawn tolvex-no-such-program: No such file or directory (os error 2)");
  EXPECT_TRUE(missing.error().is_os(ENOENT));
  auto bad_dir = run({.argv = {"true"}, .cwd = "/nonexistent/folder"});
  ASSERT_FALSE(bad_dir);
  EXPECT_NE(bad_dir.error().find("does not exist"), std::string::npos);
  EXPECT_EQ(bad_dir.error().kind(), ErrorKind::Other);
}

TEST(ProcessRun, TimeoutKillsTheWholeGroupAndReapsTheChild) {
  testing::TempDir dir;
  auto pidfile = dir.path() / "pids";
  // The shell starts a grandchild and records both pids, then both sleep.
  std::string script = "sleep 30 & echo $$ $! > '" + pidfile.string() + "'; wait";
  // In the script $$ is the shell and $! the sleep, and wait keeps the shell alive until the
  // deadline. The 300 ms must also be enough for the shell to write the pid file, since a
  // timed-out run returns an error and no output; the two ASSERT_GT checks catch a file that was
  // not written.
  auto out = run({.argv = {"sh", "-c", script}}, Deadline::after(300ms));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "sh timed out");
  EXPECT_EQ(out.error().kind(), ErrorKind::TimedOut);
  pid_t shell = 0, grandchild = 0;
  std::ifstream(pidfile) >> shell >> grandchild;
  ASSERT_GT(shell, 0);
  ASSERT_GT(grandchild, 0);
  // Checked once, without polling: the child has to be reaped by the time run returns.
  EXPECT_FALSE(pid_exists(shell)) << "child still exists (not reaped)";
  // The grandchild was re-parented when the shell died; it must have ended
  // (its new parent may leave it a zombie, which counts as ended).
  auto until = testing::hang_deadline();
  while (pid_alive(grandchild) && !until.expired()) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(pid_alive(grandchild)) << "grandchild survived the time-out";
}

TEST(Child, TerminateEscalatesToKillAfterGrace) {
  // A child that ignores SIGTERM still ends, within the grace plus a little.
  auto child = Child::spawn({.argv = {"sh", "-c", "trap '' TERM; echo ready; while :; do sleep 1; done"}});
  ASSERT_TRUE(child) << child.error();
  LineReader out((*child)->take_stdout());
  // The shell prints this after setting the trap. Without waiting for it, SIGTERM could arrive
  // first and end the shell, and the signal below would not be SIGKILL.
  ASSERT_EQ(out.next_line(testing::hang_deadline()).value(), "ready");
  pid_t pid = (*child)->pid();
  (*child)->terminate({.grace = 100ms});
  // try_wait takes no deadline, so a status here shows that terminate had already seen the child
  // end, and that the status outlives the reaping.
  auto status = (*child)->try_wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_FALSE(pid_exists(pid));
}

TEST(Child, DestroyingARunningChildKillsAndReapsIt) {
  // Declared outside the block so that it can be looked up after the Child is destroyed. As
  // pid_exists counts zombies, killing without reaping would fail the test.
  pid_t pid;
  {
    auto child = Child::spawn({.argv = {"sleep", "30"}});
    ASSERT_TRUE(child) << child.error();
    pid = (*child)->pid();
    EXPECT_FALSE((*child)->wait(Deadline::after(20ms)));
  }
  EXPECT_FALSE(pid_exists(pid));
}

// Each line is 70002 bytes with its digit and newline, more than a default pipe holds, so one
// write_stdin call takes several system writes. Lines stay whole only if a call excludes the other
// writers until its last byte is out.
TEST(Child, ConcurrentStdinWritesDoNotInterleave) {
  auto child = Child::spawn({.argv = {"cat"}, .stdin_mode = Stdio::Pipe});
  ASSERT_TRUE(child) << child.error();
  auto& c = **child;
  // Lines longer than the pipe's atomic write size.
  const std::string body(70000, 'x');
  std::thread reader_thread;
  std::vector<std::string> lines;
  LineReader reader(c.take_stdout());
  // Reading must go on beside the writing: cat echoes about 1.4 MB, and with nobody reading, its
  // stdout would fill, cat would stop reading, and the writers would block.
  reader_thread = std::thread([&] {
    while (auto line = reader.next_line(testing::hang_deadline())) lines.push_back(*line);
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < 5; ++i) ASSERT_TRUE(c.write_stdin(std::to_string(w) + body + "\n"));
    });
  // The order matters: closing stdin before the writers are done would fail their writes, and
  // joining the reader before the close would leave it waiting for an end that cat has not
  // reached.
  for (auto& t : writers) t.join();
  c.close_stdin();
  reader_thread.join();
  ASSERT_EQ(lines.size(), 20u);
  for (const auto& line : lines) {
    // The newline is stripped, leaving the writer's digit and the body. The search starts at 1 to
    // pass over that digit; another one further in means two lines were mixed.
    ASSERT_EQ(line.size(), body.size() + 1);
    EXPECT_EQ(line.find_first_not_of('x', 1), std::string::npos) << "interleaved write";
  }
  EXPECT_TRUE(c.wait(testing::hang_deadline()));
}

TEST(LineReader, SplitsLinesStripsCrlfAndRepairsUtf8) {
  struct Case {
    std::string input;
    bool lossy;
    std::vector<std::string> lines;
  };
  // The first row covers LF, CRLF, an empty line kept as "" and a last line without a newline. In
  // the lossy rows two bad bytes become two U+FFFD characters (EF BF BD), while a valid two-byte
  // character passes unchanged. Empty input gives no line at all, not one empty line.
  const std::vector<Case> cases = {
      {"a\nb\r\n\nlast", false, {"a", "b", "", "last"}},
      {"ok\xff\xfe\n", true, {"ok\xEF\xBF\xBD\xEF\xBF\xBD"}},
      {"caf\xc3\xa9\n", true, {"caf\xc3\xa9"}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    auto child = Child::spawn({.argv = {"cat"}, .stdin_mode = Stdio::Pipe});
    ASSERT_TRUE(child);
    ASSERT_TRUE((*child)->write_stdin(c.input));
    (*child)->close_stdin();
    LineReader reader((*child)->take_stdout(), c.lossy);
    std::vector<std::string> got;
    for (;;) {
      auto line = reader.next_line(testing::hang_deadline());
      if (!line) {
        // A time-out would also end this loop, so the reason is checked, or a stalled reader could
        // pass for a short input.
        EXPECT_EQ(line.error(), LineEnd::Eof);
        break;
      }
      got.push_back(*line);
    }
    EXPECT_EQ(got, c.lines);
  }
}

TEST(LineReader, TimesOutWithoutLosingAPartialLine) {
  auto child = Child::spawn({.argv = {"cat"}, .stdin_mode = Stdio::Pipe});
  ASSERT_TRUE(child);
  LineReader reader((*child)->take_stdout());
  ASSERT_TRUE((*child)->write_stdin("par"));
  // No newline has come yet, so the call times out, but the reader must keep "par" for the next
  // call, which completes it to "partial".
  EXPECT_EQ(reader.next_line(Deadline::after(50ms)).error(), LineEnd::Timeout);
  ASSERT_TRUE((*child)->write_stdin("tial\n"));
  EXPECT_EQ(reader.next_line(testing::hang_deadline()).value(), "partial");
}

TEST(TerminatePid, EndsAProcessThatIsNotOurChild) {
  // The shell prints the pid of a background sleep and exits; that sleep is
  // then nobody's child of ours.
  auto out = run({.argv = {"sh", "-c", "setsid sleep 30 >/dev/null 2>&1 & echo $!"}}, testing::hang_deadline());
  ASSERT_TRUE(out) << out.error();
  // The sleep's output goes to /dev/null because otherwise it would hold the shell's stdout pipe
  // open after the shell has gone. stoi stops at the newline that echo adds.
  pid_t pid = std::stoi(out->stdout_text);
  ASSERT_TRUE(pid_alive(pid));
  auto identity = read_process_identity(pid);
  ASSERT_TRUE(identity);
  EXPECT_TRUE(terminate_recorded(*identity, 500ms).all_gone);
  EXPECT_FALSE(pid_alive(pid));
}

TEST(ProcessIdentity, TakenAtSpawnAndReadFromProc) {
  auto child = Child::spawn({.argv = {"sleep", "30"}});
  ASSERT_TRUE(child) << child.error();
  auto id = read_process_identity((*child)->pid());
  ASSERT_TRUE(id);
  EXPECT_EQ(id->argv, (std::vector<std::string>{"sleep", "30"}));
  // A group id equal to its own pid means that the child leads a group of its own, which is what
  // lets a signal reach the group without touching the test program.
  EXPECT_EQ(id->pgid, (*child)->pid());
  EXPECT_EQ(id->ppid, ::getpid());
  EXPECT_EQ(id->comm, "sleep");
  const auto& spawned = (*child)->identity();
  // The identity taken at spawn and the one read from /proc must agree on the start ticks, and the
  // marker must really be in the child's environment, because later lookups by record compare
  // these.
  EXPECT_EQ(spawned.start_ticks, id->start_ticks);
  EXPECT_FALSE(spawned.run_marker.empty());
  EXPECT_EQ(process_env_var(id->pid, kRunMarkerVariable), spawned.run_marker);
  (*child)->kill();
  EXPECT_FALSE(read_process_identity(id->pid));
}

// The spawn returns once the child has left our memory, which is before the
// kernel has set up its new command line: a large program widens that gap.
TEST(ProcessIdentity, ReadRightAfterSpawnHasTheNewCommandLine) {
  // The test program starts itself as the large program. With --gtest_list_tests it lists and runs
  // nothing, so the test does not recurse. The gap is a matter of timing, hence the 40 rounds.
  auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (int i = 0; i < 40; ++i) {
    auto child = Child::spawn({.argv = {self, "--gtest_list_tests", "--gtest_filter=None"},
                               .stdout_mode = Stdio::Null});
    ASSERT_TRUE(child) << child.error();
    auto id = read_process_identity((*child)->pid());
    ASSERT_TRUE(id);
    ASSERT_EQ(id->argv, (std::vector<std::string>{self, "--gtest_list_tests", "--gtest_filter=None"})) << i;
    (*child)->kill();
  }
}

TEST(ProcessIdentity, ListsDescendantsThatLeftTheGroup) {
  testing::TempDir dir;
  auto pidfile = dir.path() / "pid";
  // The grandchild starts a session of its own, as a tool runner would.
  std::string script = "setsid sh -c 'echo $$ > " + pidfile.string() + "; exec sleep 30' & wait";
  auto child = Child::spawn({.argv = {"sh", "-c", script}});
  ASSERT_TRUE(child) << child.error();
  pid_t grandchild = 0;
  for (auto deadline = testing::hang_deadline(); !deadline.expired() && grandchild == 0;) {
    std::ifstream in(pidfile);
    // The shell creates the file before echo fills it, so a failed read is normal at first and
    // resets the pid for another round. The later exec keeps the pid that was written.
    if (!(in >> grandchild)) grandchild = 0;
    if (grandchild == 0) std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(grandchild, 0);
  auto below = list_descendants((*child)->pid());
  auto found = std::ranges::find_if(below, [&](const ProcessIdentity& p) { return p.pid == grandchild; });
  ASSERT_NE(found, below.end());
  // The premise of the test: the group id differs, so the process was found through its parent
  // link, which holds while the outer shell waits.
  EXPECT_NE(found->pgid, (*child)->pid());
  (*child)->kill();
  EXPECT_TRUE(terminate_recorded(*found, 0ms).all_gone);
  // The grandchild is reaped by whichever process inherited it, at a time this test does not
  // control, so its end is polled for.
  for (auto deadline = testing::hang_deadline(); !deadline.expired() && read_process_identity(grandchild);)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(read_process_identity(grandchild));
}

TEST(FindExecutable, SkipsRelativePathEntries) {
  testing::TempDir dir;
  auto tool = dir.write("tool", "#!/bin/sh\n");
  // A PATH search passes over files without the execute bit, so the tool needs it to be found in
  // the absolute entry after the relative one is skipped.
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  env::EnvMap env{{"PATH", "relative/bin:" + dir.path().string()}};
  EXPECT_EQ(find_executable("tool", env), tool.string());
  env::EnvMap rel_only{{"PATH", "."}};
  EXPECT_FALSE(find_executable("tool", rel_only));
}

}  // namespace
}  // namespace tolvex::process

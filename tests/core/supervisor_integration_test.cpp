// The supervisor image on its own, running a stand-in program as its child
// (`tolvex_supervisor --run`): once the program is gone, it ends every
// process that came below the program (an orphan that cleared its
// environment included, and one forked since its last look, which hangs
// below the supervisor by then), every process that carries one of the
// program's run markers, wherever it hangs now (a session of its own
// included), and what hangs below one (one that dropped the marker
// included), and spares what carries a kept marker with the run's token and
// what hangs below that. A marker written into the kept form without the
// token keeps nothing. It ends as the program did. Killed together with its
// program, what it knew is in the data folder, and the next start on that
// folder ends it, by identity. A group or session id is ended by only while
// its leader is the process seen leading it.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/process.h"
#include "core/process_internal.h"
#include "core/process_leftovers.h"
#include "support/process_state.h"
#include "support/program_dir.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kToken = "0123456789abcdef";

// A stand-in program, the subreaper of what it starts as the real ones are:
// it tells its supervisor its kept token and data folder on the line the
// supervisor names, names its marker prefix ("<pid>-<start ticks>") once its
// children run, and sleeps. Each child sleeps a time of its own.
constexpr const char* kProgram = R"(import ctypes, os, subprocess, sys, time
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)
line = int(os.environ.pop('TOLVEX_SUPERVISOR_PID').split()[1])
os.write(line, ('token 0123456789abcdef\nrecords %s\n' % sys.argv[1]).encode())
ticks = open('/proc/self/stat').read().rsplit(')', 1)[1].split()[19]
prefix = '%d-%s' % (os.getpid(), ticks)
def run(command, marker):
    env = dict(os.environ, TOLVEX_RUN_MARKER=marker)
    subprocess.Popen(['sh', '-c', command], env=env, stdin=subprocess.DEVNULL,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
run('env -u TOLVEX_RUN_MARKER sleep 3601 & exec sleep 3600', prefix + '-1')
run('sleep 3602 & exec sleep 3603', prefix + '-kept-0123456789abcdef-2')
run('exec setsid sleep 3604', prefix + '-3')
run('sleep 3605 & exec sleep 3606', prefix + '-kept-4')
run('(env -i sleep 3607 &)', prefix + '-5')
print(prefix, flush=True)
time.sleep(3600)
)";

// The supervisor image running `script` with python3 and `args`.
process::SpawnOptions supervised_python(const char* script, std::vector<std::string> args) {
  std::vector<std::string> argv = {std::string(program_dir()) + "/tolvex_supervisor", "--run", "/usr/bin/python3",
                                   "python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return {.argv = std::move(argv), .stdout_mode = process::Stdio::Pipe};
}

bool same_process_alive(const process::ProcessIdentity& p) {
  auto now = process::read_process_identity(p.pid);
  return now && now->start_ticks == p.start_ticks;
}

std::string records_of(const fs::path& data, const std::string& prefix) {
  return core::read_file_bytes(data / "supervised" / prefix).value_or("");
}

TEST(ProgramSupervisor, EndsWhatCameBelowTheProgramAndSparesOnlyWhatIsKeptWithTheToken) {
  enum class Killed { Program, ProgramAndSupervisor };
  for (Killed killed : {Killed::Program, Killed::ProgramAndSupervisor}) {
    SCOPED_TRACE(killed == Killed::Program ? "the program" : "the program and its supervisor");
    TempDir data{"tolvex-data"};
    auto supervisor = process::Child::spawn(supervised_python(kProgram, {data.path().string()}));
    ASSERT_TRUE(supervisor) << supervisor.error();
    process::LineReader out((*supervisor)->take_stdout());
    auto prefix = out.next_line(hang_deadline());
    ASSERT_TRUE(prefix);
    auto dash = prefix->find('-');
    ASSERT_NE(dash, std::string::npos) << *prefix;
    const pid_t program = std::stoi(prefix->substr(0, dash));
    auto program_id = process::read_process_identity(program);
    ASSERT_TRUE(program_id);
    EXPECT_EQ(program_id->ppid, (*supervisor)->pid()) << "the program is not the supervisor's child";
    EXPECT_EQ(program_id->pgid, program) << "the program shares the group of the start";

    std::vector<process::ProcessIdentity> sleepers;
    auto sleeper = [&](std::string_view seconds) -> const process::ProcessIdentity* {
      for (const auto& p : sleepers)
        if (p.argv == std::vector<std::string>{"sleep", std::string(seconds)}) return &p;
      return nullptr;
    };
    // The orphan that cleared its environment hangs directly under the program.
    ASSERT_TRUE(eventually([&] {
      sleepers.clear();
      for (const auto& p : process::list_descendants(program))
        if (!p.argv.empty() && p.argv[0] == "sleep") sleepers.push_back(p);
      return sleepers.size() == 8 && sleeper("3607") && sleeper("3607")->ppid == program;
    })) << describe_processes(sleepers);

    // What it knows is on disk before anything is killed.
    const std::string orphan = fmt::format("seen {} {}\n", sleeper("3607")->pid, sleeper("3607")->start_ticks);
    ASSERT_TRUE(eventually([&] { return records_of(data.path(), *prefix).find(orphan) != std::string::npos; }))
        << records_of(data.path(), *prefix);

    // A stranger to the record: a live process whose start ticks differ.
    auto stranger = process::Child::spawn({.argv = {"sleep", "3608"}});
    ASSERT_TRUE(stranger);

    if (killed == Killed::ProgramAndSupervisor) {
      ASSERT_EQ(::kill((*supervisor)->pid(), SIGKILL), 0);
      ASSERT_TRUE((*supervisor)->wait(hang_deadline()));
    }
    // The program alone, as a crash ends it: its children stay in its group.
    ASSERT_EQ(::kill(program, SIGKILL), 0);
    if (killed == Killed::Program) {
      auto ended = (*supervisor)->wait(hang_deadline());
      ASSERT_TRUE(ended) << "the supervisor outlived its program";
      EXPECT_EQ(ended->signal, SIGKILL) << "it did not end as its program did: " << ended->describe();
      EXPECT_FALSE(fs::exists(data.path() / "supervised" / *prefix)) << "its record outlived its work";
    } else {
      ASSERT_TRUE(eventually([&] { return !same_process_alive(*program_id); })) << "the program outlived SIGKILL";
      ASSERT_TRUE(core::append_to_file(data.path() / "supervised" / *prefix,
                                       fmt::format("seen {} {}\n", (*stranger)->pid(),
                                                   (*stranger)->identity().start_ticks + 1)));
      // The next start on the data folder.
      EXPECT_GT(process::end_what_earlier_runs_left(data.path()), 0u);
      EXPECT_FALSE(fs::exists(data.path() / "supervised" / *prefix)) << "the record stays after its clean-up";
    }

    std::vector<process::ProcessIdentity> kept, ending;
    for (const auto& p : sleepers) (p.argv[1] == "3602" || p.argv[1] == "3603" ? kept : ending).push_back(p);
    ASSERT_EQ(kept.size(), 2u);
    // outliving() waits for the ending ones and ends what is left of them.
    EXPECT_TRUE(outliving(ending).empty()) << describe_processes(ending);
    for (const auto& p : kept)
      EXPECT_TRUE(same_process_alive(p)) << "a kept process was ended: " << p.argv[1];
    EXPECT_TRUE(process::pid_alive((*stranger)->pid())) << "a process not ours was ended";
    for (const auto& p : kept) (void)process::terminate_recorded(p, {});
    (void)process::kill_tree(**stranger);
  }
}

// A stand-in program whose child (in a group of its own, as the programs
// start theirs) leaves an orphan without an environment in a session of its
// own fifty times a second.
constexpr const char* kForkingProgram = R"(import ctypes, os, subprocess, sys, time
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)
os.environ.pop('TOLVEX_SUPERVISOR_PID')
ticks = open('/proc/self/stat').read().rsplit(')', 1)[1].split()[19]
subprocess.Popen(['sh', '-c', 'for i in $(seq 1 1500); do ( env -i setsid sleep %s & ); sleep 0.02; done' % sys.argv[1]],
                 process_group=0, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print('%d-%s' % (os.getpid(), ticks), flush=True)
time.sleep(3600)
)";

// One that came since the supervisor's last look is ended too, though it
// carries nothing of the program's: once the program is gone it hangs below
// the supervisor, also where no control group of the run is made (this
// stand-in makes none).
TEST(ProgramSupervisor, EndsAnOrphanThatCameSinceItsLastLook) {
  const std::string seconds = fmt::format("3132.{}", ::getpid());
  auto supervisor = process::Child::spawn(supervised_python(kForkingProgram, {seconds}));
  ASSERT_TRUE(supervisor) << supervisor.error();
  process::LineReader out((*supervisor)->take_stdout());
  auto prefix = out.next_line(hang_deadline());
  ASSERT_TRUE(prefix);
  auto dash = prefix->find('-');
  ASSERT_NE(dash, std::string::npos) << *prefix;
  const pid_t program = std::stoi(prefix->substr(0, dash));
  auto is_sleeper = [&](const process::ProcessIdentity& p) {
    return p.argv == std::vector<std::string>{"sleep", seconds};
  };
  std::vector<process::ProcessIdentity> below;
  ASSERT_TRUE(eventually([&] {
    below = process::list_descendants(program);
    return std::ranges::count_if(below, [&](const auto& p) { return is_sleeper(p) && p.ppid == program; }) >= 3;
  })) << describe_processes(below);
  ASSERT_EQ(::kill(program, SIGKILL), 0);
  auto ended = (*supervisor)->wait(hang_deadline());
  ASSERT_TRUE(ended) << "the supervisor outlived its program";
  EXPECT_EQ(ended->signal, SIGKILL) << ended->describe();
  std::vector<process::ProcessIdentity> escaped;
  for (const auto& p : process::list_processes())
    if (is_sleeper(p)) escaped.push_back(p);
  EXPECT_TRUE(escaped.empty()) << "left behind:\n" << describe_processes(escaped);
  for (const auto& p : escaped) (void)process::terminate_recorded(p, {});
  EXPECT_TRUE(outliving(below).empty()) << describe_processes(below);
}

// The program's exit status and the signals meant for it: the supervisor
// passes a SIGTERM, a SIGINT or a SIGHUP on and ends with the status the
// program ended with, its exit code or its signal.
TEST(ProgramSupervisor, ForwardsSignalsAndEndsAsTheProgramDid) {
  // Names its pid, then waits for a signal; a handled one ends it with 40
  // plus the signal's number. The handled ones are blocked before the pid is
  // named and taken with sigwait: a Python handler only runs between
  // bytecodes, so one that came just before a blocking sleep began would
  // wait for the sleep's end.
  constexpr const char* kWaiting = R"(import os, signal, sys
os.environ.pop('TOLVEX_SUPERVISOR_PID')
handled = {signal.SIGINT, signal.SIGHUP}
if sys.argv[1] != 'default':
    handled.add(signal.SIGTERM)
signal.pthread_sigmask(signal.SIG_BLOCK, handled)
print(os.getpid(), flush=True)
if sys.argv[1] == 'exit':
    sys.exit(7)
os._exit(40 + signal.sigwait(handled))
)";
  struct Case {
    const char* name;
    const char* mode;
    int sent;  // to the supervisor; 0: none
    int code;    // the exit code, or
    int signal;  // the signal it ended of
  };
  const Case cases[] = {{"an exit code", "exit", 0, 7, 0},
                        {"a SIGTERM handled", "handle", SIGTERM, 40 + SIGTERM, 0},
                        {"a SIGINT handled", "handle", SIGINT, 40 + SIGINT, 0},
                        {"a SIGHUP handled", "handle", SIGHUP, 40 + SIGHUP, 0},
                        {"a SIGTERM that ends it", "default", SIGTERM, 0, SIGTERM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto supervisor = process::Child::spawn(supervised_python(kWaiting, {c.mode}));
    ASSERT_TRUE(supervisor) << supervisor.error();
    process::LineReader out((*supervisor)->take_stdout());
    ASSERT_TRUE(out.next_line(hang_deadline()));
    if (c.sent) ASSERT_EQ(::kill((*supervisor)->pid(), c.sent), 0);
    auto ended = (*supervisor)->wait(hang_deadline());
    ASSERT_TRUE(ended) << "the supervisor did not end";
    if (c.signal != 0)
      EXPECT_EQ(ended->signal, c.signal) << ended->describe();
    else
      EXPECT_EQ(ended->code, c.code) << ended->describe();
  }
}

// A group or session id stands for what a process seen below the program
// led only while that leader lives: once it is gone the id can be handed to
// a new process of the user leading a group of its own (every shell job
// does), whose members are not ours.
TEST(ProgramSupervisor, EndsByAGroupIdOnlyWhileItsLeaderIsTheOneSeen) {
  struct Case {
    const char* name;
    bool same_leader;
  };
  for (const Case& c : {Case{"the leader seen", true}, Case{"another process with the leader's pid", false}}) {
    SCOPED_TRACE(c.name);
    // A group of its own: its leader and a member.
    auto group = process::Child::spawn({.argv = {"sh", "-c", "sleep 3611 & exec sleep 3612"}});
    ASSERT_TRUE(group) << group.error();
    const auto leader = (*group)->identity();
    std::vector<process::ProcessIdentity> members;
    ASSERT_TRUE(eventually([&] {
      members.clear();
      for (const auto& p : process::list_processes())
        if (p.pgid == leader.pid) members.push_back(p);
      return members.size() == 2;
    })) << describe_processes(members);
    process::detail::LeftBehind left{.prefix = "2-1", .token = kToken, .seen = {}, .groups = {}, .cgroup = {}};
    left.groups.emplace_back(leader.pid, c.same_leader ? leader.start_ticks : leader.start_ticks + 1);
    (void)process::detail::end_left_behind(left);
    if (c.same_leader) {
      EXPECT_TRUE(outliving(members).empty()) << "the group of a leader seen was not ended";
    } else {
      for (const auto& p : members) EXPECT_TRUE(same_process_alive(p)) << "a process not ours was ended: " << p.argv[1];
    }
    (void)process::kill_tree(**group);
  }
}

}  // namespace
}  // namespace tolvex::testing

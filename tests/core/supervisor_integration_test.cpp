// The supervisor image on its own: once the program it watches is gone, it
// ends every process that came below the program (an orphan that cleared its
// environment included), every process that carries one of the program's run
// markers, wherever it hangs now (a session of its own included), and what
// hangs below one (one that dropped the marker included), and spares what
// carries a kept marker with the run's token and what hangs below that. A
// marker written into the kept form without the token keeps nothing. Killed
// together with its program, what it knew is in the data folder, and the next
// start on that folder ends it, by identity.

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
// it names its marker prefix ("<pid>-<start ticks>") once its children run,
// and sleeps. Each child sleeps a time of its own.
constexpr const char* kProgram = R"(import ctypes, os, subprocess, time
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)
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

std::string records_of(const fs::path& data, const std::string& prefix) {
  return core::read_file_bytes(data / "supervised" / prefix).value_or("");
}

TEST(ProgramSupervisor, EndsWhatCameBelowTheProgramAndSparesOnlyWhatIsKeptWithTheToken) {
  enum class Killed { Program, ProgramAndSupervisor };
  for (Killed killed : {Killed::Program, Killed::ProgramAndSupervisor}) {
    SCOPED_TRACE(killed == Killed::Program ? "the program" : "the program and its supervisor");
    TempDir data{"tolvex-data"};
    auto program = process::Child::spawn({.argv = {"python3", "-c", kProgram}});
    ASSERT_TRUE(program) << program.error();
    process::LineReader out((*program)->take_stdout());
    auto prefix = out.next_line(hang_deadline());
    ASSERT_TRUE(prefix);
    auto dash = prefix->find('-');
    ASSERT_NE(dash, std::string::npos) << *prefix;

    std::vector<process::ProcessIdentity> sleepers;
    auto sleeper = [&](std::string_view seconds) -> const process::ProcessIdentity* {
      for (const auto& p : sleepers)
        if (p.argv == std::vector<std::string>{"sleep", std::string(seconds)}) return &p;
      return nullptr;
    };
    // The orphan that cleared its environment hangs directly under the program.
    ASSERT_TRUE(eventually([&] {
      sleepers.clear();
      for (const auto& p : process::list_descendants((*program)->pid()))
        if (!p.argv.empty() && p.argv[0] == "sleep") sleepers.push_back(p);
      return sleepers.size() == 8 && sleeper("3607") && sleeper("3607")->ppid == (*program)->pid();
    })) << describe_processes(sleepers);

    auto supervisor = process::Child::spawn({.argv = {std::string(program_dir()) + "/tolvex_supervisor",
                                                      prefix->substr(0, dash), prefix->substr(dash + 1)},
                                             .stdin_mode = process::Stdio::Pipe});
    ASSERT_TRUE(supervisor) << supervisor.error();
    ASSERT_TRUE((*supervisor)->write_stdin(fmt::format("token {}\nrecords {}\n", kToken, data.path().string())));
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
    ASSERT_EQ(::kill((*program)->pid(), SIGKILL), 0);
    ASSERT_TRUE((*program)->wait(hang_deadline()));
    if (killed == Killed::Program) {
      auto ended = (*supervisor)->wait(hang_deadline());
      ASSERT_TRUE(ended) << "the supervisor outlived its program";
      EXPECT_EQ(ended->code, 0) << ended->describe();
      EXPECT_FALSE(fs::exists(data.path() / "supervised" / *prefix)) << "its record outlived its work";
    } else {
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
    for (const auto& p : kept) {
      auto now = process::read_process_identity(p.pid);
      EXPECT_TRUE(now && now->start_ticks == p.start_ticks) << "a kept process was ended: " << p.argv[1];
    }
    EXPECT_TRUE(process::pid_alive((*stranger)->pid())) << "a process not ours was ended";
    for (const auto& p : kept) (void)process::terminate_recorded(p, {});
    (void)process::kill_tree(**stranger);
  }
}

// A stand-in program whose child (in a group of its own, as the programs
// start theirs) leaves an orphan without an environment fifty times a second.
constexpr const char* kForkingProgram = R"(import ctypes, os, subprocess, sys, time
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)
ticks = open('/proc/self/stat').read().rsplit(')', 1)[1].split()[19]
subprocess.Popen(['sh', '-c', 'for i in $(seq 1 1500); do ( env -i sleep %s & ); sleep 0.02; done' % sys.argv[1]],
                 process_group=0, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print('%d-%s' % (os.getpid(), ticks), flush=True)
time.sleep(3600)
)";

// One that came since the supervisor's last look is ended too, though it
// carries nothing of the program's and hangs under init by then.
TEST(ProgramSupervisor, EndsAnOrphanThatCameSinceItsLastLook) {
  TempDir data{"tolvex-data"};
  const std::string seconds = fmt::format("3132.{}", ::getpid());
  auto program = process::Child::spawn({.argv = {"python3", "-c", kForkingProgram, seconds}});
  ASSERT_TRUE(program) << program.error();
  process::LineReader out((*program)->take_stdout());
  auto prefix = out.next_line(hang_deadline());
  ASSERT_TRUE(prefix);
  auto dash = prefix->find('-');
  ASSERT_NE(dash, std::string::npos) << *prefix;
  auto supervisor = process::Child::spawn({.argv = {std::string(program_dir()) + "/tolvex_supervisor",
                                                    prefix->substr(0, dash), prefix->substr(dash + 1)},
                                           .stdin_mode = process::Stdio::Pipe});
  ASSERT_TRUE(supervisor) << supervisor.error();
  ASSERT_TRUE((*supervisor)->write_stdin(fmt::format("token {}\nrecords {}\n", kToken, data.path().string())));
  auto is_sleeper = [&](const process::ProcessIdentity& p) {
    return p.argv == std::vector<std::string>{"sleep", seconds};
  };
  std::vector<process::ProcessIdentity> below;
  ASSERT_TRUE(eventually([&] {
    below = process::list_descendants((*program)->pid());
    return std::ranges::count_if(below, is_sleeper) >= 3 && std::ranges::any_of(below, [&](const auto& p) {
             return is_sleeper(p) && p.ppid == (*program)->pid() && !supervisor_recorded(data.path(), p.pid);
           });
  })) << describe_processes(below);
  ASSERT_EQ(::kill((*program)->pid(), SIGKILL), 0);
  ASSERT_TRUE((*program)->wait(hang_deadline()));
  auto ended = (*supervisor)->wait(hang_deadline());
  ASSERT_TRUE(ended) << "the supervisor outlived its program";
  EXPECT_EQ(ended->code, 0) << ended->describe();
  std::vector<process::ProcessIdentity> escaped;
  for (const auto& p : process::list_processes())
    if (is_sleeper(p)) escaped.push_back(p);
  EXPECT_TRUE(escaped.empty()) << "left behind:\n" << describe_processes(escaped);
  for (const auto& p : escaped) (void)process::terminate_recorded(p, {});
  EXPECT_TRUE(outliving(below).empty()) << describe_processes(below);
}

}  // namespace
}  // namespace tolvex::testing

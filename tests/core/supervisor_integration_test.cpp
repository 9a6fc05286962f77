// The supervisor image on its own: once the program it watches is gone, it
// ends every process that carries one of the program's run markers, wherever
// it hangs now (a session of its own included), and what hangs below one
// (one that dropped the marker included), and spares what carries a kept
// marker and what hangs below that.

#include <gtest/gtest.h>

#include <signal.h>

#include <csignal>
#include <string>
#include <vector>

#include "core/process.h"
#include "support/process_state.h"
#include "support/program_dir.h"
#include "support/waits.h"

namespace tolvex::testing {
namespace {

// A stand-in program: it names its marker prefix ("<pid>-<start ticks>") once
// its children run, and sleeps. Each child sleeps a time of its own.
constexpr const char* kProgram = R"(import os, subprocess, time
ticks = open('/proc/self/stat').read().rsplit(')', 1)[1].split()[19]
prefix = '%d-%s' % (os.getpid(), ticks)
def run(command, marker):
    env = dict(os.environ, TOLVEX_RUN_MARKER=marker)
    subprocess.Popen(['sh', '-c', command], env=env, stdin=subprocess.DEVNULL,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
run('env -u TOLVEX_RUN_MARKER sleep 3601 & exec sleep 3600', prefix + '-1')
run('sleep 3602 & exec sleep 3603', prefix + '-kept-2')
run('exec setsid sleep 3604', prefix + '-3')
print(prefix, flush=True)
time.sleep(3600)
)";

TEST(ProgramSupervisor, EndsWhatCarriesTheProgramsMarkersAndSparesWhatIsKept) {
  auto program = process::Child::spawn({.argv = {"python3", "-c", kProgram}});
  ASSERT_TRUE(program) << program.error();
  process::LineReader out((*program)->take_stdout());
  auto prefix = out.next_line(hang_deadline());
  ASSERT_TRUE(prefix);
  auto dash = prefix->find('-');
  ASSERT_NE(dash, std::string::npos) << *prefix;

  std::vector<process::ProcessIdentity> sleepers;
  auto sleeping = [&](std::string_view seconds) {
    for (const auto& p : sleepers)
      if (p.argv == std::vector<std::string>{"sleep", std::string(seconds)}) return true;
    return false;
  };
  ASSERT_TRUE(eventually([&] {
    sleepers.clear();
    for (const auto& p : process::list_descendants((*program)->pid()))
      if (!p.argv.empty() && p.argv[0] == "sleep") sleepers.push_back(p);
    return sleepers.size() == 5;
  })) << describe_processes(sleepers);

  auto supervisor = process::Child::spawn({.argv = {std::string(program_dir()) + "/tolvex_supervisor",
                                                    prefix->substr(0, dash), prefix->substr(dash + 1)}});
  ASSERT_TRUE(supervisor) << supervisor.error();
  // The program alone, as a crash ends it: its children stay in its group.
  ASSERT_EQ(::kill((*program)->pid(), SIGKILL), 0);
  auto ended = (*supervisor)->wait(hang_deadline());
  ASSERT_TRUE(ended) << "the supervisor outlived its program";
  EXPECT_EQ(ended->code, 0) << ended->describe();

  std::vector<process::ProcessIdentity> kept, ending;
  for (const auto& p : sleepers) (p.argv[1] == "3602" || p.argv[1] == "3603" ? kept : ending).push_back(p);
  ASSERT_TRUE(sleeping("3604") && kept.size() == 2);
  // outliving() waits for the ending ones and ends what is left of them.
  EXPECT_TRUE(outliving(ending).empty()) << describe_processes(ending);
  for (const auto& p : kept) {
    auto now = process::read_process_identity(p.pid);
    EXPECT_TRUE(now && now->start_ticks == p.start_ticks) << "a kept process was ended: " << p.argv[1];
  }
  for (const auto& p : kept) (void)process::terminate_recorded(p, {});
}

}  // namespace
}  // namespace tolvex::testing

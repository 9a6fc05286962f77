/*
 * Runs generated run scripts through a real /bin/sh and checks what they print and the exit status
 * they report. Stub programs go into one temporary directory that serves as the whole PATH, and a
 * second one is the working directory. Each case pairs a script from one of the builder functions
 * with pieces of text that must turn up in its output in the given order.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/process.h"
#include "runtime_log/profiles.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::runtime_log {
namespace {

// Runs a script with /bin/sh in `cwd` with only `bin` on PATH.
std::string run_script(const std::string& script, const testing::TempDir& bin, const std::filesystem::path& cwd) {
  // The environment holds PATH and HOME alone, so a program that tool() did not create is not
  // found, whatever the machine has installed; only shell builtins such as echo still work.
  auto out = process::run({.argv = {"/bin/sh", "-c", script},
                           .env = env::EnvMap{{"PATH", bin.path().string()}, {"HOME", cwd.string()}},
                           .cwd = cwd.string()},
                          testing::hang_deadline());
  EXPECT_TRUE(out) << out.error();
  // Standard error follows the whole of standard output here, so the order of pieces from
  // different streams says nothing about when they were printed.
  return out ? out->stdout_text + out->stderr_text : std::string();
}

void tool(const testing::TempDir& bin, const std::string& name, const std::string& body) {
  // The shell starts these stubs by name, which takes both the #! line and the execute bit set
  // below.
  auto path = bin.write(name, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
}

TEST(RunScripts, RunWhatTheyPrintAndEndWithTheStatus) {
  testing::TempDir bin("bin");
  testing::TempDir project("project");
  tool(bin, "npm", "echo \"npm says $*\"; exit 3");
  tool(bin, "python3", "echo \"py3 $*\"");
  tool(bin, "java", "exit 0");
  tool(bin, "mvn", "echo \"mvn $*\"");
  // Written without the chmod that tool() does: the "wrapper not executable" case expects the
  // script to refuse this file with status 126.
  project.write("mvnw", "#!/bin/sh\n");
  const std::string hint(resolve_profile_dependency_hint(RuntimeProfileId::NodeDev));
  struct Case {
    std::string name;
    std::string script;
    std::vector<std::string> expected;  // in this order
  };
  const Case cases[] = {
      {"node", build_shell_run_script("npm run dev", "detected runtime profile", std::string("npm"), hint),
       {"[tolvex Run] Using detected runtime profile: npm run dev\n", "npm says run dev\n", "[tolvex Run] __EXIT__:3"}},
      {"missing program", build_shell_run_script("pnpm run dev", "detected runtime profile", std::string("pnpm"), hint),
       {"[tolvex Run] " + hint + "\n", "[tolvex Run] __EXIT__:127"}},
      {"no such command", build_shell_run_script("tolvex-nothing", "custom command from console", std::nullopt, std::nullopt),
       {"[tolvex Run] __EXIT__:127"}},
      {"python", build_python_profile_script("python manage.py runserver"),
       {"Using detected runtime profile: python3 manage.py runserver\n", "py3 manage.py runserver\n", "__EXIT__:0"}},
      {"maven", build_detected_run_script(*detect_java_launcher({"pom.xml"})),
       {"[tolvex Run] Using: mvn spring-boot:run\n", "mvn spring-boot:run\n", "__EXIT__:0"}},
      {"wrapper not executable", build_detected_run_script(*detect_java_launcher({"pom.xml", "mvnw"})),
       {"[tolvex Run] ./mvnw is missing execute permission. Run: chmod +x ./mvnw\n", "__EXIT__:126"}},
      // Printed literally by the echo, expanded once where it runs.
      {"escaping", build_shell_run_script("V=1; echo \"v=$V\" `echo q`", "custom command from console", std::nullopt, std::nullopt),
       {"Using custom command from console: V=1; echo \"v=$V\" `echo q`\n", "v=1 q\n", "__EXIT__:0"}},
      {"go candidate quoted", build_shell_run_script("go run ./cmd/a b", "detected runtime profile", std::nullopt, std::nullopt,
                                                     std::string("echo go run './cmd/a b'")),
       {"Using detected runtime profile: go run ./cmd/a b\n", "go run ./cmd/a b\n", "__EXIT__:0"}},
  };
  for (const auto& c : cases) {
    auto out = run_script(c.script, bin, project.path());
    // The search goes on behind the last piece found. A missing piece leaves the position alone,
    // so the pieces after it are still checked.
    std::size_t at = 0;
    for (const auto& piece : c.expected) {
      auto found = out.find(piece, at);
      EXPECT_NE(found, std::string::npos) << c.name << ": " << piece << "\n--- output:\n" << out;
      if (found != std::string::npos) at = found + piece.size();
    }
  }
}

}  // namespace
}  // namespace tolvex::runtime_log

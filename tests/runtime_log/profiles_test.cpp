/*
 * Checks which run commands the files of a workspace lead to, and the shell text built to run
 * them. Detection is table-driven: a case writes its files into a new directory, lists the root
 * entries, and has the detected profiles flattened into one string for comparison. The remaining
 * tests touch no files and call the id parsing, word splitting, script building and quoting
 * directly. Scripts are compared as text and are not run here.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime_log/profiles.h"
#include "support/temp_dir.h"

namespace tolvex::runtime_log {
namespace {

// Keeps the order of the profiles, so a comparison also fixes which one comes first. No profiles
// gives an empty string.
std::string describe(const std::vector<RuntimeProfileDescriptor>& profiles) {
  std::string out;
  for (const auto& p : profiles) out += p.id + "=" + p.default_command + "(" + p.detected_stack + ");";
  return out;
}

constexpr const char* kDevAndStart = R"({"scripts": {"dev": "x", "start": "y"}})";

TEST(RuntimeProfiles, DetectionFromRootEntries) {
  // Paths are relative to the root and may be nested, as in cmd/api/main.go.
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string expected;
  };
  // Several rows fix a precedence: pom.xml beats build.gradle, pnpm-lock.yaml beats yarn.lock,
  // manage.py beats main.py, and a root main.go beats cmd/api. A wrapper changes the command but
  // is no project by itself, so gradlew alone yields nothing. Script values need not be strings,
  // but scripts must be an object. With cmd/worker and cmd/api both present cmd/api is chosen,
  // although it was written second, and cmd/docs is passed over for lack of a main.go.
  const Case cases[] = {
      {{{"pom.xml", ""}, {"mvnw", ""}}, "java-maven=./mvnw spring-boot:run(java);"},
      {{{"pom.xml", ""}}, "java-maven=mvn spring-boot:run(java);"},
      {{{"gradlew", ""}, {"build.gradle.kts", ""}}, "java-gradle=./gradlew bootRun(java);"},
      {{{"gradlew", ""}}, ""},
      {{{"pom.xml", ""}, {"build.gradle", ""}}, "java-maven=mvn spring-boot:run(java);"},
      {{{"package.json", kDevAndStart}, {"yarn.lock", ""}}, "node-dev=yarn run dev(node);node-start=yarn run start(node);"},
      {{{"package.json", kDevAndStart}, {"yarn.lock", ""}, {"pnpm-lock.yaml", ""}},
       "node-dev=pnpm run dev(node);node-start=pnpm run start(node);"},
      {{{"package.json", R"({"scripts": {"start": 1}})"}, {"package-lock.json", ""}}, "node-start=npm run start(node);"},
      {{{"package.json", R"({"scripts": {"dev": 1}})"}, {"bun.lockb", ""}}, "node-dev=bun run dev(node);"},
      {{{"package.json", R"({"scripts": {"dev": 1}})"}, {"bun.lock", ""}}, "node-dev=npm run dev(node);"},
      {{{"package.json", "{not json"}}, ""},
      {{{"package.json", R"({"scripts": ["dev"]})"}}, ""},
      {{{"manage.py", ""}, {"main.py", ""}}, "python-main=python manage.py runserver(python);"},
      {{{"requirements.txt", ""}}, "python-main=python main.py(python);"},
      {{{"go.mod", ""}, {"cmd/worker/main.go", ""}, {"cmd/api/main.go", ""}, {"cmd/docs/readme", ""}},
       "go-run=go run ./cmd/api(go);"},
      {{{"go.mod", ""}, {"main.go", ""}, {"cmd/api/main.go", ""}}, "go-run=go run .(go);"},
      {{{"go.mod", ""}}, "go-run=go run .(go);"},
      {{{"cmd/tool/main.go", ""}}, "go-run=go run ./cmd/tool(go);"},
      {{{"pom.xml", ""}, {"package.json", R"({"scripts": {"dev": 1}})"}, {"main.py", ""}, {"main.go", ""}},
       "java-maven=mvn spring-boot:run(java);node-dev=npm run dev(node);python-main=python main.py(python);go-run=go run .(go);"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    // A new directory for each case keeps one case's lock files from changing the package manager
    // found in the next.
    testing::TempDir root("profiles");
    std::string names;
    for (const auto& [file, content] : c.files) {
      root.write(file, content);
      names += file + " ";
    }
    auto entries = list_workspace_root_entries(root.path());
    ASSERT_TRUE(entries);
    EXPECT_EQ(describe(detect_runtime_profiles(root.path(), *entries)), c.expected) << names;
  }
  // An unreadable root is an error, not an empty listing that would look like a workspace without
  // profiles.
  auto missing = list_workspace_root_entries("/nonexistent/tolvex-root");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed to read workspace root: ")) << missing.error();
}

TEST(RuntimeProfiles, RequestedIdsAndCommandWords) {
  // Three outcomes are kept apart: a known id, no request (missing or blank, a success holding
  // nullopt), and an unknown id, which is an error. Spaces around the id are trimmed, but case
  // counts.
  EXPECT_EQ(resolve_requested_profile_id(std::string("  node-dev ")).value(), RuntimeProfileId::NodeDev);
  EXPECT_EQ(resolve_requested_profile_id(std::string("   ")).value(), std::nullopt);
  EXPECT_EQ(resolve_requested_profile_id(std::nullopt).value(), std::nullopt);
  EXPECT_EQ(resolve_requested_profile_id(std::string("Node-Dev")).error(), "Unknown runtime profile id: Node-Dev");
  EXPECT_EQ(command_program("  pnpm   run dev"), "pnpm");
  // Separators include non-ASCII spaces, here U+3000 and U+00A0, so a pasted command still splits
  // into words.
  EXPECT_EQ(command_program("\u3000go\u00a0run"), "go");
  EXPECT_EQ(command_program(""), std::nullopt);
}

TEST(RuntimeProfiles, ScriptShapes) {
  // The script saves $? directly after the command, because the echo that follows would overwrite
  // it.
  auto plain = build_shell_run_script("make run", "custom command from console", std::nullopt, std::string("ignored"));
  EXPECT_EQ(plain,
            "TOLVEX_RUN_EXIT_CODE=0\n"
            "echo \"[tolvex Run] Using custom command from console: make run\"\n"
            "make run\n"
            "TOLVEX_RUN_EXIT_CODE=$?\n"
            "echo \"[tolvex Run] __EXIT__:${TOLVEX_RUN_EXIT_CODE}\"");
  // The three builders must end in the same marker line, whatever the body does, with no newline
  // after it.
  for (const auto& script : {plain, build_python_profile_script("python"),
                             build_detected_run_script({"./gradlew", {"bootRun"}, RuntimeLauncherKind::GradleWrapper})}) {
    EXPECT_TRUE(script.ends_with(kExitMarkerLine)) << script;
    EXPECT_NE(script.back(), '\n');
  }
  // The two leading spaces are part of the match. A plain "python" yields a line for python3
  // main.py, while a fuller command appears as given.
  EXPECT_NE(build_python_profile_script("python").find("  python3 main.py\n"), std::string::npos);
  EXPECT_NE(build_python_profile_script("python manage.py runserver").find("  python manage.py runserver\n"),
            std::string::npos);
  // The echo text escapes what a double-quoted string would expand; the run line stays as typed.
  EXPECT_EQ(build_shell_run_script("a \"$b\" `c` \\d", "x", std::nullopt, std::nullopt),
            "TOLVEX_RUN_EXIT_CODE=0\n"
            "echo \"[tolvex Run] Using x: a \\\"\\$b\\\" \\`c\\` \\\\d\"\n"
            "a \"$b\" `c` \\d\n"
            "TOLVEX_RUN_EXIT_CODE=$?\n"
            "echo \"[tolvex Run] __EXIT__:${TOLVEX_RUN_EXIT_CODE}\"");
  EXPECT_EQ(shell_quote("/data/run-scripts/a_b-1.sh"), "/data/run-scripts/a_b-1.sh");
  // A single quote cannot be escaped inside single quotes, so the quoting closes, adds \' and
  // reopens: it's becomes 'it'\''s'. The path above has no special characters and stays bare.
  EXPECT_EQ(shell_quote("/my data/it's.sh"), "'/my data/it'\\''s.sh'");
}

}  // namespace
}  // namespace tolvex::runtime_log

/*
 * Finds out what a project folder can run and writes the POSIX shell scripts that run it.
 * Detection works on the names in the root folder, looking further only into package.json and the
 * folders under cmd/, and yields descriptors in a fixed order of stacks. A fixed table ties each
 * profile id to its text, stack word and hint for a missing tool. The script builders share one
 * shape: a status variable starts at 0, takes the command's status or a code for a missing tool,
 * and is printed by the marker line at the end. No state is kept between calls.
 */
#include "runtime_log/profiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::runtime_log {

namespace fs = std::filesystem;

namespace {

struct ProfileRow {
  RuntimeProfileId id;
  std::string_view text;
  std::string_view stack;
  std::string_view hint;
};

constexpr std::string_view kNodeHint =
    "Node package manager command not found. Install npm/pnpm/yarn/bun or edit the command.";

// The rows stand in the order of the RuntimeProfileId enumerators, because row_of uses the
// enumerator's value as the index: NodeDev is 2 and so reads the third row. A new id needs its row
// at the same position and a larger array size.
constexpr std::array<ProfileRow, 6> kProfiles{{
    {RuntimeProfileId::JavaMaven, "java-maven", "java",
     "Java/Maven launcher is missing. Install JDK & Maven or provide command override."},
    {RuntimeProfileId::JavaGradle, "java-gradle", "java",
     "Java/Gradle launcher is missing. Install JDK & Gradle or provide command override."},
    {RuntimeProfileId::NodeDev, "node-dev", "node", kNodeHint},
    {RuntimeProfileId::NodeStart, "node-start", "node", kNodeHint},
    {RuntimeProfileId::PythonMain, "python-main", "python",
     "Python not found. Install Python and ensure `python`/`python3`/`py` is available on PATH."},
    {RuntimeProfileId::GoRun, "go-run", "go", "Go not found. Install Go and ensure `go` is available on PATH."},
}};

const ProfileRow& row_of(RuntimeProfileId id) { return kProfiles[static_cast<std::size_t>(id)]; }

// The UTF-8 length of the character `text` starts with (1 for a stray byte).
std::size_t char_length(std::string_view text) {
  // Reads the first byte, so `text` must not be empty. A lead byte of 0xE3 gives 3, cut to 2 when
  // only two bytes are left, so the caller never steps past the end.
  auto lead = static_cast<unsigned char>(text[0]);
  std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(n, text.size());
}

// The words are views into `text` and are valid only as long as it is. Quotes have no meaning
// here: a quoted phrase with a space in it is split like any other text.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  auto rest = unicode::trim_start(text);
  while (!rest.empty()) {
    std::size_t end = 0;
    // A word ends where trimming would shorten what is left. For "go  run" at end = 2, the
    // remaining 5 bytes trim to 3, so "go" is the word. Stepping by whole characters keeps the
    // test from starting inside a multi-byte one.
    while (end < rest.size() && unicode::trim_start(rest.substr(end)).size() == rest.size() - end)
      end += char_length(rest.substr(end));
    words.push_back(rest.substr(0, end));
    rest = unicode::trim_start(rest.substr(end));
  }
  return words;
}

// The text for inside an echo's double quotes: \, ", $ and ` escaped.
std::string echo_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Without this the shell would act on the message: the `python` in a hint, backquotes
    // included, would be run as a command instead of printed.
    if (c == '\\' || c == '"' || c == '$' || c == '`') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string echo_line(std::string_view indent, std::string_view message) {
  return std::string(indent) + "echo \"[tolvex Run] " + echo_text(message) + "\"";
}

// Puts a newline between lines but none after the last, so whoever adds to a script must begin
// with one, as stage_script does.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

// Lists the folders directly under cmd/ that hold a main.go, as paths such as "./cmd/api". A
// missing or unreadable cmd/ gives an empty list, since most kinds of project have none to offer.
std::vector<std::string> go_candidates(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(root / "cmd", ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code item;
    if (!it->is_directory(item)) continue;  // follows links
    auto name = it->path().filename().string();
    if (!unicode::is_valid_utf8(name)) continue;
    struct stat st;
    // lstat looks at the entry itself, so a main.go that is a symbolic link counts even if its
    // target is gone.
    if (::lstat((it->path() / "main.go").c_str(), &st) != 0) continue;
    out.push_back("./cmd/" + name);
  }
  // Directory order is unspecified; sorting makes the first candidate, which becomes the default
  // command, the same on every call.
  std::ranges::sort(out);
  return out;
}

// Looks only for the key under "scripts", not at its value. A file that can't be read or parsed,
// or has another shape, counts as not having the script, so detection goes on with the other
// stacks.
bool has_scripts(const fs::path& package_json, std::string_view script) {
  auto text = core::read_file_bytes(package_json);
  if (!text) return false;
  auto value = types::parse_json_text(*text);
  if (!value || !value->is_object()) return false;
  auto scripts = value->find("scripts");
  return scripts != value->end() && scripts->is_object() && scripts->contains(script);
}

}  // namespace

std::string_view as_str(RuntimeProfileId id) { return row_of(id).text; }
std::string_view stack_word(RuntimeProfileId id) { return row_of(id).stack; }
std::string_view resolve_profile_dependency_hint(RuntimeProfileId id) { return row_of(id).hint; }

std::optional<RuntimeProfileId> profile_id_from_str(std::string_view text) {
  for (const auto& row : kProfiles)
    if (row.text == text) return row.id;
  return std::nullopt;
}

Result<std::optional<RuntimeProfileId>> resolve_requested_profile_id(const std::optional<std::string>& requested) {
  if (!requested) return std::optional<RuntimeProfileId>();
  auto text = unicode::trim(*requested);
  if (text.empty()) return std::optional<RuntimeProfileId>();
  // The match is exact and case-sensitive after trimming: " node-dev " is found, "Node-Dev" is an
  // error.
  if (auto id = profile_id_from_str(text)) return id;
  return Errf("Unknown runtime profile id: {}", text);
}

RuntimeProfileDescriptor make_profile(RuntimeProfileId id, std::string command) {
  return {.id = std::string(as_str(id)), .default_command = std::move(command),
          .detected_stack = std::string(stack_word(id))};
}

// Nothing is quoted here, so the parts must be plain shell words, as those from
// detect_java_launcher are: "./mvnw" and "spring-boot:run" give "./mvnw spring-boot:run".
std::string RuntimeLaunchCommand::run_command() const {
  std::string out = program;
  for (const auto& a : args) out += " " + a;
  return out;
}

Result<std::vector<std::string>> list_workspace_root_entries(const fs::path& root) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return Errf("Failed to read workspace root: {}", core::os_error_text(ec));
  std::vector<std::string> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error after the folder was opened ends the listing and keeps the names read so far; only
    // a failure to open it is reported.
    if (ec) break;
    auto name = it->path().filename().string();
    if (unicode::is_valid_utf8(name)) out.push_back(std::move(name));
  }
  return out;
}

namespace {

// Keeps the part after the last slash or backslash, so "app/pom.xml" counts as "pom.xml". The
// transparent comparator lets the callers look names up by string_view without building a string.
std::set<std::string, std::less<>> name_set(const std::vector<std::string>& entries) {
  std::set<std::string, std::less<>> names;
  for (const auto& e : entries) {
    auto cut = e.find_last_of("/\\");
    names.insert(cut == std::string::npos ? e : e.substr(cut + 1));
  }
  return names;
}

}  // namespace

// The order of the tests is the order of preference: Maven before Gradle, and a project's wrapper
// before the installed tool. With mvnw, pom.xml and build.gradle present the answer is "./mvnw
// spring-boot:run". A wrapper without its build file doesn't count.
std::optional<RuntimeLaunchCommand> detect_java_launcher(const std::vector<std::string>& entries) {
  auto names = name_set(entries);
  auto has = [&](std::string_view n) { return names.contains(n); };
  bool gradle_build = has("build.gradle") || has("build.gradle.kts");
  if (has("mvnw") && has("pom.xml")) return RuntimeLaunchCommand{"./mvnw", {"spring-boot:run"}, RuntimeLauncherKind::MavenWrapper};
  if (has("pom.xml")) return RuntimeLaunchCommand{"mvn", {"spring-boot:run"}, RuntimeLauncherKind::Maven};
  if (has("gradlew") && gradle_build) return RuntimeLaunchCommand{"./gradlew", {"bootRun"}, RuntimeLauncherKind::GradleWrapper};
  if (gradle_build) return RuntimeLaunchCommand{"gradle", {"bootRun"}, RuntimeLauncherKind::Gradle};
  return std::nullopt;
}

// The order in which profiles are added matters to callers: plan_detected runs the first one when
// none was asked for. So a folder with both pom.xml and package.json runs Java by default.
std::vector<RuntimeProfileDescriptor> detect_runtime_profiles(const fs::path& root,
                                                              const std::vector<std::string>& entries) {
  std::vector<RuntimeProfileDescriptor> out;
  auto names = name_set(entries);
  auto has = [&](std::string_view n) { return names.contains(n); };
  if (auto launcher = detect_java_launcher(entries)) {
    bool maven = launcher->kind == RuntimeLauncherKind::MavenWrapper || launcher->kind == RuntimeLauncherKind::Maven;
    out.push_back(make_profile(maven ? RuntimeProfileId::JavaMaven : RuntimeProfileId::JavaGradle, launcher->run_command()));
  }
  if (has("package.json")) {
    // The lock file picks the package manager, and the first match wins: with both pnpm-lock.yaml
    // and package-lock.json it is pnpm. Without any of them it is npm.
    std::string manager = has("pnpm-lock.yaml") ? "pnpm" : has("yarn.lock") ? "yarn" : has("package-lock.json") ? "npm"
                          : has("bun.lockb")    ? "bun"
                                                : "npm";
    auto package = root / "package.json";
    if (has_scripts(package, "dev")) out.push_back(make_profile(RuntimeProfileId::NodeDev, manager + " run dev"));
    if (has_scripts(package, "start")) out.push_back(make_profile(RuntimeProfileId::NodeStart, manager + " run start"));
  }
  // The list runs from the most to the least preferred file, and the break after the first hit
  // keeps Python to one profile: manage.py and app.py together give only "python manage.py
  // runserver".
  for (auto [file, command] : {std::pair{"manage.py", "python manage.py runserver"}, {"main.py", "python main.py"},
                               {"app.py", "python app.py"}, {"pyproject.toml", "python main.py"},
                               {"requirements.txt", "python main.py"}}) {
    if (!has(file)) continue;
    out.push_back(make_profile(RuntimeProfileId::PythonMain, command));
    break;
  }
  auto candidates = go_candidates(root);
  // A main.go in the root wins over the folders under cmd/. Otherwise the first candidate is run:
  // with cmd/web and cmd/api the command is "go run ./cmd/api".
  if (has("main.go")) {
    out.push_back(make_profile(RuntimeProfileId::GoRun, "go run ."));
  } else if (has("go.mod")) {
    out.push_back(make_profile(RuntimeProfileId::GoRun, candidates.empty() ? "go run ." : "go run " + candidates.front()));
  } else if (!candidates.empty()) {
    out.push_back(make_profile(RuntimeProfileId::GoRun, "go run " + candidates.front()));
  }
  return out;
}

std::optional<std::string> command_program(std::string_view command) {
  auto words = split_words(command);
  if (words.empty()) return std::nullopt;
  return std::string(words.front());
}

std::string shell_quote(std::string_view text) {
  // Empty text must be quoted too, as '', or the shell would see no argument at all.
  bool plain = !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
           c == '_' || c == '-';
  });
  if (plain) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    // A single quote can't be escaped inside single quotes, so the string is closed, an escaped
    // quote added and the string opened again: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}

// With a required program the script looks it up first and, if it isn't found, prints the message
// and ends with 127 without running anything. Without one the command simply runs and its own
// status is reported.
std::string build_shell_run_script(std::string_view command, std::string_view label,
                                   const std::optional<std::string>& required_program,
                                   const std::optional<std::string>& missing_message,
                                   const std::optional<std::string>& run_line) {
  // The printed text always shows `command`, while the shell gets `run_line` if there is one. Only
  // the printed text is escaped; the run line goes into the script as it stands.
  std::string using_text = "Using " + std::string(label) + ": " + std::string(command);
  std::string run = run_line ? *run_line : std::string(command);
  if (!required_program) {
    return join_lines({"TOLVEX_RUN_EXIT_CODE=0", echo_line("", using_text), run, "TOLVEX_RUN_EXIT_CODE=$?",
                       std::string(kExitMarkerLine)});
  }
  return join_lines({"TOLVEX_RUN_EXIT_CODE=0", "if ! command -v " + *required_program + " >/dev/null 2>&1; then",
                     echo_line("  ", missing_message.value_or("Required command is not available on PATH.")),
                     "  TOLVEX_RUN_EXIT_CODE=127", "else", echo_line("  ", using_text), "  " + run,
                     "  TOLVEX_RUN_EXIT_CODE=$?", "fi", std::string(kExitMarkerLine)});
}

// Checks for java first, then for the launcher, so the user is told of the first thing missing. A
// wrapper that can't be executed gives 126, a tool not on PATH gives 127. The wrapper paths are
// relative, so the script has to run in the project's root.
std::string build_detected_run_script(const RuntimeLaunchCommand& launcher) {
  std::string check, missing, code;
  switch (launcher.kind) {
    case RuntimeLauncherKind::MavenWrapper:
      check = "  if [ ! -x \"./mvnw\" ]; then";
      missing = "./mvnw is missing execute permission. Run: chmod +x ./mvnw";
      code = "126";
      break;
    case RuntimeLauncherKind::Maven:
      check = "  if ! command -v mvn >/dev/null 2>&1; then";
      missing = "Maven not found. Install Maven or add ./mvnw to project root.";
      code = "127";
      break;
    case RuntimeLauncherKind::GradleWrapper:
      check = "  if [ ! -x \"./gradlew\" ]; then";
      missing = "./gradlew is missing execute permission. Run: chmod +x ./gradlew";
      code = "126";
      break;
    case RuntimeLauncherKind::Gradle:
      check = "  if ! command -v gradle >/dev/null 2>&1; then";
      missing = "Gradle not found. Install Gradle or add ./gradlew to project root.";
      code = "127";
      break;
  }
  auto command = launcher.run_command();
  return join_lines({"TOLVEX_RUN_EXIT_CODE=0", "if ! command -v java >/dev/null 2>&1; then",
                     echo_line("  ", "Java not found. Install JDK and ensure java is on PATH."),
                     "  TOLVEX_RUN_EXIT_CODE=127", "else", check, echo_line("    ", missing),
                     "    TOLVEX_RUN_EXIT_CODE=" + code, "  else", echo_line("    ", "Using: " + command),
                     "    " + command, "    TOLVEX_RUN_EXIT_CODE=$?", "  fi", "fi", std::string(kExitMarkerLine)});
}

// Drops the command's first word and puts python3, or else python, in its place, so the
// interpreter is chosen when the script runs: "python manage.py runserver" becomes "python3
// manage.py runserver" where python3 exists.
std::string build_python_profile_script(std::string_view command) {
  auto words = split_words(command);
  std::string args;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (i > 1) args.push_back(' ');
    args.append(words[i]);
  }
  // A command of one word or none leaves no arguments; main.py stands in, so that the interpreter
  // isn't started without a script.
  if (args.empty()) args = "main.py";
  return join_lines({"TOLVEX_RUN_EXIT_CODE=0", "if command -v python3 >/dev/null 2>&1; then",
                     echo_line("  ", "Using detected runtime profile: python3 " + args), "  python3 " + args,
                     "  TOLVEX_RUN_EXIT_CODE=$?", "elif command -v python >/dev/null 2>&1; then",
                     echo_line("  ", "Using detected runtime profile: python " + args), "  python " + args,
                     "  TOLVEX_RUN_EXIT_CODE=$?", "else",
                     echo_line("  ", "Python not found. Install Python and ensure `python` or `python3` is available on PATH."),
                     "  TOLVEX_RUN_EXIT_CODE=127", "fi", std::string(kExitMarkerLine)});
}

}  // namespace tolvex::runtime_log

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::runtime_log::RuntimeProfileDescriptor>::schema() {
  using R = tolvex::runtime_log::RuntimeProfileDescriptor;
  static const RecordSchema schema = make_record_schema<R>(
      "RuntimeProfileDescriptor", {field<&R::id>("id", Presence::Required),
                                   field<&R::default_command>("defaultCommand", Presence::Required),
                                   field<&R::detected_stack>("detectedStack", Presence::Required)});
  return schema;
}

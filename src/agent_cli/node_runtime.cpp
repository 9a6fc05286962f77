/*
 * Works out from a failed agent's output whether its Node.js was outside the range the agent asks
 * for, and words the message. The bottom function drives the rest: it scans the output for a
 * printed version or a stated requirement, finds the interpreter through the script's "#!" line,
 * and reads the wanted range from the package's package.json. A small reader of npm ranges then
 * compares the two. Missing or unreadable information travels upwards as an empty optional, which
 * is different from a plain "does not meet". Nothing is kept between calls.
 */
#include "agent_cli/node_runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent_cli/probes.h"
#include "core/env.h"
#include "core/fd.h"
#include "core/file_io.h"
#include "core/process.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::agent_cli {

namespace fs = std::filesystem;

namespace {

// A version as written in a range: "20", "20.19" or "20.19.0" (`parts` says
// how many were given; the rest are 0).
std::vector<std::string_view> lines_of(std::string_view text) {
  // The results are views into `text`, which has to outlive them. A final newline adds no empty
  // line: "a\nb\n" gives "a" and "b". A carriage return stays on its line.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    out.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// `parts` is what separates "20" from "20.0.0": both hold the numbers 20, 0, 0, but the first
// stands for every 20.x.y. Zero parts stand for any version.
struct Version {
  std::array<long, 3> n{0, 0, 0};
  int parts = 0;
};

bool is_wildcard(std::string_view part) { return part == "x" || part == "X" || part == "*"; }

// "v20.19.0", "20.x", "20": nothing for anything else (a pre-release tag
// included, which the agents' ranges do not use).
std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == '=')) text.remove_prefix(1);
  Version v;
  // Nothing left, or a lone wildcard, is a valid version with zero parts, not a failure.
  if (text.empty() || is_wildcard(text)) return v;
  while (v.parts < 3) {
    auto dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    // A wildcard ends the reading with the parts so far, so "20.x" comes out the same as "20".
    if (is_wildcard(part)) break;
    long value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The whole part must be digits that fit a long. "0-rc" stops at the hyphen and "20..1" has an
    // empty part, so both make the version unreadable.
    if (ec != std::errc() || end != part.data() + part.size() || part.empty()) return std::nullopt;
    v.n[static_cast<std::size_t>(v.parts++)] = value;
    if (dot == std::string_view::npos) return v;
    text.remove_prefix(dot + 1);
  }
  return v;
}

// The smallest version above every version `v` stands for ("20.1" → 20.2.0).
Version next_after(Version v) {
  // With no parts given there is no next version, so a major number far above real ones serves as
  // the upper end.
  if (v.parts == 0) return Version{{1L << 30, 0, 0}, 3};
  auto at = static_cast<std::size_t>(v.parts - 1);
  ++v.n[at];
  for (auto i = at + 1; i < 3; ++i) v.n[i] = 0;
  v.parts = 3;
  return v;
}

// Compares all three numbers and ignores `parts`; a caller holding a partial version has to widen
// it with next_after first where that matters.
int compare(const Version& a, const Version& b) {
  for (std::size_t i = 0; i < 3; ++i)
    if (a.n[i] != b.n[i]) return a.n[i] < b.n[i] ? -1 : 1;
  return 0;
}

// One comparator of a range ("^20.19.0", ">=22", "<23", "20.x") against `v`.
std::optional<bool> meets_comparator(const Version& v, std::string_view comparator) {
  // The two-character operators must come first. Were ">" tried before ">=", ">=20" would leave
  // "=20", which parse_version accepts, and the test would become ">20" and turn 20.5.0 away.
  std::string_view op;
  for (std::string_view candidate : {">=", "<=", ">", "<", "^", "~", "="}) {
    if (comparator.starts_with(candidate)) {
      op = candidate;
      break;
    }
  }
  auto bound = parse_version(comparator.substr(op.size()));
  if (!bound) return std::nullopt;
  const bool partial = bound->parts < 3;
  if (op == ">=") return compare(v, *bound) >= 0;
  // A partial bound stands for a whole span, which ">" has to clear: ">20" means at least 21.0.0,
  // while ">20.1.0" already accepts 20.1.1.
  if (op == ">") return compare(v, partial ? next_after(*bound) : *bound) >= (partial ? 0 : 1);
  if (op == "<") return compare(v, *bound) < 0;
  // The same span counts as included here: "<=22" accepts 22.9.0, because the test is below
  // 23.0.0.
  if (op == "<=") return partial ? compare(v, next_after(*bound)) < 0 : compare(v, *bound) <= 0;
  Version upper;
  if (op == "^") {
    // The first part that is not 0 (of those given) stays.
    int keep = 0;
    while (keep < bound->parts - 1 && bound->n[static_cast<std::size_t>(keep)] == 0) ++keep;
    // next_after raises the last part it is told of, so the count passed in picks the part that
    // may not change: "^20.19.0" ends below 21.0.0, and "^0.2.3" below 0.3.0.
    upper = next_after(Version{bound->n, std::max(1, std::min(keep + 1, bound->parts))});
  } else if (op == "~") {
    // At most two parts are kept, so "~20.1.3" ends below 20.2.0 and "~20" below 21.0.0.
    upper = next_after(Version{bound->n, std::clamp(bound->parts, 1, 2)});
  } else {
    // No operator, or "=": a full version must match exactly, a partial one covers its span, so
    // "20.x" runs from 20.0.0 to below 21.0.0.
    if (!partial) return compare(v, *bound) == 0;
    upper = next_after(*bound);
  }
  return compare(v, *bound) >= 0 && compare(v, upper) < 0;
}

// One set of comparators joined by spaces (all must hold), a hyphen range
// among them ("20 - 22").
std::optional<bool> meets_set(const Version& v, std::string_view set) {
  std::vector<std::string> tokens;
  for (auto word : unicode::split_white_space(set)) {
    // ">= 20": an operator on its own goes with the version after it.
    if (!tokens.empty() && !tokens.back().empty() && tokens.back().find_first_not_of("<>=^~") == std::string::npos)
      tokens.back() += std::string(word);
    else
      tokens.emplace_back(word);
  }
  // A set without comparators holds for every version.
  bool all = true;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::optional<bool> one;
    // "20 - 22" takes three tokens and becomes ">=20" and "<=22", so 22.9.0 is still inside. The
    // index skips two here and the loop adds the third.
    if (i + 2 < tokens.size() && tokens[i + 1] == "-") {
      auto low = meets_comparator(v, ">=" + tokens[i]);
      auto high = meets_comparator(v, "<=" + tokens[i + 2]);
      if (!low || !high) return std::nullopt;
      one = *low && *high;
      i += 2;
    } else {
      one = meets_comparator(v, tokens[i]);
    }
    if (!one) return std::nullopt;
    // The loop goes on after a comparator that does not hold, so that an unreadable one later in
    // the set still makes the whole answer unknown.
    all = all && *one;
  }
  return all;
}

// The version node prints as its last line when an uncaught error ends it:
// "Node.js v18.20.4".
std::optional<std::string> version_node_printed(std::string_view output) {
  std::optional<std::string> found;
  for (auto line : lines_of(output)) {
    auto text = unicode::trim(line);
    if (!text.starts_with("Node.js v")) continue;
    auto version = text.substr(std::string_view("Node.js ").size());
    // Only a full three-part version counts, and a later line replaces an earlier one, since node
    // prints this at its end.
    if (auto v = parse_version(version); v && v->parts == 3) found = std::string(version);
  }
  return found;
}

// What the output says the agent requires ("requires Node.js >= 20",
// "Node.js version 20 or higher is required"), as a range.
std::optional<std::string> requirement_said(std::string_view output) {
  for (auto line : lines_of(output)) {
    std::string lower = unicode::to_lower(line);
    // A line has to hold "require", then "node" and a digit somewhere after it; a line lacking one
    // of these is passed over and the next is tried.
    if (lower.find("require") == std::string::npos) continue;
    auto node = lower.find("node");
    if (node == std::string::npos) continue;
    auto digit = lower.find_first_of("0123456789", node);
    if (digit == std::string::npos) continue;
    // Walks back from the digit over operator signs, blanks and a "v". For "requires node.js >=
    // 20" it stops at the "s", which leaves ">=" as the operator and, with the version, gives
    // ">=20".
    auto start = digit;
    while (start > node && std::string_view("<>=^~ v").find(lower[start - 1]) != std::string_view::npos) --start;
    auto end = lower.find_first_not_of("0123456789.x", digit);
    std::string op(unicode::trim(std::string_view(lower).substr(start, digit - start)));
    while (!op.empty() && (op.back() == 'v' || op.back() == ' ')) op.pop_back();
    std::string version = lower.substr(digit, end == std::string::npos ? std::string::npos : end - digit);
    while (!version.empty() && version.back() == '.') version.pop_back();
    // A bare version in a requirement is the least one.
    return (op.empty() ? std::string(">=") : op) + version;
  }
  return std::nullopt;
}

// The line that says what went wrong ("ReferenceError: File is not defined"),
// else the first line of the output.
std::string what_it_said(std::string_view output) {
  std::string_view first;
  for (auto line : lines_of(output)) {
    auto text = unicode::trim(line);
    if (text.empty()) continue;
    if (first.empty()) first = text;
    // Only a single word ending in "Error" before the first ": " qualifies, so a sentence that
    // merely mentions an error does not. Without such a line the first one that is not blank is
    // returned, or an empty text.
    auto colon = text.find(": ");
    if (colon != std::string_view::npos && text.substr(0, colon).ends_with("Error") &&
        text.substr(0, colon).find(' ') == std::string_view::npos)
      return std::string(text);
  }
  return std::string(first);
}

// A copy of this process's environment in which only PATH may differ; without `path_env` the
// inherited PATH stays.
env::EnvMap environment_with(const std::optional<std::string>& path_env) {
  auto environment = env::snapshot();
  if (path_env) environment["PATH"] = *path_env;
  return environment;
}

std::optional<std::string> program_path(const std::string& program, const std::optional<std::string>& path_env) {
  // A name with a slash is a path and is returned without checking that it exists; the later read
  // fails if it does not.
  if (program.find('/') != std::string::npos) return program;
  return process::find_executable(program, environment_with(path_env));
}

// The "#!" line of a regular file (a FIFO named as a program is none).
std::optional<std::string> first_line(const std::string& path) {
  auto head = core::read_regular_file_head(path, 256);
  if (!head) return std::nullopt;
  return head->substr(0, head->find('\n'));
}

// A Node.js version asked of the interpreter itself.
std::optional<std::string> version_of_interpreter(const std::string& node) {
  // Used when the output did not name the version. It starts a process, so it is bounded by the
  // probe timeout, and anything but a clean exit with a full version gives nothing.
  auto out = process::run({.argv = {node, "--version"}, .output_cap = 64 * 1024},
                          core::Deadline::after(kCliProbeTimeout.get()));
  if (!out || !out->status.success()) return std::nullopt;
  auto text = std::string(unicode::trim(unicode::to_valid_utf8(out->stdout_text)));
  auto v = parse_version(text);
  if (!v || v->parts != 3) return std::nullopt;
  return text;
}

}  // namespace

std::optional<bool> node_version_meets(std::string_view version, std::string_view range) {
  auto v = parse_version(unicode::trim(version));
  if (!v || v->parts != 3) return std::nullopt;
  bool any = false;
  std::string_view rest = range;
  while (true) {
    auto bar = rest.find("||");
    auto one = meets_set(*v, rest.substr(0, bar));
    // One unreadable alternative makes the answer unknown, even after another has matched. With
    // "^20.19.0 || >=22.12.0", version 22.12.0 fails the first set and meets the second, so the
    // result is true.
    if (!one) return std::nullopt;
    any = any || *one;
    if (bar == std::string_view::npos) return any;
    rest.remove_prefix(bar + 2);
  }
}

std::optional<std::string> node_interpreter_of(const std::string& program, const std::optional<std::string>& path_env) {
  auto path = program_path(program, path_env);
  if (!path) return std::nullopt;
  auto line = first_line(*path);
  if (!line || !line->starts_with("#!")) return std::nullopt;
  auto words = unicode::split_white_space(std::string_view(*line).substr(2));
  std::size_t at = 0;
  // With "#!/usr/bin/env -S node --flags" the first word is env, "-S" is skipped and "node" is
  // taken; the flags after it are ignored.
  if (at < words.size() && fs::path(words[at]).filename() == "env") {
    ++at;
    // `env -S node --flags`, `env node`.
    while (at < words.size() && words[at].starts_with("-")) ++at;
  }
  if (at >= words.size()) return std::nullopt;
  std::string interpreter(words[at]);
  auto name = fs::path(interpreter).filename().string();
  if (name != "node" && name != "nodejs") return std::nullopt;
  // An interpreter written as a path is what the kernel would start, so PATH plays no part; a bare
  // name is searched for as env would do it.
  if (interpreter.find('/') != std::string::npos) return interpreter;
  return process::find_executable(interpreter, environment_with(path_env));
}

std::optional<std::string> agent_package_node_range(const std::string& program,
                                                    const std::optional<std::string>& path_env) {
  auto path = program_path(program, path_env);
  if (!path) return std::nullopt;
  std::error_code ec;
  // Programs in a bin folder are often links into the package, so the links are resolved first;
  // walking up from the link itself would miss the package.
  auto real = fs::canonical(*path, ec);
  if (ec) return std::nullopt;
  // The package's own folder is at most a few levels above its program
  // (bin/, dist/, bundle/); a node_modules folder is past it.
  fs::path folder = real.parent_path();
  // From node_modules/tool/dist/cli.js the walk looks in dist, then in tool. It ends at the first
  // package.json that can be read, even if that one names no Node range.
  for (int level = 0; level < 4 && !folder.empty() && folder.filename() != "node_modules"; ++level) {
    if (auto text = core::read_regular_file_capped(folder / "package.json", 4 * 1024 * 1024)) {
      auto value = types::parse_json_text(*text);
      if (!value || !value->is_object()) return std::nullopt;
      auto engines = value->find("engines");
      if (engines == value->end() || !engines->is_object()) return std::nullopt;
      auto node = engines->find("node");
      if (node == engines->end() || !node->is_string()) return std::nullopt;
      auto range = std::string(unicode::trim(node->get_ref<const std::string&>()));
      if (range.empty()) return std::nullopt;
      return range;
    }
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  return std::nullopt;
}

std::optional<std::string> node_too_old_message(std::string_view agent, const std::string& program,
                                                std::string_view output, const std::optional<std::string>& path_env) {
  auto printed = version_node_printed(output);
  auto said = requirement_said(output);
  // The output is judged before any file is opened or process started, so a failure without a sign
  // of Node ends here.
  if (!printed && !said) return std::nullopt;
  auto node = node_interpreter_of(program, path_env);
  if (!node) return std::nullopt;
  // The printed version is preferred because it comes from the run that failed.
  auto found = printed ? printed : version_of_interpreter(*node);
  if (!found) return std::nullopt;
  std::optional<std::string> needs;
  if (auto range = agent_package_node_range(program, path_env)) {
    auto meets = node_version_meets(*found, *range);
    // A range that is met clears Node of blame and ends the matter. One that is not met becomes
    // `needs`, and an unreadable one leaves it empty, so that the output's own words are tried
    // next. With v18.20.4 and ">=20", `needs` is ">=20".
    if (meets.value_or(false)) return std::nullopt;
    if (meets) needs = *range;
  }
  if (!needs && said) {
    if (node_version_meets(*found, *said).value_or(false)) return std::nullopt;
    needs = *said;
  }
  if (!needs) return std::nullopt;
  return fmt::format(
      "{}: {} needs Node.js {} and ran on Node.js {} at {}. Put a Node.js that meets {} first on PATH in the login "
      "shell's profile, then start the program again. What {} said: {}",
      kAgentNodeTooOld, agent, *needs, *found, *node, *needs, agent, what_it_said(output));
}

}  // namespace tolvex::agent_cli

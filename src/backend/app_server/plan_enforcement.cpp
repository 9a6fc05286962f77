/*
 * Recognizes, by keywords in JSON messages, when a planning turn is stuck, has produced a plan, or
 * is about to change the repository, and builds the events that tell or ask the user about it. The
 * detectors flatten the interesting fields to text, lowercase it and search for fixed English and
 * Chinese phrases. A detected reason is then fed to the question builder, which picks its answer
 * options from the wording of that reason. Apart from the text buffer in PlanTurnState nothing is
 * kept between calls; results depend on the arguments alone.
 */
#include "backend/app_server/plan_enforcement.h"

#include <array>
#include <cctype>

#include "backend/app_server/ids.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::backend::app_server {

using nlohmann::json;

// These texts are input as well as output: is_repo_path_blocker_reason searches them for words.
// kNotRepositoryReason (目录, 仓库) and kMissingPathReason (路径, 上下文) lead to the repository options,
// the other three to the general ones. Rewording one can change which options the user sees. As
// views of literals they can be returned without any lifetime concern.
const std::string_view kBlockerPromptReason = "Plan 模式检测到阻断条件，需要你先确认下一步后再继续。";
const std::string_view kInputNeededReason = "Plan 模式检测到需要你补充关键信息，继续前请先确认输入。";
const std::string_view kNotRepositoryReason = "当前目录不是 Git 仓库，无法基于真实代码上下文继续计划。";
const std::string_view kMissingPathReason =
    "Plan 模式下发现关键路径或上下文缺失，继续推进前需要你确认范围与目标位置。";
const std::string_view kCheckFailedReason = "Plan 模式下的关键检查命令失败，缺少继续推进所需前置条件。";

namespace {

using app_server::method_of;

// The mark counts bytes, the kept amount counts characters. The byte size is free to read, so the
// costlier character count runs only above the mark.
constexpr std::size_t kBufferByteMark = 8000;
constexpr std::size_t kBufferKeptChars = 4000;

// A missing member and one that is not a string both give an empty string, so callers can compare
// and join without checks.
std::string string_field(const json& value, std::string_view key) {
  const json* m = member(value, key);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

// Plain substring search, with no regard for case or word borders: "run" also hits "prune".
// Callers pass lowercased text, so every word list has to be in lowercase, or its entries could
// not match.
template <std::size_t N>
bool hits(std::string_view text, const std::array<std::string_view, N>& words) {
  for (auto w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

std::string lower_trimmed(std::string_view text) { return unicode::to_lower(unicode::trim(text)); }

// Takes the text out of a member of any JSON type; a missing member gives an empty string.
std::string flatten_field(const json& item, std::string_view key) {
  const json* m = member(item, key);
  return m ? flatten_text_like_value(*m) : std::string();
}

}  // namespace

// Keeps the newest text. 9000 ASCII bytes are 9000 characters, so the first 5000 go and 4000 stay.
// 9000 bytes of three-byte characters are only 3000 characters and stay whole, although they are
// past the byte mark.
void PlanTurnState::append_text(std::string_view delta) {
  buffered_text.append(delta);
  if (buffered_text.size() <= kBufferByteMark) return;
  std::size_t chars = unicode::scalar_count(buffered_text);
  if (chars <= kBufferKeptChars) return;
  std::string_view head = unicode::truncate_scalars(buffered_text, chars - kBufferKeptChars);
  // The head ends on a character border, so the cut does not split a UTF-8 sequence. Only its size
  // is used, and substr builds a new string before the old buffer is replaced.
  buffered_text = buffered_text.substr(head.size());
}

// Looks for turnId, then turn_id, then turn.id. A candidate that is present but not a string does
// not end the search; turn.id still gets its chance.
std::optional<std::string> extract_plan_turn_id(const json& message) {
  const json* params = member(message, "params");
  if (!params) return std::nullopt;
  const json* candidate = member(*params, "turnId");
  if (!candidate) candidate = member(*params, "turn_id");
  if (candidate && candidate->is_string()) return candidate->get<std::string>();
  const json* turn = member(*params, "turn");
  const json* id = turn ? member(*turn, "id") : nullptr;
  if (id && id->is_string()) return id->get<std::string>();
  return std::nullopt;
}

std::optional<std::string> extract_stream_delta_text(const json& message) {
  const std::string* method = method_of(message);
  if (!method || (*method != "item/agentMessage/delta" && *method != "item/reasoning/delta" &&
                  *method != "item/reasoning/textDelta" && *method != "item/reasoning/summaryTextDelta"))
    return std::nullopt;
  const json* params = member(message, "params");
  if (!params) return std::nullopt;
  const json* value = nullptr;
  // The first key present decides. If "delta" exists but is not a string, "text" and "summary" are
  // not tried and the result is nullopt.
  for (auto key : {"delta", "text", "summary"}) {
    if ((value = member(*params, key))) break;
  }
  if (!value || !value->is_string()) return std::nullopt;
  auto trimmed = unicode::trim(value->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The fields are joined with spaces so that no keyword can arise across the border of two fields,
// such as "to" followed by "ol".
bool is_tool_or_command_item(const json& item) {
  std::string joined = string_field(item, "kind") + " " + string_field(item, "type") + " " +
                       string_field(item, "toolType") + " " + string_field(item, "tool_type") + " " +
                       string_field(item, "name");
  static constexpr std::array<std::string_view, 5> kWords{"tool", "command", "shell", "terminal", "run"};
  return hits(unicode::to_lower(joined), kWords);
}

// The status must match as a whole after trimming and lowercasing, while result and error are
// searched for phrases. A clear status returns before either field is flattened.
bool item_suggests_failure(const json& item) {
  auto status = lower_trimmed(string_field(item, "status"));
  if (status == "failed" || status == "error" || status == "canceled" || status == "cancelled") return true;
  static constexpr std::array<std::string_view, 9> kWords{
      "exit code", "non-zero", "command failed", "error:", "not found", "no such file or directory",
      "permission denied", "timed out", "failed"};
  return hits(unicode::to_lower(flatten_field(item, "result")), kWords) ||
         hits(unicode::to_lower(flatten_field(item, "error")), kWords);
}

// Collects the values of a JSON tree, one per line, and leaves the keys out, so a keyword in a key
// name does not count. Blank pieces are skipped: {"b":["x"," "],"a":true} gives "true", a line
// break, then "x".
std::string flatten_text_like_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      return {};
    case json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case json::value_t::string:
      return value.get<std::string>();
    case json::value_t::array:
    case json::value_t::object: {
      std::string out;
      bool first = true;
      for (const auto& element : value) {  // objects iterate in key order
        auto piece = flatten_text_like_value(element);
        if (unicode::trim(piece).empty()) continue;
        if (!first) out += '\n';
        out += piece;
        first = false;
      }
      return out;
    }
    default:  // numbers, as every writer of the system writes them
      return types::write_json(value, types::JsonForm::Answer);
  }
}

// Goes from the most specific cause to the most general, and the first match wins. A finished turn
// is judged by its wording alone; a finished item also by its result, error and status.
std::optional<std::string_view> detect_plan_blocker_reason(const json& message) {
  const std::string* method = method_of(message);
  if (!method) return std::nullopt;
  if (*method == "turn/completed") {
    const json* params = member(message, "params");
    if (!params) return std::nullopt;
    std::string text = flatten_field(*params, "text") + "\n" + flatten_field(*params, "result") + "\n" +
                       flatten_field(*params, "turn");
    return detect_plan_blocker_reason_from_semantic_text(text);
  }
  if (*method != "item/completed") return std::nullopt;
  const json* params = member(message, "params");
  const json* item = params ? member(*params, "item") : nullptr;
  if (!item) return std::nullopt;
  auto status = lower_trimmed(string_field(*item, "status"));
  auto r = unicode::to_lower(flatten_field(*item, "result"));
  auto e = unicode::to_lower(flatten_field(*item, "error"));
  auto t = unicode::to_lower(flatten_field(*item, "text"));
  // Tested ahead of the missing-path words, so output that says both "not a git repository" and
  // "does not exist" is reported as the repository problem.
  if (r.find("not_git_repo") != std::string::npos || r.find("not a git repository") != std::string::npos ||
      e.find("not a git repository") != std::string::npos)
    return kNotRepositoryReason;
  static constexpr std::array<std::string_view, 10> kMissing{
      "no such file or directory", "not found", "does not exist", "cannot access", "missing",
      "empty directory", "未找到", "不存在", "缺失", "空目录"};
  // The item's own text is left out here. Words as common as "missing" would turn ordinary prose
  // into a blocker; in a result or an error they point at a failed lookup.
  if (hits(r, kMissing) || hits(e, kMissing)) return kMissingPathReason;
  if (auto reason = detect_plan_blocker_reason_from_semantic_text(t + "\n" + r + "\n" + e)) return reason;
  // Comes last because it says the least: a failed item whose output explains the cause has
  // already returned with that cause.
  if (status == "failed") return kCheckFailedReason;
  return std::nullopt;
}

std::optional<std::string_view> detect_plan_blocker_reason_from_semantic_text(std::string_view text) {
  auto trimmed = unicode::trim(text);
  if (trimmed.empty()) return std::nullopt;
  // The blocker test goes first, so a text that reports a blockage and also asks for input gets
  // the blocker reason.
  if (looks_like_plan_blocker_prompt(trimmed)) return kBlockerPromptReason;
  auto lower = unicode::to_lower(trimmed);
  // A request for input needs three things: a demand, an addressee, and a question or polite word.
  // "Please provide your repo URL?" has all three; without the question mark it gives nothing.
  // "请提供路径" has demand and politeness but no 你, so it does not count either.
  static constexpr std::array<std::string_view, 6> kQuestion{"?", "？", "请问", "can you", "could you", "would you"};
  static constexpr std::array<std::string_view, 3> kPolite{"请", "麻烦", "请把"};
  static constexpr std::array<std::string_view, 15> kDemand{
      "请提供", "请告诉", "告诉我", "发我", "给我", "请补充", "需要你", "我还不知道", "还不清楚", "无法确定",
      "please provide", "i need", "need your", "share your", "provide your"};
  static constexpr std::array<std::string_view, 4> kAddressee{"你", "你的", "you", "your"};
  if (hits(lower, kDemand) && hits(lower, kAddressee) && (hits(lower, kQuestion) || hits(lower, kPolite)))
    return kInputNeededReason;
  return std::nullopt;
}

// Six word groups are tested and then combined: blockage (b), offered choice (c), missing code
// (m), planning (p), negation (n) and repository place (r). No single group is enough, so a stray
// "blocker" does not trigger it. One phrase may hit several groups, though: 缺少前端源码 alone sets b,
// m, n and r and passes through the last clause.
bool looks_like_plan_blocker_prompt(std::string_view text) {
  auto lower = lower_trimmed(text);
  if (lower.empty()) return false;
  static constexpr std::array<std::string_view, 24> kB{
      "出现一个阻塞", "出现阻塞", "阻塞", "阻塞点", "卡住", "卡点", "受阻", "blocker", "阻断", "无法把计划",
      "无法将计划", "无法继续", "缺少前端源码", "没有 src", "无 src", "还没看到前端源码", "当前仓库只有",
      "only docs", "missing src", "no src", "not a git repository", "只有 .git", ".git 元数据", "几乎只有"};
  static constexpr std::array<std::string_view, 13> kC{
      "先发一个选项问题", "先发一个选项", "先给你选项", "选项让你决定", "选项问题", "请你选择", "需要你确认",
      "等待你选择", "决定下一步", "先确认下一步", "继续前请先确认", "requestuserinput", "askuserquestion"};
  static constexpr std::array<std::string_view, 13> kM{
      "没有可执行前端代码", "没有前端代码", "缺少前端代码", "缺少可分析的前端代码", "没有前端源码", "缺少前端源码",
      "missing src", "no src", "only docs", "not a git repository", "只有 .git", ".git 元数据", "几乎只有"};
  static constexpr std::array<std::string_view, 10> kP{"计划", "规划", "落地", "实施", "下一步",
                                                       "继续", "分析", "定位", "真实代码", "真实文件"};
  static constexpr std::array<std::string_view, 7> kN{"无法", "不能", "没有", "缺少", "未找到", "不存在", "还没看到"};
  // The text has been trimmed, so the entries with spaces on both sides hit only between other
  // words: "the src folder" matches, "no src" does not.
  static constexpr std::array<std::string_view, 9> kR{"docs/", " docs ", "src/", " src ", "前端源码",
                                                       "前端", "frontend", ".git", "元数据"};
  // Example: "没有前端源码，下一步请你选择" sets m and n through its first half and c through 请你选择, which
  // satisfies the second clause.
  bool b = hits(lower, kB), c = hits(lower, kC), m = hits(lower, kM), p = hits(lower, kP), n = hits(lower, kN),
       r = hits(lower, kR);
  return (b && c) || (m && n && (c || p)) || (b && n && r);
}

// Lowercasing lets "git" find the "Git" of kNotRepositoryReason.
bool is_repo_path_blocker_reason(std::string_view reason) {
  static constexpr std::array<std::string_view, 6> kWords{"路径", "目录", "仓库", "git", "上下文", "context"};
  return hits(lower_trimmed(reason), kWords);
}

// Accepts a text with at least three list lines, or one that has both a plan heading and a mention
// of tests. "1. a", "- b" and "步骤三" on separate lines count three and pass without any heading.
bool looks_like_executable_plan_text(std::string_view text) {
  auto lower = lower_trimmed(text);
  if (lower.empty()) return false;
  static constexpr std::array<std::string_view, 3> kHeading{"实施计划", "执行计划", "implementation plan"};
  static constexpr std::array<std::string_view, 4> kTests{"测试点", "验证点", "test cases", "verification"};
  bool heading = hits(lower, kHeading), tests = hits(lower, kTests);
  int counted = 0;
  std::string_view rest = lower;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    // Without a further line break `nl` is npos: substr then takes all that is left, and the next
    // line empties `rest`, which ends the loop.
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = unicode::trim_start(line);
    // The test below reads line[0] and line[1], so shorter lines have to be skipped first.
    if (line.size() < 2) continue;
    // Only a one-digit number directly before the dot counts: "1." does, "10." does not.
    if ((std::isdigit(static_cast<unsigned char>(line[0])) && line[1] == '.') || line.starts_with("- ") ||
        line.starts_with("* ") || line.starts_with("步骤"))
      ++counted;
  }
  return counted >= 3 || (heading && tests);
}

// Returns the label of the blocked action, or nullopt when nothing has to be blocked. Approval
// requests return their own method name, patches a fixed label, and git commands a label with the
// command line appended.
std::optional<std::string> detect_repo_mutating_blocked_method(const json& message) {
  const std::string* method = method_of(message);
  if (!method) return std::nullopt;
  // The length test keeps "item/started" and "item/updated", 12 characters each, out of this
  // branch. Without it both would return nullopt here and the item checks below would not be
  // reached.
  if (method->size() >= 16 && method->starts_with("item/")) {
    if (method->ends_with("/requestApproval")) return *method;
    return std::nullopt;
  }
  if (*method != "item/started" && *method != "item/updated") return std::nullopt;
  const json* params = member(message, "params");
  const json* item = params ? member(*params, "item") : nullptr;
  if (!item) return std::nullopt;
  auto lower_field = [&](std::string_view key) { return unicode::to_lower(string_field(*item, key)); };
  auto type = lower_field("type");
  auto name = lower_field("name");
  // The camelCase key wins if it is present, even with a value that is not a string; the other
  // spelling is read only when it is missing.
  auto tool_type = member(*item, "toolType") ? lower_field("toolType") : lower_field("tool_type");
  auto kind = lower_field("kind");
  if (type == "apply_patch" || type == "filechange" || name == "apply_patch" || tool_type == "apply_patch" ||
      tool_type == "filechange")
    return std::string("item/tool/apply_patch");
  if (type == "commandexecution" || tool_type == "commandexecution" || kind == "command") {
    auto tokens = normalize_command_tokens_from_item(*item);
    // Other commands pass: "git status" gives nullopt, while "git commit -m x" gives
    // "item/tool/commandExecution:git commit -m x".
    if (!is_repo_mutating_command_tokens(tokens)) return std::nullopt;
    std::string out = "item/tool/commandExecution:";
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (i) out += ' ';
      out += tokens[i];
    }
    return out;
  }
  return std::nullopt;
}

// Splits a string command at whitespace without shell rules, and takes an array command element by
// element. Quotes are stripped from the ends of each piece: git commit -m "Fix it" becomes git,
// commit, -m, fix, it. A command of any other type, or none, gives an empty list, which counts as
// not mutating.
std::vector<std::string> normalize_command_tokens_from_item(const json& item) {
  std::vector<std::string> pieces;
  const json* command = member(item, "command");
  if (command && command->is_string()) {
    const auto& text = command->get_ref<const std::string&>();
    std::size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
      std::size_t start = i;
      while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
      // Trailing whitespace leaves `start` at the end of the text; the comparison keeps that empty
      // piece out.
      if (i > start) pieces.emplace_back(text.substr(start, i - start));
    }
  } else if (command && command->is_array()) {
    for (const auto& element : *command)
      if (element.is_string()) pieces.push_back(element.get<std::string>());
  }
  std::vector<std::string> tokens;
  for (auto& piece : pieces) {
    std::string_view p = piece;
    while (!p.empty() && (p.front() == '"' || p.front() == '\'')) p.remove_prefix(1);
    while (!p.empty() && (p.back() == '"' || p.back() == '\'')) p.remove_suffix(1);
    // A piece made of quotes alone, such as "", is empty by now and is dropped.
    if (p.empty()) continue;
    tokens.push_back(unicode::to_lower(p));
  }
  return tokens;
}

// Compares whole tokens in lowercase, as normalize_command_tokens_from_item delivers them. The
// subcommand decides and its arguments are not read, so "git branch" counts even where it would
// just list branches.
bool is_repo_mutating_command_tokens(const std::vector<std::string>& tokens) {
  if (tokens.size() < 2 || tokens[0] != "git") return false;
  static constexpr std::array<std::string_view, 21> kSub{
      "add", "am", "apply", "branch", "checkout", "cherry-pick", "clean", "commit", "fetch", "merge", "mv",
      "pull", "push", "rebase", "reset", "restore", "revert", "rm", "stash", "switch", "tag"};
  for (auto s : kSub)
    if (tokens[1] == s) return true;
  return false;
}

json build_mode_blocked_event(const std::string& thread_id, const std::string& blocked_method,
                              const std::string& effective_mode, const std::string& reason_code,
                              const std::string& reason, const std::string& suggestion,
                              const std::optional<json>& request_id) {
  // Without a request id both id members are still present, holding null, so the event keeps one
  // shape.
  json request = request_id ? *request_id : json(nullptr);
  return {{"method", "collaboration/modeBlocked"},
          {"params",
           {{"threadId", thread_id},
            {"thread_id", thread_id},
            {"blockedMethod", blocked_method},
            {"blocked_method", blocked_method},
            {"effectiveMode", effective_mode},
            {"effective_mode", effective_mode},
            {"reasonCode", reason_code},
            {"reason_code", reason_code},
            {"reason", reason},
            {"suggestion", suggestion},
            {"requestId", request},
            {"request_id", request}}}};
}

namespace {

json option(std::string_view label, std::string_view description) {
  return {{"label", label}, {"description", description}};
}

// Carries an id and a method at the top level, the shape of a request that expects an answer. A
// missing turn id becomes an empty string, so both turn members are present in either case.
json user_input_request(const std::string& thread_id, const std::optional<std::string>& turn_id,
                        const std::string& request_id, const std::string& item_id, json question) {
  std::string turn = turn_id.value_or("");
  return {{"method", "item/tool/requestUserInput"},
          {"id", request_id},
          {"params",
           {{"threadId", thread_id},
            {"thread_id", thread_id},
            {"turnId", turn},
            {"turn_id", turn},
            {"itemId", item_id},
            {"item_id", item_id},
            {"questions", json::array({std::move(question)})}}}};
}

}  // namespace

json build_plan_apply_user_input_event(const std::string& thread_id, const std::optional<std::string>& turn_id,
                                       const std::string& request_id) {
  json question = {{"id", "plan_apply_action"},
                   {"header", "Implement this plan?"},
                   {"question", "Implement this plan?"},
                   {"options", json::array({option("Yes, implement this plan (Recommended)",
                                                   "Switch to Default and start coding."),
                                            option("No, stay in Plan mode", "Continue planning with the model.")})}};
  // The item id is derived from the request id: "r1" gives "plan-apply-r1". The blocker question
  // uses another prefix, so the two kinds cannot share an item id even for equal request ids.
  return user_input_request(thread_id, turn_id, request_id, "plan-apply-" + request_id, std::move(question));
}

json build_plan_blocker_user_input_event(const std::string& thread_id, const std::optional<std::string>& turn_id,
                                         const std::string& request_id, std::string_view reason) {
  // One decision drives both the closing sentence and the options, so the two stay in step. For
  // kMissingPathReason it is true and the user is offered another repository path, the current
  // directory or design only; for kCheckFailedReason it is false and the general options follow.
  bool repo_path = is_repo_path_blocker_reason(reason);
  std::string text(reason);
  text += ' ';
  text += repo_path ? "为避免误判路径，我需要你先确认下一步：" : "我会在收到你的选择后继续：";
  json options = repo_path
                     ? json::array({option("提供正确仓库路径 (Recommended)", "切换到真实代码仓后，我会基于仓库现状输出计划。"),
                                    option("就在当前目录继续", "按当前目录继续，仅输出通用方案并明确假设边界。"),
                                    option("仅做设计阶段", "不依赖仓库结构，只给高层设计和任务拆分。")})
                     : json::array({option("直接补充关键信息 (Recommended)", "我将按你补充的信息继续当前任务。"),
                                    option("先给可选输入格式", "我先给你可填写模板，你确认后再继续。"),
                                    option("先按通用假设继续", "我会标注假设边界并继续规划。")});
  json question = {{"id", "plan_blocker_resolution"},
                   {"header", "Plan 模式阻断"},
                   {"question", text},
                   {"options", std::move(options)}};
  return user_input_request(thread_id, turn_id, request_id, "plan-blocker-" + request_id, std::move(question));
}

}  // namespace tolvex::backend::app_server

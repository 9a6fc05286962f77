// The app-server client's pure rules: ids, the stderr filter, the time-out
// settings, plan-mode classifiers and builders, automatic compaction and the
// notifications the client builds itself.

#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend/app_server/auto_compaction.h"
#include "backend/app_server/events.h"
#include "backend/app_server/ids.h"
#include "backend/app_server/plan_enforcement.h"
#include "codex/collaboration_policy.h"
#include "codex/thread_mode_state.h"

namespace tolvex::backend::app_server {
namespace {

using nlohmann::json;

// An id is a whole number that fits in 64 unsigned bits, given as a JSON number or as text. Text
// may carry one plus sign and leading zeros, so "+7" and "007" both give 7, while a space, a minus
// sign or a second plus makes it no id. 7.0 is refused although its value is whole, because JSON
// holds it as a floating-point number.
TEST(AppServerIds, MessageIdAcceptsUnsignedNumbersAndDecimalTexts) {
  struct Case {
    // The JSON library stores a C++ int such as 7 as a signed integer, whereas parsing the text 7
    // gives an unsigned one. A check for the unsigned kind alone would fail the first case.
    json id;
    // The largest id is 18446744073709551615, which is 2^64 - 1. One more must give nothing;
    // wrapping round to 0 would match the answer to some other request.
    std::optional<std::uint64_t> want;
  } cases[] = {
      {7, 7},
      {"7", 7},
      {"+7", 7},
      {"007", 7},
      {"+", std::nullopt},
      {"-7", std::nullopt},
      {" 7", std::nullopt},
      {7.0, std::nullopt},
      {-1, std::nullopt},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
      {true, std::nullopt},
      {"++7", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app_server::parse_app_server_message_id({{"id", c.id}}), c.want) << c.id;
  // A message without "id", such as a notification, has to be told apart from one whose id is 0,
  // hence the empty optional.
  EXPECT_EQ(app_server::parse_app_server_message_id({{"method", "x"}}), std::nullopt);
}

// The two lookups differ when the first key holds the wrong type. A numeric "turnId" ends the
// search for a turn, even with a good "turn.id" beside it, but a numeric "threadId" is passed over
// and "thread.id" is used.
TEST(AppServerIds, ThreadAndTurnIdsFollowTheirPrecedence) {
  using app_server::extract_request_thread_id;
  using app_server::extract_thread_id;
  using app_server::extract_turn_id;
  EXPECT_EQ(extract_turn_id(json::parse(R"({"params":{"turnId":5,"turn":{"id":"t"}}})")), std::nullopt);
  EXPECT_EQ(extract_turn_id(json::parse(R"({"params":{"turn":{"id":"t"}}})")), "t");
  // An empty turn id comes back as an empty text, not as absent, so callers have to check for
  // both.
  EXPECT_EQ(extract_turn_id(json::parse(R"({"params":{"turn_id":""}})")), "");
  EXPECT_EQ(extract_thread_id(json::parse(R"({"params":{"threadId":5,"thread":{"id":"x"}}})")), "x");
  EXPECT_EQ(extract_thread_id(json::parse(R"({"params":{"turn":{"thread_id":"y"}}})")), "y");
  // No trimming happens here: " a " keeps its spaces. Code that compares thread ids must trim them
  // itself.
  EXPECT_EQ(extract_thread_id(json::parse(R"({"params":{"threadId":" a "}})")), " a ");
  EXPECT_EQ(extract_thread_id(json::parse(R"({"params":[1]})")), std::nullopt);
  // For requests the function is given the params object itself, not the whole message. It trims,
  // and a blank id counts as none, unlike extract_thread_id above.
  EXPECT_EQ(extract_request_thread_id(json::parse(R"({"threadId":"  "})")), std::nullopt);
  EXPECT_EQ(extract_request_thread_id(json::parse(R"({"thread_id":" a "})")), "a");
}

TEST(AppServerIds, StderrFilterDropsBlankLinesAndTheClosedTransportNoise) {
  // Upper and lower case are mixed on purpose: the filter has to find its phrases whatever their
  // case.
  std::string noise = "ERROR RMCP::Transport::Worker: Transport Channel Closed AuthRequired(x)";
  EXPECT_TRUE(app_server::should_skip_codex_stderr_line(""));
  EXPECT_TRUE(app_server::should_skip_codex_stderr_line(" \t "));
  EXPECT_TRUE(app_server::should_skip_codex_stderr_line(noise));
  // The worker and closed-channel phrases are both here, but the AuthRequired part is missing, so
  // the line is kept. Dropping it would hide a transport failure that has another cause.
  EXPECT_FALSE(app_server::should_skip_codex_stderr_line("rmcp::transport::worker transport channel closed"));
  EXPECT_FALSE(app_server::should_skip_codex_stderr_line("  Warning: something  "));
}

TEST(AppServerIds, TimeOutSettingsFallBackAndClamp) {
  // The numbers are the fallback, the lowest and the highest time-out in milliseconds. A readable
  // value is clamped into the range; an unreadable one gives the fallback, which need not be
  // either end.
  auto turn = [](std::optional<std::string_view> v) { return app_server::parse_timeout_setting(v, 120000, 30000, 240000); };
  EXPECT_EQ(turn(" 45000 "), 45000u);
  EXPECT_EQ(turn("+45000"), 45000u);
  // 1 is a valid number below the range, so it is raised to 30000 and does not become the 120000
  // fallback.
  EXPECT_EQ(turn("1"), 30000u);
  EXPECT_EQ(turn("999999999"), 240000u);
  // The last text has 25 digits and does not fit in 64 bits. It counts as unreadable and gives
  // 120000, while 999999999, which fits, is clamped to 240000.
  for (std::string_view bad : {"-5", "1.5", "abc", "", "+", "-", "1234567890123456789012345"})
    EXPECT_EQ(turn(bad), 120000u) << bad;
  EXPECT_EQ(turn(std::nullopt), 120000u);
  auto resume = [](std::optional<std::string_view> v) { return app_server::parse_timeout_setting(v, 360000, 10000, 600000); };
  // Zero is an ordinary number here, not a way to switch the time-out off: it is raised to 10000.
  EXPECT_EQ(resume("0"), 10000u);
  EXPECT_EQ(resume("700000"), 600000u);
  EXPECT_EQ(resume(std::nullopt), 360000u);
}

TEST(CollaborationPolicy, ProfileAndModeNormalisation) {
  using codex::collaboration_policy::CollaborationProfile;
  using codex::collaboration_policy::normalize_mode;
  using codex::collaboration_policy::profile_from_text;
  // Spaces around the text and its case are ignored, and the two words may be joined directly, by
  // a hyphen or by an underscore. A space between them is not accepted, as the next loop shows.
  for (std::string_view strict : {"strict", " StrictLocal ", "STRICT-LOCAL", "strict_local"})
    EXPECT_EQ(profile_from_text(strict), CollaborationProfile::StrictLocal) << strict;
  // Any text that is not recognised, and no text at all, must give the compatible profile, so a
  // misspelt setting leaves the strict rules off without an error.
  for (std::optional<std::string_view> other : {std::optional<std::string_view>(), std::optional<std::string_view>("official"),
                                                std::optional<std::string_view>("strict local")})
    EXPECT_EQ(profile_from_text(other), CollaborationProfile::OfficialCompatible);
  EXPECT_EQ(normalize_mode(" Plan "), "plan");
  // "default" is another name for "code". Later comparisons only have to know "plan" and "code".
  EXPECT_EQ(normalize_mode("Default"), "code");
  EXPECT_EQ(normalize_mode("code"), "code");
  EXPECT_EQ(normalize_mode("review"), std::nullopt);
  EXPECT_EQ(normalize_mode(std::nullopt), std::nullopt);

  codex::ThreadModeState modes;
  modes.set("a", "Default");
  EXPECT_EQ(modes.get("a"), "code");
  // Setting a mode that cannot be normalised removes the one stored before. The thread then has no
  // mode; it does not stay on "code".
  modes.set("a", "review");
  EXPECT_EQ(modes.get("a"), std::nullopt);
  modes.set("b", "code");
  // Inheriting from a thread without a mode returns nothing and leaves the receiver alone, so "b"
  // keeps "code".
  EXPECT_EQ(modes.inherit("none", "b"), std::nullopt);
  EXPECT_EQ(modes.get("b"), "code");
  modes.set("p", "plan");
  // The source comes first and the receiver second. The receiver's own mode is overwritten, and
  // the copied mode is returned.
  EXPECT_EQ(modes.inherit("p", "b"), "plan");
  EXPECT_EQ(modes.get("b"), "plan");
}

TEST(PlanEnforcement, ItemClassifiers) {
  EXPECT_TRUE(item_suggests_failure({{"result", "Error: boom"}}));
  EXPECT_TRUE(item_suggests_failure({{"result", "ERROR: boom"}}));
  EXPECT_TRUE(item_suggests_failure({{"status", " FAILED "}}));
  // An unknown status alone is no failure. With the same status the next case does fail, because
  // the text inside its "error" object is searched too.
  EXPECT_FALSE(item_suggests_failure({{"status", "weird"}}));
  EXPECT_TRUE(item_suggests_failure({{"status", "weird"}, {"error", {{"detail", "permission denied"}}}}));
  EXPECT_TRUE(is_tool_or_command_item({{"type", "commandExecution"}}));
  EXPECT_TRUE(is_tool_or_command_item({{"name", "truncate"}}));
  EXPECT_FALSE(is_tool_or_command_item({{"status", "x"}}));
  // The object is written with "b" first, but the JSON library keeps keys in byte order, so the
  // text of "a" comes out first. Blank texts and null add no line. Numbers keep their JSON
  // spelling, so 2.0 does not shrink to 2.
  json flat = {{"b", "word b"}, {"a", json::array({"", "  ", "word a", 3, true, nullptr, -7, 2.0, 1e-6, 0.1})}};
  EXPECT_EQ(flatten_text_like_value(flat), "word a\n3\ntrue\n-7\n2.0\n1e-6\n0.1\nword b");
}

TEST(PlanEnforcement, BlockerReasons) {
  // Wraps an item in the message form the detector reads, so each case below differs in the item
  // alone.
  auto item_completed = [](json item) { return json{{"method", "item/completed"}, {"params", {{"item", item}}}}; };
  EXPECT_EQ(detect_plan_blocker_reason(item_completed({{"result", "fatal: NOT_GIT_REPOSITORY"}})),
            kNotRepositoryReason);
  EXPECT_EQ(detect_plan_blocker_reason(item_completed({{"error", "ls: cannot access 'x'"}})),
            kMissingPathReason);
  // With no telling text in the item, the failed status alone gives the general reason. The more
  // specific reasons above need words that name the cause.
  EXPECT_EQ(detect_plan_blocker_reason(item_completed({{"status", "failed"}})), kCheckFailedReason);
  EXPECT_EQ(detect_plan_blocker_reason(item_completed({{"status", "completed"}})), std::nullopt);
  EXPECT_EQ(detect_plan_blocker_reason(
                {{"method", "turn/completed"}, {"params", {{"text", "出现阻塞，需要你确认下一步"}}}}),
            kBlockerPromptReason);
  // A turn that is just starting gives no reason even though its text speaks of a blocker.
  EXPECT_EQ(detect_plan_blocker_reason({{"method", "turn/started"}, {"params", {{"text", "出现阻塞"}}}}),
            std::nullopt);

  EXPECT_EQ(detect_plan_blocker_reason_from_semantic_text("Could you provide your repo path?"),
            kInputNeededReason);
  // A polite request that ends in a question mark is not enough. If it were, ordinary plan text
  // would interrupt the turn.
  EXPECT_EQ(detect_plan_blocker_reason_from_semantic_text("please provide the path?"), std::nullopt);
  EXPECT_EQ(detect_plan_blocker_reason_from_semantic_text("需要你的路径"), std::nullopt);
  EXPECT_EQ(detect_plan_blocker_reason_from_semantic_text("  "), std::nullopt);
  EXPECT_TRUE(looks_like_plan_blocker_prompt("当前仓库只有 docs/，没有前端源码，无法继续"));
  EXPECT_FALSE(looks_like_plan_blocker_prompt("a plain summary"));
  // This split decides which question the user is shown: the two path reasons lead to the choices
  // about the repository path, the others to the general ones. The Builders test below checks one
  // of each.
  EXPECT_TRUE(is_repo_path_blocker_reason(kMissingPathReason));
  EXPECT_TRUE(is_repo_path_blocker_reason(kNotRepositoryReason));
  EXPECT_FALSE(is_repo_path_blocker_reason(kCheckFailedReason));
  EXPECT_FALSE(is_repo_path_blocker_reason(kInputNeededReason));
}

TEST(PlanEnforcement, ExecutablePlanText) {
  // Three list lines make a plan, and numbered lines and bullets are counted together: two numbers
  // and one dash are enough.
  EXPECT_TRUE(looks_like_executable_plan_text("1. read\n2. change\n- test"));
  EXPECT_TRUE(looks_like_executable_plan_text("Implementation plan with test cases"));
  // Step numbers of two digits are not counted, so these three lines give a count of 0.
  EXPECT_FALSE(looks_like_executable_plan_text("10. a\n11. b\n12. c"));
  EXPECT_FALSE(looks_like_executable_plan_text("- a\n- b\n"));
  // Indented bullets, Windows line ends and a Chinese step heading each count as one line, which
  // gives exactly the three needed.
  EXPECT_TRUE(looks_like_executable_plan_text("  * a\r\n* b\r\n步骤三"));
}

TEST(PlanEnforcement, RepositoryChangingEvents) {
  auto item = [](std::string method, json item) { return json{{"method", method}, {"params", {{"item", item}}}}; };
  struct Case {
    json message;
    // The wanted text is what the front end is shown as the blocked method. An approval request
    // gives its own method; a command gives a prefix plus the command, with quotes removed, case
    // lowered and an argument array joined by spaces. So {"git", "commit", "-m", "Fix It"} ends as
    // "git commit -m fix it".
    std::optional<std::string> want;
  } cases[] = {
      {{{"method", "item/commandExecution/requestApproval"}}, "item/commandExecution/requestApproval"},
      {{{"method", "item/fileChange/requestApproval"}}, "item/fileChange/requestApproval"},
      {{{"method", "turn/started"}}, std::nullopt},
      {{{"method", "item/whatever/other"}}, std::nullopt},
      {item("item/started", {{"type", "commandExecution"}, {"command", {"git", "commit", "-m", "Fix It"}}}),
       "item/tool/commandExecution:git commit -m fix it"},
      {item("item/started", {{"type", "commandExecution"}, {"command", "\"GIT\" 'Push' origin"}}),
       "item/tool/commandExecution:git push origin"},
      {item("item/started", {{"type", "commandExecution"}, {"command", "git status"}}), std::nullopt},
      {item("item/started", {{"kind", "command"}, {"command", "sudo git push"}}), std::nullopt},
      {item("item/started", {{"type", "commandExecution"}, {"command", "git -C x commit"}}), std::nullopt},
      {item("item/updated", {{"type", "fileChange"}, {"command", "anything"}}), "item/tool/apply_patch"},
      {item("item/started", {{"name", "filechange"}}), std::nullopt},
      {item("item/completed", {{"type", "fileChange"}}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_repo_mutating_blocked_method(c.message), c.want) << c.message;
}

TEST(PlanEnforcement, Builders) {
  auto blocked = build_mode_blocked_event("t", "m", "plan", "code1", "why", "do", std::nullopt);
  // An absent request id is written as null under both spellings. The keys are still there, so a
  // reader can tell "no request" from a malformed event.
  EXPECT_EQ(blocked["params"]["requestId"], nullptr);
  EXPECT_EQ(blocked["params"]["request_id"], nullptr);
  // The event is a notification. With an "id" at the top level it would look like a request that
  // waits for an answer.
  EXPECT_FALSE(blocked.contains("id"));
  auto apply = build_plan_apply_user_input_event("t", std::nullopt, "tolvex-plan-apply:1");
  EXPECT_EQ(apply["id"], "tolvex-plan-apply:1");
  // Here an absent turn becomes an empty text, not null as the request id does above.
  EXPECT_EQ(apply["params"]["turnId"], "");
  EXPECT_EQ(apply["params"]["item_id"], "plan-apply-tolvex-plan-apply:1");
  EXPECT_EQ(apply["params"]["questions"][0]["options"][0]["label"], "Yes, implement this plan (Recommended)");
  // A failed check is not a path reason, so the general choices are used and the reason's own text
  // opens the question.
  auto general = build_plan_blocker_user_input_event("t", "u", "r", kCheckFailedReason);
  EXPECT_EQ(general["params"]["questions"][0]["options"][0]["label"], "直接补充关键信息 (Recommended)");
  EXPECT_EQ(general["params"]["questions"][0]["question"],
            std::string(kCheckFailedReason) + " 我会在收到你的选择后继续：");
  auto path = build_plan_blocker_user_input_event("t", std::nullopt, "r", kMissingPathReason);
  EXPECT_EQ(path["params"]["questions"][0]["options"][0]["label"], "提供正确仓库路径 (Recommended)");
  EXPECT_EQ(path["params"]["questions"][0]["question"],
            std::string(kMissingPathReason) + " 为避免误判路径，我需要你先确认下一步：");
  EXPECT_EQ(path["params"]["questions"][0]["options"].size(), 3u);
}

TEST(PlanEnforcement, BufferedTextKeepsItsLastCharacters) {
  PlanTurnState ascii;
  // The 81st append passes 8000 bytes.
  for (int i = 0; i < 81; ++i) ascii.append_text(std::string(99, 'a') + std::to_string(i % 10));
  // Each append adds 99 letters and one digit, 100 bytes. After 80 appends the size is exactly
  // 8000 and nothing is cut; the next makes 8100, which is cut to the last 4000. A cut already at
  // 8000 would leave 4100 here.
  EXPECT_EQ(ascii.buffered_text.size(), 4000u);
  EXPECT_TRUE(ascii.buffered_text.ends_with("0"));
  PlanTurnState wide;
  std::string three = "阻";  // three bytes
  // The bytes pass 8000 during the loop, but what is kept is measured in characters: 3000 is under
  // 4000, so nothing goes. Counting bytes could also split a character and leave text that is not
  // valid UTF-8.
  for (int i = 0; i < 3000; ++i) wide.append_text(three);
  EXPECT_EQ(wide.buffered_text.size(), 9000u);  // 3000 characters stay whole
}

TEST(AutoCompaction, UsageFromBothNotificationForms) {
  auto updated = [](json usage) {
    return json{{"method", "thread/tokenUsage/updated"}, {"params", {{"tokenUsage", usage}}}};
  };
  struct Case {
    json message;
    // Usage is input plus cached input over the window: (150000 + 40000) / 200000 is 95 percent.
    // Without a window 200000 is assumed, so 20000 gives 10. A window of 0 gives nothing, which
    // avoids a division by zero. A value of the wrong type, such as true, is passed over for the
    // other spelling.
    std::optional<double> want;
  } cases[] = {
      {updated({{"last", {{"inputTokens", 150000}, {"cachedInputTokens", 40000}}}, {"modelContextWindow", 200000}}), 95.0},
      {updated({{"last", {{"inputTokens", "150000"}, {"cachedInputTokens", 40000}}}, {"modelContextWindow", 200000}}), 95.0},
      {updated({{"last", {{"inputTokens", true}, {"input_tokens", 20000}}}}), 10.0},
      {updated({{"last", {{"inputTokens", 100}}}, {"modelContextWindow", 0}}), std::nullopt},
      {updated({{"last", 5}}), std::nullopt},
      {{{"method", "token_count"},
        {"params", {{"info", {{"last_token_usage", {{"input_tokens", 100000}}}, {"model_context_window", 128000}}}}}},
       78.125},
      {{{"method", "turn/started"}, {"params", json::object()}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_compaction_usage_percent(c.message), c.want) << c.message;
}

TEST(AutoCompaction, DecisionFollowsTurnsSpacingAndInFlightExpiry) {
  AutoCompactionThreadState s;
  const std::uint64_t t0 = 10'000'000;
  EXPECT_FALSE(evaluate_auto_compaction_state(s, "x", 71, true, t0, 92));
  EXPECT_FALSE(evaluate_auto_compaction_state(s, "x", 95, true, t0, 100));
  // 69.9 is above the given threshold of 50 and still does not compact: a low threshold is not
  // taken as it stands.
  EXPECT_FALSE(evaluate_auto_compaction_state(s, "x", 69.9, true, t0, 50));
  EXPECT_FALSE(evaluate_auto_compaction_state(s, "x", 95, false, t0, 92));
  // The method updates the state before the decision is made. A started turn blocks compaction,
  // and its completion both lifts the block and may dispatch in the same call, as the next lines
  // show.
  EXPECT_FALSE(evaluate_auto_compaction_state(s, "turn/started", 95, true, t0, 92));
  EXPECT_TRUE(s.turn_in_progress);
  EXPECT_TRUE(evaluate_auto_compaction_state(s, "turn/completed", 95, true, t0, 92));
  EXPECT_FALSE(evaluate_auto_compaction_state(s, "x", 95, true, t0 + 60000, 92));
  // The report that compaction is done ends the in-flight state, but only 80000 ms have passed
  // since the last dispatch, so the spacing still blocks. At 90000 ms it no longer does.
  EXPECT_FALSE(evaluate_auto_compaction_state(s, "thread/compacted", 95, true, t0 + 80000, 92));
  EXPECT_TRUE(evaluate_auto_compaction_state(s, "x", 95, true, t0 + 90000, 92));
  // Never reported done: blocks for 120000 ms, then a new dispatch.
  EXPECT_FALSE(evaluate_auto_compaction_state(s, "x", 95, true, t0 + 90000 + 120000, 92));
  EXPECT_TRUE(evaluate_auto_compaction_state(s, "x", 95, true, t0 + 90000 + 120001, 92));
  // Ids with another engine's prefix or a pending marker, and blank ones, must not be sent a Codex
  // compaction request.
  for (std::string_view id : {"claude:1", "gemini-pending-2", "   "}) EXPECT_FALSE(is_codex_thread_id(id)) << id;
  EXPECT_TRUE(is_codex_thread_id("0199-abc"));
}

TEST(AppServerEventHelpers, ResponseErrorsAndLateTurnEvents) {
  EXPECT_EQ(response_error_message(json::parse(R"({"error":{"message":"m"}})")), "m");
  EXPECT_EQ(response_error_message(json::parse(R"({"error":"s"})")), "s");
  // The error object has no message, so the search goes on to the error inside "result".
  EXPECT_EQ(response_error_message(json::parse(R"({"error":{"code":1},"result":{"error":"r"}})")), "r");
  EXPECT_EQ(response_error_message(json::parse(R"({"result":{}})")), std::nullopt);

  // The thread id is trimmed, and a missing turn id becomes an empty text. Without a thread id no
  // event is built, since no conversation could receive it.
  auto started = build_late_turn_started_event(json::parse(R"({"result":{"turn":{"threadId":" t "}}})"));
  ASSERT_TRUE(started);
  EXPECT_EQ((*started)["params"]["threadId"], "t");
  EXPECT_EQ((*started)["params"]["turn_id"], "");
  EXPECT_EQ((*started)["params"]["lateResponse"], true);
  EXPECT_FALSE(build_late_turn_started_event(json::parse(R"({"result":{"turn":{"id":"u"}}})")));

  app_server::TimedOutRequest request{"turn/start", "t", 1};
  struct Case {
    const char* response;
    // A text or number becomes the message, so 42 gives "42". An object keeps its own keys and
    // gains a general message if it has none. An answer with no error at all is still reported as
    // a failed start.
    json error;
  } cases[] = {
      {R"({"error":"boom"})", {{"message", "boom"}, {"lateResponse", true}, {"late_response", true}}},
      {R"({"error":{"code":5}})",
       {{"code", 5}, {"message", "Turn failed to start"}, {"lateResponse", true}, {"late_response", true}}},
      {R"({"result":{}})", {{"message", "Turn failed to start"}, {"lateResponse", true}, {"late_response", true}}},
      {R"({"error":42})", {{"message", "42"}, {"lateResponse", true}, {"late_response", true}}},
  };
  for (const auto& c : cases) {
    auto event = build_late_turn_error_event(json::parse(c.response), request);
    ASSERT_TRUE(event) << c.response;
    EXPECT_EQ((*event)["params"]["error"], c.error) << c.response;
    EXPECT_EQ((*event)["params"]["turnId"], nullptr);
  }
  // The answer holds no thread, so the thread comes from the recorded request. If that is blank,
  // there is no event.
  EXPECT_FALSE(build_late_turn_error_event(json::parse(R"({"error":"x"})"), {"turn/start", "  ", 1}));
}

TEST(AppServerEventHelpers, EndContextAndActiveTurns) {
  std::map<std::string, std::string> active;
  // A turn without an id still marks its thread as active, with an empty turn id. That is why "b"
  // shows up later among the threads but not among the turns.
  apply_runtime_event_activity(active, json::parse(R"({"method":"turn/started","params":{"threadId":"b"}})"));
  apply_runtime_event_activity(active,
                                   json::parse(R"({"method":"turn/started","params":{"threadId":"a","turnId":" u "}})"));
  apply_runtime_event_activity(active, json::parse(R"({"method":"turn/started","params":{"threadId":"c","turnId":"  "}})"));
  apply_runtime_event_activity(active, json::parse(R"({"method":"turn/completed","params":{"threadId":"c"}})"));
  std::map<std::uint64_t, app_server::TimedOutRequest> timed_out{{3, {"x", "d", 1}}, {4, {"y", std::nullopt, 1}}};
  // Threads are gathered from the active turns, the timed-out requests and the extra list, then
  // sorted without duplicates: "a" is in two sources and appears once.
  auto context = collect_runtime_end_context(active, timed_out, {"e", "a"});
  EXPECT_EQ(context.affected_thread_ids, (std::vector<std::string>{"a", "b", "d", "e"}));
  EXPECT_EQ(context.affected_turn_ids, std::vector<std::string>{"u"});
  ASSERT_EQ(context.active_turns.size(), 1u);
  EXPECT_EQ(context.active_turns[0], (std::pair<std::string, std::string>{"a", "u"}));
  EXPECT_TRUE(context.had_active_lease);

  // Values that are not known are passed as empty optionals and must appear as null. The
  // generation text puts "unknown" in place of a missing process id and still tells runtimes apart
  // by their start time.
  auto event = build_runtime_ended_event("w", "process_exit", "m", std::nullopt, "9", std::nullopt,
                                             app_server::runtime_generation(std::nullopt, 5), std::nullopt, 5,
                                             context, 3);
  const auto& p = event["params"];
  EXPECT_EQ(p["runtimeGeneration"], "pid:unknown:startedAt:5");
  EXPECT_EQ(p["exit_code"], nullptr);
  EXPECT_EQ(p["exitSignal"], "9");
  EXPECT_EQ(p["shutdown_source"], nullptr);
  EXPECT_EQ(p["pendingRequestCount"], 3);
  EXPECT_EQ(p["affected_active_turns"], json::parse(R"([{"threadId":"a","thread_id":"a","turnId":"u","turn_id":"u"}])"));
  EXPECT_FALSE(p.contains("message_"));
}

}  // namespace
}  // namespace tolvex::backend::app_server

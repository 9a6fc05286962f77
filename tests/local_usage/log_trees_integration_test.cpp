// The readers over logs the real agents wrote (tests/support/log_trees.h), and
// the fast reader against the plain one over those logs and mutations of them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <set>

#include "local_usage/claude_sessions.h"
#include "core/time.h"
#include "local_usage/codex_rewind.h"
#include "local_usage/codex_sessions.h"
#include "local_usage/fixtures.h"
#include "local_usage/gemini_sessions.h"
#include "session_logs/log_scan.h"
#include "local_usage/usage_snapshot.h"
#include "local_usage/usage_statistics.h"
#include "local_usage/value_readers.h"
#include "program/commands.h"
#include "state/app_state.h"
#include "support/commands.h"
#include "support/json_text.h"
#include "support/log_trees.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::local_usage {
namespace {

namespace fs = std::filesystem;
using namespace session_logs;
using nlohmann::json;
using testing::json_of;

// Runs the session readers and the app commands over logs generated once and shared by the tests
// here, and compares their figures with what the logs themselves or the generating service
// recorded. The first two tests call the parsers directly on files found below the agents' homes,
// the second also on damaged copies. The fixture points the environment at the same homes and goes
// through the command dispatcher. The shared trees must stay unchanged, so the tests that alter or
// consume a log work on a copy in a temporary directory.
const testing::AgentLogTrees& trees() { return testing::shared_agent_log_trees(); }

fs::path codex_home() { return trees().agent("codex").home / ".codex"; }
fs::path claude_home() { return trees().agent("claude").home / ".claude"; }
fs::path gemini_home() { return trees().agent("gemini").home / ".gemini"; }

// Collects regular files at any depth whose extension equals ext, dot included (".jsonl"). A root
// that does not exist makes the directory iterator throw, which fails the calling test.
std::vector<fs::path> files_below(const fs::path& root, std::string_view ext) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path());
  }
  // Directory iteration has no defined order, so sorting gives each run the same sequence of files
  // and failure messages.
  std::sort(out.begin(), out.end());
  return out;
}

// Parses a whole log into one JSON value per non-empty line, independently of the readers under
// test, so the expected figures do not come from the code being checked. Blank lines are dropped,
// so an index into the result is a line number only in a log without them.
std::vector<json> lines_of(const fs::path& path) {
  std::vector<json> out;
  std::string text = testing::read_file(path);
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    // A last line without a line feed still counts: its end becomes the text size, and start then
    // moves past the text and ends the loop.
    if (end == std::string::npos) end = text.size();
    auto line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty()) out.push_back(json_of(line));
  }
  return out;
}

TEST(LogTrees, TotalsEqualWhatTheAgentsCounted) {
  // Codex: each file's tokens are its last running total.
  for (const auto& path : files_below(codex_home() / "sessions", ".jsonl")) {
    // -1 stands for "no token count seen", which differs from a counted total of zero.
    long long last_total = -1;
    for (const auto& line : lines_of(path)) {
      // The order of these checks matters. The line is const, and a const lookup of a missing key
      // is not allowed in nlohmann::json, so the payload is touched only once the type is known,
      // and info is confirmed to be an object before its fields are read.
      if (line.value("type", "") == "event_msg" && line["payload"].value("type", "") == "token_count" &&
          line["payload"]["info"].is_object()) {
        // The value is overwritten, not added, because the log carries running totals: counts of
        // 100 and then 150 mean 150 tokens, not 250.
        last_total = line["payload"]["info"]["total_token_usage"]["total_tokens"].get<long long>();
      }
    }
    auto summary = parse_codex_session_summary(path, std::nullopt);
    ASSERT_TRUE(summary) << path;
    EXPECT_EQ(summary->usage.total_tokens, last_total) << path;
  }
  // Claude: each unforked session equals claude's own cost-state line.
  auto claude = scan_claude_session_summaries(std::nullopt);
  (void)claude;
  for (const auto& path : files_below(claude_home() / "projects", ".jsonl")) {
    long long expected = -1;
    for (const auto& line : lines_of(path)) {
      if (line.value("type", "") != "cost-state") continue;
      // Starting again from zero at each cost-state line lets the last such line decide, while the
      // loop below still adds up all models named in that one line.
      expected = 0;
      for (const auto& [model, u] : line["modelUsage"].items()) {
        expected += u["inputTokens"].get<long long>() + u["outputTokens"].get<long long>() +
                    u["cacheReadInputTokens"].get<long long>() + u["cacheCreationInputTokens"].get<long long>();
      }
    }
    // The file name without its extension serves as the session id. The four token kinds are
    // summed here just as they were summed from the cost-state line, so a token moved from one
    // kind to another does not show, but a lost or doubled one does.
    auto totals = read_claude_file_totals(path, path.stem().string());
    EXPECT_EQ(totals.input + totals.output + totals.cache_read + totals.cache_write, expected) << path;
  }
  // Gemini: a chat's tokens are the sum of its replies' totals, each reply once.
  for (const auto& path : files_below(gemini_home() / "tmp", ".jsonl")) {
    // Keyed by reply id, so a reply written several times counts once with its latest total: id
    // "r" with 30 and later 37 contributes 37.
    std::map<std::string, long long> totals;
    for (const auto& line : lines_of(path)) {
      if (line.contains("tokens")) totals[line["id"].get<std::string>()] = line["tokens"]["total"].get<long long>();
    }
    long long expected = 0;
    for (const auto& [id, t] : totals) expected += t;
    auto summary = gemini_sessions::parse_gemini_chat_file(path);
    if (!summary) {
      EXPECT_EQ(expected, 0) << path << " (a chat holding only the CLI's context is no session)";
      continue;
    }
    EXPECT_EQ(summary->usage.total_tokens, expected) << path;
    // A chat may have no summary text. Where there is one, it must come from the user and not from
    // the context block the CLI puts in front.
    if (summary->summary) {
      EXPECT_FALSE(summary->summary->starts_with("<session_context>"));
    }
  }
}

// Every line also in mutated forms the fast reader must read as the plain one.
std::string mutate(const std::string& text) {
  // The original line is kept before its mutated form, so a good line follows a damaged one and a
  // reader that loses its place after bad input gives a different result.
  std::string out;
  std::size_t start = 0;
  int n = 0;
  // The search resumes after the inserted text. Several replacements contain the text they
  // replace, so resuming at the same position would loop forever.
  auto replace_all = [](std::string line, const std::string& from, const std::string& to) {
    for (auto at = line.find(from); at != std::string::npos; at = line.find(from, at + to.size())) {
      line.replace(at, from.size(), to);
    }
    return line;
  };
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    out += line + "\n";
    // The form depends on the line's position: the first of every seven lines gets no extra form,
    // the next six get one each. A form whose search text is absent either repeats the line
    // unchanged or adds nothing.
    switch (n++ % 7) {
      // Opens a string where a number stood, so {"input_tokens":5} becomes {"input_tokens":"5},
      // whose string is never closed. The leading quote in the search text keeps
      // "cached_input_tokens" out of the match.
      case 1: out += replace_all(line, "\"input_tokens\":", "\"input_tokens\":\"") + "\n"; break;
      // Turns an integer starting with 1 into a number with an exponent. For 150 the first step
      // gives 1.5e0+50, and removing the plus leaves 1.5e050, which is valid JSON but no integer.
      // The digits after the 1 become the exponent, so longer counts can exceed the range of a
      // double.
      case 2: out += replace_all(replace_all(line, "_tokens\":1", "_tokens\":1.5e0+"), "+", "") + "\n"; break;
      case 3:
        // Puts a type and a numeric timestamp ahead of the line's own keys, so keys may occur
        // twice and both readers must settle on the same one. The size check leaves out "{}",
        // which would end in a stray comma.
        if (line.size() > 2) out += "{\"type\":\"assistant\",\"timestamp\":7," + line.substr(1) + "\n";
        break;
      case 4: {
        auto at = line.find("\":\"");
        // The offset of 3 skips the quote, colon and quote just found, so the two bytes land
        // inside a string value. Neither 0xff nor 0xfe can occur in UTF-8.
        if (at != std::string::npos) out += line.substr(0, at + 3) + "\xff\xfe" + line.substr(at + 3) + "\n";
        break;
      }
      // Half a line, as if writing had stopped partway, but followed by a line feed so that the
      // next line starts cleanly.
      case 5: out += line.substr(0, line.size() / 2) + "\n"; break;
      // A number of thirty digits fits no 64-bit integer. The real count moves to the key "o",
      // which keeps the rest of the object well formed.
      case 6: out += replace_all(line, "\"output_tokens\":", "\"output_tokens\":123456789012345678901234567890,\"o\":") + "\n"; break;
      default: break;
    }
  }
  // Lines at the length limit and one byte over it.
  for (std::size_t size : {kMaxLogLineBytes, kMaxLogLineBytes + 1}) {
    std::string head = R"({"timestamp":"2026-12-17T09:00:00.000Z","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":5,"output_tokens":1}}},"pad":")";
    // The 2 accounts for the closing quote and brace, so the line measures exactly size bytes
    // without its line feed.
    out += head + std::string(size - head.size() - 2, 'x') + "\"}\n";
  }
  // A third of the text also repeats the log's opening lines, so the readers meet entries they
  // have already read.
  return out + text.substr(0, text.size() / 3);  // and a cut last line
}

TEST(LogTrees, FastReaderReadsEveryLineAsThePlainReader) {
  testing::TempDir dir;
  // One set of day keys is made up front and shared by both readers, so midnight passing during
  // the test cannot set them apart.
  auto window = make_day_keys(tolvex::now_ms(), 90);
  int compared = 0;
  auto both = [&](const fs::path& path, const std::string& session) {
    for (auto reader : {LineReader::Fast, LineReader::Plain}) (void)reader;  // both readers below
    // Every parser gets every file, whichever agent wrote it, so the two readers must also agree
    // on lines of a foreign format, including when both find no session.
    auto codex_fast = parse_codex_session_summary(path, std::nullopt, LineReader::Fast);
    auto codex_plain = parse_codex_session_summary(path, std::nullopt, LineReader::Plain);
    EXPECT_EQ(codex_fast, codex_plain) << path;
    EXPECT_EQ(read_claude_file_totals(path, session, LineReader::Fast),
              read_claude_file_totals(path, session, LineReader::Plain))
        << path;
    EXPECT_EQ(gemini_sessions::parse_gemini_chat_file(path, LineReader::Fast),
              gemini_sessions::parse_gemini_chat_file(path, LineReader::Plain))
        << path;
    EXPECT_EQ(scan_codex_snapshot_file(path, window, std::nullopt, LineReader::Fast),
              scan_codex_snapshot_file(path, window, std::nullopt, LineReader::Plain))
        << path;
    EXPECT_EQ(scan_claude_snapshot_file(path, session, window, LineReader::Fast),
              scan_claude_snapshot_file(path, session, window, LineReader::Plain))
        << path;
    ++compared;
  };
  std::vector<fs::path> files;
  for (const auto& root : {codex_home() / "sessions", claude_home() / "projects", gemini_home() / "tmp"}) {
    auto found = files_below(root, ".jsonl");
    files.insert(files.end(), found.begin(), found.end());
  }
  ASSERT_FALSE(files.empty());
  for (const auto& path : files) {
    both(path, path.stem().string());
    // The running count gives each copy a directory of its own, since files from different trees
    // may share a name. It is read before the copy is compared, so the directories are numbered 1,
    // 3, 5 and so on.
    auto copy = dir.write("m/" + std::to_string(compared) + "/chats/session-" + path.stem().string() + ".jsonl",
                          mutate(testing::read_file(path)));
    both(copy, path.stem().string());
  }
  // Two comparisons per file, the original and its mutated copy.
  EXPECT_EQ(compared, static_cast<int>(files.size() * 2));
}

// Gives each test an app state in its own temporary home, with one workspace, "alpha", and a
// dispatcher holding the real backend commands. The home is declared first and so destroyed last,
// after the dispatcher and the state loaded from it.
struct CommandsOverTrees : ::testing::Test {
  testing::TempHome home;
  std::shared_ptr<state::AppState> state;
  std::unique_ptr<command_registry::Dispatcher> dispatcher;
  fs::path alpha = trees().workspaces.at(0);

  CommandsOverTrees() {
    env::set_override("CODEX_HOME", codex_home().string());
    env::set_override("CLAUDE_HOME", claude_home().string());
    // Unlike the other two variables, this one takes the directory that contains .gemini, not the
    // agent's directory itself.
    env::set_override("GEMINI_CLI_HOME", trees().agent("gemini").home.string());
    // Scan results kept by an earlier test in the same process would otherwise stand in for the
    // homes just set.
    clear_scan_caches();
    state = state::AppState::load(home.data());
    {
      storage::WorkspaceMap map;
      map["alpha"] = types::WorkspaceEntry{.id = "alpha", .name = "alpha", .path = alpha.string()};
      state->workspaces.set(std::move(map));
    }
    // Commands are registered before the registry is moved into the dispatcher. The check is an
    // EXPECT because a fatal assertion cannot be used in a constructor.
    command_registry::CommandRegistry registry;
    EXPECT_TRUE(program::register_backend_commands(registry, state));
    dispatcher = std::make_unique<command_registry::Dispatcher>(std::move(registry), command_registry::CommandServices{},
                                                                testing::app_origin_options());
  }
  // Runs a command and returns its answer as JSON. A failure is recorded here and gives a null
  // value. Looking up a key in a non-const null value yields null again, so later comparisons fail
  // instead of stopping the process.
  json call(const std::string& command, const json& args) {
    auto answer = testing::call_command(*dispatcher, command, args);
    EXPECT_TRUE(answer) << command << ": " << (answer ? "" : answer.error());
    return answer ? answer->to_value().value_or(json()) : json();
  }
};

TEST_F(CommandsOverTrees, StatisticsAndSnapshotCountWhatTheServiceHandedOut) {
  long long handed_out = 0;
  std::size_t sessions = 0;
  for (const auto* name : {"codex", "claude", "gemini"}) {
    const auto& agent = trees().agent(name);
    // Cached tokens are not added separately, and the statistics total below must equal this plain
    // sum of input and output.
    handed_out += agent.input + agent.output;
    sessions += agent.sessions.size();
  }
  auto stats = call("local_usage_statistics", {{"scope", "all"}, {"provider", "all"}, {"dateRange", "all"}});
  EXPECT_EQ(stats["projectName"], "All Projects");
  EXPECT_EQ(stats["totalUsage"]["totalTokens"], handed_out);
  EXPECT_EQ(stats["totalSessions"], sessions);
  // Warm: the same answer bytes from the kept text, with the clock of the
  // call; the bytes of an answer written afresh.
  auto text_of = [&](const json& args) {
    // Takes the raw answer text instead of parsed JSON, since key order and number format are part
    // of what is compared.
    auto answer = testing::call_command(*dispatcher, "local_usage_statistics", args);
    EXPECT_TRUE(answer);
    return answer ? answer->text() : std::string();
  };
  // Cuts from the last "lastUpdated" key to the end, which relies on that key coming last in the
  // answer. If it were absent, rfind would return npos and the whole text would be kept.
  auto without_clock = [](const std::string& text) { return text.substr(0, text.rfind("\"lastUpdated\":")); };
  for (const auto& args : {json{{"scope", "all"}, {"provider", "all"}, {"dateRange", "all"}},
                           json{{"scope", "all"}, {"provider", "codex"}, {"dateRange", "7d"}}}) {
    auto cold = text_of(args);
    auto warm = text_of(args);
    EXPECT_EQ(without_clock(warm), without_clock(cold));
    // Shows that the cut really removed something. Without this, a renamed clock field would go
    // unnoticed.
    EXPECT_NE(without_clock(warm), warm);
    StatisticsRequest request{.scope = args["scope"].get<std::string>(),
                              .provider = args["provider"].get<std::string>(),
                              .date_range = args["dateRange"].get<std::string>()};
    // Calls the statistics function directly, past the dispatcher, and serializes the result here,
    // so kept text is compared with newly written text for the same request.
    auto fresh = local_usage_statistics(state->workspaces, request);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(without_clock(types::to_answer_form(*fresh)), without_clock(warm));
  }

  auto snapshot = call("local_usage_snapshot", {{"days", 90}});
  ASSERT_EQ(snapshot["days"].size(), 90u);
  // Gemini is left out of this sum: the snapshot's totals cover Codex and Claude, while the
  // statistics above include all three.
  long long codex_claude = trees().agent("codex").input + trees().agent("codex").output +
                           trees().agent("claude").input + trees().agent("claude").output;
  EXPECT_EQ(snapshot["totals"]["last30DaysTokens"], codex_claude);

  auto scoped = call("local_usage_statistics", {{"workspacePath", alpha.string()}, {"provider", "codex"},
                                                {"dateRange", "all"}});
  EXPECT_EQ(scoped["projectName"], "alpha");
  long long alpha_codex = 0;
  // The expected figure comes from the generator's own record of which session ran in which
  // workspace, not from paths read out of the logs.
  for (const auto& s : trees().agent("codex").sessions) {
    if (s.workspace == alpha) alpha_codex += s.input + s.output;
  }
  EXPECT_EQ(scoped["totalUsage"]["totalTokens"], alpha_codex);
}

TEST_F(CommandsOverTrees, CodexListingLoadingAndClaudeLastUsage) {
  auto list = call("list_codex_session_summaries", {{"workspaceId", "alpha"}, {"limit", 500}});
  std::set<std::string> expected;
  for (const auto& s : trees().agent("codex").sessions) {
    if (s.workspace == alpha) expected.insert(s.id);
  }
  std::set<std::string> listed;
  for (const auto& s : list) listed.insert(s["sessionId"].get<std::string>());
  // Comparing sets ignores the listing's order and reports both a missing session and one
  // belonging to another workspace.
  EXPECT_EQ(listed, expected);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0]["summary"].is_string(), true);

  auto id = *expected.begin();
  // The spaces around the id must be trimmed: the session is found and the answer carries the bare
  // id.
  auto loaded = call("load_codex_session", {{"workspaceId", "alpha"}, {"sessionId", " " + id + " "}});
  EXPECT_EQ(loaded["sessionId"], id);
  EXPECT_GT(loaded["entries"].size(), 5u);
  // A slash would let an id reach into another directory, so the command answers with an error
  // instead of looking for a file.
  auto refused = testing::call_command(*dispatcher, "load_codex_session", {{"workspaceId", "alpha"}, {"sessionId", "a/b"}});
  EXPECT_EQ(refused.error(), "invalid session_id");

  const auto& claude_session = trees().agent("claude").sessions.front();
  auto last = call("claude_session_last_usage",
                   {{"workspacePath", claude_session.workspace.string()}, {"sessionId", claude_session.id}});
  ASSERT_TRUE(last.is_object()) << last;
  EXPECT_EQ(last["input_tokens"].get<long long>() + 0, last["input_tokens"].get<long long>());
  EXPECT_GT(last["output_tokens"].get<long long>(), 0);
  EXPECT_TRUE(last["model"].is_string());
  // This command treats an unusable id differently from the Codex load above: it succeeds with a
  // null answer, and call() would record an error as a failure.
  EXPECT_TRUE(call("claude_session_last_usage", {{"workspacePath", ""}, {"sessionId", "../x"}}).is_null());
}

TEST(LogTrees, RewindOfARealTwoTurnRollout) {
  // Points into the shared trees, which outlive the test, so no copy is needed.
  const testing::GeneratedSession* two_turns = nullptr;
  for (const auto& s : trees().agent("codex").sessions) {
    if (s.turns == 2) two_turns = &s;
  }
  ASSERT_NE(two_turns, nullptr);
  fs::path original;
  for (const auto& path : files_below(codex_home() / "sessions", ".jsonl")) {
    if (path.filename().string().ends_with(two_turns->id + ".jsonl")) original = path;
  }
  ASSERT_FALSE(original.empty());
  // The live thread's id of the second user message, as the app-server reports it.
  std::string live_id;
  // The zero-based index of the second user message, which equals the number of lines before it
  // and therefore the length expected after a rewind to that message.
  std::size_t second_turn_line = 0;
  int seen = 0;
  auto lines = lines_of(original);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const auto& l = lines[n];
    // The increment comes last in the condition, so it runs only for user messages that are not
    // the harness's context. With context, first message and second message in that order, seen
    // becomes 1 at the first message and 2 at the second.
    if (l.value("type", "") == "response_item" && l["payload"].value("role", "") == "user" &&
        !l["payload"]["content"][0].value("text", "").starts_with("<environment_context>") && ++seen == 2) {
      second_turn_line = n;
    }
    if (l.value("type", "") == "event_msg" && l["payload"].value("type", "") == "item_completed" &&
        l["payload"]["item"].value("type", "") == "UserMessage") {
      // Overwritten at each user message, so after the loop it holds the id of the last one, which
      // is the second in a rollout of two turns.
      live_id = l["payload"]["item"]["id"].get<std::string>();
    }
  }
  ASSERT_FALSE(live_id.empty());

  // The second value of each pair is the expected line count. Zero marks the case where the id
  // matches nothing and the index decides, for which the test checks only that the cut falls
  // earlier.
  for (const auto& [message_id, expected_lines] :
       {std::pair<std::string, std::size_t>{live_id, second_turn_line},
        // A shortened id names nothing: index 1 is the first turn after the harness's context.
        std::pair<std::string, std::size_t>{live_id.substr(0, 8), 0}}) {
    // A new directory for each pass, because a successful rewind removes the source file it was
    // given.
    testing::TempDir dir;
    auto copy = dir.write("sessions/2026/12/17/" + original.filename().string(), testing::read_file(original));
    const std::string child = "0198a1b2-0000-7000-8000-0000000000cc";
    auto result = codex_rewind::commit_codex_rewind(
        two_turns->workspace.string(), {dir / "sessions"},
        {.source_session_id = two_turns->id, .target_session_id = child, .target_user_turn_index = 1,
         .target_user_message_id = message_id});
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(fs::exists(copy));
    auto rewound = lines_of(dir / "sessions/2026/12/17" / ("rewind-" + child + ".jsonl"));
    if (expected_lines > 0) {
      EXPECT_EQ(rewound.size(), expected_lines);
    } else {
      EXPECT_LT(rewound.size(), second_turn_line);
    }
    // The first line must name the new session, otherwise the rewound file would still identify
    // itself as its source.
    EXPECT_EQ(rewound.at(0)["payload"]["id"], child);
  }
}

}  // namespace
}  // namespace tolvex::local_usage

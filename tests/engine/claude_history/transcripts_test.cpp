// Scanning, listing, loading, image fetching, forking and deleting small
// transcripts written by the tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/claude/session.h"
#include "engine/claude_history/changes.h"
#include "engine/claude_history/facts.h"
#include "engine/claude_history/large_payload.h"
#include "engine/claude_history/load.h"
#include "engine/claude_history/scan.h"
#include "session_logs/log_scan.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::engine::claude_history {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;
using testing::json_text;

// Writes small transcripts into a temporary home and runs the scan, list, load, image, fork and
// delete calls on them, checking exact results and error texts. user, assistant and joined build
// the JSON lines, and Home places them under the projects folder that its config points the engine
// at. The fork and delete tests compare snapshots of the home's files to show what a call touched
// and what it left. The scan outcomes kept between listings and the mark on transient copies live
// outside Home, so they outlast a single call.
std::string user(const std::string& text, const std::string& uuid = "", const std::string& extra = "") {
  std::string u = uuid.empty() ? "" : R"("uuid":")" + uuid + R"(",)";
  // extra is spliced in as raw members, so it has to be empty or end in a comma. text goes through
  // the JSON writer and may hold quotes or markup; the cwd is fixed to /x/app.
  return R"({"type":"user",)" + u + extra + R"("timestamp":"2026-01-01T00:00:01Z","cwd":"/x/app","message":{"role":"user","content":)" +
         json_text(json(text)) + "}}";
}
std::string assistant(const std::string& text, int input = 10) {
  return R"({"type":"assistant","timestamp":"2026-01-01T00:00:02Z","message":{"role":"assistant","content":[{"type":"text","text":)" +
         json_text(json(text)) + R"(}],"usage":{"input_tokens":)" + std::to_string(input) + "}}}";
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

struct Home {
  testing::TempDir dir;
  fs::path projects() const { return dir / "claude" / "projects"; }
  // home_dir is the claude folder, and the engine reads the projects folder below it. This path
  // and projects() must stay in step, or files written here would not be found.
  std::optional<EngineConfig> config() const { return EngineConfig{.home_dir = (dir / "claude").string()}; }
  fs::path write(const std::string& folder, const std::string& name, const std::string& text) const {
    return dir.write("claude/projects/" + folder + "/" + name, text);
  }
  // Every file below the home, with its bytes.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    // The iterator doesn't descend into linked directories, and a link to a directory is no
    // regular file, so a linked folder's files appear once, under their real path.
    for (auto& e : fs::recursive_directory_iterator(dir.path()))
      if (e.is_regular_file()) out[e.path().string()] = testing::read_file(e.path());
    return out;
  }
};

std::vector<ClaudeSessionAttributionScope> scope(const std::string& path) { return {{path, "claude-transcript-cwd"}}; }

std::vector<std::string> codes(const ClaudeSessionScanOutcome& o) {
  std::vector<std::string> out;
  for (const auto& d : o.diagnostics) out.emplace_back(diagnostic_code_text(d.code));
  return out;
}

TEST(ClaudeHistoryScan, OutcomeTable) {
  Home home;
  std::string meta_user = R"({"type":"user","isMeta":true,"cwd":"/x/app","message":{"role":"user","content":"m"}})";
  // Looks like a user message by its role, but its type keeps it out of the count: the blob case
  // has four lines and counts 2.
  std::string blob = R"({"type":"api-request-blob","message":{"role":"user","content":"copy"}})";
  struct Case {
    std::string name;
    std::string text;
    bool fallback;
    std::vector<std::string> codes;
    std::optional<std::uint64_t> count;  // none: no fact
    std::string first;
    std::string health;
  };
  std::string long_text(46, 'a');
  // With no user text the first message is "Session " and the first eight characters of the file's
  // name, so assistant-only gives "Session assistan". A line that fails to parse doesn't stop the
  // scan: bad-utf8 still counts its 2 good lines and is marked partial, and its blank lines add no
  // diagnostic. The 46 letters of truncated are cut to 45 and an ellipsis.
  const Case cases[] = {
      {"meta", joined({meta_user}), true, {"empty-transcript"}, std::nullopt, "", ""},
      {"assistant-only", joined({assistant("a"), assistant("b")}), true, {}, 2, "Session assistan", "complete"},
      {"malformed", joined({"{", "x", "[1"}), true, {"malformed-transcript", "malformed-transcript"}, std::nullopt, "", ""},
      {"bad-utf8", joined({user("one"), "{\"a\":\"\xff\"}", user("two"), "", "  "}), true, {"malformed-transcript"}, 2,
       "one", "partial"},
      {"blob", joined({user("hi"), blob, blob, assistant("yo")}), true, {}, 2, "hi", "complete"},
      {"truncated", joined({user(long_text)}), true, {}, 1, std::string(45, 'a') + "\u2026", "complete"},
      {"no-cwd", joined({R"({"type":"user","message":{"role":"user","content":"q"}})"}), false,
       {"missing-cwd-without-fallback"}, std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    auto path = home.write("-x-app", c.name == "assistant-only" ? "assistant-only.jsonl" : c.name + ".jsonl", c.text);
    auto outcome = scan_session_source_file(path, scope("/x/app"), c.fallback);
    EXPECT_EQ(codes(outcome), c.codes) << c.name;
    ASSERT_EQ(outcome.fact.has_value(), c.count.has_value()) << c.name;
    if (!c.count) continue;
    EXPECT_EQ(outcome.fact->message_count, *c.count) << c.name;
    EXPECT_EQ(outcome.fact->source_health, c.health) << c.name;
    // Comes last because it is called on the moved outcome, after which the fact must not be read.
    auto summary = std::move(outcome).into_summary();
    EXPECT_EQ(summary->first_message, c.first) << c.name;
  }
  // The recorded cwd is /x/app, which is not inside /x/app2 though the names share a prefix.
  // Allowing the fallback turns the same file from a diagnostic into a fact placed by its folder.
  auto other = home.write("-o", "s.jsonl", joined({user("q")}));
  EXPECT_EQ(codes(scan_session_source_file(other, scope("/x/app2"), false)),
            std::vector<std::string>{"cwd-outside-attribution-scope"});
  auto fallback = scan_session_source_file(other, scope("/x/app2"), true);
  ASSERT_TRUE(fallback.fact);
  EXPECT_EQ(fallback.fact->attribution_reason, "claude-project-directory");
}

TEST(ClaudeHistoryList, AttributionSiblingsSubagentsAndLimit) {
  Home home;
  home.write("-x-app", "own.jsonl", joined({user("own")}));
  home.write("-x-app", "own/subagents/agent-a1.jsonl", joined({user("sub work")}));
  home.write("-x-app", "own/subagents/agent-a1.meta.json", R"({"description":"Find the files","agentType":"Explore"})");
  home.write("-x-app", "agent-legacy.jsonl", joined({user("legacy")}));
  home.write("-x-app", "nocwd.jsonl", joined({R"({"type":"user","message":{"role":"user","content":"n"}})"}));
  // The sibling project /x/app-web: its sessions are its own.
  home.write("-x-app-web", "web.jsonl",
             joined({R"({"type":"user","cwd":"/x/app-web","message":{"role":"user","content":"w"}})"}));
  home.write("-x-app-web", "web-nocwd.jsonl", joined({R"({"type":"user","message":{"role":"user","content":"w"}})"}));
  home.write("-elsewhere", "moved.jsonl",
             joined({R"({"type":"user","cwd":"/x/app/sub","message":{"role":"user","content":"m"}})"}));
  auto list = list_claude_sessions_with_config("/x/app", std::nullopt, home.config());
  ASSERT_TRUE(list) << list.error();
  std::map<std::string, ClaudeSessionSummary> by_id;
  for (const auto& s : *list) by_id[s.session_id] = s;
  // The four are own, its subagent, nocwd and moved. agent-legacy is left out, and so are both
  // transcripts in -x-app-web: one by its cwd, the other because that folder is no fallback for
  // /x/app. The check must come first, since the brackets on by_id below would add an empty
  // summary for a missing id.
  ASSERT_EQ(by_id.size(), 4u) << json_text(*types::parse_json_text(types::to_answer_form(*list)));
  EXPECT_EQ(by_id["nocwd"].attribution_reason, "claude-project-directory");
  EXPECT_EQ(by_id["moved"].attribution_reason, "claude-transcript-cwd");
  // A subagent's id joins its parent's id and the part of the file name after agent-. The
  // description in the meta file wins over the transcript's own first text, "sub work".
  const auto& sub = by_id["subagent:own:a1"];
  EXPECT_EQ(sub.first_message, "Find the files");
  EXPECT_EQ(sub.parent_session_id, "own");
  EXPECT_EQ(sub.subagent_type, "Explore");

  std::vector<ClaudeSessionSummary> rows;
  auto row = [](std::string id, std::optional<std::string> parent = std::nullopt) {
    ClaudeSessionSummary s;
    s.session_id = std::move(id);
    s.parent_session_id = std::move(parent);
    return s;
  };
  // With a limit of 2 the first rows A and B are taken. B brings in its parent P and A its child
  // D, which makes four in input order; C and its child E stay out. The limit therefore bounds the
  // starting rows, not the size of the result.
  rows = {row("A"), row("B", "P"), row("C"), row("P"), row("D", "A"), row("E", "C")};
  std::vector<std::string> kept;
  for (const auto& s : limit_claude_sessions_preserving_relationships(rows, 2)) kept.push_back(s.session_id);
  EXPECT_EQ(kept, (std::vector<std::string>{"A", "B", "P", "D"}));
  EXPECT_TRUE(limit_claude_sessions_preserving_relationships(rows, 0).empty());
  EXPECT_TRUE(list_claude_sessions_from_base_dir(home.dir / "none", "/x/app", scope("/x/app"), std::nullopt)->empty());
}

// The outcomes the listing keeps in the process answer as a fresh scan does.
TEST(ClaudeHistoryList, KeptOutcomesAnswerAsAFreshScan) {
  Home home;
  home.write("-x-app", "a.jsonl", joined({user("one")}));
  home.write("-x-app", "a/subagents/agent-z.jsonl", joined({user("sub")}));
  home.write("-x-app", "a/subagents/agent-z.meta.json", R"({"description":"first"})");
  home.write("-other", "b.jsonl", joined({user("moved")}));
  auto listed = [&] {
    auto list = list_claude_sessions_with_config("/x/app", std::nullopt, home.config());
    EXPECT_TRUE(list) << list.error();
    return list ? types::to_answer_form(*list) : std::string();
  };
  // Drops the outcomes kept in the process, so the listing has to read the files again.
  auto fresh = [&] {
    session_logs::clear_scan_caches();
    return listed();
  };
  auto first = fresh();
  EXPECT_EQ(listed(), first);
  home.write("-x-app", "a.jsonl", joined({user("one"), assistant("two")}));
  // Only the meta file of the subagent changes, not its transcript, so a kept outcome checked
  // against the transcript alone would still answer "first".
  home.write("-x-app", "a/subagents/agent-z.meta.json", R"({"description":"second"})");
  auto after = listed();
  EXPECT_NE(after, first);
  EXPECT_NE(after.find("second"), std::string::npos);
  // fresh() clears the kept outcomes, so after has to be taken before it; otherwise both sides
  // would be fresh scans.
  EXPECT_EQ(after, fresh());
}

// A copy the context probe resumes for a moment is no session of its own:
// neither listing shows it while its guard lives, both do once it is gone
// (the probe removes the file then).
TEST(ClaudeHistoryList, ATransientCopyIsListedByNeither) {
  Home home;
  home.write("-x-app", "real.jsonl", joined({user("Fix the login page"), assistant("done")}));
  // Same text as real.jsonl, so nothing but the id can tell the two apart.
  home.write("-x-app", "copy.jsonl", joined({user("Fix the login page"), assistant("done")}));
  auto scopes = scope("/x/app");
  auto ids = [&] {
    std::pair<std::set<std::string>, std::set<std::string>> out;
    auto sessions = list_claude_sessions_with_config("/x/app", std::nullopt, home.config());
    EXPECT_TRUE(sessions) << sessions.error();
    if (sessions)
      for (const auto& s : *sessions) out.first.insert(s.session_id);
    auto facts = list_claude_session_source_facts_for_attribution_scopes_with_config("/x/app", scopes, std::nullopt,
                                                                                     home.config(), std::nullopt);
    EXPECT_TRUE(facts) << facts.error();
    if (facts)
      for (const auto& f : facts->facts) out.second.insert(f.canonical_session_id);
    return out;
  };
  using Ids = std::set<std::string>;
  {
    TransientTranscript copy("copy");
    EXPECT_EQ(ids(), std::pair(Ids{"real"}, Ids{"real"}));
  }
  // Its guard gone, a scan that found its file before the file was removed
  // (the context probe removes the copy, then drops the guard) leaves it out
  // still; the other sessions stay listed.
  EXPECT_EQ(ids(), std::pair(Ids{"real"}, Ids{"real"}));
  // The file is still on disk, so it is the mark on the id that hides it, and that mark outlasts
  // the guard object.
  EXPECT_TRUE(is_transient_transcript("copy"));
  EXPECT_FALSE(is_transient_transcript("real"));
}

TEST(ClaudeHistoryLoad, MessagesUsageAndIds) {
  Home home;
  home.write("-x-app", "s.jsonl",
             joined({R"({"type":"user","message":{"role":"user","content":[{"type":"thinking","thinking":"hm"},{"type":"text","text":"hello"}]}})",
                     R"({"type":"assistant","uuid":"a1","message":{"role":"assistant","content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"z":1,"a":[2]}}],"usage":{"input_tokens":5,"output_tokens":1.5}}})",
                     R"({"type":"user","toolUseResult":{"stdout":"ok"},"message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","is_error":true,"content":[{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"}]}]}})",
                     R"({"type":"assistant","isMeta":true,"message":{"role":"assistant","content":"meta","usage":{"input_tokens":9}}})",
                     R"({"type":"user","message":{"role":"user","content":"[Request interrupted by user]"}})"}));
  auto loaded = load_claude_session_with_config("/x/app", " s ", home.config());
  ASSERT_TRUE(loaded) << loaded.error();
  // The first line yields two messages, reasoning and text. Generated ids carry the message's
  // position, so the interruption, fifth in the list, ends in 5; tool messages use the call's id.
  // Tool input is printed with sorted keys, and the result joins its text blocks and passes over
  // the image. The meta reply shows no message, but its usage counts: it replaces the earlier one
  // whole, leaving 9 input tokens and null for output instead of 1.5.
  EXPECT_EQ(types::to_answer_form(*loaded),
            R"({"messages":[)"
            R"({"id":"claude-reasoning-1","role":"user","text":"hm","kind":"reasoning"},)"
            R"({"id":"claude-msg-2","role":"user","text":"hello","kind":"message"},)"
            R"({"id":"t1","role":"assistant","text":"{\n  \"a\": [\n    2\n  ],\n  \"z\": 1\n}","kind":"tool","toolType":"Bash","title":"Bash","toolInput":{"a":[2],"z":1}},)"
            R"({"id":"t1-result","role":"assistant","text":"a\nb","kind":"tool","toolType":"error","title":"Error","toolOutput":{"stdout":"ok"}},)"
            R"({"id":"claude-control-event-5","role":"system","text":"[Request interrupted by user]","kind":"tool","toolType":"claudeControlEvent","title":"Interrupted","toolInput":{"eventType":"interrupted","source":"claude-history"},"toolOutput":{"detail":"[Request interrupted by user]","eventType":"interrupted","source":"claude-history"},"status":"completed"}],)"
            R"("usage":{"inputTokens":9,"outputTokens":null,"cacheCreationInputTokens":null,"cacheReadInputTokens":null}})");
  EXPECT_EQ(load_claude_session_with_config("/x/app", "../s", home.config()).error(),
            "[SESSION_NOT_FOUND] Invalid Claude session id");
  EXPECT_EQ(load_claude_session_with_config("/x/app", "nope", home.config()).error(), "Session file not found: nope");
  // Opened but unreadable: an error, not part of a transcript.
  fs::create_directories(home.projects() / "-x-app" / "dir.jsonl");
  EXPECT_TRUE(load_claude_session_with_config("/x/app", "dir", home.config()).error().starts_with(
      "Failed to read session file: "));
  EXPECT_TRUE(fork_claude_session_with_config("/x/app", "dir", home.config()).error().starts_with(
      "Failed to read source session file: "));
}

// The message a resumed CLI receives after approvals reads back as the
// approvals it reports, never as something the person wrote.
TEST(ClaudeHistoryLoad, ApprovalResumeMessagesShowAsApprovals) {
  auto resume = claude::ClaudeSession::format_synthetic_approval_resume_message(
      {{.summary = "Wrote a.txt", .status = "completed", .path = "a.txt", .kind = "add"},
       {.summary = "Deleted b.txt", .status = "failed", .path = "b.txt", .kind = "delete"}});
  Home home;
  // The resume text arrives once as a plain string and once inside a text block, and both must
  // read the same. The last line carries the same tags around text that is no JSON, with words
  // after them, and stays a user message.
  home.write("-x-app", "s.jsonl",
             joined({user("make the files", "u1"), user(resume, "u2"),
                     R"({"type":"user","uuid":"u3","message":{"role":"user","content":[{"type":"text","text":)" +
                         json_text(json(resume)) + "}]}}",
                     user("<tolvex-approval-resume>not json</tolvex-approval-resume> typed by hand", "u4")}));
  auto loaded = load_claude_session_with_config("/x/app", "s", home.config());
  ASSERT_TRUE(loaded) << loaded.error();
  std::vector<std::string> shown;
  for (const auto& m : loaded->messages)
    shown.push_back(m.role + "|" + m.kind + "|" + m.tool_type.value_or("") + "|" + m.status.value_or("") + "|" + m.text);
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "user|message|||make the files",
                       "system|tool|approval|completed|Wrote a.txt",
                       "system|tool|approval|failed|Deleted b.txt",
                       "system|tool|approval|completed|Wrote a.txt",
                       "system|tool|approval|failed|Deleted b.txt",
                       "user|message|||<tolvex-approval-resume>not json</tolvex-approval-resume> typed by hand",
                   }));
  // Approvals are numbered from 0 after the uuid of the line that held them.
  EXPECT_EQ(loaded->messages[1].id, "u2-approval-0");
  EXPECT_EQ(json_text(*loaded->messages[2].tool_input), R"({"kind":"delete","path":"b.txt"})");
}

// Puts the text at block 0 and the image at block 1, the positions the locators in the tests below
// refer to.
std::string image_user(const std::string& uuid, const std::string& data) {
  return R"({"type":"user","uuid":")" + uuid +
         R"(","cwd":"/x/app","message":{"role":"user","content":[{"type":"text","text":"look"},{"type":"image","source":{"type":"base64","media_type":"image/png","data":")" +
         data + R"("}}]}})";
}

// Every reader counts the same lines: blank ones, invalid UTF-8, text that
// is no JSON, an image line past the reader's line limit and a cut last line.
TEST(ClaudeHistoryLines, ReadersAgreeOnEveryLineIndex) {
  Home home;
  std::string image(300 * 1024, 'Q');
  std::string big_line = image_user("u-img", image);
  // The line ends in two braces, closing the message and the entry, so the insertion point lies
  // inside the message, after its content. Image and pad are 300 KiB each, which with the JSON
  // around them passes 600 KiB.
  big_line.insert(big_line.size() - 2, R"(,"pad":")" + std::string(300 * 1024, 'p') + "\"");
  ASSERT_GT(big_line.size(), 600u * 1024);
  std::vector<std::string> lines{user("first", "u0"), "", "{\"bad\":\"\xC3\x28\"}", "not json", big_line,
                                 assistant("reply"), "\r"};
  std::string text = joined(lines) + R"({"type":"user","message":)";  // cut while being written
  auto path = home.write("-x-app", "s.jsonl", text);

  auto list = list_claude_sessions_with_config("/x/app", std::nullopt, home.config());
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].message_count, 3u);

  // Run on the source and on its fork, so it also shows that a fork keeps the line indices. A
  // failed ASSERT leaves just this lambda, not the test.
  auto check_load = [&](const std::string& id) {
    auto loaded = load_claude_session_with_config("/x/app", id, home.config());
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_EQ(loaded->messages.size(), 3u);
    const auto& m = loaded->messages[1];
    ASSERT_EQ(m.deferred_images.size(), 1u);
    EXPECT_EQ(m.deferred_images[0].locator.line_index, 4u);
    EXPECT_EQ(m.deferred_images[0].locator.block_index, 1u);
    json locator = *types::parse_json_text(types::to_answer_form(m.deferred_images[0].locator));
    auto hydrated = hydrate_claude_deferred_image_with_config("/x/app", locator, home.config());
    ASSERT_TRUE(hydrated) << hydrated.error();
    EXPECT_EQ(hydrated->src, "data:image/png;base64," + image);
  };
  check_load("s");

  auto fork = fork_claude_session_with_config("/x/app", "s", home.config());
  ASSERT_TRUE(fork) << fork.error();
  std::string copy = testing::read_file(path.parent_path() / (*fork + ".jsonl"));
  std::vector<std::string> copied;
  // Text after the last newline would be dropped here, so finding eight lines shows that the fork
  // ends the cut tail with a newline.
  for (std::size_t at = 0, nl; (nl = copy.find('\n', at)) != std::string::npos; at = nl + 1)
    copied.push_back(copy.substr(at, nl - at));
  ASSERT_EQ(copied.size(), lines.size() + 1);
  // The blank line and the two that can't be parsed are copied byte for byte, the invalid UTF-8
  // included.
  for (std::size_t i : {1u, 2u, 3u}) EXPECT_EQ(copied[i], lines[i]) << i;
  EXPECT_EQ(copied[6], "");  // "\r\n" is a line end
  EXPECT_EQ(copied[7], R"({"type":"user","message":)");
  check_load(*fork);
}

TEST(ClaudeHistoryHydrate, RefusalsTable) {
  Home home;
  // Four characters past the inline limit. Base64 packs 3 bytes into 4 characters, which is where
  // the expected byte size below comes from.
  std::string image(kInlinePayloadLimit + 4, 'Q');
  home.write("-x-app", "s.jsonl", joined({user("x"), image_user("u1", image)}));
  struct Case {
    const char* locator;
    const char* error;
  };
  const Case cases[] = {
      {R"("x")", "Invalid Claude deferred image locator: "},
      {R"({"sessionId":"s","lineIndex":1,"blockIndex":1})", "Invalid Claude deferred image locator: "},
      {R"({"sessionId":" s","lineIndex":1,"blockIndex":1,"mediaType":"image/png"})",
       "Invalid Claude deferred image session id"},
      {R"({"sessionId":"s","lineIndex":1,"blockIndex":1,"mediaType":"text/plain"})",
       "Unsupported Claude deferred image media type: text/plain"},
      {R"({"sessionId":"s","lineIndex":9,"blockIndex":1,"mediaType":"image/png"})",
       "Claude deferred image locator line no longer exists"},
      {R"({"sessionId":"s","lineIndex":1,"blockIndex":1,"messageId":"other","mediaType":"image/png"})",
       "Claude deferred image locator no longer matches message id"},
      {R"({"sessionId":"s","lineIndex":1,"blockIndex":2,"mediaType":"image/png"})",
       "Claude deferred image block no longer exists"},
      {R"({"sessionId":"s","lineIndex":1,"blockIndex":0,"mediaType":"image/png"})",
       "Claude deferred image block has no source"},
      {R"({"sessionId":"s","lineIndex":1,"blockIndex":1,"mediaType":"image/jpeg"})",
       "Claude deferred image media type no longer matches"},
      {R"({"sessionId":"s","lineIndex":1,"blockIndex":1,"mediaType":"image/png"})", nullptr},
      {R"(["s",1,1,"u1","image/png"])", nullptr},
  };
  for (const auto& c : cases) {
    auto got = hydrate_claude_deferred_image_with_config("/x/app", json_of(c.locator), home.config());
    // A null error marks a case that has to succeed; any other text is compared as a prefix.
    if (c.error == nullptr) {
      ASSERT_TRUE(got) << c.locator << ": " << got.error();
      EXPECT_EQ(got->byte_size, (kInlinePayloadLimit + 4) * 3 / 4);
    } else {
      ASSERT_FALSE(got) << c.locator;
      EXPECT_TRUE(got.error().starts_with(c.error)) << c.locator << ": " << got.error();
    }
  }
}

TEST(ClaudeHistoryFork, RewritesIdsAndStopsBeforeTheTarget) {
  Home home;
  auto path = home.write(
      "-x-app", "s.jsonl",
      joined({R"({"sessionId":"s","type":"user","uuid":"m1","message":{"role":"user","content":"one","session_id":"s"}})",
              R"({"type":"user","isMeta":true,"message":{"role":"user","content":"<command-name>x</command-name>"}})",
              R"({"sessionId":"other","type":"assistant","uuid":"a1","message":{"role":"assistant","content":"two"}})",
              R"({"type":"user","message":{"id":"m2","role":"user","content":"three"}})", user("four", "m3")}));
  auto before = home.files();
  auto whole = fork_claude_session_with_config("/x/app", "s", home.config());
  ASSERT_TRUE(whole) << whole.error();
  std::string copy = testing::read_file(path.parent_path() / (*whole + ".jsonl"));
  // Entries are written anew with sorted keys, so message comes first. Both places that hold the
  // source id, sessionId and the message's session_id, get the new id, while the uuid stays.
  EXPECT_TRUE(copy.starts_with(R"({"message":{"content":"one","role":"user","session_id":")" + *whole +
                               R"("},"sessionId":")" + *whole + R"(","type":"user","uuid":"m1"})" + "\n"));
  // An id that isn't the source's is left as it was.
  EXPECT_NE(copy.find(R"("sessionId":"other")"), std::string::npos);

  // m2 stands in message.id on a line without a uuid, and that id serves as a target too, once
  // trimmed. Three lines precede it, and the meta one is dropped, which leaves 2.
  auto rewind = fork_claude_session_from_message_with_config("/x/app", "s", " m2 ", home.config());
  ASSERT_TRUE(rewind) << rewind.error();
  std::string cut = testing::read_file(path.parent_path() / (*rewind + ".jsonl"));
  EXPECT_EQ(std::count(cut.begin(), cut.end(), '\n'), 2);  // the hidden entry is left out
  EXPECT_EQ(cut.find("three"), std::string::npos);

  // Taken after both successful forks, so the calls that fail below must leave the home exactly
  // like this.
  auto after_forks = home.files();
  // a1 exists but belongs to the assistant, and only a user message can be a target.
  EXPECT_EQ(fork_claude_session_from_message_with_config("/x/app", "s", "a1", home.config()).error(),
            "Target user message not found in session s: a1");
  EXPECT_EQ(fork_claude_session_from_message_with_config("/x/app", "s", " ", home.config()).error(),
            "message_id is required");
  auto failed = fork_claude_session_with_config("/x/app", "s", home.config(), ForkOptions{.fail_write_at_line = 2});
  EXPECT_EQ(failed.error(), "Failed to write forked session entry: injected write failure");
  EXPECT_EQ(home.files(), after_forks);  // no file, not even a temporary
  EXPECT_EQ(before.size() + 2, after_forks.size());
  EXPECT_EQ(fork_claude_session_with_config("/x/app", "subagent:s:a1", home.config()).error(),
            "Session file not found: subagent:s:a1");
}

TEST(ClaudeHistoryDelete, RemovesOnlyWhatBelongsToTheSession) {
  Home home;
  // The two ids differ in their last digit alone, so a match on a shortened id would take the
  // other session's files too.
  std::string id = "0b5c2e4a-1111-4222-8333-444455556666";
  std::string other = "0b5c2e4a-1111-4222-8333-444455556667";
  home.write("-x-app", id + ".jsonl", joined({user("mine")}));
  home.write("-x-app", id + "/subagents/agent-a1.jsonl", joined({user("sub")}));
  home.write("-x-app", "agent-" + id + ".jsonl", "{}\n");
  // Tied to the session by its name alone: agent-, the whole id, then a dash and more.
  home.write("-x-app", "agent-" + id + "-b2.jsonl", "{}\n");
  home.write("-x-app", "agent-" + other + ".jsonl", "{}\n");
  home.write("-x-app", other + ".jsonl", joined({user("theirs")}));
  home.write("-x-app", other + "/subagents/agent-a1.jsonl", joined({user("sub")}));
  home.write("-x-app", other + "/subagents/agent-a2.jsonl", joined({user("sub2")}));
  // The same id in the sibling project, which recorded its own folder.
  home.write("-x-app-web", id + ".jsonl",
             joined({R"({"type":"user","cwd":"/x/app-web","message":{"role":"user","content":"web"}})"}));
  // Linked from inside the session folder: the link goes, its target stays.
  home.write("outside", "keep.txt", "keep");
  // A delete that followed the link would take keep.txt, which would then show up in gone.
  fs::create_directory_symlink(home.dir / "claude" / "projects" / "outside", home.projects() / "-x-app" / id / "link");
  auto before = home.files();

  EXPECT_EQ(delete_claude_session_with_config("/x/app", "missing", home.config()).error(),
            "Session file not found: missing");
  ASSERT_TRUE(delete_claude_session_with_config("/x/app", " " + id + " ", home.config()));
  auto after = home.files();
  std::vector<std::string> gone;
  // Splits the files into those removed and those left, which must still hold the same bytes. The
  // sibling project's transcript with the same id has to be among the latter.
  for (const auto& [name, bytes] : before) {
    auto it = after.find(name);
    if (it == after.end()) {
      gone.push_back(fs::path(name).lexically_relative(home.projects()).string());
    } else {
      EXPECT_EQ(it->second, bytes) << name;
    }
  }
  std::sort(gone.begin(), gone.end());
  EXPECT_EQ(gone, (std::vector<std::string>{"-x-app/" + id + ".jsonl", "-x-app/" + id + "/subagents/agent-a1.jsonl",
                                            "-x-app/agent-" + id + "-b2.jsonl", "-x-app/agent-" + id + ".jsonl"}));

  // A subagent id removes that one transcript; the other one in the same folder stays.
  ASSERT_TRUE(delete_claude_session_with_config("/x/app", "subagent:" + other + ":a1", home.config()));
  EXPECT_TRUE(fs::exists(home.projects() / "-x-app" / other / "subagents" / "agent-a2.jsonl"));
  EXPECT_FALSE(fs::exists(home.projects() / "-x-app" / other / "subagents" / "agent-a1.jsonl"));
  EXPECT_EQ(delete_claude_session_with_config("/x/app", "a/b", home.config()).error(),
            "[SESSION_NOT_FOUND] Invalid Claude session id");
}

}  // namespace
}  // namespace tolvex::engine::claude_history

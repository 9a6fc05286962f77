// Session ids, project folders and the classification of transcript entries.

#include <gtest/gtest.h>

#include <filesystem>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "engine/claude_history/entries.h"
#include "engine/claude_history/entry_view.h"
#include "engine/claude_history/large_payload.h"
#include "engine/claude_history/paths.h"
#include "session_logs/log_line.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::engine::claude_history {
namespace {

namespace fs = std::filesystem;
using testing::json_of;

// Surrounding blanks are trimmed first. A subagent id then needs exactly two non-empty parts after
// its prefix; another id may hold no colon, slash, backslash, pipe, control character or double
// dot.
TEST(ClaudeHistoryIds, NormalizeTable) {
  struct Case {
    std::string raw;
    std::optional<std::string> expected;  // none: refused
  };
  // Neighbouring rows mark the edges: a..b is refused while a.b and .x pass, and a space inside a
  // name is fine. The split literals matter: written as one, the b after \x85 or the a after \xA9
  // would be read as a further hex digit.
  const Case cases[] = {
      {"  subagent:p1:a1 \t", "subagent:p1:a1"},
      {"subagent:p1", std::nullopt},
      {"subagent::a1", std::nullopt},
      {"subagent:p1:", std::nullopt},
      {"subagent:p1:a:b", std::nullopt},
      {"Subagent:a:b", std::nullopt},  // the prefix is exact: a plain id with colons
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"a..b", std::nullopt},
      {"a/b", std::nullopt},
      {"a\\b", std::nullopt},
      {"x:y", std::nullopt},
      {"a|b", std::nullopt},
      {"a\tb", std::nullopt},
      {"a\xC2\x85" "b", std::nullopt},  // U+0085
      {"a.b", "a.b"},
      {".x", ".x"},
      {"Agent 3", "Agent 3"},
      {"s\xC3\xA9" "ance", "s\xC3\xA9" "ance"},  // "séance"
  };
  for (const auto& c : cases) {
    auto got = normalize_claude_session_id(c.raw);
    if (c.expected) {
      // Stops the test before the next line reads a value that is not there.
      ASSERT_TRUE(got) << c.raw;
      EXPECT_EQ(*got, *c.expected);
    } else {
      ASSERT_FALSE(got) << c.raw;
      // Each refusal in the table gives the same message, which does not say which rule the id
      // broke.
      EXPECT_EQ(got.error(), "[SESSION_NOT_FOUND] Invalid Claude session id");
    }
  }
}

TEST(ClaudeHistoryIds, ProjectFoldersOfAWorkspace) {
  testing::TempDir dir;
  fs::path projects = dir / "projects";
  // One folder for the workspace, one whose name continues with a dash, one that merely shares the
  // letters (-w-apple) and one unrelated.
  for (auto name : {"-w-app", "-w-app-web", "-w-apple", "-other"}) fs::create_directories(projects / name);
  // The trailing slash matters: encoded as written the path gives -w-app-, and without the slash
  // it gives -w-app. Both variants are expected below.
  auto dirs = claude_project_dirs_with_kind(projects, "/w/app/");
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& d : dirs) got.emplace_back(d.path.filename().string(), d.sibling);
  // The variants' folders first (existing or not), then the sibling by prefix.
  std::vector<std::pair<std::string, bool>> want{{"-w-app-", false}, {"-w-app", false}, {"-w-app-web", true}};
  // The order is part of the check. -w-apple is absent because a sibling's name must go on with a
  // dash after the workspace's name.
  EXPECT_EQ(got, want);

  // Each folder name here begins with a dash, so a plain prefix match on the root's encoded name
  // would take them all. Just the root's own folder is expected.
  auto root = claude_project_dirs_for_path(projects, "/");
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].filename(), "-");

  // Reads what is on disk, so the variant -w-app-, which was not created, is not counted. -other
  // comes first in name order, an order that directory iteration alone does not promise.
  auto all = all_claude_project_dirs(projects);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].filename(), "-other");
}

TEST(ClaudeHistoryIds, FindsMainAndSubagentTranscripts) {
  testing::TempDir dir;
  fs::path projects = dir / "projects";
  dir.write("projects/-x/p1.jsonl", "{}\n");
  // The subagent's transcript lies under a project folder that does not belong to workspace /x,
  // inside a folder named after its parent session.
  dir.write("projects/-elsewhere/p1/subagents/agent-a1.jsonl", "{}\n");
  auto main = find_claude_session_file(projects, "/x", "p1");
  ASSERT_TRUE(main) << main.error();
  EXPECT_EQ(*main, projects / "-x" / "p1.jsonl");
  // The id's two parts become the path: p1 names the parent's folder and a1 the file
  // agent-a1.jsonl.
  auto sub = find_claude_session_file(projects, "/x", "subagent:p1:a1");
  ASSERT_TRUE(sub) << sub.error();
  EXPECT_EQ(*sub, projects / "-elsewhere" / "p1" / "subagents" / "agent-a1.jsonl");
  // Given the same arguments, this lookup fails where find_claude_session_file succeeds, because
  // it does not reach the transcript under -elsewhere. The two are not interchangeable.
  EXPECT_EQ(resolve_session_file_path(projects, "/x", "subagent:p1:a1").error(),
            "Session file not found: subagent:p1:a1");
  EXPECT_EQ(find_claude_session_file(projects, "/x", "p2").error(), "Session file not found: p2");
}

TEST(ClaudeHistoryIds, EntryCwdAndSubagentMeta) {
  // A blank or non-string cwd does not end the search; the nested payload or message is tried
  // next, and the value found is trimmed.
  EXPECT_EQ(extract_claude_entry_cwd(json_of(R"({"cwd":" ","payload":{"cwd":"/x"}})")), "/x");
  EXPECT_EQ(extract_claude_entry_cwd(json_of(R"({"cwd":3,"message":{"cwd":" /y "}})")), "/y");
  EXPECT_EQ(extract_claude_entry_cwd(json_of(R"({"type":"user"})")), std::nullopt);
  struct Case {
    const char* meta;
    std::optional<std::string> meaningful;
  };
  // The word agent in either case followed by a bare number counts as a placeholder, while 7b or
  // no number at all makes a real name. In the last case the x under the final key does not rescue
  // the lookup.
  const Case cases[] = {{R"({"d":"Agent 12"})", std::nullopt},  {R"({"d":"agent 7"})", std::nullopt},
                        {R"({"d":"agent 7b"})", "agent 7b"},     {R"({"d":"Agent"})", "Agent"},
                        {R"({"d":" Explore "})", "Explore"},     {R"({"d":"","e":"Agent 2","f":"x"})", std::nullopt}};
  for (const auto& c : cases)
    EXPECT_EQ(first_meaningful_subagent_meta_string(json_of(c.meta), {"d", "e", "f"}), c.meaningful) << c.meta;
}

// Flattens a classification to text so that both parsers can be held to one table. A control event
// shows its type and its message, as in modelChanged:Set model to opus; the event is read for that
// kind alone.
std::string describe(const ClaudeHistoryEntryClass& c) {
  // There is no default label, so a compiler can warn when a new class is added and not handled
  // here.
  switch (c.kind) {
    case EntryClass::Hidden: return "hidden";
    case EntryClass::Regular: return "regular";
    case EntryClass::ControlEvent:
      return std::string(control_event_info(c.event.kind).event_type) + ":" + c.event.text;
  }
  return "?";
}

TEST(ClaudeHistoryEntries, ClassificationTable) {
  struct Case {
    const char* entry;
    const char* expected;
  };
  // Many hidden rows sit beside a close neighbour that must stay visible, and the pair marks where
  // a rule ends. A method of initialize hides an entry at the top level but not inside message.
  // Codex with a capital and app-serverx are ordinary text. Warmup hides an entry as the entire
  // message, not as its first word. The compaction summary needs its isCompactSummary flag; the
  // same words without it are shown. When adding a rule, add both sides.
  const Case cases[] = {
      {R"({"method":"initialize"})", "hidden"},
      {R"({"method":"x","message":{"method":"initialize","role":"user","content":"hi"}})", "regular"},
      {R"({"params":{"clientInfo":{"name":"TOLVEX"},"capabilities":{"experimentalApi":true}}})", "hidden"},
      {R"({"params":{"clientInfo":{"name":"TOLVEX"},"capabilities":{"experimentalApi":false}}})", "regular"},
      {R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","x":{"developer_instructions":1}}]}})",
       "hidden"},
      // A tool result that only mentions the setting stays shown.
      {R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","content":"developer_instructions=x"}]}})",
       "regular"},
      {R"({"message":{"role":"user","content":"/usr/bin/codex app-server --listen"}})", "hidden"},
      {R"({"message":{"role":"user","content":"'C:\\bin\\codex.exe' app-server"}})", "hidden"},
      {R"({"message":{"role":"user","content":"Codex app-server"}})", "regular"},
      {R"({"message":{"role":"user","content":"codex app-serverx"}})", "regular"},
      {R"({"type":"assistant","subtype":"local_command","message":{"role":"assistant","content":"x"}})", "hidden"},
      {R"({"type":" attachment "})", "hidden"},
      // Claude's own records that repeat conversation: never shown.
      {R"({"type":"api-request-blob","message":{"role":"user","content":"hello"}})", "hidden"},
      {R"({"type":"cost-state","message":{"role":"assistant","content":"x"}})", "hidden"},
      {R"({"type":"user","message":{"role":"user","content":"Warmup"}})", "hidden"},
      {R"({"type":"user","message":{"role":"user","content":"Warmup the cache please"}})", "regular"},
      {R"({"type":"user","message":{"role":"user","content":"<command-name>/model</command-name>"}})", "hidden"},
      {R"({"type":"user","message":{"role":"user","content":"<command-args></command-args>"}})", "hidden"},
      {R"({"type":"user","message":{"role":"user","content":"<local-command-stdout>Set model to opus</local-command-stdout>"}})",
       "modelChanged:Set model to opus"},
      {R"({"type":"user","message":{"role":"user","content":"<local-command-stdout>\u001b[31mSession abc was not found\u001b[0m</local-command-stdout>"}})",
       "resumeFailed:Session abc was not found"},
      {R"({"type":"user","message":{"role":"user","content":"[Request interrupted by user]"}})",
       "interrupted:[Request interrupted by user]"},
      {R"({"type":"assistant","message":{"role":"assistant","model":"<synthetic>","content":"No response requested."}})",
       "hidden"},
      {R"({"type":"assistant","message":{"role":"assistant","model":"m","content":"No response requested."}})", "regular"},
      {R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"  "}]}})", "regular"},
      {R"({"type":"user","isCompactSummary":true,"message":{"role":"user","content":"This session is being continued from a previous conversation that ran out of context. Summary: Primary Request and Intent"}})",
       "hidden"},
      {R"({"type":"user","message":{"role":"user","content":"This session is being continued from a previous conversation that ran out of context. Summary: Primary Request and Intent"}})",
       "regular"},
      // A key given twice reads as its last value, by either parser.
      {R"({"type":"user","x":{"developer_instructions":1},"x":2,"message":{"role":"user","content":"hi"}})", "regular"},
      {R"({"type":"user","x":2,"x":[{"developer_instructions":1}],"message":{"role":"user","content":"hi"}})", "hidden"},
      {R"({"type":"system","type":"user","message":{"role":"user","content":"x","content":"Warmup"}})", "hidden"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(classify_claude_history_entry(json_of(c.entry))), c.expected) << c.entry;
  // The list's scan reads entries from simdjson's parse of the line: the same answers.
  for (const auto& c : cases) {
    std::string text = c.entry;
    // Measured before the padding is added, because the view handed to the parser must end where
    // the entry does.
    std::size_t size = text.size();
    // simdjson may read past the end of its input by up to this many bytes, so the buffer has to
    // own them.
    text.append(simdjson::SIMDJSON_PADDING, ' ');
    // Stays in place if the callback is not run, and matches no expected value, so a failed parse
    // cannot pass unnoticed.
    std::string got = "unparsed";
    bool simd = false;
    session_logs::thread_line_parser().parse(std::string_view(text.data(), size), [&](const auto& view) {
      // The callback is generic and accepts other view types. Without this flag, a fallback to
      // another parser could give the right answers while the simdjson reader went untested.
      simd = std::is_same_v<std::decay_t<decltype(view)>, session_logs::SimdView>;
      got = describe(entry_view::classify_entry(view));
    });
    EXPECT_TRUE(simd) << c.entry;
    EXPECT_EQ(got, c.expected) << c.entry;
  }

  // The two sides of the length limit: 240 characters of command output are shown, and 241 hide
  // the entry.
  std::string out240(240, 'x'), out241(241, 'x');
  auto output = [](const std::string& text) {
    nlohmann::json e{{"type", "user"},
                     {"message", {{"role", "user"}, {"content", "<local-command-stdout>" + text + "</local-command-stdout>"}}}};
    return describe(classify_claude_history_entry(e));
  };
  EXPECT_EQ(output(out240), "localCommandOutput:" + out240);
  EXPECT_EQ(output(out241), "hidden");
}

TEST(ClaudeHistoryPayload, ReductionEstimateAndExtraction) {
  // 307200 and 204800 characters. The first must be replaced and the second kept, so the size at
  // which data is dropped lies between them.
  std::string big(300 * 1024, 'A'), mid(200 * 1024, 'B');
  // The pad pushes the line past the summary limit without being a data value itself. The second
  // data key has spaces around its colon, a spelling the reduction has to cope with.
  std::string line = R"({"a":{"data":")" + big + R"("},"b":{"data" : ")" + mid + R"("},"pad":")" +
                     std::string(120 * 1024, 'p') + R"("})";
  // On a shorter line the test would not show that an oversized one is reduced.
  ASSERT_GT(line.size(), kSummaryLineLimit);
  auto parsed = parse_claude_summary_entry(line);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ((*parsed)["a"]["data"], "__tolvex_omitted_large_claude_image__");
  EXPECT_EQ((*parsed)["b"]["data"], mid);

  // Trimmed, this is 8 characters: 8 * 3 / 4 is 6, less 2 for the padding, gives 4. Padding alone
  // gives 0 and does not wrap below zero.
  EXPECT_EQ(estimate_base64_decoded_bytes(" QUJDRA== "), 4u);
  EXPECT_EQ(estimate_base64_decoded_bytes("===="), 0u);
  EXPECT_EQ(estimate_base64_decoded_bytes(""), 0u);
  // Blanks and letter case are ignored when the type is checked, and a missing type is not
  // supported.
  EXPECT_TRUE(is_supported_image_media_type(" IMAGE/PNG"));
  EXPECT_FALSE(is_supported_image_media_type("text/plain"));
  EXPECT_FALSE(is_supported_image_media_type(std::nullopt));

  // The limit is inclusive: a payload of exactly this length stays inline, and one more character
  // defers it.
  std::string at_limit(kInlinePayloadLimit, 'Q'), over = at_limit + "Q";
  // In order: a payload at the limit, one over it, one without a media type, and two url sources
  // for the same address, the first in capitals and with blanks.
  nlohmann::json content = nlohmann::json::array(
      {{{"type", "image"}, {"source", {{"type", "base64"}, {"media_type", "IMAGE/PNG"}, {"data", at_limit}}}},
       {{"type", "image"}, {"source", {{"type", "base64"}, {"media_type", "image/png"}, {"data", over}}}},
       {{"type", "image"}, {"source", {{"type", "base64"}, {"data", "QQ=="}}}},
       {{"type", "image"}, {"source", {{"type", "URL"}, {"url", " https://x/y.png "}}}},
       {{"type", "image"}, {"source", {{"type", "url"}, {"url", "https://x/y.png"}}}}});
  auto got = extract_images_and_deferred_from_content(content, "s1", 7, std::string("u1"));
  // The block without a media type yields nothing, and the two url blocks yield one image between
  // them.
  ASSERT_EQ(got.images.size(), 2u);
  // The media type is matched without regard to case but copied into the data URL as it was
  // written.
  EXPECT_EQ(got.images[0], "data:IMAGE/PNG;base64," + at_limit);
  EXPECT_EQ(got.images[1], "https://x/y.png");
  ASSERT_EQ(got.deferred.size(), 1u);
  // blockIndex is the place in the content list, not among the deferred images; lineIndex and
  // messageId are the arguments passed in. The estimate is in decoded bytes, not characters:
  // 196608 is three quarters of 262144. The answer form keeps its own key order.
  EXPECT_EQ(types::to_answer_form(got.deferred[0]),
            R"({"locator":{"sessionId":"s1","lineIndex":7,"blockIndex":1,"messageId":"u1","mediaType":"image/png"},)"
            R"("mediaType":"image/png","estimatedByteSize":196608,"reason":"large-inline-image"})");
}

}  // namespace
}  // namespace tolvex::engine::claude_history

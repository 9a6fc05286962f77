// The engine records' JSON forms, builders and small helpers, and copies of
// the turn event.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/engine_types.h"
#include "engine/events.h"
#include "engine/router.h"
#include "support/json_text.h"
#include "types/json_io.h"

namespace tolvex::engine {
namespace {

using testing::json_of;
using types::record_from_json_text;
using types::record_from_json_value;
using types::to_answer_form;

// The exact text is pinned before it is read back. Key order, explicit nulls and the split between
// written and unwritten members are therefore checked on their own; a pure round trip would still
// pass if writer and reader changed together.
TEST(EngineRecords, RoundTripKeepsEveryWrittenMember) {
  EngineStatus status;
  status.engine_type = EngineType::OpenCode;
  status.installed = true;
  status.version = "1.2.3";
  status.bin_path = "/usr/bin/opencode";
  // The builders are used unevenly so that both given and default values show in the text. Without
  // with_runtime_model the model equals the id (m1), with it only the model becomes "rt" and the
  // id stays m2. The source " cli " keeps its blanks, and a model with no source gets "unknown".
  status.models = {ModelInfo::make("m1", "Model One").with_provider("p").with_source(" cli "),
                   ModelInfo::make("m2", "Two").with_runtime_model("rt").with_description("d")};
  status.models[1].is_default = true;
  status.default_model = "m2";
  // The OpenCode set turns on session resume, tools control and streaming and leaves the other
  // four off, which the text below spells out.
  status.features = standard_features(EngineType::OpenCode);

  const std::string text = to_answer_form(status);
  // home_dir and error were left unset and still appear as null keys, so an absent optional of
  // this record is written out. The provider "p" of m1 has no key at all.
  EXPECT_EQ(text,
            "{\"engineType\":\"opencode\",\"installed\":true,\"version\":\"1.2.3\",\"binPath\":\"/usr/bin/opencode\","
            "\"homeDir\":null,\"models\":[{\"id\":\"m1\",\"model\":\"m1\",\"displayName\":\"Model One\","
            "\"isDefault\":false,\"description\":\"\",\"source\":\" cli \"},{\"id\":\"m2\",\"model\":\"rt\","
            "\"displayName\":\"Two\",\"isDefault\":true,\"description\":\"d\",\"source\":\"unknown\"}],"
            "\"defaultModel\":\"m2\",\"features\":{\"reasoningEffort\":false,\"collaborationMode\":false,"
            "\"imageInput\":false,\"sessionResume\":true,\"toolsControl\":true,\"streaming\":true,\"mcp\":false},"
            "\"error\":null}");
  auto back = record_from_json_text<EngineStatus>(text);
  // A failed read ends the test here with its message, since *back below needs a value.
  ASSERT_TRUE(back) << back.error();
  // The provider cannot come back from text that does not hold it, so a comparison with status
  // itself would fail at m1.
  EngineStatus expected = status;
  expected.models[0].provider.reset();  // lives in memory only
  EXPECT_EQ(*back, expected);

  EXPECT_EQ(to_answer_form(EngineConfig{}),
            "{\"binPath\":null,\"homeDir\":null,\"customArgs\":null,\"defaultModel\":null}");
  // Positional order is binPath, homeDir, customArgs, defaultModel. The second stays empty so that
  // a written null has to read back as an absent value.
  EngineConfig config{"/bin/claude", std::nullopt, "--x", "opus"};
  EXPECT_EQ(record_from_json_text<EngineConfig>(to_answer_form(config)).value(), config);
}

// A table drives four readers: kind picks the reader, and error is a piece of the expected
// message, or empty when the text has to read.
TEST(EngineRecords, ReadingFailuresName) {
  struct Case {
    const char* kind;
    const char* text;
    const char* error;  // empty: reads
  };
  // Engine names match exactly, so a capital or a leading blank is refused, while {"gemini":null}
  // reads as the plain name. Records also read from arrays by position. The length in a short
  // model array's error is not the array's size: one element gives 2, three give 3, four and five
  // give 5. That fits the zero-based index of the first missing element that has to be there, with
  // indexes 1 and 4 passed over.
  const std::vector<Case> cases = {
      {"type", "\"Claude\"", "unknown variant `Claude`, expected one of `claude`, `codex`, `gemini`, `opencode`"},
      {"type", "\" claude\"", "unknown variant ` claude`, expected one of `claude`, `codex`, `gemini`, `opencode`"},
      {"type", "{\"gemini\":null}", ""},
      {"type", "{\"gemini\":true}", "invalid type"},
      {"type", "{\"gemini\":null,\"codex\":null}", "map with a single key"},
      {"type", "3", "string or map"},
      {"config", "{}", ""},
      {"config", "{\"binPath\":3}", "invalid type: integer `3`"},
      {"config", "[null,null,null,null,null]", "invalid length 5, expected fewer elements in array"},
      {"model", "{\"id\":\"a\",\"displayName\":\"A\",\"isDefault\":false}", ""},
      {"model", "[\"a\",\"a\",\"A\",false,\"\",null]", ""},
      {"model", "[\"a\"]", "invalid length 2, expected struct ModelInfo with 7 elements"},
      {"model", "[\"a\",\"a\",\"A\"]", "invalid length 3, expected struct ModelInfo with 7 elements"},
      {"model", "[\"a\",\"a\",\"A\",false]", "invalid length 5, expected struct ModelInfo with 7 elements"},
      {"model", "[\"a\",\"a\",\"A\",false,\"d\"]", "invalid length 5, expected struct ModelInfo with 7 elements"},
      {"status", "{\"installed\":true}", "missing field `engineType`"},
      {"status", "{\"engineType\":\"codex\",\"installed\":true,\"models\":[]}", "missing field `features`"},
      {"status", "[\"codex\",true,null,null,null,[],null,[true,true,true,true,true,true,true]]",
       "invalid length 8, expected struct EngineStatus with 9 elements"},
      {"status", "\"x\"", "expected struct EngineStatus"},
  };
  for (const auto& c : cases) {
    std::string kind = c.kind;
    Status got;
    // The readers return results of different value types, so this generic lambda reduces each one
    // to success or its error text, and the checks below need a single form.
    auto keep = [&got](const auto& r) { got = r ? Status{} : Status(std::unexpected(r.error())); };
    // Command arguments and remote answers arrive parsed.
    const nlohmann::json value = json_of(c.text);
    // A kind has to be spelled as one of these four names, because got starts out as success and
    // changes only when a reader runs.
    if (kind == "type") keep(record_from_json_value<EngineType>(value));
    if (kind == "config") keep(record_from_json_value<EngineConfig>(value));
    if (kind == "model") keep(record_from_json_value<ModelInfo>(value));
    if (kind == "status") keep(record_from_json_value<EngineStatus>(value));
    if (std::string(c.error).empty()) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // touched on a success.
      EXPECT_TRUE(got) << c.text << ": " << got.error();
    } else {
      // This has to stop the test, because the next check reads error(), which exists only on a
      // failed result.
      ASSERT_FALSE(got) << c.text;
      EXPECT_NE(got.error().find(c.error), std::string::npos) << c.text << ": " << got.error();
    }
  }
  // The text reader names the same position.
  EXPECT_EQ(record_from_json_text<ModelInfo>("[\"a\"]").error(),
            "invalid length 2, expected struct ModelInfo with 7 elements at line 1 column 5");
  // The model member is missing and the source is blank. The reader takes both as they are: model
  // stays empty and is not copied from the id, as ModelInfo::make would do.
  auto model = record_from_json_text<ModelInfo>("{\"id\":\"a\",\"displayName\":\"A\",\"isDefault\":true,\"source\":\"  \"}");
  ASSERT_TRUE(model);
  EXPECT_EQ(model->model, "");
  EXPECT_EQ(model->source, "  ");  // the reader keeps blanks; only the builder defaults them
  EXPECT_EQ(ModelInfo::make("a", "A").with_source("  ").source, "unknown");
}

// Codex reports no error when disabled, while Gemini and OpenCode each carry a message with their
// own name.
TEST(EngineRecords, DisabledStatusAndPrewarmIds) {
  EngineStatus codex = disabled_engine_status(EngineType::Codex);
  EXPECT_FALSE(codex.installed);
  EXPECT_FALSE(codex.error);
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(codex.features, (EngineFeatures{true, true, true, true, true, true, true}));
  EngineStatus gemini = disabled_engine_status(EngineType::Gemini);
  EXPECT_EQ(gemini.error, "Gemini CLI is disabled in CLI validation settings");
  EXPECT_TRUE(gemini.features.image_input && gemini.features.mcp);
  EXPECT_EQ(disabled_engine_status(EngineType::OpenCode).error,
            "OpenCode CLI is disabled in CLI validation settings");

  // Outer white space is trimmed, including the wide space U+3000, and what remains is accepted or
  // refused as a whole. Letters, digits, underscore and an inner hyphen pass. A leading hyphen, an
  // inner blank, a slash or an accented letter gives no id at all, not a shortened one.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> ids = {
      {" \tab_C-9\u3000 ", "ab_C-9"}, {"-abc", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt},
      {"a b", std::nullopt},          {"a/b", std::nullopt},  {"caf\u00e9", std::nullopt}, {std::nullopt, std::nullopt},
  };
  for (const auto& [in, out] : ids) EXPECT_EQ(sanitize_prewarm_session_id(in), out) << in.value_or("<none>");
}

TEST(EngineRecords, CustomArgumentsSplitOnAsciiWhiteSpaceOnly) {
  // Vertical tab and form feed split words like blanks do, so the sixth row yields five words. The
  // wide space U+3000 stays inside its word here, although the prewarm id check above trims it.
  const std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> cases = {
      {std::nullopt, {}},
      {"", {}},
      {" \t\r\n\f\v", {}},
      {"--a", {"--a"}},
      {"  --a   b  ", {"--a", "b"}},
      {"--x\t1\n--y\v2\f3\r", {"--x", "1", "--y", "2", "3"}},
      // Quotes group nothing, and other spaces are part of a word.
      {"\"a b\" c\u00a0d\u3000e", {"\"a", "b\"", "c\u00a0d\u3000e"}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(custom_arg_words(text), words) << text.value_or("<none>");
  for (EngineType type : kAllEngines) EXPECT_FALSE(engine_product_name(type).empty());
  EXPECT_EQ(engine_product_name(EngineType::Claude), "Claude Code");
  EXPECT_EQ(engine_display_name(EngineType::Claude), "Claude");
}

// The started-turn answer of engine_send_message keeps the keys, order and
// nulls its callers have always read, per engine.
TEST(EngineRecords, SendAnswerShapesPerEngine) {
  using router_commands::ModelResolution;
  using router_commands::SendAnswer;
  using router_commands::SendResult;
  using router_commands::StartedTurn;
  // Only the id is given; the "started" status in the expected text comes from the record's
  // default.
  StartedTurn turn{.id = "claude-turn-1"};
  ModelResolution resolution{.fallback_reason = "not-requested"};
  // An empty optional set explicitly writes sessionId as null, while a member left out drops its
  // key. Claude needs the null both at the top and inside result, so replacing these with plain
  // omission would change the answer.
  SendAnswer claude_fork{.engine = "claude",
                         .model_resolution = resolution,
                         .result = SendResult{.model_resolution = resolution,
                                              .session_id = std::optional<std::string>(),
                                              .turn = turn},
                         .session_id = std::optional<std::string>(),
                         .turn = turn};
  EXPECT_EQ(to_answer_form(claude_fork),
            R"({"engine":"claude","modelResolution":{"fallbackReason":"not-requested","requestedModel":null,)"
            R"("runtimeModel":null,"willPassToCli":false},"result":{"modelResolution":{"fallbackReason":)"
            R"("not-requested","requestedModel":null,"runtimeModel":null,"willPassToCli":false},"sessionId":null,)"
            R"("turn":{"id":"claude-turn-1","status":"started"}},"sessionId":null,)"
            R"("turn":{"id":"claude-turn-1","status":"started"}})");
  StartedTurn cli_turn{.id = "gemini-turn-2"};
  // The inner result names just the turn, so it has neither sessionId nor modelResolution, though
  // the outer answer carries the session.
  SendAnswer gemini{.engine = "gemini",
                    .result = SendResult{.turn = cli_turn},
                    .session_id = std::optional<std::string>("s-1"),
                    .turn = cli_turn};
  EXPECT_EQ(to_answer_form(gemini), R"({"engine":"gemini","result":{"turn":{"id":"gemini-turn-2","status":"started"}},)"
                                    R"("sessionId":"s-1","turn":{"id":"gemini-turn-2","status":"started"}})");
  // A delegated send has started no turn, so result, sessionId and turn are absent, not null.
  EXPECT_EQ(to_answer_form(SendAnswer{.delegate_to = "send_user_message", .engine = "codex"}),
            R"({"delegateTo":"send_user_message","engine":"codex"})");
}

TEST(EngineEventRecord, CopiesKeepJsonKindsAndContextUsagesWriteWithoutAbsentMembers) {
  events::ApprovalRequest approval{"ws", "Bash", std::nullopt, 7, json_of("{\"command\":\"ls\"}")};
  EngineEvent event = approval;
  EngineEvent copy = event;
  ASSERT_TRUE(copy.get_if<events::ApprovalRequest>());
  // The id has to stay the integer 7 through the copy and not become the text "7", since it is a
  // JSON value whose kind goes out again with the request.
  EXPECT_TRUE(copy.get_if<events::ApprovalRequest>()->request_id.is_number_integer());
  EXPECT_EQ(copy.workspace_id(), "ws");
  EXPECT_EQ(copy, event);
  // The pointer from get_if points into a temporary event, which lives until the comparison is
  // finished.
  EXPECT_EQ(EngineEvent(events::RequestUserInput{"w", "r-1", nlohmann::json::array()})
                .get_if<events::RequestUserInput>()
                ->request_id,
            "r-1");

  // Unlike the status and config records, these leave an absent server or percent out of the
  // object altogether.
  EXPECT_EQ(to_answer_form(ContextToolUsage{"Read", std::nullopt, 12}), "{\"name\":\"Read\",\"tokens\":12}");
  EXPECT_EQ(to_answer_form(ContextToolUsage{"q", "srv", 3}), "{\"name\":\"q\",\"server\":\"srv\",\"tokens\":3}");
  EXPECT_EQ(to_answer_form(ContextCategoryUsage{"System", 5, 2.5}), "{\"name\":\"System\",\"tokens\":5,\"percent\":2.5}");
  EXPECT_EQ(to_answer_form(ContextCategoryUsage{"Free", 5, std::nullopt}), "{\"name\":\"Free\",\"tokens\":5}");
}

}  // namespace
}  // namespace tolvex::engine

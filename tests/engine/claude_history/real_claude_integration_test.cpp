// The Claude history against transcripts the real claude wrote: a fork and
// a rewind resumed by claude itself, and a deletion while claude processes
// hold sessions.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "core/process.h"
#include "engine/claude_history/facts.h"
#include "session_logs/paths.h"
#include "support/agents.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "../../vendors/program_dispatcher.h"

namespace tolvex::engine::claude_history {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;
using testing::json_text;
using testing::ModelReply;

// What a request tells the model of the conversation: each message's role
// and blocks, without the request's cache marks.
json conversation(const testing::ModelRequest& request) {
  json out = json::array();
  json body = json_of(request.http.body);
  for (const auto& m : body["messages"]) {
    // claude adds its environment as "system" items (skills, the date).
    if (m["role"] == "system") continue;
    // A message's content is either a plain string or a list of blocks. The string becomes one
    // text block, so the two spellings of the same message compare equal.
    json blocks = m["content"].is_string() ? json::array({{{"type", "text"}, {"text", m["content"]}}}) : m["content"];
    for (auto& b : blocks)
      if (b.is_object()) b.erase("cache_control");
    out.push_back({{"role", m["role"]}, {"content", blocks}});
  }
  return out;
}

// Works on its own copy. A message whose blocks are all reminders stays in the list with empty
// content, so positions and the message count do not change; the comparison by index in the fork
// test relies on that.
json without_reminders(json messages) {
  for (auto& m : messages) {
    json kept = json::array();
    // The object check must come first, since value() throws on anything else. rfind with position
    // 0 tests for a prefix, so a reminder quoted in the middle of a text is kept.
    for (const auto& b : m["content"])
      if (!(b.is_object() && b.value("type", "") == "text" && b.value("text", "").rfind("<system-reminder>", 0) == 0))
        kept.push_back(b);
    m["content"] = kept;
  }
  return messages;
}

// The conversation before the request's last user turn.
json history_before_last_prompt(const testing::ModelRequest& request) {
  json all = conversation(request);
  // Removes messages from the end up to and including the last user one. For user, assistant, user
  // it leaves user, assistant. The role is read before the erase because the message is gone
  // afterwards. With no user message the result is empty.
  while (!all.empty()) {
    bool prompt = all.back()["role"] == "user";
    all.erase(all.size() - 1);
    if (prompt) break;
  }
  return all;
}

// One home, one model service and the claude setup joined to both. The setup is built in the
// constructor's body, after the home and the model exist.
struct ClaudeRun {
  testing::TempHome home;
  testing::ModelService model;
  testing::AgentSetup setup;

  explicit ClaudeRun(const fs::path& claude) { setup = testing::claude_setup(home, model, claude); }

  // One `claude -p --resume <id>` turn; the model request it made.
  testing::ModelRequest resume(const std::string& id, const std::string& prompt) {
    // Queued before the process starts, because claude asks for the reply while run is still
    // waiting for it to exit.
    model.enqueue(ModelReply::say({"Resumed."}));
    // The service keeps earlier requests, so the turn's own request is recognised by how far this
    // count grows.
    auto before = model.model_requests().size();
    auto run = process::run({.argv = {setup.argv[0], "-p", "--resume", id, "--output-format", "stream-json",
                                      "--verbose", prompt},
                             .env = setup.env,
                             .cwd = setup.work.string()},
                            testing::hang_deadline());
    // EXPECT and not ASSERT: the fatal form returns without a value, which a function with a
    // result cannot do.
    EXPECT_TRUE(run && run->status.success()) << (run ? run->stdout_text + run->stderr_text : run.error());
    auto requests = model.model_requests();
    // Exactly one request per turn. With more, the last one returned below might not be the one
    // that carries the prompt.
    EXPECT_EQ(requests.size(), before + 1) << id;
    // back() on an empty list is undefined, so a run that made no request yields an empty one.
    return requests.empty() ? testing::ModelRequest{} : requests.back();
  }
};

TEST(ClaudeHistoryRealClaude, ForkAndRewindResumeInClaude) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  ClaudeRun run(claude);
  // Four replies serve three prompts, used in order: the first prompt takes two, the command and
  // then the text after its result. That adds the tool call and tool result whose survival is
  // checked at the end.
  run.model.enqueue(ModelReply::command("echo one > one.txt"));
  run.model.enqueue(ModelReply::say({"Wrote one."}));
  run.model.enqueue(ModelReply::say({"Second answer."}));
  run.model.enqueue(ModelReply::say({"Third answer."}));
  std::string session;
  {
    // The block ends with finish, so claude is done with the session before its transcript is read
    // and copied.
    auto agent = testing::AgentProcess::start(run.setup);
    ASSERT_TRUE(agent) << agent.error();
    for (auto prompt : {"first prompt", "second prompt", "third prompt"}) {
      auto result = testing::claude_turn(**agent, prompt, testing::hang_deadline());
      ASSERT_TRUE(result) << result.error();
      session = (*result)["session_id"];
    }
    (*agent)->finish(testing::hang_deadline());
  }

  testing::ProgramDispatcher program(run.home);
  std::string workspace = run.setup.work.string();
  auto loaded = program.call("load_claude_session", {{"workspacePath", workspace}, {"sessionId", session}});
  ASSERT_TRUE(loaded) << loaded.error();
  std::string third_id;
  json messages = json_of(loaded->text())["messages"];
  // The rewind needs the id claude gave the message, so it is looked up through the prompt's text.
  for (const auto& m : messages)
    if (m["role"] == "user" && m["text"] == "third prompt") third_id = m["id"];
  // Without an id the rewind below would fail for a reason that has nothing to do with rewinding.
  ASSERT_FALSE(third_id.empty()) << loaded->text();

  // Both copies are made before the source is resumed, so the source's fourth prompt cannot be in
  // them.
  auto fork = program.call("fork_claude_session", {{"workspacePath", workspace}, {"sessionId", session}});
  ASSERT_TRUE(fork) << fork.error();
  std::string fork_id = json_of(fork->text())["sessionId"];
  auto rewind = program.call("fork_claude_session_from_message",
                             {{"workspacePath", workspace}, {"sessionId", session}, {"messageId", third_id}});
  ASSERT_TRUE(rewind) << rewind.error();
  std::string rewind_id = json_of(rewind->text())["sessionId"];

  auto listed = json_of(program.call("list_claude_sessions", {{"workspacePath", workspace}})->text());
  std::set<std::string> ids;
  for (const auto& s : listed) ids.insert(s["sessionId"].get<std::string>());
  EXPECT_TRUE(ids.contains(session) && ids.contains(fork_id) && ids.contains(rewind_id)) << listed;

  // The source's own next turn and the fork's tell the model the same story.
  auto source_next = run.resume(session, "fourth prompt");
  // The same prompt as the source's, so the two requests can be compared whole, last message
  // included.
  auto fork_next = run.resume(fork_id, "fourth prompt");
  EXPECT_EQ(json_text(conversation(fork_next)), json_text(conversation(source_next)));
  // The rewind tells it the first two exchanges, the tool call and its result included.
  auto rewind_next = run.resume(rewind_id, "another third prompt");
  // (Reminders claude keeps as attachments, which a rewind leaves out, are
  // not part of the exchanges.)
  json told = without_reminders(history_before_last_prompt(rewind_next));
  json source_told = without_reminders(conversation(source_next));
  // Two exchanges make six messages: first prompt, tool call, tool result, Wrote one., second
  // prompt, Second answer.
  ASSERT_EQ(told.size(), 6u) << told;
  // Cuts the source down to the same six. It also holds the third exchange and the fourth prompt,
  // so there is something to cut.
  source_told.erase(source_told.begin() + 6, source_told.end());
  EXPECT_EQ(json_text(told), json_text(source_told));
  // Ending on the second answer shows that the message rewound to, and what followed it, were left
  // out.
  EXPECT_EQ(json_text(told.back()), R"({"content":[{"text":"Second answer.","type":"text"}],"role":"assistant"})");
  EXPECT_NE(json_text(told).find("tool_result"), std::string::npos) << told;
}

TEST(ClaudeHistoryRealClaude, DeletionStopsOnlyTheClaudeHoldingTheSession) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  ClaudeRun run(claude);
  // Two claude processes share this service, so a fallback is used: queued replies would depend on
  // which of them asks first.
  run.model.set_fallback(ModelReply::say({"Holding."}));
  auto holder = testing::AgentProcess::start(run.setup);
  ASSERT_TRUE(holder) << holder.error();
  // One turn makes claude create the session and report its id. The process is then left running,
  // so it still holds the session at the deletion.
  auto held = testing::claude_turn(**holder, "hold this", testing::hang_deadline());
  ASSERT_TRUE(held) << held.error();
  std::string session = (*held)["session_id"];

  // Another claude, whose session id contains the id deleted below.
  std::string other_id = crypto::uuid_v4();
  // A copy, so the extra arguments do not end up in the holder's setup.
  auto other_setup = run.setup;
  other_setup.argv.insert(other_setup.argv.end(), {"--session-id", other_id});
  auto other = testing::AgentProcess::start(other_setup);
  ASSERT_TRUE(other) << other.error();
  ASSERT_TRUE(testing::claude_turn(**other, "keep going", testing::hang_deadline()));
  // The first eight characters of the other session's id. That process has the full id on its
  // command line, so looking for this short id as a mere substring would pick it out wrongly.
  std::string prefix_id = other_id.substr(0, 8);
  fs::path project = run.home.home() / ".claude" / "projects" /
                     session_logs::encode_claude_project_path(run.setup.work.string());
  // Gives the short id a transcript of its own, so deleting it is a valid request and not a
  // missing session.
  testing::write_file(project / (prefix_id + ".jsonl"), R"({"type":"user","message":{"role":"user","content":"x"}})" "\n");

  // Registry entries that name the session but no claude of it.
  fs::path registry = run.home.home() / ".claude" / "sessions";
  // A live process that is not claude, started here so that its pid is known and its survival can
  // be checked.
  auto sleeper = process::Child::spawn({.argv = {"sleep", "600"}});
  ASSERT_TRUE(sleeper);
  // The start time tells this process from a later one that was given the same pid.
  auto sleeper_id = process::read_process_identity((*sleeper)->pid());
  ASSERT_TRUE(sleeper_id);
  auto entry = [&](long pid, std::optional<std::string> start) {
    json e{{"pid", pid}, {"sessionId", session}};
    if (start) e["procStart"] = *start;
    return json_text(e);
  };
  // Four decoys with the right session id. They name pid 1, this test's own process, the sleeper
  // with a start time that is not its own, and the sleeper with its true one. The last agrees in
  // pid and start time, so the deletion must also find out that the process is not claude. Acting
  // on the second would end the test run itself.
  testing::write_file(registry / "900001.json", entry(1, std::nullopt));
  testing::write_file(registry / "900002.json", entry(::getpid(), std::nullopt));
  testing::write_file(registry / "900003.json", entry((*sleeper)->pid(), "12"));
  testing::write_file(registry / "900004.json", entry((*sleeper)->pid(), std::to_string(sleeper_id->start_ticks)));
  // claude's own entry for the holder.
  fs::path holder_entry;
  // Searches by content, since claude chose the file's name, and skips the decoys by the start of
  // theirs.
  for (const auto& e : fs::directory_iterator(registry))
    if (e.path().extension() == ".json" && testing::read_file(e.path()).find(session) != std::string::npos &&
        e.path().filename().string().rfind("9000", 0) != 0)
      holder_entry = e.path();
  // An empty path does not exist, so without this stop the later check that the entry is gone
  // would pass without testing anything.
  ASSERT_FALSE(holder_entry.empty()) << "claude wrote no registry entry";

  testing::ProgramDispatcher program(run.home);
  std::string workspace = run.setup.work.string();
  auto deleted = program.call("delete_claude_session", {{"workspacePath", workspace}, {"sessionId", session}});
  ASSERT_TRUE(deleted) << deleted.error();
  // Waits for the exit before looking at the entry, because a process asked to stop needs a moment
  // to end.
  EXPECT_TRUE((*holder)->child().wait(testing::hang_deadline()));
  EXPECT_FALSE(fs::exists(holder_entry));
  // The sleeper was named twice, once with its correct start time, and must still be running.
  EXPECT_FALSE((*sleeper)->exited());

  auto second = program.call("delete_claude_session", {{"workspacePath", workspace}, {"sessionId", prefix_id}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE((*other)->child().exited());
  // A process that has just been told to stop may not have exited yet, so a completed turn is
  // stronger evidence than the line above.
  EXPECT_TRUE(testing::claude_turn(**other, "still here?", testing::hang_deadline()));
  (*sleeper)->kill();
}

}  // namespace
}  // namespace tolvex::engine::claude_history

namespace tolvex::engine::claude_history {
namespace {

// The CRC-32 that PNG chunks use, one bit at a time and without a table. Subtracting the low bit
// from zero gives a mask of all ones or all zeros, so the polynomial is applied just when that bit
// is 1. The bytes are read as unsigned because a negative char would flip the upper bits too.
std::uint32_t crc32_of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Most significant byte first, the order used by PNG fields and the zlib checksum: 0x01020304 is
// appended as 01 02 03 04.
void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// A PNG of noise (nothing to compress), its deflate stream in stored blocks.
std::string noise_png(std::uint32_t width, std::uint32_t height) {
  std::string raw;
  // A fixed seed, so the image and its size are the same on each run. The unsigned arithmetic
  // wraps by definition.
  std::uint32_t seed = 12345;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Each row starts with a filter byte, and 0 means the pixel bytes are stored as they are. A
    // row of 300 pixels is therefore 901 bytes, and 256 rows make 230656.
    raw += '\0';
    for (std::uint32_t x = 0; x < width * 3; ++x) {
      seed = seed * 1103515245u + 12345u;
      // The top byte is used because the low bits of a generator like this repeat after short
      // periods.
      raw += static_cast<char>(seed >> 24);
    }
  }
  std::string z = "\x78\x01";
  // A stored block has a 16-bit length, hence the step. 230656 bytes need four blocks: three full
  // ones and one of 34051.
  for (std::size_t at = 0; at < raw.size(); at += 65535) {
    std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    // The flag marks the last block and must be set on that one alone; a reader stops there and
    // expects the checksum next.
    z += static_cast<char>(at + n == raw.size() ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    // The length is followed by its complement, which a reader compares with it.
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, at, n);
  }
  // Adler-32, taken over the uncompressed rows and not over the blocks. It starts from 1, and both
  // sums are kept below 65521.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put_u32(z, (b << 16) | a);
  // The length counts the data alone, while the CRC covers the type and the data. Mixing the two
  // up makes the file unreadable.
  auto chunk = [](std::string& out, const char* type, const std::string& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type) + data;
    out += body;
    put_u32(out, crc32_of(body));
  };
  std::string ihdr;
  put_u32(ihdr, width);
  put_u32(ihdr, height);
  // The explicit length is needed because the literal contains zero bytes; without it the string
  // would end after two. Eight bits per channel and colour type 2 match the three bytes per pixel
  // above.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

// What claude writes for an image turn, a subagent, a forked resume and a
// sibling project, read by the listing, the loader and the fact listing.
TEST(ClaudeHistoryRealClaude, WhatClaudeWritesIsListedLoadedAndCached) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  testing::TempHome home;
  testing::ModelService model;
  // Shared and atomic because the service keeps a copy of the callback and may run it on a thread
  // of its own.
  auto explored = std::make_shared<std::atomic<bool>>(false);
  model.respond_with([explored](const testing::ModelRequest& r) -> std::optional<ModelReply> {
    // exchange stands last so that other requests do not use up the flag. The tool call is thus
    // handed out once, and further requests, the subagent's included, get a plain reply.
    if (r.user_text == "explore the folder" && !r.follow_up && !explored->exchange(true))
      return ModelReply::tool_call("Agent",
                                   R"({"description":"Look around","prompt":"list what is here","subagent_type":"Explore"})");
    return ModelReply::say({"ok"});
  });
  // The second folder's name is the first's plus a dash and a word, so its encoded project name
  // looks like a sibling of alpha's. That is what the listing has to tell apart.
  fs::path alpha = home.root() / "work" / "alpha", web = home.root() / "work" / "alpha-web";
  fs::create_directories(alpha);
  fs::create_directories(web);
  // The PNG is 230739 bytes, which makes 307652 base64 characters. Noise in stored blocks keeps
  // that size predictable.
  std::string image = crypto::base64_encode(noise_png(300, 256));
  ASSERT_GT(image.size(), 262144u);

  std::string main_id;
  {
    auto agent = testing::AgentProcess::start(testing::claude_setup(home, model, claude, {.work = alpha}));
    ASSERT_TRUE(agent) << agent.error();
    // Written out by hand because the message carries an image block, while claude_turn is given a
    // plain prompt.
    ASSERT_TRUE((*agent)->send({{"type", "user"},
                                {"session_id", ""},
                                {"parent_tool_use_id", nullptr},
                                {"message",
                                 {{"role", "user"},
                                  {"content", json::array({{{"type", "text"}, {"text", "look at this"}},
                                                           {{"type", "image"},
                                                            {"source",
                                                             {{"type", "base64"},
                                                              {"media_type", "image/png"},
                                                              {"data", image}}}}})}}}}));
    // Other messages come before the result, possibly without a type, so value() supplies a
    // default.
    auto first = (*agent)->next([](const json& m) { return m.value("type", "") == "result"; }, testing::hang_deadline());
    ASSERT_TRUE(first) << first.error();
    main_id = (*first)["session_id"];
    ASSERT_TRUE(testing::claude_turn(**agent, "explore the folder", testing::hang_deadline()));
    (*agent)->finish(testing::hang_deadline());
  }
  {
    auto agent = testing::AgentProcess::start(testing::claude_setup(home, model, claude, {.work = web}));
    ASSERT_TRUE(agent) << agent.error();
    ASSERT_TRUE(testing::claude_turn(**agent, "web work", testing::hang_deadline()));
    (*agent)->finish(testing::hang_deadline());
  }
  auto setup = testing::claude_setup(home, model, claude, {.work = alpha});
  // With --fork-session claude continues under a new session id, so the main transcript stays as
  // the first process left it.
  auto forked = process::run({.argv = {setup.argv[0], "-p", "--resume", main_id, "--fork-session", "--output-format",
                                       "stream-json", "--verbose", "after the fork"},
                              .env = setup.env,
                              .cwd = alpha.string()},
                             testing::hang_deadline());
  ASSERT_TRUE(forked && forked->status.success());

  testing::ProgramDispatcher program(home);
  auto listed_json = program.call("list_claude_sessions", {{"workspacePath", alpha.string()}});
  ASSERT_TRUE(listed_json) << listed_json.error();
  json listed = json_of(listed_json->text());
  std::map<std::string, json> by_id;
  for (const auto& s : listed) {
    // Checked before the assignment, because the map would silently merge a session listed twice.
    EXPECT_FALSE(by_id.contains(s["sessionId"])) << "listed twice: " << s;
    by_id[s["sessionId"]] = s;
  }
  // The main session, its Explore subagent and the fork; not the sibling's.
  ASSERT_EQ(by_id.size(), 3u) << listed;
  // Indexing a map with a missing key inserts an empty value, so presence is settled before the
  // fields are read.
  ASSERT_TRUE(by_id.contains(main_id));
  EXPECT_EQ(by_id[main_id]["firstMessage"], "look at this");
  // Claude's request copies (api-request-blob) repeat prompts and images: not counted.
  fs::path main_file = home.home() / ".claude" / "projects" / session_logs::encode_claude_project_path(alpha.string()) /
                       (main_id + ".jsonl");
  int conversation_lines = 0;
  std::string text = testing::read_file(main_file);
  // Counts lines that end in a newline. An entry without a type reads as null here and matches
  // neither name.
  for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    json e = json_of(text.substr(at, nl - at));
    if ((e["type"] == "user" || e["type"] == "assistant") && !e.value("isMeta", false)) ++conversation_lines;
  }
  EXPECT_EQ(by_id[main_id]["messageCount"], conversation_lines) << by_id[main_id];
  std::string subagent_id, fork_id;
  // A parentSessionId marks the subagent; the id that is neither that nor the main one must be the
  // fork.
  for (const auto& [id, s] : by_id) {
    if (s.contains("parentSessionId")) subagent_id = id;
    else if (id != main_id) fork_id = id;
  }
  ASSERT_FALSE(subagent_id.empty()) << listed;
  EXPECT_EQ(by_id[subagent_id]["subagentType"], "Explore");
  // The subagent's first message is the tool call's description, not the prompt it was given to
  // work on.
  EXPECT_EQ(by_id[subagent_id]["firstMessage"], "Look around");
  ASSERT_FALSE(fork_id.empty()) << listed;
  auto web_list = json_of(program.call("list_claude_sessions", {{"workspacePath", web.string()}})->text());
  // The separation holds in the other direction as well: from alpha-web, none of alpha's three
  // sessions is listed.
  EXPECT_EQ(web_list.size(), 1u) << web_list;

  auto loaded = program.call("load_claude_session", {{"workspacePath", alpha.string()}, {"sessionId", main_id}});
  ASSERT_TRUE(loaded) << loaded.error();
  json messages = json_of(loaded->text())["messages"];
  int users_with_image = 0;
  json locator;
  for (const auto& m : messages) {
    if (m.contains("deferredImages")) {
      ++users_with_image;
      locator = m["deferredImages"][0]["locator"];
    }
  }
  EXPECT_EQ(users_with_image, 1) << "request copies are not shown";
  auto hydrated = program.call("hydrate_claude_deferred_image", {{"workspacePath", alpha.string()}, {"locator", locator}});
  ASSERT_TRUE(hydrated) << hydrated.error();
  // Compared with the very text that was sent, so the image must survive claude's transcript and
  // the deferral without a change.
  EXPECT_EQ(json_of(hydrated->text())["src"], "data:image/png;base64," + image);
  auto sub = program.call("load_claude_session", {{"workspacePath", alpha.string()}, {"sessionId", subagent_id}});
  ASSERT_TRUE(sub) << sub.error();

  // The catalog's facts: a second listing reads only the cache; one grown
  // transcript is one stale entry.
  std::vector<ClaudeSessionAttributionScope> scopes{{alpha, "claude-transcript-cwd"}};
  fs::path cache = home.root() / "fact-cache";
  // The arguments are the same for each call, so differences between the results come from the
  // cache and the files. A failure is reported and gives an empty list, which lets the later
  // checks run.
  auto facts = [&] {
    auto list = list_claude_session_source_facts_for_attribution_scopes_with_config(alpha.string(), scopes, std::nullopt,
                                                                                   std::nullopt, cache);
    EXPECT_TRUE(list) << list.error();
    return list ? *list : ClaudeSessionSourceFactList{};
  };
  auto first = facts();
  EXPECT_EQ(first.facts.size(), 3u);
  // The cache folder is new, so each scanned transcript has to be read and stored.
  EXPECT_EQ(first.cache.rebuilds, first.scanned_candidates);
  auto second = facts();
  // Compares the whole record: besides the hits, the other counters must still be at their
  // defaults.
  EXPECT_EQ(second.cache, (ClaudeSessionSourceFactCacheStats{.hits = first.scanned_candidates}));
  // An extra newline changes the file without adding an entry. The old text is read completely
  // before the file is rewritten.
  testing::write_file(main_file, testing::read_file(main_file) + "\n");
  auto third = facts();
  EXPECT_EQ(third.cache.stale, 1u);
  // The cache is kept per transcript: a change to one leaves the others' entries usable, so with
  // three scanned, two are hits.
  EXPECT_EQ(third.cache.hits, first.scanned_candidates - 1);
}

}  // namespace
}  // namespace tolvex::engine::claude_history

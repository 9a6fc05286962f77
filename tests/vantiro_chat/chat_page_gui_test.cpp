/*
 * Drives the program's page against loopback servers and compares both what the page gets back and
 * what the servers received. In the first test the page gathers stream events in window.__chat,
 * which has to be set up before a stream starts, and chat_events turns them into one text so that
 * whole sequences can be compared. The second test sends storage commands through page_call, reads
 * the last request the server recorded after each, and then mounts a folder.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/program_fixture.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/loopback_http.h"
#include "support/model_service.h"
#include "support/temp_dir.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

// From now on the page keeps every "vantiro-chat-stream" event.
bool collect_chat_events(ProgramFixture& f) {
  // The array is made in the same script that registers the listener, so the first event already
  // finds a place to go. The returned 'ok' shows that the script ran to its end.
  auto ok = f.program->shell().run_script(
      "main",
      "window.__chat = []; window.__TOLVEX_IPC__.listen('vantiro-chat-stream', e => window.__chat.push(e)); "
      "return 'ok';");
  return ok && *ok == "ok";
}

// Renders the gathered events in order as id:kind, with the text in brackets if there is one: id
// a, kind delta, text Hel becomes "a:delta(Hel);". A failed script gives an empty string, which
// inside pump_until just means another try.
std::string chat_events(ProgramFixture& f) {
  auto text = f.program->shell().run_script("main", "return JSON.stringify(window.__chat);");
  std::string out;
  if (!text) return out;
  for (const auto& e : json_of(*text)) {
    // Works whether the event arrives bare or wrapped in a payload member.
    json event = e.contains("payload") ? e["payload"] : e;
    out += event["id"].get<std::string>() + ":" + event["kind"].get<std::string>() +
           (event.contains("text") ? "(" + event["text"].get<std::string>() + ")" : "") + ";";
  }
  return out;
}

json stream_args(const std::string& id, const std::string& base, const std::string& api) {
  return {{"requestId", id}, {"token", "tok"}, {"baseUrl", base}, {"api", api}, {"model", "m"}, {"maxTokens", 16},
          {"messages", json::array({{{"role", "user"}, {"content", "hi"}}})}};
}

TEST(VantiroChatPage, StreamsAndCancelsThroughThePage) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  ASSERT_TRUE(collect_chat_events(f));

  ModelService model;
  model.set_title_requests(false);
  model.enqueue(ModelReply::say({"Hel", "lo"}));
  model.enqueue(ModelReply::say({"Hi"}));
  EXPECT_EQ(f.page_call("vantiro_chat_stream", stream_args("a", model.base_url(), "openai")), json(nullptr));
  // A stream call is answered once its stream has ended, so b starts after a and their events
  // can't interleave.
  EXPECT_EQ(f.page_call("vantiro_chat_stream", stream_args("b", model.base_url(), "anthropic")), json(nullptr));
  // The events reach the page apart from the call's answer, so the last one is waited for before
  // the whole sequence is compared.
  ASSERT_TRUE(pump_until([&] { return chat_events(f).ends_with("b:done;"); })) << chat_events(f);
  EXPECT_EQ(chat_events(f), "a:delta();a:delta(Hel);a:delta(lo);a:done;b:delta(Hi);b:done;");

  // A held stream: its call stays open until the cancel ends it.
  LoopbackHttpServer server;
  // With an hour between the pieces, [DONE] can't arrive during the test. The held:done expected
  // at the end therefore comes from the cancel and not from the server.
  server.route("/v1/chat/completions",
               {.headers = {{"Content-Type", "text/event-stream"}},
                .stream = {"data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n", "data: [DONE]\n\n"},
                .pace = std::chrono::hours(1)});
  // Posts by script instead of page_call, which would wait for an answer that comes only after the
  // cancel further down. The script returns 'started' at once and stores the answer in
  // window.__held when it arrives.
  auto started = f.program->shell().run_script(
      "main", "window.__held = null; window.__TOLVEX_IPC__.__post('vantiro_chat_stream', " +
                  json_text(stream_args("held", server.url(), "openai")) +
                  ").then(t => { window.__held = String(t); }); return 'started';");
  ASSERT_TRUE(started);
  // Cancelling only after the first delta has been seen makes sure that the stream is really
  // running.
  ASSERT_TRUE(pump_until([&] { return chat_events(f).ends_with("held:delta(x);"); })) << chat_events(f);
  EXPECT_EQ(f.page_call("vantiro_chat_cancel", {{"requestId", "held"}}), json(nullptr));
  ASSERT_TRUE(pump_until([&] {
    // An open call reads as an empty text. A null answer was stored by String(t) as the text
    // "null", so it counts as arrived.
    auto held = f.program->shell().run_script("main", "return window.__held === null ? '' : window.__held;");
    return held && !held->empty();
  }));
  EXPECT_TRUE(chat_events(f).ends_with("held:delta(x);held:done;")) << chat_events(f);
}

// Each storage command reaches the server as one request; the conversation
// argument must be present, though it may be null. A mounted repository comes
// back as its readable files under the repository's ignore rules.
TEST(VantiroChatPage, OpenWebUiCommandsAndAMountRoundTrip) {
  LoopbackHttpServer server;
  server.set_fallback({.body = R"({"ok":1})"});
  TempDir dir;
  auto file = dir.write("a.txt", "text");
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());

  // The base ends in a slash, yet the targets expected below begin with a single one.
  const json auth = {{"owuiToken", "tok"}, {"owuiBase", server.url("/")}};
  // Works on a copy of auth, so the members added for one case don't leak into the next.
  auto with = [&](json extra) {
    json args = auth;
    args.update(extra);
    return args;
  };
  struct Case {
    const char* command;
    json args;
    const char* method;
    const char* target;
    // Null means that the body isn't compared; the upload uses this, and its file name is looked
    // for after the loop.
    const char* body;
  };
  const Case cases[] = {
      {"vantiro_owui_models", auth, "GET", "/api/models", ""},
      {"vantiro_owui_chats_list", auth, "GET", "/api/v1/chats/", ""},
      {"vantiro_owui_chats_pinned", auth, "GET", "/api/v1/chats/pinned", ""},
      {"vantiro_owui_chats_archived", auth, "GET", "/api/v1/chats/archived", ""},
      {"vantiro_owui_chat_get", with({{"id", "c1"}}), "GET", "/api/v1/chats/c1", ""},
      {"vantiro_owui_chat_create", with({{"chat", {{"b", 1}, {"a", 2}}}}), "POST", "/api/v1/chats/new",
       R"({"chat":{"a":2,"b":1}})"},
      {"vantiro_owui_chat_create", with({{"chat", nullptr}}), "POST", "/api/v1/chats/new", R"({"chat":null})"},
      {"vantiro_owui_chat_update", with({{"id", "c1"}, {"chat", {{"t", "x"}}}}), "POST", "/api/v1/chats/c1",
       R"({"chat":{"t":"x"}})"},
      {"vantiro_owui_chat_delete", with({{"id", "c1"}}), "DELETE", "/api/v1/chats/c1", ""},
      {"vantiro_owui_chat_share", with({{"id", "c1"}}), "POST", "/api/v1/chats/c1/share", "{}"},
      {"vantiro_owui_chat_pin", with({{"id", "c1"}}), "POST", "/api/v1/chats/c1/pin", "{}"},
      {"vantiro_owui_chat_archive", with({{"id", "c1"}}), "POST", "/api/v1/chats/c1/archive", "{}"},
      {"vantiro_owui_chat_clone", with({{"id", "c1"}}), "POST", "/api/v1/chats/c1/clone", "{}"},
      {"vantiro_owui_chats_import", with({{"chats", json::array({1})}}), "POST", "/api/v1/chats/import",
       R"({"chats":[1]})"},
      {"vantiro_owui_file_upload", with({{"path", file.string()}}), "POST",
       "/api/v1/files/?process_in_background=false", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto answer = f.page_call(c.command, c.args);
    // The server sends the same body for each command. Delete drops it and answers null, while the
    // others hand it over as a JSON string holding the raw text, not as a parsed object.
    EXPECT_EQ(answer, std::string(c.command) == "vantiro_owui_chat_delete" ? json(nullptr) : json(R"({"ok":1})"));
    auto request = server.requests().back();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.target, c.target);
    EXPECT_EQ(request.header("authorization"), "Bearer tok");
    if (c.body) {
      EXPECT_EQ(request.body, c.body);
    }
  }
  // Relies on the upload being the last entry of the table.
  EXPECT_NE(server.requests().back().body.find("filename=\"a.txt\""), std::string::npos);

  // A missing conversation or id is an argument error, and nothing is sent.
  std::size_t sent = server.requests().size();
  // The key is the argument left out, which the error has to name. An entry without "chat" fails
  // here, whereas the table above passes with "chat" set to null.
  struct Missing {
    const char* command;
    json args;
    const char* key;
  };
  const Missing missing[] = {
      {"vantiro_owui_chat_create", auth, "chat"},
      {"vantiro_owui_chat_update", with({{"id", "c1"}}), "chat"},
      {"vantiro_owui_chat_update", with({{"chat", json::object()}}), "id"},
      {"vantiro_owui_chats_import", auth, "chats"},
  };
  for (const auto& m : missing) {
    std::string command = m.command, key = m.key;
    // The first entry gives "invalid args `chat` for command `vantiro_owui_chat_create`: command
    // vantiro_owui_chat_create missing required key chat".
    json refused = {{"ok", false},
                    {"error", "invalid args `" + key + "` for command `" + command + "`: command " + command +
                                  " missing required key " + key}};
    EXPECT_EQ(json_of(f.raw_call(command, json_text(m.args))), refused);
  }
  EXPECT_EQ(server.requests().size(), sent);

  GitRepo repo;
  repo.write(".gitignore", "secret.txt\n");
  repo.write("README", "read me\n");
  repo.write("src/a.ts", "export {}\n");
  repo.write("secret.txt", "no\n");
  // The .gitignore written above doesn't name node_modules, yet the folder is absent from the
  // expected paths as well.
  repo.write("node_modules/m/index.js", "no\n");
  auto mounted = f.page_call("vantiro_mount_folder", {{"path", repo.path().string()}});
  ASSERT_TRUE(mounted.is_string()) << mounted;
  auto folder = json_of(mounted.get<std::string>());
  std::string name = repo.path().filename().string();
  EXPECT_EQ(folder["name"], name);
  json paths = json::array();
  for (const auto& file : folder["files"]) paths.push_back(file["path"]);
  // Paths start with the folder's own name. The order matters, since the next check takes src/a.ts
  // by its index 2.
  EXPECT_EQ(paths, json::array({name + "/.gitignore", name + "/README", name + "/src/a.ts"}));
  EXPECT_EQ(folder["files"][2]["content"], "export {}\n");
  EXPECT_EQ(folder["fileCount"], 3);
  // The sizes of .gitignore, README and src/a.ts with their line feeds, 29 bytes in all; the two
  // files left out don't count.
  EXPECT_EQ(folder["totalBytes"], 11 + 8 + 10);
  EXPECT_EQ(folder["truncated"], false);
}

}  // namespace
}  // namespace tolvex::testing

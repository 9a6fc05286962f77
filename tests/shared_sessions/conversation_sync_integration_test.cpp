// Conversation sync against a loopback conversation service: a real Claude
// transcript and hand-made ones uploaded with their payload, nothing sent
// for unchanged files, deletions retried until the service takes them, a
// 401 ending the pass, a stalled reply abandoned, an unlistable projects
// folder deleting nothing, a new service receiving everything, the old
// state-file form, and the loop's ticks and wakes on a manual clock.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <thread>

#include "core/process.h"
#include "core/scheduler.h"
#include "shared_sessions/conversation_sync.h"
#include "support/agents.h"
#include "support/json_text.h"
#include "support/loopback_http.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::shared_sessions {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;

// Runs sync passes against a loopback service that records its requests, and checks what is sent
// and what the state file remembers. SyncBed ties a temporary home, the service and a loop
// together; pass() runs one pass on the calling thread and returns just the requests it made. A
// transcript is uploaded when its modification time, taken here in milliseconds, differs from the
// one in the state file, and an id in that file whose transcript is gone is deleted at the
// service. The last test runs a loop of its own on a scheduler with a manual clock.
std::uint64_t mtime_ms(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
}

// utime sets whole seconds, so a new time must lie at least a second from the old one to be sure
// to differ. A failed assertion here leaves only this helper, not the calling test.
void set_mtime(const fs::path& path, std::time_t when) {
  struct utimbuf times{when, when};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// A conversation service: answers by method and id, records every request.
struct Service {
  testing::LoopbackHttpServer http;
  core::Synchronized<std::map<std::string, testing::HttpReply>> replies;  // "PUT /conversations/x"

  // The handler holds this object's address, so a Service has to stay where it was built.
  Service() {
    http.set_handler([this](const testing::HttpRequest& request) -> std::optional<testing::HttpReply> {
      auto key = request.method + " " + request.path;
      auto scripted = replies.with([&](auto& map) -> std::optional<testing::HttpReply> {
        auto it = map.find(key);
        // The exact key is tried first and the bare method second: "PUT /conversations/a-slow"
        // wins over "PUT", which answers the other uploads.
        if (it == map.end()) it = map.find(request.method);
        if (it == map.end()) return std::nullopt;
        return it->second;
      });
      if (scripted) return scripted;
      // Without a scripted reply the service accepts everything, so a test scripts only the
      // failures it needs.
      return testing::HttpReply{.status = request.method == "DELETE" ? 204 : 200, .body = "{}"};
    });
  }
  void answer(const std::string& key, testing::HttpReply reply) {
    replies.with([&](auto& map) { map[key] = std::move(reply); });
  }
  // The min keeps the start inside the list when from is past its end; the result is then empty.
  std::vector<testing::HttpRequest> since(std::size_t from) const {
    auto all = http.requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }
};

// Sorted, so the comparisons do not depend on the order in which a pass visits the files.
std::vector<std::string> targets(const std::vector<testing::HttpRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.method + " " + r.target);
  std::sort(out.begin(), out.end());
  return out;
}

struct SyncBed {
  testing::TempHome home;
  Service service;
  std::shared_ptr<ConversationSync> sync = std::make_shared<ConversationSync>();
  std::shared_ptr<ConversationSyncLoop> loop = ConversationSyncLoop::detached(sync);
  fs::path projects = home.home() / ".claude" / "projects";
  fs::path state_file = home.home() / ".tolvex" / "conversation-sync.json";

  // The address ends in extra slashes on purpose; the requests and the state file must come out
  // without them.
  SyncBed() { sync->configure(true, service.http.url("//"), "tok"); }

  // One pass; the requests it made.
  std::vector<testing::HttpRequest> pass() {
    auto before = service.http.requests().size();
    loop->run_pass();
    return service.since(before);
  }
  // The path is given from the temporary root, so it starts with "home/" and ends up below
  // projects. Each line gets its newline, as in a real transcript.
  fs::path transcript(const std::string& rel, const std::vector<json>& lines) {
    std::string text;
    for (const auto& line : lines) text += testing::json_text(line) + "\n";
    return home.write((fs::path("home/.claude/projects") / rel).string(), text);
  }
};

json user_line(const json& content, std::string_view cwd = "/w") {
  return json{{"type", "user"}, {"cwd", cwd}, {"message", {{"role", "user"}, {"content", content}}}};
}

TEST(ConversationSync, RealTranscriptAndFixturesUploadOnceAndDeletesRetry) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  SyncBed bed;
  testing::ModelService model;
  auto setup = testing::claude_setup(bed.home, model, claude);
  // 600 characters, 300 times "a" and 300 times a two-byte letter, which makes 900 bytes. A cut
  // counted in bytes and one counted in characters give different titles.
  std::string long_message;
  for (int i = 0; i < 600; ++i) long_message += (i % 2 ? "\xC3\xA9" : "a");
  model.enqueue(testing::ModelReply::say({"Noted."}));
  auto run = process::run({.argv = {setup.argv[0], "-p", long_message}, .env = setup.env, .cwd = setup.work.string()},
                          testing::hang_deadline());
  ASSERT_TRUE(run && run->status.success()) << (run ? run->stdout_text + run->stderr_text : run.error());
  auto real = testing::files_below(bed.projects, ".jsonl");
  ASSERT_EQ(real.size(), 1u);
  const auto real_file = real.front();
  const auto real_id = real_file.stem().string();

  // Four lines, each with a trap: one without a message, a blank user message, text blocks around
  // an image under another cwd, and an assistant message with no type.
  bed.transcript("-w/a#b.jsonl", {json{{"type", "summary"}},
                                  user_line("   "),
                                  user_line(json::array({{{"type", "text"}, {"text", "a"}}, {{"type", "image"}},
                                                         {{"type", "text"}, {"text", "b"}}}),
                                            "/w2"),
                                  json{{"message", {{"role", "assistant"}, {"content", "ok"}}}}});
  // This and the next three files must not be uploaded: an agent transcript, two below a subagents
  // folder, and one in a memory folder.
  bed.transcript("-w/agent-x.jsonl", {user_line("sub")});
  bed.transcript("-w/" + real_id + "/subagents/agent-1.jsonl", {user_line("sub")});
  bed.transcript("-w/subagents/s.jsonl", {user_line("sub")});
  bed.transcript("-w/memory/m.jsonl", {user_line("mem")});

  auto first = bed.pass();
  // The "#" has to be escaped, or the rest of the id would be read as a URL fragment.
  std::vector<std::string> expected{"PUT /conversations/" + real_id, "PUT /conversations/a%23b"};
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(targets(first), expected);
  for (const auto& request : first) {
    EXPECT_EQ(request.header("authorization"), "Bearer tok");
    EXPECT_EQ(request.header("content-type"), "application/json");
    auto payload = json_of(request.body);
    if (request.path == "/conversations/a%23b") {
      // The blank message is passed over, and the two text blocks of the next one are joined with
      // a space, the image left out.
      EXPECT_EQ(payload["title"], "a b");
      EXPECT_EQ(payload["firstMessage"], "a b");
      // The first cwd in the file counts, not the later "/w2".
      EXPECT_EQ(payload["workspaceKey"], "/w");
      // The lines that carry a message with a role: the blank one, the one with blocks and the
      // assistant's. The summary line is not counted.
      EXPECT_EQ(payload["messageCount"], 3);
      continue;
    }
    auto bytes = testing::read_file(real_file);
    EXPECT_EQ(payload["transcript"].get<std::string>(), bytes);  // byte for byte
    EXPECT_EQ(payload["workspaceKey"], setup.work.string());
    // The first 500 characters: 250 of one byte and 250 of two, 750 bytes in all. No letter is cut
    // in half.
    EXPECT_EQ(payload["title"].get<std::string>(), long_message.substr(0, 250 + 250 * 2));
    EXPECT_EQ(payload["firstMessage"], payload["title"]);
    EXPECT_EQ(payload["clientUpdatedAt"], mtime_ms(real_file));
    std::size_t roles = 0;
    // Counts the messages independently of the sync code, over the lines that end in a newline.
    for (std::size_t at = 0, nl; (nl = bytes.find('\n', at)) != std::string::npos; at = nl + 1) {
      auto line = json_of(bytes.substr(at, nl - at));
      if (line.contains("message") && line["message"].contains("role") && line["message"]["role"].is_string()) ++roles;
    }
    // The prompt and its answer at least, so the comparison below cannot pass on zero against
    // zero.
    EXPECT_GE(roles, 2u);
    EXPECT_EQ(payload["messageCount"], roles);
    // The body's keys in the payload's own order.
    EXPECT_TRUE(request.body.starts_with("{\"workspaceKey\":")) << request.body.substr(0, 40);
  }
  auto state = json_of(testing::read_file(bed.state_file));
  EXPECT_EQ(state["baseUrl"], bed.service.http.url());
  EXPECT_EQ(state["synced"][real_id], mtime_ms(real_file));
  // The token must not reach the disk with the rest.
  EXPECT_EQ(testing::read_file(bed.state_file).find("tok"), std::string::npos);

  EXPECT_TRUE(bed.pass().empty());  // nothing changed
  auto ab = bed.projects / "-w" / "a#b.jsonl";
  // Only the time moves, the content stays the same: a new modification time alone brings an
  // upload.
  set_mtime(ab, std::time(nullptr) + 5);
  EXPECT_EQ(targets(bed.pass()), std::vector<std::string>{"PUT /conversations/a%23b"});

  fs::remove(ab);
  // A 404 does not count as done here. The id stays in the state file, so the next pass asks
  // again, until a 204 lets it go.
  bed.service.answer("DELETE", {.status = 404});
  EXPECT_EQ(targets(bed.pass()), std::vector<std::string>{"DELETE /conversations/a%23b"});
  EXPECT_EQ(targets(bed.pass()), std::vector<std::string>{"DELETE /conversations/a%23b"});
  bed.service.answer("DELETE", {.status = 204});
  EXPECT_EQ(targets(bed.pass()), std::vector<std::string>{"DELETE /conversations/a%23b"});
  EXPECT_TRUE(bed.pass().empty());
  EXPECT_FALSE(json_of(testing::read_file(bed.state_file))["synced"].contains("a#b"));
}

TEST(ConversationSync, UnauthorizedEndsThePassAndAStalledReplyIsAbandoned) {
  SyncBed bed;
  bed.transcript("-w/a-slow.jsonl", {user_line("slow")});
  bed.transcript("-w/b-fast.jsonl", {user_line("fast")});
  // The name without its extension is "c-dots.", with the dot at the end, which goes out as %2E.
  bed.transcript("-w/c-dots..jsonl", {user_line("dots")});

  bed.service.answer("PUT", {.status = 401});
  EXPECT_EQ(bed.pass().size(), 1u);  // the first 401 ends it
  // No upload succeeded, so there is nothing to remember.
  EXPECT_FALSE(fs::exists(bed.state_file));

  bed.service.replies.with([](auto& map) { map.clear(); });
  core::ScopedTimeoutOverride quick(kSyncLowSpeedTime.name(), std::chrono::seconds(1));
  // 40 pieces, one every 250 ms, would take ten seconds. Bytes keep arriving, about four a second,
  // so it is the low-speed limit, cut to one second above, that ends the request and not silence.
  bed.service.answer("PUT /conversations/a-slow",
                     {.status = 200, .stream = std::vector<std::string>(40, "x"), .pace = std::chrono::milliseconds(250)});
  auto requests = bed.pass();
  // Unlike a 401, a stalled reply costs only its own request; the pass goes on with the others.
  EXPECT_EQ(targets(requests), (std::vector<std::string>{"PUT /conversations/a-slow", "PUT /conversations/b-fast",
                                                         "PUT /conversations/c-dots%2E"}));
  auto synced = json_of(testing::read_file(bed.state_file))["synced"];
  EXPECT_FALSE(synced.contains("a-slow"));
  EXPECT_TRUE(synced.contains("b-fast"));
  // Tried again on the next pass.
  bed.service.replies.with([](auto& map) { map.clear(); });
  EXPECT_EQ(targets(bed.pass()), std::vector<std::string>{"PUT /conversations/a-slow"});
}

TEST(ConversationSync, StoppingAbandonsTheRequestUnderWay) {
  SyncBed bed;
  bed.transcript("-w/a-slow.jsonl", {user_line("slow")});
  bed.transcript("-w/b-next.jsonl", {user_line("next")});
  // 600 pieces at 500 ms apiece are the five minutes that join() must not wait for.
  bed.service.answer("PUT /conversations/a-slow",
                     {.status = 200, .stream = std::vector<std::string>(600, "x"), .pace = std::chrono::milliseconds(500)});
  std::thread pass([&] { bed.loop->run_pass(); });
  // Stopping before the request has arrived would test a pass that had not begun to send.
  ASSERT_TRUE(bed.service.http.wait_for_requests(1, testing::hang_deadline()));
  bed.loop->stop();
  pass.join();  // long before the reply's five minutes
  // The second transcript was not sent after the stop.
  EXPECT_EQ(bed.service.http.requests().size(), 1u);
  EXPECT_FALSE(fs::exists(bed.state_file));
}

TEST(ConversationSync, UnlistableProjectsAndANewServiceDeleteNothing) {
  SyncBed bed;
  auto kept = bed.transcript("-w/kept.jsonl", {user_line("k")});
  // The bare map of earlier versions: belongs to the first service configured.
  testing::write_file(bed.state_file, "{\"kept\":" + std::to_string(mtime_ms(kept)) + ",\"gone\":1}");
  EXPECT_EQ(targets(bed.pass()), std::vector<std::string>{"DELETE /conversations/gone"});
  auto state = json_of(testing::read_file(bed.state_file));
  EXPECT_EQ(state, json({{"baseUrl", bed.service.http.url()}, {"synced", {{"kept", mtime_ms(kept)}}}}));

  // Another service (a trailing "/" aside) receives everything; the first
  // one is asked for nothing.
  Service other;
  bed.sync->configure(true, other.http.url("/"), "tok");
  // pass() looks at the first service only; the uploads to the new one are read from other below.
  EXPECT_TRUE(bed.pass().empty());
  // Sent although the file has not changed, because the stored times belong to the other service.
  EXPECT_EQ(targets(other.http.requests()), std::vector<std::string>{"PUT /conversations/kept"});
  EXPECT_EQ(json_of(testing::read_file(bed.state_file))["baseUrl"], other.http.url());

  // "projects" that is a plain file lists nothing: no deletion follows.
  fs::remove_all(bed.projects);
  testing::write_file(bed.projects, "not a folder");
  auto before = testing::read_file(bed.state_file);
  // If a failed listing were taken for an empty one, "kept" would look removed and be deleted at
  // the service.
  auto outcome = bed.loop->run_pass();
  EXPECT_FALSE(outcome.ran);
  EXPECT_TRUE(other.http.requests().size() == 1u);
  EXPECT_EQ(testing::read_file(bed.state_file), before);

  // No token: idle, and an empty base URL keeps the stored one.
  fs::remove(bed.projects);
  // There is something to upload again, so a pass that does not run is not idle for want of work.
  bed.transcript("-w/new.jsonl", {user_line("n")});
  bed.sync->configure(true, "", std::nullopt);
  EXPECT_FALSE(bed.loop->run_pass().ran);
  EXPECT_EQ(bed.sync->config().base_url, other.http.url("/"));
  EXPECT_FALSE(bed.sync->config().token);
}

TEST(ConversationSync, LoopTicksAndWakesOnAManualClock) {
  SyncBed bed;
  core::ManualClock clock;
  core::Scheduler scheduler(clock);
  auto loop = ConversationSyncLoop::start(scheduler, bed.sync);
  bed.transcript("-w/one.jsonl", {user_line("1")});

  scheduler.run_due();  // the pass at start
  // The pass goes on apart from run_due(), so the test waits for its end before counting requests.
  ASSERT_TRUE(loop->wait_for_passes(1, testing::hang_deadline()));
  EXPECT_EQ(bed.service.http.requests().size(), 1u);
  // One second short of the period nothing is due; the next second makes exactly one tick due.
  clock.advance(kSyncPeriod.get() - std::chrono::seconds(1));
  EXPECT_EQ(scheduler.run_due(), 0u);
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(scheduler.run_due(), 1u);
  ASSERT_TRUE(loop->wait_for_passes(2, testing::hang_deadline()));

  // A wake during a pass runs one more pass right after it, however many
  // wakes came.
  bed.transcript("-w/two.jsonl", {user_line("2")});
  // Six pieces at 100 ms hold the third pass open for about 600 ms, time enough for the wakes
  // below to come while it runs.
  bed.service.answer("PUT /conversations/two",
                     {.status = 200, .stream = std::vector<std::string>(6, "y"), .pace = std::chrono::milliseconds(100)});
  bed.sync->wake();
  EXPECT_EQ(scheduler.run_due(), 1u);
  // Once the second request has arrived, the third pass is known to be in the middle of its
  // upload.
  ASSERT_TRUE(bed.service.http.wait_for_requests(2, testing::hang_deadline()));
  bed.sync->wake();
  scheduler.run_due();
  bed.sync->configure(true, std::nullopt, "tok");  // wakes too
  scheduler.run_due();
  // Four passes: at the start, at the period, by the first wake, and one for the two wakes that
  // came during the third.
  ASSERT_TRUE(loop->wait_for_passes(4, testing::hang_deadline()));
  EXPECT_EQ(loop->passes(), 4u);
  EXPECT_EQ(scheduler.run_due(), 0u);
  // Each transcript went out once; the other two passes found nothing new.
  EXPECT_EQ(bed.service.http.requests().size(), 2u);
}

}  // namespace
}  // namespace tolvex::shared_sessions

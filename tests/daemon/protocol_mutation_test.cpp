// Mutated request lines: the line reader and the dispatcher never crash or
// hang, every answer is well-formed JSON, and the connection (or, after the
// server closed it, a new one) keeps answering.
#include <gtest/gtest.h>

#include <random>

#include <nlohmann/json.hpp>

#include "daemon/test_server.h"
#include "support/json_text.h"
#include "support/line_client.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::daemon {
namespace {

using testing::kTestToken;
using testing::TestServer;
using tolvex::testing::LineClient;

const std::vector<std::string> kSeeds = {
    R"({"id":1,"method":"ping"})",
    R"({"id":2,"method":"auth","params":{"token":"s3cret-token","channel":"control"}})",
    R"({"id":3,"method":"set_codex_unified_exec_official_override","params":{"enabled":true}})",
    R"({"id":4,"method":"get_codex_unified_exec_external_status","params":null})",
    R"({"id":5,"method":"list_workspaces","params":{"workspaceId":"w","limit":5,"ids":["a","b"]}})",
    R"({"id":18446744073709551615,"method":"claude_pty_open","params":[1,2,{"x":null}]})",
    R"({"id":-7,"method":"get_codex_config_path","params":"\u00e9\ud83d\ude00"})",
    R"([{"id":1},{"method":"ping"},1.5e300,"\t"])",
};

std::string mutate(std::string text, std::mt19937& rng) {
  static const std::string kAlphabet = "{}[],:\"\\ntfu0-1.5e+ \n\r\xc3\xff\x01";
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits && !text.empty(); ++e) {
    std::size_t pos = rng() % text.size();
    char c = kAlphabet[rng() % kAlphabet.size()];
    switch (rng() % 5) {
      case 0: text[pos] = c; break;
      case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(pos), c); break;
      case 2: text.erase(pos, 1 + rng() % 4); break;
      case 3: text.resize(pos); break;
      case 4: text.insert(pos, std::string(1 + rng() % 64, c)); break;
    }
  }
  return text;
}

std::unique_ptr<LineClient> authed(std::uint16_t port) {
  auto c = LineClient::connect(port);
  if (!c) return nullptr;
  auto line = c->call(std::string(R"({"id":0,"method":"auth","params":")") + kTestToken + "\"}");
  return line && line->find("\"ok\":true") != std::string::npos ? std::move(c) : nullptr;
}

TEST(DaemonProtocolMutation, MutatedLinesNeverBreakTheServer) {
  tolvex::testing::TempHome home;  // the settings methods write below it
  core::ScopedTimeoutOverride quick_retry(kAuthRetryDelay.name(), std::chrono::milliseconds(1));
  core::ScopedTimeoutOverride quick_retry_max(kAuthRetryDelayMax.name(), std::chrono::milliseconds(1));
  TestServer server([](MethodBindings& m) {
    ASSERT_TRUE(m.bind("list_workspaces", [](const MethodCall& c) -> Result<MethodAnswer> {
      if (!c.params.is_object() || !c.params.contains("workspaceId")) return Err("missing `workspaceId`");
      return MethodAnswer(c.params);
    }));
  });
  std::mt19937 rng(20261217);
  const std::string sentinel = R"({"id":4242424242,"method":"ping"})";
  const std::string sentinel_answer = R"({"id":4242424242,"result":{"ok":true}})";
  auto client = authed(server.port());
  ASSERT_TRUE(client);
  int reconnects = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string line = mutate(kSeeds[rng() % kSeeds.size()], rng);
    // Some rounds go out before "auth", some arrive split across writes.
    if (round % 50 == 0) {
      client = LineClient::connect(server.port());
      ASSERT_TRUE(client);
    }
    std::size_t cut = line.empty() ? 0 : rng() % line.size();
    client->send(line.substr(0, cut));
    client->send(line.substr(cut) + "\n");
    if (round % 50 == 0) client->send_line(std::string(R"({"id":0,"method":"auth","params":")") + kTestToken + "\"}");
    client->send_line(sentinel);
    bool answered = false;
    while (auto got = client->read_line()) {
      if (*got == sentinel_answer) {
        answered = true;
        break;
      }
      auto parsed = types::parse_json_text(*got);
      ASSERT_TRUE(parsed && parsed->is_object()) << "sent: " << line << "\ngot: " << *got;
      EXPECT_TRUE(parsed->contains("id") || parsed->contains("error")) << *got;
    }
    if (!answered) {
      // The server may end a connection (bad UTF-8, a second "auth" is
      // answered, not closed); a fresh one must still work.
      ++reconnects;
      client = authed(server.port());
      ASSERT_TRUE(client) << "server stopped answering after: " << line;
    }
  }
  RecordProperty("reconnects", reconnects);
}

// The line reader gives the same lines however the bytes are split.
TEST(DaemonProtocolMutation, LineBufferIgnoresHowBytesArrive) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string stream;
    for (int i = 0; i < 20; ++i) stream += mutate(kSeeds[rng() % kSeeds.size()], rng) + "\n";
    std::vector<std::string> whole, pieces;
    LineBuffer a, b;
    a.append(stream);
    while (auto line = a.next_line(kMaxLineAfterAuth)) {
      if (!*line) break;
      whole.push_back(**line);
    }
    for (std::size_t pos = 0; pos < stream.size();) {
      std::size_t n = 1 + rng() % 40;
      b.append(std::string_view(stream).substr(pos, n));
      pos += n;
      while (auto line = b.next_line(kMaxLineAfterAuth)) {
        if (!*line) break;
        pieces.push_back(**line);
      }
    }
    ASSERT_EQ(whole, pieces);
    EXPECT_EQ(b.buffered(), 0u);
  }
  // A line over the cap is refused whether or not its end has arrived.
  LineBuffer c;
  c.append(std::string(11, 'x'));
  EXPECT_FALSE(c.next_line(10).has_value());
  LineBuffer d;
  d.append(std::string(11, 'x') + "\n");
  EXPECT_FALSE(d.next_line(10).has_value());
  // A line at the cap fits whether its CR and LF come together or apart.
  for (bool apart : {false, true}) {
    LineBuffer e;
    e.append(std::string(10, 'x') + "\r");
    if (apart) {
      ASSERT_EQ(e.next_line(10).value(), std::optional<std::string>());
    }
    e.append("\n");
    EXPECT_EQ(e.next_line(10).value(), std::optional<std::string>(std::string(10, 'x'))) << apart;
  }
  LineBuffer f;
  f.append(std::string(11, 'x') + "\r");
  EXPECT_FALSE(f.next_line(10).has_value());
}

}  // namespace
}  // namespace tolvex::daemon

// A Claude terminal of the real window in remote mode, opened from the page's
// Terminal tab: the real `claude` runs inside the real daemon, the link
// between program and daemon drops while the model's answer is held back,
// and the answer reaches the same screen once the program has re-attached,
// each piece of output once and in order; turning remote mode off ends it,
// and the page says why.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/deadline.h"
#include "core/fd.h"
#include "page_driver.h"
#include "program_fixture.h"
#include "state/app_state.h"
#include "support/agents.h"
#include "support/json_text.h"
#include "support/line_client.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "types/app_settings.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

// A loopback forwarder to the daemon whose connections the test can cut: the
// program's link drops while the daemon and its sessions live on.
class CuttableLink {
 public:
  explicit CuttableLink(std::uint16_t target) : target_(target) {
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_.get(), 8);
    socklen_t len = sizeof addr;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::jthread([this](std::stop_token stop) { accept_loop(stop); });
  }
  ~CuttableLink() {
    acceptor_.request_stop();
    acceptor_.join();
    cut();
    std::lock_guard lock(mutex_);
    pumps_.clear();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_.load(); }

  // Ends every forwarded connection at once, as a lost network would.
  void cut() {
    std::lock_guard lock(mutex_);
    for (auto& pair : pairs_) {
      ::shutdown(pair->client.get(), SHUT_RDWR);
      ::shutdown(pair->daemon.get(), SHUT_RDWR);
    }
  }

 private:
  struct Pair {
    core::UniqueFd client;
    core::UniqueFd daemon;
  };

  void accept_loop(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      pollfd p{listener_.get(), POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      core::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) continue;
      core::UniqueFd daemon(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(target_);
      if (::connect(daemon.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) continue;
      ++accepted_;
      auto pair = std::make_shared<Pair>(Pair{std::move(client), std::move(daemon)});
      std::lock_guard lock(mutex_);
      pairs_.push_back(pair);
      pumps_.emplace_back([pair] { pump(*pair); });
    }
  }

  // Copies both ways until either side ends; then ends the other.
  static void pump(Pair& pair) {
    pollfd fds[2] = {{pair.client.get(), POLLIN, 0}, {pair.daemon.get(), POLLIN, 0}};
    char buffer[65536];
    for (;;) {
      if (::poll(fds, 2, -1) <= 0) break;
      bool done = false;
      for (int i = 0; i < 2 && !done; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        auto n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) {
          done = true;
          break;
        }
        for (ssize_t sent = 0; sent < n && !done;) {
          auto w = ::send(fds[1 - i].fd, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
          if (w <= 0) done = true;
          else sent += w;
        }
      }
      if (done) break;
    }
    ::shutdown(pair.client.get(), SHUT_RDWR);
    ::shutdown(pair.daemon.get(), SHUT_RDWR);
  }

  std::uint16_t target_;
  std::uint16_t port_ = 0;
  core::UniqueFd listener_;
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::vector<std::shared_ptr<Pair>> pairs_;
  std::vector<std::jthread> pumps_;
  std::jthread acceptor_;
};

TEST(RemoteClaudeTerminalPage, ReattachedAfterTheLinkDropsWithWhatItMissed) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  ModelService model;
  model.set_fallback(ModelReply::say({"Zebra", "fish"}));
  // The answer to "say hi" waits until the link has been cut.
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  model.respond_with([&](const ModelRequest& request) -> std::optional<ModelReply> {
    if (request.user_text.find("say hi") == std::string::npos) return std::nullopt;
    std::unique_lock lock(mutex);
    (void)core::wait_until(lock, changed, hang_deadline(), [&] { return release; });
    return ModelReply::say({"Zebra", "fish"});
  });
  TempDir workspace("ws");
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  const std::string ws = workspace.path().string();
  const std::string key = "sk-ant-remote-page-0123456789abcdefghij";
  auto daemon = start_interactive_claude_daemon(f.home.root(), claude, ws, "remote-ws", model.base_url(), key);
  ASSERT_TRUE(daemon);
  CuttableLink link(daemon->port());
  f.program->state()->app_settings.with([&](types::AppSettings& s) {
    s.backend_mode = types::BackendMode::Remote;
    s.remote_backend_host = link.host();
    s.remote_backend_token = "tok";
  });

  // The page again, now listing the daemon's workspaces.
  PageDriver page(f);
  ASSERT_TRUE(f.program->shell().run_script("main", "location.reload(); return 'ok';"));
  ASSERT_TRUE(f.wait_for_page());
  ASSERT_TRUE(page.click("button", "remote-ws", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("tab", "Terminal"));
  // Every piece of terminal output the page receives, as it receives it.
  page.evaluate(
      "(window.__output = [], window.__TOLVEX_IPC__.listen('terminal-output', (p) => window.__output.push(p)), 'ok')");
  ASSERT_TRUE(page.click("button", "New Claude terminal"));
  const std::string screen = "(document.querySelector('.xterm-rows')?.textContent ?? '')";
  ASSERT_TRUE(pump_until([&] { return page.evaluate("String(" + screen + ".includes('\u276F'))") == "true"; }))
      << page.evaluate(screen);
  page.screenshot("prompt");

  // Typed into the terminal as xterm.js takes a person's input, and sent once
  // Claude shows the text in its input box, as a person sees it there before
  // pressing Enter: the glyph shows while Claude is still starting, and what
  // Claude takes then is Claude's to keep or drop (the daemon writes every
  // key to the terminal as it comes).
  const std::string input = "document.querySelector('textarea[aria-label=\"Terminal input\"]')";
  page.evaluate("(() => { const input = " + input + "; input.focus();"
                " input.dispatchEvent(new InputEvent('input', { data: 'say hi', inputType: 'insertText', bubbles: true }));"
                " return 'ok'; })()");
  ASSERT_TRUE(pump_until([&] { return page.evaluate("String(" + screen + ".includes('say hi'))") == "true"; }))
      << page.evaluate(screen);
  page.evaluate("(() => { " + input + ".dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter',"
                " keyCode: 13, bubbles: true })); return 'ok'; })()");
  ASSERT_TRUE(model.wait_for_model_requests(1, hang_deadline()));
  const int before = link.accepted();
  link.cut();
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();

  // The program comes back on a new connection; the answer shows in the same
  // screen, and the terminal has not ended.
  ASSERT_TRUE(pump_until([&] { return page.evaluate("String(" + screen + ".includes('Zebrafish'))") == "true"; }))
      << page.evaluate(screen);
  EXPECT_GT(link.accepted(), before);
  EXPECT_EQ(page.evaluate("String(document.querySelectorAll('.xterm').length)"), "1");
  EXPECT_EQ(page.evaluate("String(!!document.querySelector('.terminal-exit'))"), "false");
  page.screenshot("answer-after-reconnect");
  auto output = json_of(page.evaluate("JSON.stringify(window.__output.map((p) => p.seq ?? null))"));
  ASSERT_TRUE(output.is_array());
  ASSERT_FALSE(output.empty());
  for (std::size_t i = 1; i < output.size(); ++i)
    ASSERT_LT(output[i - 1].get<std::uint64_t>(), output[i].get<std::uint64_t>()) << "each frame once, in order: " << output;

  // Remote mode turned off: the daemon's terminal ends, and the page says why.
  auto answer = json_of(f.raw_call("update_app_settings", json_text(json{{"settings", {{"backendMode", "local"}}}})));
  ASSERT_EQ(answer["ok"], true) << answer;
  EXPECT_TRUE(page.wait_for("status", "Remote mode was turned off; this Claude terminal on the daemon has ended."))
      << page.evaluate("document.body.innerText.slice(0, 2000)");
  page.screenshot("ended-by-local-mode");
}

}  // namespace
}  // namespace tolvex::testing

/*
 * Starts chromium-headless-shell with a fresh profile and drives one page through its DevTools
 * WebSocket. start() spawns the browser, waits for the file that names its port, connects, then
 * creates a page and attaches to it; the session id from that step addresses the later page
 * commands. The public methods go through Impl::call, which writes one command and reads on the
 * calling thread until its answer comes. Once the connection fails, `broken` makes further calls
 * return an error at once.
 */
#include "support/headless_browser.h"

#include <unistd.h>

#include <charconv>
#include <filesystem>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "core/env.h"
#include "core/process.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

constexpr std::string_view kBrowserPathPrefix = "/devtools/browser/";
// A browser target id is a UUID.
constexpr std::size_t kBrowserPathSize = kBrowserPathPrefix.size() + 36;

struct Endpoint {
  std::uint16_t port = 0;
  std::string path;
};

// The file the browser writes once its DevTools port listens: the port, a
// line feed, the browser's WebSocket path. Nothing until both are whole.
std::optional<Endpoint> read_active_port(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return std::nullopt;
  auto text = read_file(file);
  auto newline = text.find('\n');
  // Without the line feed the number may be incomplete, such as 41 of 41234.
  if (newline == std::string::npos) return std::nullopt;
  std::string_view port_text(text.data(), newline);
  std::string path = text.substr(newline + 1);
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  unsigned port = 0;
  auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars stops at the first non-digit without an error, so the end is compared too;
  // otherwise "92x" would pass as 92.
  if (error != std::errc() || end != port_text.data() + port_text.size() || port == 0 || port > 65535)
    return std::nullopt;
  // The prefix has 18 characters and the id 36, so only a path of 54 is whole. A shorter one gives
  // nothing, and start() polls again.
  if (!path.starts_with(kBrowserPathPrefix) || path.size() != kBrowserPathSize) return std::nullopt;
  return Endpoint{static_cast<std::uint16_t>(port), std::move(path)};
}

}  // namespace

// Member order matters. Members are destroyed in reverse, so the socket goes before its
// io_context, and the profile folder goes last, after the browser that uses it.
struct HeadlessBrowser::Impl {
  TempDir profile{"tolvex-chromium"};
  std::unique_ptr<process::Child> child;
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  beast::flat_buffer buffer;
  std::string session;  // the page's DevTools session
  int next_id = 1;
  bool broken = false;  // a read was cut short: the stream is no longer usable

  ~Impl() {
    beast::error_code ignored;
    // Closes the TCP socket directly, without the WebSocket closing handshake, which would mean
    // waiting for the browser.
    ws.next_layer().close(ignored);
    if (child) process::terminate_tree(*child, std::chrono::seconds(2));
  }

  // Reads one message within a deadline, by starting an asynchronous read and running the
  // io_context here until it completes.
  std::optional<std::string> read(core::Deadline deadline) {
    if (broken) return std::nullopt;
    // Reads append to the buffer, so the previous message has to go first.
    buffer.clear();
    bool done = false;
    beast::error_code failure;
    // The handler refers to locals of this function, so no path may return before it has run.
    ws.async_read(buffer, [&](beast::error_code ec, std::size_t) {
      failure = ec;
      done = true;
    });
    // An io_context that ran out of work stays stopped, and would run nothing until restarted.
    io.restart();
    while (!done) {
      if (deadline.expired()) {
        beast::error_code ignored;
        // Cancelling makes the pending read complete with an error, and the loop below runs its
        // handler. Part of a message may already have been consumed, so the connection cannot be
        // used after a timeout.
        ws.next_layer().cancel(ignored);
        io.restart();
        while (!done) io.run_one();
        broken = true;
        return std::nullopt;
      }
      // Wakes at least once a second to look at the deadline again.
      io.run_one_for(std::min<core::SteadyClock::duration>(deadline.remaining(), std::chrono::seconds(1)));
    }
    if (failure) {
      broken = true;
      return std::nullopt;
    }
    return beast::buffers_to_string(buffer.data());
  }

  // Sends one command and waits for its answer; events on the way are dropped.
  Result<json> call(const std::string& method, json params, bool in_page, core::Deadline deadline) {
    if (broken) return Err("the DevTools connection is broken");
    int id = next_id++;
    json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    // Page commands carry the session id; commands to the browser itself, such as
    // Target.createTarget, go without it.
    if (in_page) message["sessionId"] = session;
    beast::error_code ec;
    ws.text(true);
    ws.write(asio::buffer(json_text(message)), ec);
    if (ec) {
      broken = true;
      return Err("DevTools write failed: " + ec.message());
    }
    // One deadline covers all messages read here, so a steady flow of events cannot prolong the
    // wait.
    while (auto text = read(deadline)) {
      auto answer = json_of(*text);
      // Events have no id. Comparing ids also passes over an answer to some other command.
      if (!answer.is_object() || !answer.contains("id") || answer["id"] != id) continue;
      // An error reported by the browser leaves the connection usable, unlike a failed write or
      // read.
      if (answer.contains("error")) return Err(method + ": " + json_text(answer["error"]));
      return answer.contains("result") ? answer["result"] : json::object();
    }
    return Err(method + ": no answer from the browser");
  }
};

HeadlessBrowser::HeadlessBrowser(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HeadlessBrowser::~HeadlessBrowser() = default;

// On failure returns null and, if `why` is given, stores the reason there. Once impl exists,
// dropping it on an early return also ends the browser and removes the profile.
std::unique_ptr<HeadlessBrowser> HeadlessBrowser::start(std::string* why) {
  auto fail = [why](std::string text) -> std::unique_ptr<HeadlessBrowser> {
    if (why) *why = std::move(text);
    return nullptr;
  };
  auto environment = env::snapshot();
  auto program = process::find_executable("chromium-headless-shell", environment);
  if (!program) return fail("chromium-headless-shell is not installed");

  auto impl = std::make_unique<Impl>();
  // Port 0 lets the browser choose a free port, so parallel runs do not collide; the choice is
  // then read from a file in the profile folder.
  std::vector<std::string> argv = {*program,
                                   "--headless",
                                   "--remote-debugging-port=0",
                                   "--user-data-dir=" + impl->profile.path().string(),
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-gpu",
                                   "--disable-extensions",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   // Under a desktop session's D-Bus it would ask the
                                   // keyring to unlock and wait for someone to answer.
                                   "--password-store=basic"};
  // The browser refuses to run as root with its sandbox.
  if (::geteuid() == 0) argv.emplace_back("--no-sandbox");
  argv.emplace_back("about:blank");
  auto child = process::Child::spawn({.argv = std::move(argv),
                                      .env = environment,
                                      .stdout_mode = process::Stdio::Null,
                                      .stderr_mode = process::Stdio::Null, .ended_at_exit = false});
  if (!child) return fail("chromium-headless-shell did not start: " + child.error());
  impl->child = std::move(*child);

  auto active_port = impl->profile.path() / "DevToolsActivePort";
  std::optional<Endpoint> endpoint;
  // Also stops when the browser exits, to avoid waiting out the full time. That is why the
  // endpoint is checked separately afterwards.
  bool came_up = eventually([&] {
    endpoint = read_active_port(active_port);
    return endpoint.has_value() || impl->child->exited();
  });
  if (!came_up || !endpoint) return fail("chromium-headless-shell ended or never opened its DevTools port");

  beast::error_code ec;
  impl->ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), endpoint->port), ec);
  // Skipped after a failed connect, so that ec keeps the first error.
  if (!ec) impl->ws.handshake("127.0.0.1:" + std::to_string(endpoint->port), endpoint->path, ec);
  if (ec) return fail("DevTools connection failed: " + ec.message());
  // Raises Beast's default limit for incoming messages to 64 MiB; a larger message would fail the
  // read and break the connection.
  impl->ws.read_message_max(64 * 1024 * 1024);

  auto deadline = hang_deadline();
  auto target = impl->call("Target.createTarget", {{"url", "about:blank"}}, false, deadline);
  if (!target) return fail(target.error());
  // With flatten, the page's messages travel over this same connection, marked by sessionId,
  // instead of being wrapped in others.
  auto attached = impl->call("Target.attachToTarget", {{"targetId", (*target)["targetId"]}, {"flatten", true}},
                             false, deadline);
  if (!attached) return fail(attached.error());
  impl->session = (*attached)["sessionId"].get<std::string>();
  if (auto enabled = impl->call("Page.enable", json::object(), true, deadline); !enabled) return fail(enabled.error());
  return std::unique_ptr<HeadlessBrowser>(new HeadlessBrowser(std::move(impl)));
}

// The script runs in documents created afterwards, not in the current one, so add it before
// navigate.
Status HeadlessBrowser::add_init_script(const std::string& source) {
  auto added = impl_->call("Page.addScriptToEvaluateOnNewDocument", {{"source", source}}, true, hang_deadline());
  if (!added) return Err(added.error());
  return {};
}

bool HeadlessBrowser::navigate(const std::string& url) {
  auto answer = impl_->call("Page.navigate", {{"url", url}}, true, hang_deadline());
  // A failed load, such as a refused connection, still comes as a normal answer, with errorText
  // set. True does not mean that the page has finished loading; use wait_for for that.
  return answer && !answer->contains("errorText");
}

Result<json> HeadlessBrowser::evaluate(const std::string& expression, core::Deadline deadline) {
  // A promise is awaited and gives its settled value. returnByValue asks for the result as JSON
  // instead of a handle to an object in the page.
  auto answer = TRY(impl_->call(
      "Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, true, deadline));
  if (answer.contains("exceptionDetails")) {
    // Error objects have a description, while a thrown plain value, as in throw 5, has only a
    // value. With neither, the whole details become the error text.
    const auto& details = answer["exceptionDetails"];
    if (details.contains("exception") && details["exception"].contains("description"))
      return Err(details["exception"]["description"].get<std::string>());
    if (details.contains("exception") && details["exception"].contains("value"))
      return Err(json_text(details["exception"]["value"]));
    return Err(json_text(details));
  }
  const auto& result = answer["result"];
  // An undefined result carries no value and becomes null.
  return result.contains("value") ? result["value"] : json(nullptr);
}

bool HeadlessBrowser::wait_for(const std::string& expression, core::Deadline deadline) {
  return eventually(
      [&] {
        // The !! turns any truthy result into true, and the brackets keep an expression such as a
        // || b whole. An expression that throws counts as not yet true and is tried again until
        // the deadline.
        auto value = evaluate("!!(" + expression + ")", deadline);
        return value && *value == true;
      },
      deadline);
}

}  // namespace tolvex::testing

/*
 * Runs owui_request and owui_upload against real sockets on the loopback address. The early tests
 * use a recording HTTP server to pin down method, target, headers, body and the error text for a
 * refused call. They also compare the number of recorded requests before and after bad input, to
 * show that it is turned down before anything is sent. The last two tests use listeners that never
 * answer, and shorten the named time-outs so that the calls end quickly.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

#include <nlohmann/json.hpp>

#include "support/line_client.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"
#include "vantiro_chat/owui_client.h"

namespace tolvex::vantiro_chat {
namespace {

using nlohmann::json;

TEST(VantiroOwui, EachCallsRequestAndStatusMessage) {
  testing::LoopbackHttpServer server;
  // The byte 0xff isn't valid UTF-8. The answer expected below holds U+FFFD (ef bf bd) in its
  // place, so the body is read as UTF-8 despite the latin1 charset in the header, which would have
  // made it "ÿ".
  server.set_fallback({.body = "ok \xff", .headers = {{"Content-Type", "application/json; charset=latin1"}}});
  struct Case {
    OwuiCall call;
    const char* method;
    const char* target;
    const char* body;  // "" when none
    // The whole error for a 404: words that belong to the call, then the status in brackets.
    const char* failed;
  };
  const Case cases[] = {
      {OwuiCall::Models, "GET", "/p/api/models", "", "模型列表请求失败 (404)"},
      {OwuiCall::ChatsList, "GET", "/p/api/v1/chats/", "", "对话列表请求失败 (404)"},
      {OwuiCall::ChatsPinned, "GET", "/p/api/v1/chats/pinned", "", "置顶列表请求失败 (404)"},
      {OwuiCall::ChatsArchived, "GET", "/p/api/v1/chats/archived", "", "归档列表请求失败 (404)"},
      {OwuiCall::ChatGet, "GET", "/p/api/v1/chats/abc", "", "对话读取失败 (404)"},
      {OwuiCall::ChatCreate, "POST", "/p/api/v1/chats/new", R"({"chat":{"a":[{"c":1,"d":2}],"b":1}})", "新建对话失败 (404)"},
      {OwuiCall::ChatUpdate, "POST", "/p/api/v1/chats/abc", R"({"chat":{"a":[{"c":1,"d":2}],"b":1}})", "对话保存失败 (404)"},
      {OwuiCall::ChatDelete, "DELETE", "/p/api/v1/chats/abc", "", "对话删除失败 (404)"},
      {OwuiCall::ChatShare, "POST", "/p/api/v1/chats/abc/share", "{}", "分享失败 (404)"},
      {OwuiCall::ChatPin, "POST", "/p/api/v1/chats/abc/pin", "{}", "置顶失败 (404)"},
      {OwuiCall::ChatArchive, "POST", "/p/api/v1/chats/abc/archive", "{}", "归档失败 (404)"},
      {OwuiCall::ChatClone, "POST", "/p/api/v1/chats/abc/clone", "{}", "克隆失败 (404)"},
      {OwuiCall::ChatsImport, "POST", "/p/api/v1/chats/import", R"({"chats":{"a":[{"c":1,"d":2}],"b":1}})", "导入失败 (404)"},
  };
  // Members arrive out of order and leave sorted.
  json payload = json::parse(R"({"b":1,"a":[{"d":2,"c":1}]})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // The base has a path and two trailing slashes. The slashes are dropped and the path is kept,
    // so "/p//" leads to "/p/api/models".
    OwuiArgs args{.token = "tok", .base = server.url("/p//"), .id = "abc", .payload = payload};
    auto answer = owui_request(c.call, args);
    ASSERT_TRUE(answer) << std::string(answer.error());
    // Delete answers null even though the server sent a body; the other calls return the body as a
    // string.
    EXPECT_EQ(*answer, c.call == OwuiCall::ChatDelete ? json(nullptr) : json("ok \xef\xbf\xbd"));
    auto request = server.requests().back();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.target, c.target);
    EXPECT_EQ(request.header("authorization"), "Bearer tok");
    // Calls without a body carry no content type. Share, pin, archive and clone do send one,
    // because their body is an empty object.
    EXPECT_EQ(request.header("content-type"), std::string(c.body).empty() ? "" : "application/json");
    EXPECT_EQ(request.body, c.body);
  }
  server.set_fallback({.status = 404, .body = "missing"});
  for (const auto& c : cases) {
    // The server's own text, "missing", doesn't show up in these errors, unlike in a refused
    // upload.
    auto answer = owui_request(c.call, {.token = "tok", .base = server.url("/p"), .id = "abc", .payload = payload});
    ASSERT_FALSE(answer);
    EXPECT_EQ(std::string(answer.error()), c.failed);
  }
}

TEST(VantiroOwui, IdIsOneSegmentAndBadInputSendsNothing) {
  testing::LoopbackHttpServer server;
  server.set_fallback({.status = 204});
  // The 204 has no body and still counts as success. The id holds characters that would otherwise
  // add path segments, a query and a fragment.
  ASSERT_TRUE(owui_request(OwuiCall::ChatDelete, {.token = "t", .base = server.url(), .id = "../../files/x?b=1#f"}));
  // "/", "?", "=" and "#" are escaped so that the id stays one segment. The dots can stay, since
  // "..%2F.." is no dot segment.
  EXPECT_EQ(server.requests().back().target, "/api/v1/chats/..%2F..%2Ffiles%2Fx%3Fb%3D1%23f");
  ASSERT_TRUE(owui_request(OwuiCall::ChatPin, {.token = "t", .base = server.url(), .id = ".."}));
  // An id that is just ".." has its dots escaped too. Left bare, a URL client may fold it into the
  // parent, turning /api/v1/chats/../pin into /api/v1/pin.
  EXPECT_EQ(server.requests().back().target, "/api/v1/chats/%2E%2E/pin");
  std::size_t sent = server.requests().size();
  // A line break inside the token would end the authorization header and begin another one, so the
  // value is refused as a whole.
  auto bad_token = owui_request(OwuiCall::ChatsList, {.token = "t\r\nx-evil: 1", .base = server.url()});
  EXPECT_EQ(std::string(bad_token.error()), "网络错误：invalid header value");
  auto empty_base = owui_request(OwuiCall::ChatsList, {.token = "t", .base = ""});
  EXPECT_TRUE(std::string(empty_base.error()).starts_with("网络错误：")) << std::string(empty_base.error());
  EXPECT_EQ(server.requests().size(), sent);
}

TEST(VantiroOwui, UploadStreamsTheFileAsOnePart) {
  testing::LoopbackHttpServer server;
  server.set_fallback({.body = R"({"id":"f1"})"});
  testing::TempDir dir;
  auto file = dir.write("notes.MD", "line one\n");
  auto text = owui_upload("tok", server.url("/"), file.string());
  ASSERT_TRUE(text) << std::string(text.error());
  EXPECT_EQ(*text, R"({"id":"f1"})");
  auto request = server.requests().back();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/v1/files/?process_in_background=false");
  EXPECT_EQ(request.header("authorization"), "Bearer tok");
  // Only the start is compared, as the boundary isn't fixed.
  EXPECT_TRUE(request.header("content-type").starts_with("multipart/form-data; boundary=")) << request.header("content-type");
  // The type comes from the extension without regard to case: "MD" gives text/plain.
  EXPECT_NE(request.body.find("Content-Disposition: form-data; name=\"file\"; filename=\"notes.MD\"\r\n"
                              "Content-Type: text/plain\r\n\r\nline one\n"),
            std::string::npos)
      << request.body;

  // A name that is not UTF-8 goes as "file".
  auto latin = dir.write("caf\xe9.pdf", "%PDF");
  ASSERT_TRUE(owui_upload("tok", server.url(), latin.string()));
  // The extension is lost with the name, so the part goes as application/octet-stream although the
  // file ends in .pdf.
  EXPECT_NE(server.requests().back().body.find("filename=\"file\"\r\nContent-Type: application/octet-stream"),
            std::string::npos);

  // Refused: 300 characters of the answer.
  std::string answer;
  // Each "ü" takes two bytes in UTF-8. A cut at 300 bytes would leave 150 of them, so the 300
  // expected below show that characters are counted.
  for (int i = 0; i < 1000; ++i) answer += "ü";
  server.set_fallback({.status = 413, .body = answer});
  auto refused = owui_upload("tok", server.url(), file.string());
  std::string expected = "文件上传失败 (413)：";
  for (int i = 0; i < 300; ++i) expected += "ü";
  EXPECT_EQ(std::string(refused.error()), expected);

  // Nothing is sent for a folder or a file over the cap.
  std::size_t sent = server.requests().size();
  EXPECT_TRUE(std::string(owui_upload("tok", server.url(), dir.path().string()).error())
                  .starts_with("读取文件失败：Is a directory"));
  auto big = dir / "big.bin";
  int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // Sets the length to 600 MiB without writing any data, which puts the file over the 512 MiB cap
  // at little cost.
  ASSERT_EQ(::ftruncate(fd, 600ll << 20), 0);
  ::close(fd);
  EXPECT_EQ(std::string(owui_upload("tok", server.url(), big.string()).error()),
            "读取文件失败：file is larger than 512 MiB");
  EXPECT_EQ(server.requests().size(), sent);
}

// A server that takes the connection (the kernel's backlog does) and never
// answers: the upload's own time-out ends the call; a shortened one here.
TEST(VantiroOwui, UploadGivesUpOnASilentServer) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  // Closes the socket on every way out, including a failed ASSERT, which returns early.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{listener};
  // The port stays zero, so the kernel picks a free one at bind, and getsockname then reads it
  // back for the URL.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);

  testing::TempDir dir;
  auto file = dir.write("a.txt", "text");
  // Looked up by the time-out's name, and has to be alive while owui_upload runs.
  core::ScopedTimeoutOverride shortened(kOwuiUpload.name(), std::chrono::milliseconds(300));
  auto answer = owui_upload("tok", "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), file.string());
  ASSERT_FALSE(answer);
  EXPECT_TRUE(std::string(answer.error()).starts_with("网络错误：Operation timed out")) << std::string(answer.error());
}

// A storage call gives up on a server that never lets it connect (a full
// accept queue drops the handshake) and on one that takes the request and
// never answers, each by its own time-out, shortened here.
TEST(VantiroOwui, RequestsGiveUpOnAServerThatNeverConnectsOrAnswers) {
  // Backlog 0 holds one connection; the next handshake is dropped, not refused.
  int full = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(full, 0);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } close_full{full};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::listen(full, 0), 0);
  ASSERT_EQ(::getsockname(full, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  // Takes the one place in the accept queue, so the handshake of the first case finds it full.
  auto queued = testing::LineClient::connect(ntohs(addr.sin_port));
  ASSERT_TRUE(queued);
  auto silent = testing::SilentListener::open();
  ASSERT_TRUE(silent);

  struct Case {
    const char* name;
    std::string_view timeout;
    // The second case's expected text says "last 1 seconds", so that value and its one-second
    // time-out have to change together.
    std::chrono::milliseconds shortened;
    std::uint16_t port;
    const char* says;  // in the client's words, lower-cased (they vary in their details)
  };
  const Case cases[] = {
      {"no handshake", kOwuiConnect.name(), std::chrono::milliseconds(500), ntohs(addr.sin_port), "timeout"},
      {"no answer", kOwuiSilence.name(), std::chrono::seconds(1), silent->port(),
       "operation too slow. less than 1 bytes/sec transferred the last 1 seconds"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that it covers just this case's request.
    core::ScopedTimeoutOverride shortened(c.timeout, c.shortened);
    auto answer = owui_request(OwuiCall::ChatsList,
                               {.token = "tok", .base = "http://127.0.0.1:" + std::to_string(c.port)});
    ASSERT_FALSE(answer) << c.name;
    std::string error(answer.error());
    std::string lower = error;
    // The message starts with Chinese text, whose bytes can be negative as plain char, and
    // std::tolower is undefined for such values; hence the cast. The prefix is compared in the
    // unchanged copy.
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(error.starts_with("网络错误：") && lower.find(c.says) != std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
}  // namespace tolvex::vantiro_chat

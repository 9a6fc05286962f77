// A preview in remote mode: the daemon checks the path and names its file,
// the bytes come from its web service's preview route with its access token,
// and the handle the window gets names a copy the program holds in its data
// folder, which its asset scheme reads. A web service that is off, or that
// refuses, is said so and no copy is made.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "support/json_text.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::workspace_files {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string preview_failure(const auto& result) { return result ? std::string("<ok>") : std::string(result.error()); }

TEST(RemotePreview, BytesComeFromTheDaemonsWebServiceIntoALocalCopy) {
  testing::TempHome home;
  testing::LoopbackHttpServer web;
  const std::string pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj<<>>endobj\n";
  web.route("/api/file-preview", {.status = 200, .body = pdf, .headers = {{"Content-Type", "application/pdf"}}});
  std::vector<std::string> forwarded;
  json status = {{"running", true}, {"webPort", web.port()}, {"webAccessToken", "web-token"}, {"addresses", json::array()}};
  testing::ProgramDispatcher program(home, [&](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.state->app_settings.with([&](types::AppSettings& s) { s.remote_backend_host = "127.0.0.1:4732"; });
    wiring.remote.active = [] { return true; };
    wiring.remote.call = [&](std::string_view method, const json& params) -> Result<json> {
      forwarded.emplace_back(method);
      if (method == "get_web_server_status") return status;
      EXPECT_EQ(testing::json_text(params), R"({"domain":"workspace","path":"docs/a.pdf","specRoot":null,"workspaceId":"w"})");
      return testing::json_of(R"({"absolutePath":"/srv/w/docs/a.pdf","byteLength":36,"extension":"pdf"})");
    };
  });
  const json args = {{"workspaceId", "w"}, {"domain", "workspace"}, {"path", "docs/a.pdf"}};

  auto answer = program.call("resolve_file_preview_handle", args);
  ASSERT_TRUE(answer) << preview_failure(answer);
  auto handle = testing::json_of(answer->text());
  EXPECT_EQ(forwarded, (std::vector<std::string>{"resolve_file_preview_handle", "get_web_server_status"}));
  const fs::path local = handle["absolutePath"].get<std::string>();
  EXPECT_EQ(local.parent_path(), program.state->data_dir() / "remote-previews");
  EXPECT_EQ(local.extension(), ".pdf");
  EXPECT_EQ(handle["byteLength"], 36);
  EXPECT_EQ(*core::read_file_bytes(local), pdf);
  ASSERT_EQ(web.requests().size(), 1u);
  const auto request = web.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.header("authorization"), "Bearer web-token");
  EXPECT_EQ(testing::json_of(request.body), testing::json_of(R"({"domain":"workspace","path":"docs/a.pdf","workspaceId":"w"})"));

  // The same file again replaces its copy; nothing else gathers.
  ASSERT_TRUE(program.call("resolve_file_preview_handle", args));
  EXPECT_EQ(std::distance(fs::directory_iterator(local.parent_path()), fs::directory_iterator()), 1);

  // The daemon's web service refusing, or off: said, and no copy is made.
  fs::remove_all(local.parent_path());
  web.route("/api/file-preview", {.status = 403, .body = R"({"error":"Path is not within the workspace."})"});
  EXPECT_EQ(preview_failure(program.call("resolve_file_preview_handle", args)),
            "The daemon's preview could not be read: Path is not within the workspace.");
  status = {{"running", false}, {"webPort", 0}, {"webAccessToken", nullptr}};
  EXPECT_EQ(preview_failure(program.call("resolve_file_preview_handle", args)),
            "The daemon's web service is not running: start it in Settings → Remote to preview the daemon's files in "
            "the window.");
  EXPECT_FALSE(fs::exists(local.parent_path()));
}

}  // namespace
}  // namespace tolvex::workspace_files

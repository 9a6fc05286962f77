// Remote-mode rules that need no daemon: path normalisation, the endpoint
// the settings name and when a settings change retires a connection.
#include <gtest/gtest.h>

#include "core/crypto.h"
#include "remote_backend/path.h"
#include "remote_backend/remote_mode.h"
#include "types/app_settings.h"

namespace tolvex::remote_backend {
namespace {

// A leading wsl$ or wsl.localhost, in either letter case, and the distribution name after it are
// cut off, and the rest becomes a POSIX path in which runs of separators shrink to one. A share
// with no distribution name, or one on another server, comes back byte for byte. Even the outer
// spaces stay then, though they are trimmed when a share is recognised.
TEST(RemotePaths, WslSharesBecomePosixPaths) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(\\wsl$\Ubuntu\home\me\project)", "/home/me/project"},
      {R"(\\WSL.LOCALHOST\Ubuntu-22.04\home\me)", "/home/me"},
      {R"(  \\wsl$\Ubuntu\srv\app  )", "/srv/app"},
      {R"(\\wsl$\Ubuntu)", "/"},
      {R"(\\wsl$\Ubuntu\)", "/"},
      {R"(\\wsl$\\Ubuntu\\home\\\x)", "/home/x"},
      {R"(\\wsl$\Ubuntu\home/me)", "/home/me"},
      {R"(\\wsl$\)", R"(\\wsl$\)"},
      {R"(\\wsl.localhost)", R"(\\wsl.localhost)"},
      {R"(\\server\share\dir)", R"(\\server\share\dir)"},
      {"  /Users/me/project  ", "  /Users/me/project  "},
      {"", ""},
      {"   ", "   "},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(normalize_path_for_remote(input), expected) << input;
}

types::AppSettings remote(std::string host, std::optional<std::string> token) {
  types::AppSettings settings;
  settings.backend_mode = types::BackendMode::Remote;
  settings.remote_backend_host = std::move(host);
  settings.remote_backend_token = std::move(token);
  return settings;
}

TEST(RemoteMode, EndpointFromSettings) {
  auto config = RemoteBackendConfig::from_settings(remote("   ", std::nullopt));
  // A host of nothing but spaces counts as unset and gives the default endpoint.
  EXPECT_EQ(config.endpoint.host, "127.0.0.1:4732");
  EXPECT_EQ(config.endpoint.token_digest, std::nullopt);
  config = RemoteBackendConfig::from_settings(remote(" 10.0.0.2:9 ", std::string("")));
  EXPECT_EQ(config.endpoint.host, "10.0.0.2:9");
  // An empty token is still a token and gets a digest, while an absent one leaves the digest
  // empty, so the two never compare equal.
  EXPECT_EQ(config.endpoint.token_digest, crypto::sha256(""));
}

TEST(RemoteMode, RetireReasons) {
  auto endpoint = RemoteBackendConfig::from_settings(remote("127.0.0.1:4732", "tok")).endpoint;
  struct Case {
    types::AppSettings settings;
    std::optional<RemoteBackendRetireReason> reason;
  };
  // Host and token equal those of the live endpoint, so the mode alone can produce the reason in
  // the last case.
  types::AppSettings local = remote("127.0.0.1:4732", "tok");
  local.backend_mode = types::BackendMode::Local;
  const Case cases[] = {
      {remote("127.0.0.1:4732", "tok"), std::nullopt},
      {remote("", "tok"), std::nullopt},
      {remote("  127.0.0.1:4732 ", "tok"), std::nullopt},
      {remote("127.0.0.1:4732", "other"), RemoteBackendRetireReason::EndpointChanged},
      {remote("127.0.0.1:4732", std::nullopt), RemoteBackendRetireReason::EndpointChanged},
      {remote("127.0.0.1:4733", "tok"), RemoteBackendRetireReason::EndpointChanged},
      {local, RemoteBackendRetireReason::LocalMode},
  };
  for (const auto& c : cases) EXPECT_EQ(remote_backend_retire_reason(endpoint, c.settings), c.reason);
  EXPECT_EQ(retire_reason_text(RemoteBackendRetireReason::LocalMode), "local_mode");
  EXPECT_EQ(retire_reason_text(RemoteBackendRetireReason::EndpointChanged), "endpoint_changed");
}

}  // namespace
}  // namespace tolvex::remote_backend

// Parts of the shell layer that need no window: serving rules, drag-and-drop
// payloads, opened files, the exit clean-up and the updater's checks.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/crypto.h"
#include "core/sync.h"
#include "desktop/app_scheme.h"
#include "desktop/drag_drop.h"
#include "desktop/exit_cleanup.h"
#include "desktop/open_paths.h"
#include "desktop/plugins.h"
#include "desktop/updater.h"
#include "shell_fixture.h"
#include "support/temp_dir.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

TEST(AppScheme, FallsBackToHtmlThenIndexAndSendsThePolicyWithHtmlOnly) {
  desktop::FrontendAssets assets;
  assets.read = [](std::string_view key) -> std::optional<std::string> {
    if (key == "/index.html") return std::string("<p>entry</p>");
    if (key == "/about.html") return std::string("<p>about</p>");
    if (key == "/docs/index.html") return std::string("<script nonce=\"__TOLVEX_SCRIPT_NONCE__\"></script>");
    if (key == "/assets/app.js") return std::string("1");
    return std::nullopt;
  };
  assets.script_hashes = [](std::string_view) { return std::vector<std::string>{"'sha256-h='"}; };
  assets.csp = "default-src 'self'; script-src 'self'; style-src 'self'";

  struct Case {
    const char* path;
    const char* body_prefix;
    const char* mime;
  } cases[] = {
      {"/", "<p>entry", "text/html"},           {"/about", "<p>about", "text/html"},
      {"/about/", "<p>about", "text/html"},     {"/docs", "<script nonce=", "text/html"},
      {"/nowhere/at/all", "<p>entry", "text/html"}, {"/assets/app.js", "1", "text/javascript"},
      {"/%61bout", "<p>about", "text/html"},
  };
  for (auto& c : cases) {
    auto r = desktop::serve_app_request(assets, c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_TRUE(r.body.starts_with(c.body_prefix)) << c.path << ": " << r.body;
    EXPECT_EQ(r.mime, c.mime) << c.path;
  }
  auto js = desktop::serve_app_request(assets, "/assets/app.js");
  EXPECT_TRUE(js.headers.empty()) << "only documents carry the policy";

  auto plain = desktop::serve_app_request(assets, "/");
  ASSERT_EQ(plain.headers.size(), 1u);
  EXPECT_EQ(plain.headers[0].second, "default-src 'self'; script-src 'self' 'sha256-h='; style-src 'self'");

  auto doc = desktop::serve_app_request(assets, "/docs");
  ASSERT_EQ(doc.headers.size(), 1u);
  auto nonce_at = doc.body.find("nonce=\"") + 7;
  auto nonce = doc.body.substr(nonce_at, doc.body.find('"', nonce_at) - nonce_at);
  EXPECT_FALSE(nonce.empty());
  EXPECT_EQ(nonce.find("__TOLVEX"), std::string::npos);
  EXPECT_NE(doc.headers[0].second.find("script-src 'self' 'sha256-h=' 'nonce-" + nonce + "'"), std::string::npos);
  EXPECT_EQ(doc.headers[0].second.find("style-src 'self' 'nonce"), std::string::npos);
}

TEST(AssetProtocol, ScopeRefusesHiddenNamesAndResolvesLinks) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  } cases[] = {
      {"**/*", "/home/u/a.txt", true},         {"**/*", "/home/u/.ssh/id_rsa", false},
      {"**/*", "/home/u/.bashrc", false},      {"**/*", "/a", true},
      {"/home/u/**", "/home/u/x/y.png", true}, {"/home/u/**", "/home/v/y.png", false},
      {"/home/u/*.png", "/home/u/y.png", true}, {"/home/u/*.png", "/home/u/d/y.png", false},
  };
  for (auto& c : cases) EXPECT_EQ(desktop::asset_scope_matches(c.pattern, c.path), c.match) << c.pattern << " " << c.path;

  TempDir dir;
  dir.write("shown.txt", "visible");
  dir.write(".secret/key", "hidden");
  std::filesystem::create_symlink(dir / ".secret/key", dir / "link.txt");
  std::vector<std::string> scope = {"**/*"};
  auto ok = desktop::serve_asset_request((dir / "shown.txt").string(), scope);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "visible");
  EXPECT_EQ(desktop::serve_asset_request((dir / ".secret/key").string(), scope).status, 403);
  EXPECT_EQ(desktop::serve_asset_request((dir / "link.txt").string(), scope).status, 403)
      << "a link is judged by where it leads";
  EXPECT_EQ(desktop::serve_asset_request((dir / "missing.txt").string(), scope).status, 404);

  auto refuse_all = [](const std::filesystem::path&) -> Result<std::filesystem::path> { return Err("no"); };
  EXPECT_EQ(desktop::serve_asset_request((dir / "shown.txt").string(), refuse_all).status, 403);
}

TEST(DragDrop, PayloadsPerReport) {
  using desktop::DragDropKind;
  auto drop = desktop::forwarded_drag_drop_payload("main", {DragDropKind::Drop, 100.5, 40, {"/a", "/b"}}, std::pair{300, 0});
  ASSERT_TRUE(drop);
  EXPECT_EQ(*drop, (json{{"type", "drop"}, {"position", {{"x", 100.5}, {"y", 40}}}, {"paths", {"/a", "/b"}}}));
  auto child = desktop::forwarded_drag_drop_payload("browser", {DragDropKind::Drop, 100.5, 40, {"/a"}}, std::pair{300, 0});
  EXPECT_EQ((*child)["position"]["x"], 400.5);
  auto over = desktop::forwarded_drag_drop_payload("main", {DragDropKind::Over, 1, 2, {}}, std::nullopt);
  EXPECT_EQ((*over)["type"], "over");
  EXPECT_TRUE((*over)["paths"].is_null());
  auto enter = desktop::forwarded_drag_drop_payload("main", {DragDropKind::Enter, 1, 2, {}}, std::nullopt);
  EXPECT_EQ((*enter)["paths"], json::array());
  EXPECT_FALSE(desktop::forwarded_drag_drop_payload("main", {DragDropKind::Leave, 0, 0, {}}, std::nullopt));
}

TEST(OpenPaths, LocalFileUrlsOnlyAndTakenOnce) {
  auto paths = desktop::file_paths_from_urls({"file:///tmp/a%20b.txt", "file://localhost/srv/x", "file://other/y",
                                              "https://example.com/z", "/plain/path", "mailto:x@y"});
  EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/a b.txt", "/srv/x", "/plain/path"}));
  (void)desktop::take_pending_open_paths();
  EXPECT_EQ(desktop::take_pending_open_paths(), json::array());
}

TEST(ExitCleanup, RunsPhasesInOrderAndAHungStepCannotHoldTheExit) {
  using desktop::ExitPhase;
  desktop::clear_exit_steps();
  std::vector<std::string> order;
  std::mutex m;
  auto note = [&](std::string s) {
    return [&, s] {
      std::lock_guard l(m);
      order.push_back(s);
    };
  };
  desktop::register_exit_step(ExitPhase::Terminals, "terminals", note("terminals"));
  desktop::register_exit_step(ExitPhase::ManagedRuntimes, "pool", note("pool"));
  desktop::register_exit_step(ExitPhase::Sessions, "throws", [] { throw std::runtime_error("boom"); });
  desktop::register_exit_step(ExitPhase::Sessions, "claude", note("claude"));
  EXPECT_TRUE(desktop::run_exit_cleanup(true));
  EXPECT_EQ(order, (std::vector<std::string>{"claude", "pool", "terminals"}));
  order.clear();
  EXPECT_TRUE(desktop::run_exit_cleanup(false));
  EXPECT_EQ(order, (std::vector<std::string>{"claude", "terminals"})) << "runtimes stay when the setting is off";

  // The steps above refer to this stack frame; the hung run outlives it.
  desktop::clear_exit_steps();
  auto release = std::make_shared<core::Notification>();
  auto after = std::make_shared<core::Notification>();
  desktop::register_exit_step(ExitPhase::Sessions, "hangs", [release] { release->wait(); });
  desktop::register_exit_step(ExitPhase::Terminals, "after", [after] { after->notify(); });
  core::ScopedTimeoutOverride shorter("desktop.exit_cleanup", std::chrono::milliseconds(200));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(desktop::run_exit_cleanup(true));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  release->notify();
  EXPECT_TRUE(after->wait(core::Deadline::after(std::chrono::seconds(5)))) << "the late steps still run";
  desktop::clear_exit_steps();
}

TEST(Capability, WindowPatternsAndOrigins) {
  EXPECT_TRUE(desktop::default_plugin_access("plugin:app|name", "file-explorer-", true));
  EXPECT_TRUE(desktop::default_plugin_access("plugin:app|name", "file-explorer-42", true));
  EXPECT_FALSE(desktop::default_plugin_access("plugin:app|name", "MAIN", true));
  EXPECT_FALSE(desktop::default_plugin_access("plugin:app|name", "main", false));
  EXPECT_FALSE(desktop::default_plugin_access("plugin:opener|open_path", "main", true));
}

// --- updater ---

struct Signer {
  Signer() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    unsigned char pk[32];
    size_t len = sizeof pk;
    EVP_PKEY_get_raw_public_key(key, pk, &len);
    public_key.assign(reinterpret_cast<char*>(pk), len);
  }
  ~Signer() { EVP_PKEY_free(key); }

  std::string sign(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    unsigned char sig[64];
    size_t len = sizeof sig;
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(sig), len);
  }

  std::string pubkey_file_b64() const {
    return crypto::base64_encode("untrusted comment: test key\n" + crypto::base64_encode("Ed" + key_id + public_key) + "\n");
  }

  // A minisign signature file, Base64-wrapped as the manifest carries it.
  std::string signature_b64(std::string_view data, bool prehashed = true, std::string trusted = "trusted comment: t",
                            std::string id = "") const {
    std::string message(data);
    if (prehashed) {
      unsigned char out[64];
      unsigned int n = 0;
      EVP_Digest(data.data(), data.size(), out, &n, EVP_blake2b512(), nullptr);
      message.assign(reinterpret_cast<char*>(out), n);
    }
    std::string sig = sign(message);
    std::string global = sign(sig + trusted.substr(std::string("trusted comment: ").size()));
    std::string blob = std::string(prehashed ? "ED" : "Ed") + (id.empty() ? key_id : id) + sig;
    return crypto::base64_encode("untrusted comment: sig\n" + crypto::base64_encode(blob) + "\n" + trusted + "\n" +
                                 crypto::base64_encode(global) + "\n");
  }

  EVP_PKEY* key = nullptr;
  std::string public_key;
  std::string key_id = "12345678";
};

TEST(Updater, PackagesVerifyAgainstTheConfiguredKeyOnly) {
  Signer signer;
  const std::string package = "package bytes";
  auto key = signer.pubkey_file_b64();
  EXPECT_TRUE(desktop::verify_minisign(package, signer.signature_b64(package), key));
  EXPECT_TRUE(desktop::verify_minisign(package, signer.signature_b64(package, false), key)) << "legacy form";
  EXPECT_FALSE(desktop::verify_minisign(package + "!", signer.signature_b64(package), key));
  EXPECT_FALSE(desktop::verify_minisign(package, signer.signature_b64(package, true, "trusted comment: t", "87654321"), key));

  // A trusted comment changed after signing is caught.
  auto sig_file = *crypto::base64_decode(signer.signature_b64(package));
  auto pos = sig_file.find("trusted comment: t");
  sig_file.replace(pos, 18, "trusted comment: u");
  EXPECT_FALSE(desktop::verify_minisign(package, crypto::base64_encode(sig_file), key));

  Signer other;
  EXPECT_FALSE(desktop::verify_minisign(package, other.signature_b64(package), key)) << "same id, other key";
  EXPECT_FALSE(desktop::verify_minisign(package, "not base64 at all", key));
}

TEST(Updater, ManifestAndVersions) {
  auto m = json::parse(R"({"version": "0.7.0", "notes": "n", "pub_date": "2026-01-01T00:00:00Z",
    "platforms": {"linux-x86_64": {"url": "https://u/pkg.deb", "signature": "S"}}})");
  auto parsed = desktop::parse_update_manifest(m, "linux-x86_64");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->url, "https://u/pkg.deb");
  EXPECT_EQ(parsed->signature, "S");
  EXPECT_FALSE(desktop::parse_update_manifest(m, "windows-x86_64"));
  EXPECT_FALSE(desktop::parse_update_manifest(json::parse(R"({"version": "1", "url": "x"})"), "linux-x86_64"))
      << "a package without a signature is never offered";
  EXPECT_TRUE(desktop::version_is_newer("0.7.0", "0.6.8"));
  EXPECT_TRUE(desktop::version_is_newer("v0.6.10", "0.6.9"));
  EXPECT_FALSE(desktop::version_is_newer("0.6.8", "0.6.8"));
  EXPECT_FALSE(desktop::version_is_newer("0.5.99", "0.6.8"));
}

TEST(Updater, DownloadsAreKeptOnlyWhenTheirSignatureVerifies) {
  Signer signer;
  const std::string package = "the new package";
  auto manifest = [&](const std::string& signature) {
    return json{{"version", "9.0.0"},
                {"notes", "better"},
                {"pub_date", "2026-12-01T00:00:00Z"},
                {"platforms", {{desktop::updater_target(), {{"url", ""}, {"signature", signature}}}}}};
  };
  for (auto [name, sig] : {std::pair{"good", signer.signature_b64(package)},
                           std::pair{"bad", signer.signature_b64(package + "tampered")}}) {
    TempDir data;
    LoopbackServer server("missing", {{"/pkg.deb", package}});
    auto m = manifest(sig);
    m["platforms"][desktop::updater_target()]["url"] = server.url("/pkg.deb");
    LoopbackServer endpoint("missing", {{"/latest.json", m.dump()}});
    ShellFixture f(data.path(), true, [&](desktop::ShellConfig& c) {
      c.updater_endpoint = endpoint.url("/latest.json");
      c.updater_pubkey = signer.pubkey_file_b64();
      c.version = "0.6.8";
    });
    auto check = f.invoke("plugin:updater|check");
    ASSERT_TRUE(check) << check.error();
    EXPECT_EQ((*check)["version"], "9.0.0") << name;
    auto installed = f.invoke("plugin:updater|download_and_install");
    if (std::string(name) == "good") {
      ASSERT_TRUE(installed) << installed.error();
      EXPECT_EQ(read_file((*installed)["path"].get<std::string>()), package);
    } else {
      ASSERT_FALSE(installed);
      EXPECT_EQ(installed.error(), "the update signature does not match the package");
      EXPECT_FALSE(std::filesystem::exists(data.path() / "updates" / "pkg.deb"));
    }
  }
}

TEST(Updater, NoNewerVersionAnswersNull) {
  LoopbackServer endpoint("missing", {{"/latest.json", R"({"version": "0.6.8", "url": "x", "signature": "s"})"}});
  ShellFixture f({}, true, [&](desktop::ShellConfig& c) { c.updater_endpoint = endpoint.url("/latest.json"); });
  auto check = f.invoke("plugin:updater|check");
  ASSERT_TRUE(check) << check.error();
  EXPECT_TRUE(check->is_null());
}

}  // namespace
}  // namespace tolvex::testing

// What the shell layer does without a window: the asset protocol, drag-and-drop
// payloads, opened files and the updater's checks.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <webkit2/webkit2.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/deadline.h"
#include "core/crypto.h"
#include "core/sync.h"
#include "app_context/asset_scope.h"
#include "desktop/app_scheme.h"
#include "types/json_io.h"
#include "desktop/drag_drop.h"
#include "desktop/open_paths.h"
#include "desktop/updater.h"
#include "shell_fixture.h"
#include "support/temp_dir.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

TEST(AssetProtocol, ServesWhatTheScopeAllowsAndNothingElse) {
  TempDir dir;
  dir.write("shown.txt", "visible");
  dir.write(".secret/key", "hidden");
  // The link has an ordinary visible name inside the allowed folder but leads into `.secret`. Only
  // a check made on the resolved target can refuse it; judging the requested name would let it
  // through.
  std::filesystem::create_symlink(dir / ".secret/key", dir / "link.txt");
  app_context::AssetScope scope;
  scope.allow_root(dir.path());
  // The lambda holds `scope` by reference, so the scope must live as long as the resolver is used.
  // The same resolver serves the requests below, so the different statuses come from the paths
  // alone.
  auto resolve = [&](const std::filesystem::path& p) { return scope.resolve(p); };
  auto ok = desktop::serve_asset_request((dir / "shown.txt").string(), resolve);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "visible");
  EXPECT_EQ(ok.mime, "text/plain");
  // The app's page may read it with fetch; no other origin may.
  auto header = [&](const desktop::SchemeResponse& r, std::string_view name) {
    for (const auto& [key, value] : r.headers)
      if (key == name) return value;
    // An absent header gives an empty string, which fails the comparison below instead of stopping
    // the test. The explicit `std::string` is needed because both returns of the lambda must have
    // the same type.
    return std::string();
  };
  EXPECT_EQ(header(ok, "Access-Control-Allow-Origin"), "tolvex://localhost");
  // Allowing a root does not open its dot folders: this file lies under the allowed path and is
  // still refused.
  EXPECT_EQ(desktop::serve_asset_request((dir / ".secret/key").string(), resolve).status, 403);
  EXPECT_EQ(desktop::serve_asset_request((dir / "link.txt").string(), resolve).status, 403)
      << "a link is judged by where it leads";
  // Missing and refused look the same, so the protocol tells nothing about files.
  EXPECT_EQ(desktop::serve_asset_request((dir / "missing.txt").string(), resolve).status, 403);
  EXPECT_EQ(desktop::serve_asset_request("/etc/hostname", resolve).status, 403);
  // The file that got 200 above gets 403 once the resolver is empty, so the missing resolver
  // counts as a refusal and not as a lack of limits.
  EXPECT_EQ(desktop::serve_asset_request((dir / "shown.txt").string(), {}).status, 403) << "no scope, no files";
}

TEST(DragDrop, PayloadsPerReport) {
  using desktop::DragDropKind;
  // The offset of 300 is passed here too, yet x stays 100.5 in the expected text: the label `main`
  // leaves the pointer's position as it is. Any other label has the offset added, as the next case
  // shows with 100.5 + 300 = 400.5.
  auto drop = desktop::forwarded_drag_drop_payload("main", {DragDropKind::Drop, 100.5, 40, {"/a", "/b"}}, std::pair{300, 0});
  ASSERT_TRUE(drop);
  // The keys in this order, as the page receives them.
  EXPECT_EQ(types::to_answer_form(*drop), R"({"type":"drop","position":{"x":100.5,"y":40.0},"paths":["/a","/b"]})");
  auto child = desktop::forwarded_drag_drop_payload("browser", {DragDropKind::Drop, 100.5, 40, {"/a"}}, std::pair{300, 0});
  EXPECT_EQ(child->position.x, 400.5);
  auto over = desktop::forwarded_drag_drop_payload("main", {DragDropKind::Over, 1, 2, {}}, std::nullopt);
  EXPECT_EQ(types::to_answer_form(*over), R"({"type":"over","position":{"x":1.0,"y":2.0},"paths":null})");
  // Enter with no files gives an empty list, while Over above gives null for the same empty input.
  // The page can so tell "nothing is being dragged in" from "this report carries no paths".
  auto enter = desktop::forwarded_drag_drop_payload("main", {DragDropKind::Enter, 1, 2, {}}, std::nullopt);
  ASSERT_TRUE(enter->paths);
  EXPECT_TRUE(enter->paths->empty());
  EXPECT_FALSE(desktop::forwarded_drag_drop_payload("main", {DragDropKind::Leave, 0, 0, {}}, std::nullopt));
}

// The web views of a window, its own page first.
void collect_webviews(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  // The widget is added before its children are visited, so the result follows the widget tree
  // from the top down. The test below relies on that order to tell the window's own page from the
  // one laid over it.
  if (WEBKIT_IS_WEB_VIEW(widget)) out.push_back(widget);
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(GTK_CONTAINER(widget), [](GtkWidget* child, gpointer data) {
      // GTK takes a plain function pointer here, so the lambda captures nothing and the vector
      // travels through the user data pointer.
      collect_webviews(child, *static_cast<std::vector<GtkWidget*>*>(data));
    }, &out);
}

// A drag over a page laid over the main window is reported under that page's
// label, at the page's place inside the window plus the pointer's position.
TEST(DragDrop, ChildPagesReportAtTheirPlaceInTheWindow) {
  ShellFixture f;
  struct Seen {
    std::string label;
    desktop::DragDropKind kind;
    std::optional<desktop::DragDropPosition> at;
  };
  std::vector<Seen> seen;
  f.shell->on_drag_drop([&](desktop::Shell& shell, const std::string& label, const desktop::DragDropEvent& e) {
    // The place is asked for at the moment of the event, under the label the shell reports, so the
    // payload reflects where the page is then.
    auto payload = desktop::forwarded_drag_drop_payload(label, e, shell.webview_position(label));
    seen.push_back({label, e.kind, payload ? std::optional(payload->position) : std::nullopt});
  });
  ASSERT_TRUE(f.shell->create_window(f.window("main", "index.html")));
  ASSERT_TRUE(f.shell->create_child_page("main", {.label = "dock", .url = "about:blank"}, {300, 0, 200, 100}));
  GtkWidget* child = nullptr;
  GtkWidget* own = nullptr;
  ASSERT_TRUE(pump_until([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it; it = it->next) {
      std::vector<GtkWidget*> views;
      collect_webviews(GTK_WIDGET(it->data), views);
      // Both pages and the child's final size are waited for, since GTK realizes and sizes widgets
      // while the loop runs. A width of 200 matches the rectangle asked for above; emitting
      // earlier could report a place from before the layout.
      if (views.size() == 2 && gtk_widget_get_realized(views[1]) && gtk_widget_get_allocated_width(views[1]) == 200) {
        own = views[0];
        child = views[1];
      }
    }
    // Only the list is freed. The windows in it still belong to GTK, and `own` and `child` stay
    // usable after this.
    g_list_free(windows);
    return child != nullptr;
  }));
  // The report itself comes from the signal WebKit hears; the emission stops
  // before WebKit's own handler, which needs a real drag.
  auto stop = +[](GtkWidget* w, GdkDragContext*, gint, gint, guint, gpointer) -> gboolean {
    // Handlers run in the order they were connected, so the shell's, connected when the page was
    // made, has already reported by now. Stopping here skips the default handler, which would
    // otherwise receive the null drag context emitted below.
    g_signal_stop_emission_by_name(w, "drag-motion");
    return TRUE;
  };
  // The child goes first, so the first two entries of `seen` belong to `dock` and the last two to
  // `main`.
  for (GtkWidget* view : {child, own}) {
    g_signal_connect(view, "drag-motion", G_CALLBACK(stop), nullptr);
    gboolean handled = FALSE;
    // The first motion over a page is reported as Enter and the second as Over, with no separate
    // enter signal. The signal returns a value, so the emission needs `handled` as a place to put
    // it.
    g_signal_emit_by_name(view, "drag-motion", nullptr, 100, 40, 0u, &handled);
    g_signal_emit_by_name(view, "drag-motion", nullptr, 101, 41, 0u, &handled);
  }
  auto main_at = f.shell->webview_position("main");
  ASSERT_TRUE(main_at);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].label, "dock");
  EXPECT_EQ(seen[0].kind, desktop::DragDropKind::Enter);
  ASSERT_TRUE(seen[0].at);
  // The child sits at x 300 in the window and the pointer at 100 inside it, giving 400; the second
  // motion at 101 gives 401.
  EXPECT_EQ(seen[0].at->x, 400);
  EXPECT_EQ(seen[0].at->y, 40 + main_at->second) << "below the window's own page top";
  EXPECT_EQ(seen[1].kind, desktop::DragDropKind::Over);
  EXPECT_EQ(seen[1].at->x, 401);
  // The main window's own page reports the pointer as it is.
  EXPECT_EQ(seen[2].label, "main");
  EXPECT_EQ(seen[2].at->x, 100);
  EXPECT_EQ(seen[2].at->y, 40);
  EXPECT_FALSE(f.shell->webview_position("nothing"));
}

TEST(OpenPaths, LocalFileUrlsOnlyAndTakenOnce) {
  auto paths = desktop::file_paths_from_urls({"file:///tmp/a%20b.txt", "file://localhost/srv/x", "file://other/y",
                                              "https://example.com/z", "/plain/path", "mailto:x@y"});
  // Three of the six inputs remain, in their order: `%20` is decoded, `localhost` counts as this
  // machine, and a plain path passes unchanged. A file URL naming another host is dropped like the
  // web and mail addresses.
  EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/a b.txt", "/srv/x", "/plain/path"}));
  (void)desktop::take_pending_open_paths();
  // Without a main window the paths wait for the front end, which takes them once.
  ShellFixture f;
  desktop::handle_opened_urls(*f.shell, {"file:///tmp/a%20b.txt", "https://example.com/z"});
  // A second call adds to the waiting paths and does not replace them, so files opened one after
  // another all reach the front end.
  desktop::handle_opened_urls(*f.shell, {"/srv/x"});
  EXPECT_EQ(desktop::take_pending_open_paths(), (std::vector<std::string>{"/tmp/a b.txt", "/srv/x"}));
  EXPECT_TRUE(desktop::take_pending_open_paths().empty());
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
    // `len` goes in as the size of the buffer and comes back as the number of bytes written, which
    // is what the string is built from.
    EVP_PKEY_get_raw_public_key(key, pk, &len);
    public_key.assign(reinterpret_cast<char*>(pk), len);
  }
  ~Signer() { EVP_PKEY_free(key); }

  std::string sign(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // No digest is named because Ed25519 does its own hashing. OpenSSL also signs with it only in
    // one call over the whole message, hence `EVP_DigestSign` without update steps.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    unsigned char sig[64];
    size_t len = sizeof sig;
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(sig), len);
  }

  std::string pubkey_file_b64() const {
    // Base64 is applied twice: first to the 42 bytes of `Ed`, the 8-byte id and the 32-byte key,
    // then to the whole text file with its comment line.
    return crypto::base64_encode("untrusted comment: test key\n" + crypto::base64_encode("Ed" + key_id + public_key) + "\n");
  }

  // A minisign signature file, Base64-wrapped as the manifest carries it.
  std::string signature_b64(std::string_view data, bool prehashed = true, std::string trusted = "trusted comment: t",
                            std::string id = "") const {
    std::string message(data);
    if (prehashed) {
      unsigned char out[64];
      unsigned int n = 0;
      // In the prehashed form the signature covers the 64-byte BLAKE2b digest in place of the data
      // itself.
      EVP_Digest(data.data(), data.size(), out, &n, EVP_blake2b512(), nullptr);
      message.assign(reinterpret_cast<char*>(out), n);
    }
    std::string sig = sign(message);
    // The second signature binds the trusted comment to the first signature. It covers only the
    // text after the prefix, so `trusted comment: t` adds just `t`; `trusted` must begin with that
    // prefix for the cut to be right.
    std::string global = sign(sig + trusted.substr(std::string("trusted comment: ").size()));
    // The two letters tell the verifier which form was signed: `ED` for the digest, `Ed` for the
    // raw data. An empty `id` means the signer's own.
    std::string blob = std::string(prehashed ? "ED" : "Ed") + (id.empty() ? key_id : id) + sig;
    return crypto::base64_encode("untrusted comment: sig\n" + crypto::base64_encode(blob) + "\n" + trusted + "\n" +
                                 crypto::base64_encode(global) + "\n");
  }

  // It must start as null: `EVP_PKEY_keygen` allocates a new key only when the pointer it is given
  // holds null.
  EVP_PKEY* key = nullptr;
  std::string public_key;
  // Every signer shares this id, so a signature from another signer passes the id comparison and
  // can be refused only by the key itself.
  std::string key_id = "12345678";
};

TEST(Updater, PackagesVerifyAgainstTheConfiguredKeyOnly) {
  Signer signer;
  const std::string package = "package bytes";
  auto key = signer.pubkey_file_b64();
  EXPECT_TRUE(desktop::verify_minisign(package, signer.signature_b64(package), key));
  EXPECT_TRUE(desktop::verify_minisign(package, signer.signature_b64(package, false), key)) << "legacy form";
  EXPECT_FALSE(desktop::verify_minisign(package + "!", signer.signature_b64(package), key));
  // The signature is valid and made with the right key; only the id in the blob differs from the
  // configured one, and that alone must refuse it.
  EXPECT_FALSE(desktop::verify_minisign(package, signer.signature_b64(package, true, "trusted comment: t", "87654321"), key));

  // A trusted comment changed after signing is caught.
  auto sig_file = *crypto::base64_decode(signer.signature_b64(package));
  // The first line, `untrusted comment: sig`, also contains `trusted comment: `, but followed by
  // `s`. The final `t` makes the search land on the signed comment, and the signature over the
  // package stays intact, so only the second signature can catch the change.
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
  // The leading `v` is ignored and the parts compare as numbers: 10 is above 9, though as text
  // `10` would sort first.
  EXPECT_TRUE(desktop::version_is_newer("v0.6.10", "0.6.9"));
  EXPECT_FALSE(desktop::version_is_newer("0.6.8", "0.6.8"));
  EXPECT_FALSE(desktop::version_is_newer("0.5.99", "0.6.8"));
}

// A shell at version 0.6.8 whose updater reads the endpoint's manifest and
// trusts the signer's key.
std::unique_ptr<ShellFixture> updater_fixture(const TempDir& data, const LoopbackServer& endpoint,
                                              const Signer& signer) {
  return std::make_unique<ShellFixture>(
      data.path(), true, [](desktop::ShellConfig& c) { c.version = "0.6.8"; },
      [&](desktop::ShellCommandPolicy& p) {
        p.updater_endpoint = endpoint.url("/latest.json");
        p.updater_pubkey = signer.pubkey_file_b64();
      });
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
  // The bad signature comes from the trusted key but covers other bytes, so the refusal is about
  // the content of the package and not about who signed it.
  for (auto [name, sig] : {std::pair{"good", signer.signature_b64(package)},
                           std::pair{"bad", signer.signature_b64(package + "tampered")}}) {
    // Each case gets its own data folder; otherwise the file kept by the good case would still be
    // there when the bad one checks that none exists.
    TempDir data;
    LoopbackServer server("missing", {{"/pkg.deb", package}});
    auto m = manifest(sig);
    // The address is known only once the package server runs, so it is filled in here, before the
    // manifest is written out for the endpoint.
    m["platforms"][desktop::updater_target()]["url"] = server.url("/pkg.deb");
    LoopbackServer endpoint("missing", {{"/latest.json", m.dump()}});
    auto f = updater_fixture(data, endpoint, signer);
    // The check succeeds for the bad signature too: it reads only the manifest, and the signature
    // is judged once the package has been downloaded.
    auto check = f->invoke("plugin:updater|check");
    ASSERT_TRUE(check) << check.error();
    EXPECT_EQ((*check)["version"], "9.0.0") << name;
    auto installed = f->invoke("plugin:updater|download_and_install");
    // `name` is a C string pointer, so it is turned into a string to compare the text and not the
    // address.
    if (std::string(name) == "good") {
      ASSERT_TRUE(installed) << installed.error();
      // Named from the version, never from the unsigned URL.
      EXPECT_EQ((*installed)["path"], (data.path() / "updates" / "update-9.0.0").string());
      EXPECT_EQ(read_file((*installed)["path"].get<std::string>()), package);
    } else {
      ASSERT_FALSE(installed);
      EXPECT_EQ(installed.error(), "the update signature does not match the package");
      EXPECT_FALSE(std::filesystem::exists(data.path() / "updates" / "update-9.0.0"));
    }
  }
}

TEST(Updater, NoNewerVersionIsNeitherOfferedNorKept) {
  Signer signer;
  const std::string package = "an older package";
  LoopbackServer server("missing", {{"/pkg.deb", package}});
  for (auto version : {"0.6.8", "0.5.0"}) {
    TempDir data;
    // This manifest is the flat form, with the address and signature at the top level and no
    // `platforms`. The signature is valid, so the version is the only ground for refusal.
    json m = {{"version", version}, {"url", server.url("/pkg.deb")}, {"signature", signer.signature_b64(package)}};
    LoopbackServer endpoint("missing", {{"/latest.json", m.dump()}});
    auto f = updater_fixture(data, endpoint, signer);
    auto check = f->invoke("plugin:updater|check");
    ASSERT_TRUE(check) << check.error();
    // Having nothing newer is a successful answer of null, not an error, while asking for the
    // download anyway fails.
    EXPECT_TRUE(check->is_null()) << version;
    // A validly signed package of the same or an older version is refused.
    auto downloaded = f->invoke("plugin:updater|download");
    ASSERT_FALSE(downloaded) << version;
    EXPECT_EQ(downloaded.error(), fmt::format("update {} is not newer than the running version 0.6.8", version));
    // Even the `updates` folder is absent, so the refusal leaves no trace in the data folder.
    EXPECT_FALSE(std::filesystem::exists(data.path() / "updates"));
  }
}

}  // namespace
}  // namespace tolvex::testing

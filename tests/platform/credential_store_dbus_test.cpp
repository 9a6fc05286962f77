// Runs inside a private D-Bus session with a real keyring daemon.
#include "storage/credential_store.h"

#include <sys/stat.h>

#include <thread>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "core/env.h"
#include "core/process.h"
#include "storage/settings_store.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::storage {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!env::get("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
    auto found = process::find_executable("gnome-keyring-daemon", env::snapshot());
    if (!found) GTEST_SKIP() << "gnome-keyring-daemon is not installed";
    auto e = env::snapshot();
    e["HOME"] = home_.path().string();
    e["XDG_DATA_HOME"] = (home_.path() / "data").string();
    auto child = process::Child::spawn({.argv = {*found, "--foreground", "--unlock", "--components=secrets"},
                                        .env = e,
                                        .stdin_mode = process::Stdio::Pipe,
                                        .stdout_mode = process::Stdio::Null,
                                        .stderr_mode = process::Stdio::Null});
    ASSERT_TRUE(child) << child.error();
    daemon_ = std::move(*child);
    ASSERT_TRUE(daemon_->write_stdin("test-password\n"));
    daemon_->close_stdin();
    // Wait until it owns the Secret Service name, so that no call of ours
    // makes the bus start a second, locked keyring daemon.
    ASSERT_TRUE(wait_for_secret_service()) << "keyring daemon did not take its bus name: "
                                           << (daemon_->try_wait() ? daemon_->try_wait()->describe() : "running");
  }
  void TearDown() override {
    if (daemon_) daemon_->terminate({});
  }

  static bool wait_for_secret_service() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
      if (error) g_error_free(error);
      return false;
    }
    bool owned = false;
    for (auto deadline = testing::hang_deadline(); !owned && !deadline.expired();) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
          g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000,
          nullptr, nullptr);
      if (reply) {
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        g_variant_unref(reply);
        owned = has;
      }
      if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    g_object_unref(bus);
    return owned;
  }

  // The daemon takes a moment to claim its bus name.
  bool store_with_retry(CredentialStore& store, std::string_view name, std::string_view secret) {
    for (auto deadline = testing::hang_deadline(); !deadline.expired();) {
      if (store.store(name, secret) && store.used_secret_service()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  TempDir home_;
  std::unique_ptr<process::Child> daemon_;
};

TEST_F(Keyring, SecretsLiveInTheKeyringNotInTheFile) {
  TempDir data;
  fs::path fallback = data / "credentials.json";
  CredentialStore store(fallback);
  ASSERT_TRUE(store_with_retry(store, "remoteBackendToken", "s3cret"));
  EXPECT_FALSE(fs::exists(fallback) && testing::read_file(fallback).find("s3cret") != std::string::npos);
  EXPECT_EQ(store.load("remoteBackendToken").value(), "s3cret");
  EXPECT_TRUE(store.used_secret_service());

  // Another data folder does not see it.
  TempDir other;
  CredentialStore elsewhere(other / "credentials.json");
  EXPECT_FALSE(elsewhere.load("remoteBackendToken").value().has_value());

  ASSERT_TRUE(store.remove("remoteBackendToken"));
  EXPECT_FALSE(store.load("remoteBackendToken").value().has_value());
}

TEST_F(Keyring, SettingsTokensSurviveARestartThroughTheKeyring) {
  TempDir data;
  fs::path settings = data / "settings.json";
  // Wait for the daemon through a plain store first.
  CredentialStore probe(data / "probe" / "credentials.json");
  ASSERT_TRUE(store_with_retry(probe, "probe", "x"));

  types::AppSettings s;
  s.remote_backend_token = "remote-token-value";
  ASSERT_TRUE(write_settings(settings, s));
  EXPECT_EQ(testing::read_file(settings).find("remote-token-value"), std::string::npos);
  EXPECT_EQ(testing::read_file(data / "credentials.json").find("remote-token-value"), std::string::npos);
  EXPECT_EQ(read_settings(settings)->remote_backend_token, "remote-token-value");
  s.remote_backend_token.reset();
  ASSERT_TRUE(write_settings(settings, s));
  EXPECT_FALSE(read_settings(settings)->remote_backend_token.has_value());
}

}  // namespace
}  // namespace tolvex::storage

// A keyring that takes every call and never answers must cost a bounded wait,
// not a hung settings save. Runs inside a private D-Bus session.
#include "platform/secret_service.h"

#include <sys/stat.h>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/deadline.h"
#include "core/env.h"
#include "storage/credential_store.h"
#include "storage/settings_store.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::platform {
namespace {
namespace fs = std::filesystem;

// Owns the Secret Service's bus name on a connection of its own and drops
// every call it receives, as a keyring stuck behind an unlock prompt would
// look from outside. It keeps the names of the calls it dropped, so a test can
// tell whether a step asked it.
class SilentSecretService {
 public:
  SilentSecretService() {
    auto address = env::get("DBUS_SESSION_BUS_ADDRESS");
    if (!address) return;
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) {
      error_ = error ? error->message : "no connection";
      g_clear_error(&error);
      return;
    }
    filter_ = g_dbus_connection_add_filter(connection_, &SilentSecretService::drop_calls, this, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
      error_ = error ? error->message : "RequestName failed";
      g_clear_error(&error);
      return;
    }
    guint32 code = 0;
    g_variant_get(reply, "(u)", &code);
    g_variant_unref(reply);
    owns_name_ = code == 1;  // PRIMARY_OWNER
    if (!owns_name_) error_ = "the name has another owner";
    shared_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  }
  ~SilentSecretService() {
    if (shared_) g_object_unref(shared_);
    if (!connection_) return;
    g_dbus_connection_remove_filter(connection_, filter_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  bool owns_name() const { return owns_name_; }
  const std::string& error() const { return error_; }

  // The calls received since the last look, up to a marker call sent now on
  // the connection libsecret uses (the process's shared one, kept open here so
  // that libsecret does not get a new one each time): the bus keeps one
  // connection's calls in order, so every call an earlier step made has
  // arrived once the marker has.
  std::vector<std::string> calls_so_far() {
    if (!shared_) return {"no shared connection"};
    std::string marker = "Marker" + std::to_string(++markers_);
    GDBusMessage* call = g_dbus_message_new_method_call("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                        "org.freedesktop.Secret.Service", marker.c_str());
    g_dbus_message_set_flags(call, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    bool sent = g_dbus_connection_send_message(shared_, call, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(call);
    if (!sent) return {"the marker call was not sent"};
    std::unique_lock lock(mutex_);
    auto seen = [&] { return std::find(calls_.begin(), calls_.end(), marker) != calls_.end(); };
    if (!core::wait_until(lock, changed_, core::Deadline::after(testing::kHangBound.get()), seen))
      return {"the marker call never arrived"};
    std::vector<std::string> before(calls_.begin(), std::find(calls_.begin(), calls_.end(), marker));
    calls_.clear();
    return before;
  }

 private:
  static GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      auto* self = static_cast<SilentSecretService*>(data);
      const char* member = g_dbus_message_get_member(message);
      {
        std::lock_guard lock(self->mutex_);
        self->calls_.push_back(member ? member : "");
      }
      self->changed_.notify_all();
      g_object_unref(message);
      return nullptr;
    }
    return message;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  int markers_ = 0;

  GDBusConnection* connection_ = nullptr;
  GDBusConnection* shared_ = nullptr;
  guint filter_ = 0;
  bool owns_name_ = false;
  std::string error_;
};

class SilentKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!env::get("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
    ASSERT_TRUE(service_.owns_name()) << service_.error();
    secret_service_disconnect();  // no session cached from an earlier keyring
    forget_secret_service_silence();
  }
  void TearDown() override {
    secret_service_disconnect();
    forget_secret_service_silence();
  }

  SilentSecretService service_;
};

// Where a test only looks at what a call answers after its wait, the wait is
// short: whether libsecret got its call out before it does not matter there.
constexpr auto kShortWait = std::chrono::milliseconds(300);

TEST_F(SilentKeyring, CallsEndWithATimeOutText) {
  core::ScopedTimeoutOverride quick{kSecretServiceWait.name(), kShortWait};
  core::ScopedTimeoutOverride no_pause{kSecretServiceRetryDelay.name(), std::chrono::milliseconds(0)};
  const std::string timed_out = "the Secret Service did not answer within 300 ms";
  auto stored = secret_store("/data", "remoteBackendToken", "s3cret");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), timed_out);
  auto looked_up = secret_lookup("/data", "remoteBackendToken");
  ASSERT_FALSE(looked_up);
  EXPECT_EQ(looked_up.error(), timed_out);
  auto cleared = secret_clear("/data", "remoteBackendToken");
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error(), timed_out);
}

TEST_F(SilentKeyring, SettingsSaveFallsBackToThePrivateFile) {
  core::ScopedTimeoutOverride quick{kSecretServiceWait.name(), kShortWait};
  testing::TempDir data;
  fs::path settings = data / "settings.json";
  types::AppSettings s;
  s.remote_backend_token = "remote-token-value";
  ASSERT_TRUE(storage::write_settings(settings, s));
  EXPECT_EQ(testing::read_file(settings).find("remote-token-value"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(::stat((data / "credentials.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(storage::read_settings(settings)->remote_backend_token, "remote-token-value");

  storage::CredentialStore store(data / "credentials.json");
  EXPECT_EQ(store.load("remoteBackendToken").value(), "remote-token-value");
  EXPECT_FALSE(store.used_secret_service());
}

// After one unanswered call, token saves go to the private file at once: the
// keyring is not asked again until the pause is over. Whether a save asked the
// keyring shows only if libsecret's call (sent after its own round trips to
// the bus) went out before the wait ended, so the wait is the product's own,
// not a guess at how soon a loaded machine sends it.
TEST_F(SilentKeyring, AfterOneSilenceTokensGoToThePrivateFileWithoutAskingAgain) {
  testing::TempDir data;
  fs::path settings = data / "settings.json";
  types::AppSettings s;
  s.remote_backend_token = "first-token";
  ASSERT_TRUE(storage::write_settings(settings, s));
  EXPECT_FALSE(service_.calls_so_far().empty()) << "the first save never asked the keyring";

  s.remote_backend_token = "second-token";
  s.web_service_token = "web-token";
  ASSERT_TRUE(storage::write_settings(settings, s));
  auto back = storage::read_settings(settings);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->remote_backend_token, "second-token");
  EXPECT_EQ(back->web_service_token, "web-token");
  EXPECT_EQ(service_.calls_so_far(), std::vector<std::string>{});
  EXPECT_EQ(testing::read_file(settings).find("second-token"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(::stat((data / "credentials.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Once the pause is over, the next save asks the keyring again.
  core::ScopedTimeoutOverride paused_enough{kSecretServiceRetryDelay.name(), std::chrono::milliseconds(0)};
  s.remote_backend_token = "third-token";
  ASSERT_TRUE(storage::write_settings(settings, s));
  EXPECT_FALSE(service_.calls_so_far().empty());
  EXPECT_EQ(storage::read_settings(settings)->remote_backend_token, "third-token");
}

}  // namespace
}  // namespace tolvex::platform

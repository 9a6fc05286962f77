/*
 * Runs a gnome-keyring-daemon with a temporary home, for tests that need a secret service on the
 * session bus. The constructor ends skipped when the bus or the program is missing, failed when
 * the daemon does not come up, or ready; the destructor terminates a daemon that was started.
 */
#include "support/keyring.h"

#include <thread>

#include <gio/gio.h>

#include "core/env.h"
#include "support/waits.h"

namespace tolvex::testing {

bool secret_service_owned() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return false;
  }
  bool owned = false;
  // The question goes to the bus itself, so asking does not start a secret service. No reply
  // within 1000 ms counts as not owned.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr,
      nullptr);
  if (reply) {
    gboolean has = FALSE;
    g_variant_get(reply, "(b)", &has);
    g_variant_unref(reply);
    owned = has;
  }
  g_object_unref(bus);
  return owned;
}


KeyringDaemon::KeyringDaemon() {
  if (!env::get("DBUS_SESSION_BUS_ADDRESS")) {
    skip_reason_ = "no session bus";
    return;
  }
  auto found = process::find_executable("gnome-keyring-daemon", env::snapshot());
  if (!found) {
    skip_reason_ = "gnome-keyring-daemon is not installed";
    return;
  }
  auto e = env::snapshot();
  // Both variables point into the temporary folder, so the keyring files stay apart from the
  // user's own.
  e["HOME"] = home_.path().string();
  e["XDG_DATA_HOME"] = (home_.path() / "data").string();
  auto child = process::Child::spawn({.argv = {*found, "--foreground", "--unlock", "--components=secrets"},
                                      .env = e,
                                      .stdin_mode = process::Stdio::Pipe,
                                      .stdout_mode = process::Stdio::Null,
                                      .stderr_mode = process::Stdio::Null, .ended_at_exit = false});
  if (!child) {
    failure_ = child.error();
    return;
  }
  daemon_ = std::move(*child);
  // The keyring's password on stdin, then end of input: it unlocks and serves.
  if (auto written = daemon_->write_stdin("test-password\n"); !written) {
    failure_ = written.error();
    return;
  }
  daemon_->close_stdin();
  // The wait also ends when the daemon exits, so an early death is reported without waiting out
  // the deadline; the second exited() check tells that case from success.
  ready_ = eventually([&] { return secret_service_owned() || daemon_->exited(); }) && !daemon_->exited();
  if (!ready_) {
    auto status = daemon_->try_wait();
    failure_ = "keyring daemon did not take its bus name: " + (status ? status->describe() : std::string("running"));
  }
}

KeyringDaemon::~KeyringDaemon() {
  if (daemon_) daemon_->terminate({});
}

}  // namespace tolvex::testing

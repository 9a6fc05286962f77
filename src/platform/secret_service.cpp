#include "platform/secret_service.h"

#include <libsecret/secret.h>

#include <fmt/format.h>

#include "core/env.h"

namespace tolvex::platform {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.vantiro.code.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// A restarted keyring daemon invalidates libsecret's cached session: on an
// error, reconnect and try once more.
template <class Call>
auto with_reconnect(Call&& call) {
  GError* error = nullptr;
  auto result = call(&error);
  if (error) {
    g_clear_error(&error);
    secret_service_disconnect();
    result = call(&error);
  }
  return std::pair{result, error};
}

}  // namespace

bool session_bus_present() {
  auto address = env::get("DBUS_SESSION_BUS_ADDRESS");
  return address && !address->empty();
}

Status secret_store(std::string_view folder, std::string_view name, std::string_view secret) {
  std::string f(folder), n(name), s(secret);
  std::string label = fmt::format("Vantiro Code {}", n);
  auto [ok, error] = with_reconnect([&](GError** e) {
    return secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), s.c_str(), nullptr, e,
                                      "folder", f.c_str(), "name", n.c_str(), nullptr);
  });
  if (!ok || error) return Err(take_error(error));
  return {};
}

Result<std::optional<std::string>> secret_lookup(std::string_view folder, std::string_view name) {
  std::string f(folder), n(name);
  auto [value, error] = with_reconnect([&](GError** e) {
    return secret_password_lookup_sync(schema(), nullptr, e, "folder", f.c_str(), "name", n.c_str(), nullptr);
  });
  if (error) return Err(take_error(error));
  if (!value) return std::optional<std::string>();
  std::string out(value);
  secret_password_free(value);
  return std::optional<std::string>(std::move(out));
}

Status secret_clear(std::string_view folder, std::string_view name) {
  std::string f(folder), n(name);
  auto [cleared, error] = with_reconnect([&](GError** e) {
    return secret_password_clear_sync(schema(), nullptr, e, "folder", f.c_str(), "name", n.c_str(), nullptr);
  });
  (void)cleared;  // false only means there was nothing to clear
  if (error) return Err(take_error(error));
  return {};
}

}  // namespace tolvex::platform

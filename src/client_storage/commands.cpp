/*
 * Exposes the client stores and the panel-lock password as commands, each a thin adapter from a
 * parameter record to a client_storage function. The store commands share one folder provider
 * taken from deps and check the store name before calling it. The password commands take no
 * folder, so they use the window's folder whatever provider is set. Registration stops at the
 * first bind that fails.
 */
#include "client_storage/commands.h"

#include <nlohmann/json.hpp>

#include "client_storage/client_storage.h"
#include "command_registry/binder.h"

namespace tolvex::client_storage {

struct StoreParams {
  std::string store;
};
struct StoreWriteParams {
  std::string store;
  // Replaces the whole store; unlike a patch, it is not checked to be an object.
  nlohmann::json data;
};
struct StorePatchParams {
  std::string store;
  // Must be an object. Its members replace top-level members of the same name without merging
  // deeper: {"a":{"y":2}} over {"a":{"x":1}} leaves {"a":{"y":2}}.
  nlohmann::json patch;
};
struct PasswordParams {
  std::string password;
};

}  // namespace tolvex::client_storage

TOLVEX_DECLARE_RECORD(tolvex::client_storage::StoreParams);
TOLVEX_DECLARE_RECORD(tolvex::client_storage::StoreWriteParams);
TOLVEX_DECLARE_RECORD(tolvex::client_storage::StorePatchParams);
TOLVEX_DECLARE_RECORD(tolvex::client_storage::PasswordParams);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::client_storage::StoreParams>::schema() {
  using P = tolvex::client_storage::StoreParams;
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const RecordSchema schema = make_record_schema<P>("StoreParams", {field<&P::store>("store", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::client_storage::StoreWriteParams>::schema() {
  using P = tolvex::client_storage::StoreWriteParams;
  static const RecordSchema schema = make_record_schema<P>(
      "StoreWriteParams",
      {field<&P::store>("store", Presence::Required), field<&P::data>("data", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::client_storage::StorePatchParams>::schema() {
  using P = tolvex::client_storage::StorePatchParams;
  static const RecordSchema schema = make_record_schema<P>(
      "StorePatchParams",
      {field<&P::store>("store", Presence::Required), field<&P::patch>("patch", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::client_storage::PasswordParams>::schema() {
  using P = tolvex::client_storage::PasswordParams;
  static const RecordSchema schema =
      make_record_schema<P>("PasswordParams", {field<&P::password>("password", Presence::Required)});
  return schema;
}

namespace tolvex::client_storage {

using command_registry::NoParams;
using nlohmann::json;

Status register_client_storage(command_registry::Binder& binder, ClientStorageDeps deps) {
  // Must come before the copy below, because the lambdas capture that copy and not deps.
  if (!deps.dir) deps.dir = window_client_dir;
  auto dir = deps.dir;
  TRY((binder.bind<StoreParams, json>("client_store_read", [dir](const StoreParams& p) -> Result<json> {
    // A bad name is refused before the folder is asked for.
    TRY(store_path(std::filesystem::path(), p.store));
    return client_store_read(TRY(dir()), p.store);
  })));
  TRY((binder.bind<StoreWriteParams, void>("client_store_write", [dir](const StoreWriteParams& p) -> Status {
    // The empty folder is a placeholder: this call is for the name check alone and its path is
    // dropped. client_store_write builds the real path itself.
    TRY(store_path(std::filesystem::path(), p.store));
    return client_store_write(TRY(dir()), p.store, p.data);
  })));
  TRY((binder.bind<StorePatchParams, void>("client_store_patch", [dir](const StorePatchParams& p) -> Status {
    TRY(store_path(std::filesystem::path(), p.store));
    return client_store_patch(TRY(dir()), p.store, p.patch);
  })));
  // A missing password file gives an empty optional, not an error.
  TRY((binder.bind<NoParams, std::optional<std::string>>("client_panel_lock_password_read",
                                                          client_panel_lock_password_read)));
  TRY((binder.bind<PasswordParams, void>(
      "client_panel_lock_password_write",
      [](const PasswordParams& p) { return client_panel_lock_password_write(p.password); })));
  return {};
}

}  // namespace tolvex::client_storage

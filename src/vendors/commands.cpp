/*
 * Binds the vendor command names to handlers that edit the provider store, Claude's own settings
 * or the installed command line tools. The record schemas come first, naming the JSON keys of each
 * command's parameters and marking the required ones. Handlers that change the store do their work
 * in an update_config callback, so a refusal returned there becomes the command's error. Switching
 * a Claude provider also writes Claude's settings, and the order of those two steps matters. The
 * installer commands are the only ones that use VendorsDeps, to choose between asking the remote
 * daemon and working with a local settings snapshot.
 */
#include "vendors/commands.h"

#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"
#include "core/executor.h"
#include "event_sink/event_sink.h"
#include "vendors/claude_settings.h"
#include "vendors/gemini_settings.h"
#include "vendors/installer.h"
#include "vendors/mcp_servers.h"
#include "vendors/model_list.h"
#include "vendors/provider_store.h"

namespace tolvex::vendors {

// The installer's choice of what to install and how.
struct InstallPlanParams {
  // The braces give a default-constructed record defined enum values. The schema marks all three
  // fields as required, so the defaults are no fallback for a missing key.
  installer::CliInstallEngine engine{};
  installer::CliInstallAction action{};
  installer::CliInstallStrategy strategy{};
};
// Repeats the member names of InstallPlanParams so that one field-list macro can serve both
// schemas through the local alias P.
struct InstallRunParams {
  installer::CliInstallEngine engine{};
  installer::CliInstallAction action{};
  installer::CliInstallStrategy strategy{};
  // May be absent: the installer then gets an empty optional, and the daemon gets an explicit
  // null.
  std::optional<std::string> run_id;
};

struct ClaudeProviderParams {
  types::ProviderConfig provider;
};
// The outer id picks the stored entry. The updates are a whole record and not a patch:
// replace_provider overwrites the entry with them, apart from createdAt.
struct ClaudeProviderUpdateParams {
  std::string id;
  types::ProviderConfig updates;
};
struct CodexProviderParams {
  types::CodexProviderConfig provider;
};
struct CodexProviderUpdateParams {
  std::string id;
  types::CodexProviderConfig updates;
};
struct ProviderIdParams {
  std::string id;
};
// The position of an id in this list becomes its sortOrder, see reorder_claude_providers.
struct ReorderParams {
  std::vector<std::string> ordered_ids;
};
struct EnabledParams {
  bool enabled = false;
};
struct GeminiSettingsParams {
  commands::GeminiVendorSettings settings;
};
struct FetchModelsParams {
  std::string base_url;
  std::string api_key;
};

}  // namespace tolvex::vendors

// Declared apart from the macro below, because these two schemas attach an error prefix to their
// fields and are written out by hand.
TOLVEX_DECLARE_RECORD(tolvex::vendors::InstallPlanParams);
TOLVEX_DECLARE_RECORD(tolvex::vendors::InstallRunParams);

// Declares the traits of a record and defines its schema() in one step. The field list is variadic
// because it contains commas, and it can say &P::name because P is an alias inside the function.
// The qualified names need global scope, which is why the namespace is closed above and opened
// again further down.
#define TOLVEX_VENDOR_RECORD(T, ...)                                                               \
  TOLVEX_DECLARE_RECORD(tolvex::vendors::T);                                                       \
  const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::vendors::T>::schema() {  \
    using P = tolvex::vendors::T;                                                                  \
    static const RecordSchema schema = make_record_schema<P>(#T, {__VA_ARGS__});                   \
    return schema;                                                                                 \
  }

// The first argument is the member to fill, the string is the JSON key: "orderedIds" fills
// ordered_ids and "baseUrl" fills base_url. Renaming a member is a local matter, while changing a
// string changes what callers must send.
TOLVEX_VENDOR_RECORD(ClaudeProviderParams, field<&P::provider>("provider", Presence::Required))
TOLVEX_VENDOR_RECORD(ClaudeProviderUpdateParams, field<&P::id>("id", Presence::Required),
                     field<&P::updates>("updates", Presence::Required))
TOLVEX_VENDOR_RECORD(CodexProviderParams, field<&P::provider>("provider", Presence::Required))
TOLVEX_VENDOR_RECORD(CodexProviderUpdateParams, field<&P::id>("id", Presence::Required),
                     field<&P::updates>("updates", Presence::Required))
TOLVEX_VENDOR_RECORD(ProviderIdParams, field<&P::id>("id", Presence::Required))
TOLVEX_VENDOR_RECORD(ReorderParams, field<&P::ordered_ids>("orderedIds", Presence::Required))
TOLVEX_VENDOR_RECORD(EnabledParams, field<&P::enabled>("enabled", Presence::Required))
TOLVEX_VENDOR_RECORD(GeminiSettingsParams, field<&P::settings>("settings", Presence::Required))
TOLVEX_VENDOR_RECORD(FetchModelsParams, field<&P::base_url>("baseUrl", Presence::Required),
                     field<&P::api_key>("apiKey", Presence::Required))

#undef TOLVEX_VENDOR_RECORD

// A remote client hears the decoder's message after the installer's prefix.
#define TOLVEX_INSTALLER_FIELDS                                                                           \
  field<&P::engine>("engine", Presence::Required).read_as(ParamRule::Whole, "invalid cli installer engine: "), \
      field<&P::action>("action", Presence::Required).read_as(ParamRule::Whole, "invalid cli installer action: "), \
      field<&P::strategy>("strategy", Presence::Required)                                                  \
          .read_as(ParamRule::Whole, "invalid cli installer strategy: ")

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::vendors::InstallPlanParams>::schema() {
  using P = tolvex::vendors::InstallPlanParams;
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. The language makes this first initialisation thread-safe.
  static const RecordSchema schema = make_record_schema<P>("InstallPlanParams", {TOLVEX_INSTALLER_FIELDS});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::vendors::InstallRunParams>::schema() {
  using P = tolvex::vendors::InstallRunParams;
  // runId is the one field here without Presence::Required, in line with its optional member.
  static const RecordSchema schema =
      make_record_schema<P>("InstallRunParams", {TOLVEX_INSTALLER_FIELDS, field<&P::run_id>("runId")});
  return schema;
}

#undef TOLVEX_INSTALLER_FIELDS

namespace tolvex::vendors {

using command_registry::AnswerValue;
using command_registry::CommandAnswer;
using command_registry::CommandCall;
using commands::kLocalProviderId;
using commands::TovarineConfig;
using nlohmann::json;

namespace {

// The returned std::unexpected converts to Status as well as to any Result<T>, so handlers with
// different answer types can share it.
std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// The edits both provider sections share. Each runs inside update_config, so
// it sees the store as it is now and changes only its own entry.
Status add_provider(commands::ProviderSection& section, const std::string& id, json value,
                    std::optional<std::int64_t> created, const std::string& exists_text) {
  // Checked before anything is written, so adding an id twice leaves the first entry as it was.
  if (section.providers.contains(id)) return fail(exists_text);
  // A creation time sent by the caller is used as it is. Otherwise one is worked out from the
  // providers already there, which has to happen before the new entry joins the map on the next
  // line.
  commands::set_provider_created_at(value, created ? *created : commands::next_provider_created_at(section.providers));
  section.providers[id] = std::move(value);
  return {};
}

// The stored createdAt wins over the one sent; everything else comes from the update.
Status replace_provider(commands::ProviderSection& section, const std::string& id, json value,
                        std::optional<std::int64_t> sent_created, const std::string& not_found_text) {
  auto it = section.providers.find(id);
  // An update never creates an entry: an unknown id is an error.
  if (it == section.providers.end()) return fail(not_found_text);
  // Has to be read now, because the entry is overwritten as a whole below.
  auto created = commands::stored_i64(*it, "createdAt");
  // Drops the time that came with the update, so that the next line alone decides it. With 100
  // stored and 200 sent the entry keeps 100; with nothing stored it gets 200.
  value.erase("createdAt");
  commands::set_provider_created_at(value, created ? created : sent_created);
  *it = std::move(value);
  return {};
}

Status delete_provider(commands::ProviderSection& section, const std::string& id, const std::string& not_found_text) {
  // erase returns the number of entries removed, so 0 means the id was unknown, and the current
  // choice is left alone.
  if (section.providers.erase(id) == 0) return fail(not_found_text);
  // Keeps current from naming an entry that is gone. Deleting a provider that is not current
  // leaves the choice unchanged.
  if (section.current == id) section.current.reset();
  return {};
}

// ---- Claude providers ----

Result<std::vector<types::ProviderConfig>> get_claude_providers() {
  auto config = TRY(commands::read_config());
  // The local entry is built on the spot and put first. It is not one of the stored providers,
  // which is why the add, update and delete handlers refuse its id.
  std::vector<types::ProviderConfig> list{commands::build_local_provider(config.claude.current == kLocalProviderId)};
  for (auto& p : commands::list_claude_providers(config.claude)) list.push_back(std::move(p));
  return list;
}

Status add_claude_provider(const ClaudeProviderParams& p) {
  const auto& provider = p.provider;
  // Without this check a stored provider could share its id with the built-in entry, and the list
  // would then show that id twice.
  if (provider.id == kLocalProviderId) return fail(std::string("Reserved provider id"));
  TRY(commands::update_config([&](TovarineConfig& config) {
    return add_provider(config.claude, provider.id, commands::claude_provider_to_value(provider), provider.created_at,
                        "Provider with id " + provider.id + " already exists");
  }));
  return {};
}

Status update_claude_provider(const ClaudeProviderUpdateParams& p) {
  const auto& id = p.id;
  const auto& updates = p.updates;
  // There is no stored entry to replace for the local provider. Refusing here gives a clearer
  // message than the "not found" that replace_provider would return.
  if (id == kLocalProviderId) return fail(std::string("Local settings provider cannot be updated"));
  TRY(commands::update_config([&](TovarineConfig& config) {
    return replace_provider(config.claude, id, commands::claude_provider_to_value(updates), updates.created_at,
                            "Provider " + id + " not found");
  }));
  return {};
}

// Edits the store only. If the deleted provider was current, the store has no current Claude
// provider afterwards, and Claude's own settings are not rewritten here.
Status delete_claude_provider(const ProviderIdParams& p) {
  const auto& id = p.id;
  if (id == kLocalProviderId) return fail(std::string("Local settings provider cannot be deleted"));
  TRY(commands::update_config(
      [&](TovarineConfig& config) { return delete_provider(config.claude, id, "Provider " + id + " not found"); }));
  return {};
}

// Writes each listed position as sortOrder. Providers that are not listed keep the sortOrder they
// had, unknown ids are passed over without an error, and for an id listed twice the later position
// wins.
Status reorder_claude_providers(const ReorderParams& p) {
  const auto& ids = p.ordered_ids;
  TRY(commands::update_config([&](TovarineConfig& config) -> Status {
    auto& providers = config.claude.providers;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // The local entry has no stored value to number, but it still uses up its position: for "b",
      // the local id, "a" the result is b = 0 and a = 2.
      if (ids[i] == kLocalProviderId) continue;
      auto it = providers.find(ids[i]);
      // The is_object check matters because indexing a JSON string, number or array with a key
      // throws.
      if (it != providers.end() && it->is_object()) (*it)["sortOrder"] = static_cast<std::int64_t>(i);
    }
    return {};
  }));
  return {};
}

// Sets the current id in the store. With must_exist the id is looked up inside the update, against
// the store as it is at that moment and not as the caller read it earlier. The local id is passed
// with false, since it has no entry to find.
Status mark_current_claude(const std::string& id, bool must_exist) {
  return commands::update_config([&](TovarineConfig& config) -> Status {
    if (must_exist && !config.claude.providers.contains(id)) return fail("Provider " + id + " not found");
    config.claude.current = id;
    return {};
  });
}

Status switch_claude_provider(const ProviderIdParams& p) {
  const auto& id = p.id;
  if (id == kLocalProviderId) {
    // The value is not needed, only the error: a store that cannot be read ends the command before
    // Claude's settings are touched.
    TRY(commands::read_config());
    TRY(commands::ensure_local_claude_settings_ready());
    TRY(mark_current_claude(id, false));
    return {};
  }
  auto config = TRY(commands::read_config());
  auto it = config.claude.providers.find(id);
  // An unknown id has to stop here, before the settings are changed for a provider that does not
  // exist.
  if (it == config.claude.providers.end()) return fail("Provider " + id + " not found");
  // Claude's own settings first: a provider is marked current only once
  // Claude runs with it.
  TRY(commands::apply_provider_to_claude_settings(*it, id));
  // Looks the id up once more, because the entry may have been deleted since the read above. That
  // case ends in an error and not in a current id without an entry.
  TRY(mark_current_claude(id, true));
  return {};
}

Result<bool> get_always_thinking() {
  auto settings = TRY(commands::read_claude_settings());
  auto it = settings.find("alwaysThinkingEnabled");
  // A missing key or a value of another type counts as off. The order of the tests matters:
  // get<bool> throws on a JSON value that is not a boolean.
  return it != settings.end() && it->is_boolean() && it->get<bool>();
}

Status set_always_thinking(const EnabledParams& p) {
  // Read first and written back whole, so that the other keys of the settings survive the change
  // of this one.
  auto settings = TRY(commands::read_claude_settings());
  settings["alwaysThinkingEnabled"] = p.enabled;
  TRY(commands::write_claude_settings(settings));
  return {};
}

// ---- Codex providers ----

Result<std::vector<types::CodexProviderConfig>> get_codex_providers() {
  auto config = TRY(commands::read_config());
  return commands::list_codex_providers(config.codex);
}

// Unlike for Claude, no id is reserved here: the Codex list holds stored providers only, with no
// built-in entry in front.
Status add_codex_provider(const CodexProviderParams& p) {
  const auto& provider = p.provider;
  TRY(commands::update_config([&](TovarineConfig& config) {
    return add_provider(config.codex, provider.id, commands::codex_provider_to_value(provider), provider.created_at,
                        "Codex provider with id " + provider.id + " already exists");
  }));
  return {};
}

Status update_codex_provider(const CodexProviderUpdateParams& p) {
  const auto& id = p.id;
  const auto& updates = p.updates;
  TRY(commands::update_config([&](TovarineConfig& config) {
    return replace_provider(config.codex, id, commands::codex_provider_to_value(updates), updates.created_at,
                            "Codex provider " + id + " not found");
  }));
  return {};
}

Status delete_codex_provider(const ProviderIdParams& p) {
  const auto& id = p.id;
  TRY(commands::update_config(
      [&](TovarineConfig& config) { return delete_provider(config.codex, id, "Codex provider " + id + " not found"); }));
  return {};
}

// Only the current id in the store changes; no Codex file is written here. The existence check and
// the assignment share one update, so no second lookup is needed as in the Claude switch.
Status switch_codex_provider(const ProviderIdParams& p) {
  const auto& id = p.id;
  TRY(commands::update_config([&](TovarineConfig& config) -> Status {
    if (!config.codex.providers.contains(id)) return fail("Codex provider " + id + " not found");
    config.codex.current = id;
    return {};
  }));
  return {};
}

// ---- Gemini ----

Result<commands::GeminiVendorSettings> get_gemini_settings() {
  auto config = TRY(commands::read_config());
  return commands::gemini_settings_from(config.gemini);
}

// Trimming and the check of the auth mode happen in apply_gemini_settings, so the settings can be
// handed over as they were sent.
Status save_gemini_settings(const GeminiSettingsParams& p) {
  TRY(commands::update_config([&](TovarineConfig& config) -> Status {
    commands::apply_gemini_settings(config.gemini, p.settings);
    return {};
  }));
  return {};
}

// ---- Model list and MCP servers ----

Result<commands::VendorModelListResult> fetch_claude_models(const FetchModelsParams& p) {
  // Both arguments are strings, so the compiler would not notice a swap: the address comes first,
  // then the key.
  return commands::fetch_claude_models(p.base_url, p.api_key);
}

// ---- CLI installer ----

constexpr std::string_view kInstallerUnsupported =
    "Remote daemon does not support CLI installer RPC. Update the daemon or switch backend mode to local.";

// The daemon's answer, passed on as it came.
template <class T>
Result<command_registry::AnswerOf<T>> forward_installer(const VendorsDeps& deps, std::string_view method,
                                                        const json& params) {
  auto answer = deps.remote.call(method, params);
  if (!answer) {
    // Only the Unsupported kind is reworded, into advice the user can act on. Other errors keep
    // their own text and kind.
    if (answer.error().kind() == ErrorKind::Unsupported) return std::unexpected(std::string(kInstallerUnsupported));
    return std::unexpected(answer.error());
  }
  return command_registry::AnswerOf<T>::passed_on(*answer);
}

Result<types::AppSettings> settings_snapshot(const VendorsDeps& deps) {
  // Calling an empty std::function would throw, so a missing callback is turned into an ordinary
  // error. The settings are asked for on each call, so a path changed in between takes effect.
  if (!deps.settings) return Err("the application state is not loaded");
  return deps.settings();
}

using PlanAnswer = command_registry::AnswerOf<installer::CliInstallPlan>;
using RunAnswer = command_registry::AnswerOf<installer::CliInstallResult>;

Result<PlanAnswer> cli_install_plan(const InstallPlanParams& p, const VendorsDeps& deps) {
  // The remote branch returns before the settings are asked for, so planning on the daemon works
  // even when no local settings callback is set.
  if (deps.remote.on()) {
    return forward_installer<installer::CliInstallPlan>(deps, "cli_install_plan",
                             {{"engine", types::enum_string(p.engine)},
                              {"action", types::enum_string(p.action)},
                              {"strategy", types::enum_string(p.strategy)}});
  }
  auto settings = TRY(settings_snapshot(deps));
  return PlanAnswer(
      installer::build_cli_install_plan_with_backend(p.engine, p.action, p.strategy, deps.backend, settings));
}

// Up to the installer's time limit, on a thread of its own: no pool thread
// waits for npm.
void cli_install_run(const InstallRunParams& p, command_registry::Later<RunAnswer> later,
                     std::shared_ptr<const VendorsDeps> deps) {
  // The thread can outlive the call that started it, so it captures nothing by reference: the
  // parameters are copied, later is moved in, and the shared pointer keeps the dependencies alive.
  core::spawn_detached("cli-install-run", [p, later = std::move(later), deps = std::move(deps)] {
    // The answer leaves through this single call of later. The inner lambda therefore reports
    // failures by returning them, and a TRY inside it ends only that lambda and not the thread
    // function.
    later(guard([&]() -> Result<RunAnswer> {
      if (deps->remote.on()) {
        // The runId key is sent even when there is no id, with null as its value. Progress events
        // are sent only on the local path below.
        return forward_installer<installer::CliInstallResult>(*deps, "cli_install_run",
                                 {{"engine", types::enum_string(p.engine)},
                                  {"action", types::enum_string(p.action)},
                                  {"strategy", types::enum_string(p.strategy)},
                                  {"runId", p.run_id ? json(*p.run_id) : json(nullptr)}});
      }
      auto settings = TRY(settings_snapshot(*deps));
      std::shared_ptr<event_sink::FrontendEmitter> emitter = deps->emitter;
      // The sink holds its own share of the emitter. Without an emitter the events are dropped,
      // and the result of sending is ignored on purpose, so a progress message that fails to go
      // out does not stop the installation.
      installer::ProgressSink sink = [emitter](const installer::CliInstallProgressEvent& event) {
        if (emitter) (void)event_sink::emit_record(*emitter, "cli-installer-event", event);
      };
      // The sink is passed by address, so it has to stay a local of this lambda that lives until
      // the run has returned.
      return RunAnswer(
          TRY(installer::run_cli_install(p.engine, p.action, p.strategy, p.run_id, settings, &sink, deps->backend)));
    }, "cli_install_run"));
  });
}

}  // namespace

// Binds the commands one after another and stops at the first binding that fails, returning its
// error. The strings are the names callers use, so changing one breaks them.
Status register_vendors(command_registry::Binder& binder, VendorsDeps deps) {
  // One const copy is shared by both installer handlers and by the threads that cli_install_run
  // starts, so it lives as long as the last of them.
  auto shared = std::make_shared<const VendorsDeps>(std::move(deps));
  using command_registry::NoParams;
  // The inner parentheses are needed: the commas between the template arguments would otherwise
  // split the macro's argument.
  TRY((binder.bind<NoParams, std::vector<types::ProviderConfig>>("vendor_get_claude_providers", get_claude_providers)));
  TRY((binder.bind<NoParams, commands::ClaudeCurrentConfig>("vendor_get_current_claude_config",
                                                            commands::current_claude_config)));
  TRY((binder.bind<ClaudeProviderParams, void>("vendor_add_claude_provider", add_claude_provider)));
  TRY((binder.bind<ClaudeProviderUpdateParams, void>("vendor_update_claude_provider", update_claude_provider)));
  TRY((binder.bind<ProviderIdParams, void>("vendor_delete_claude_provider", delete_claude_provider)));
  TRY((binder.bind<ReorderParams, void>("vendor_reorder_claude_providers", reorder_claude_providers)));
  TRY((binder.bind<ProviderIdParams, void>("vendor_switch_claude_provider", switch_claude_provider)));
  TRY((binder.bind<NoParams, bool>("vendor_get_claude_always_thinking_enabled", get_always_thinking)));
  TRY((binder.bind<EnabledParams, void>("vendor_set_claude_always_thinking_enabled", set_always_thinking)));
  TRY((binder.bind<NoParams, std::vector<types::CodexProviderConfig>>("vendor_get_codex_providers",
                                                                      get_codex_providers)));
  TRY((binder.bind<CodexProviderParams, void>("vendor_add_codex_provider", add_codex_provider)));
  TRY((binder.bind<CodexProviderUpdateParams, void>("vendor_update_codex_provider", update_codex_provider)));
  TRY((binder.bind<ProviderIdParams, void>("vendor_delete_codex_provider", delete_codex_provider)));
  TRY((binder.bind<ProviderIdParams, void>("vendor_switch_codex_provider", switch_codex_provider)));
  TRY((binder.bind<NoParams, commands::GeminiVendorSettings>("vendor_get_gemini_settings", get_gemini_settings)));
  TRY((binder.bind<GeminiSettingsParams, void>("vendor_save_gemini_settings", save_gemini_settings)));
  TRY((binder.bind<NoParams, commands::GeminiVendorPreflightResult>("vendor_gemini_preflight",
                                                                    commands::run_gemini_preflight)));
  TRY((binder.bind<FetchModelsParams, commands::VendorModelListResult>("vendor_fetch_claude_models",
                                                                         fetch_claude_models)));
  TRY((binder.bind<NoParams, std::vector<mcp_config::GlobalMcpServerEntry>>("list_global_mcp_servers",
                                                                             mcp_config::list_global_mcp_servers)));
  // The plan is finished when the handler returns, so a plain reference to the shared dependencies
  // is enough.
  TRY((binder.bind<InstallPlanParams, PlanAnswer>(
      "cli_install_plan", [shared](const InstallPlanParams& p) { return cli_install_plan(p, *shared); })));
  // bind_later lets the handler return before there is an answer. It passes the shared pointer
  // itself and not a reference, because the installer thread goes on after this lambda has ended.
  TRY((binder.bind_later<InstallRunParams, RunAnswer>(
      "cli_install_run", [shared](const InstallRunParams& p, command_registry::Later<RunAnswer> later) {
        cli_install_run(p, std::move(later), shared);
      })));
  return {};
}

}  // namespace tolvex::vendors

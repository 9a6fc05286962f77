/*
 * Binds the front-end commands terminal_open, terminal_write, terminal_resize and terminal_close
 * to the functions that do the work. Each command has a parameter record whose schema ties
 * camelCase wire names to members; a handler gets the typed record and forwards its members. The
 * handlers share one registry and look at it anew on each call, so registration itself does not
 * need one.
 */
#include "terminal/commands.h"

#include <nlohmann/json.hpp>

#include "command_registry/binder.h"
#include "types/json_codec.h"

namespace tolvex::terminal {

// A null or blank kind opens a shell, and a null or blank model adds no --model argument. A cols
// or rows of 0 is raised to 2 when the pty is opened.
struct TerminalOpenParams {
  std::string workspace_id;
  std::string terminal_id;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  std::optional<std::string> kind;
  std::optional<std::string> model;
};

struct TerminalWriteParams {
  std::string workspace_id;
  std::string terminal_id;
  std::string data;
};

struct TerminalResizeParams {
  std::string workspace_id;
  std::string terminal_id;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};

struct TerminalIdParams {
  std::string workspace_id;
  std::string terminal_id;
};

}  // namespace tolvex::terminal

// These declarations and the schema definitions stand outside tolvex::terminal because a member of
// a RecordTraits specialization can only be defined in a namespace that encloses tolvex::types.
// Each declaration must come before its schema definition.
TOLVEX_DECLARE_RECORD(tolvex::terminal::TerminalOpenParams);
TOLVEX_DECLARE_RECORD(tolvex::terminal::TerminalWriteParams);
TOLVEX_DECLARE_RECORD(tolvex::terminal::TerminalResizeParams);
TOLVEX_DECLARE_RECORD(tolvex::terminal::TerminalIdParams);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::terminal::TerminalOpenParams>::schema() {
  using P = tolvex::terminal::TerminalOpenParams;
  // Built on the first call, by one thread even if several arrive together, and kept until the
  // process ends, so the returned reference stays valid.
  static const RecordSchema schema = make_record_schema<P>(
      "TerminalOpenParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::terminal_id>("terminalId", Presence::Required),
       field<&P::cols>("cols", Presence::Required), field<&P::rows>("rows", Presence::Required),
       field<&P::kind>("kind", Presence::Nullable), field<&P::model>("model", Presence::Nullable)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::terminal::TerminalWriteParams>::schema() {
  using P = tolvex::terminal::TerminalWriteParams;
  static const RecordSchema schema = make_record_schema<P>(
      "TerminalWriteParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::terminal_id>("terminalId", Presence::Required),
       field<&P::data>("data", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::terminal::TerminalResizeParams>::schema() {
  using P = tolvex::terminal::TerminalResizeParams;
  static const RecordSchema schema = make_record_schema<P>(
      "TerminalResizeParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::terminal_id>("terminalId", Presence::Required),
       field<&P::cols>("cols", Presence::Required), field<&P::rows>("rows", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::terminal::TerminalIdParams>::schema() {
  using P = tolvex::terminal::TerminalIdParams;
  static const RecordSchema schema = make_record_schema<P>(
      "TerminalIdParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::terminal_id>("terminalId", Presence::Required)});
  return schema;
}

namespace tolvex::terminal {

// The handlers copy the registry's shared_ptr and so keep it alive as long as they exist; the
// environment is moved into one const object for the open handler. The first bind that fails ends
// the function, and the commands after it stay unbound.
Status register_terminal(command_registry::Binder& binder, TerminalDeps deps) {
  auto registry = deps.registry;
  auto env = std::make_shared<const TerminalEnvironment>(std::move(deps.environment));
  using command_registry::loaded;
  // The doubled parentheses keep the comma between the template arguments from splitting the
  // macro's argument in two.
  TRY((binder.bind<TerminalOpenParams, TerminalSessionInfo>(
      "terminal_open", [registry, env](const TerminalOpenParams& p) -> Result<TerminalSessionInfo> {
        return terminal_open(*TRY(loaded(registry)), *env,
                             {.workspace_id = p.workspace_id, .terminal_id = p.terminal_id, .cols = p.cols,
                              .rows = p.rows, .kind = p.kind, .model = p.model});
      })));
  TRY((binder.bind<TerminalWriteParams, void>("terminal_write", [registry](const TerminalWriteParams& p) -> Status {
    return terminal_write(*TRY(loaded(registry)), p.workspace_id, p.terminal_id, p.data);
  })));
  TRY((binder.bind<TerminalResizeParams, void>("terminal_resize", [registry](const TerminalResizeParams& p) -> Status {
    return terminal_resize(*TRY(loaded(registry)), p.workspace_id, p.terminal_id, p.cols, p.rows);
  })));
  TRY((binder.bind<TerminalIdParams, void>("terminal_close", [registry](const TerminalIdParams& p) -> Status {
    return terminal_close(*TRY(loaded(registry)), p.workspace_id, p.terminal_id);
  })));
  return {};
}

}  // namespace tolvex::terminal

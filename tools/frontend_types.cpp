// Build step: the front end's command and event types, written from the
// native bindings themselves (the record schemas the binder holds) and the
// event catalogue.
//
//   tolvex_frontend_types <commands.generated.ts>          writes the file when it changed
//   tolvex_frontend_types --check <commands.generated.ts>  fails when the file is stale
//
// The rules of the types: frontend_types_writer.h.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <vector>

#include "app_context/capability.h"
#include "bin/tolvex_daemon/server/core_methods.h"
#include "bin/tolvex_daemon/server/method_table.h"
#include "command_registry/binder.h"
#include "command_registry/catalogue.h"
#include "core/file_io.h"
#include "desktop_bindings.h"
#include "frontend_types_writer.h"
#include "program/commands.h"
#include "program/context.h"
#include "program/event_catalogue.h"

namespace {

namespace program = tolvex::program;
namespace registry = tolvex::command_registry;
using tolvex::frontend_types::kRegenerate;

int fail(const std::string& message) {
  std::fprintf(stderr, "frontend_types: %s\n", message.c_str());
  return 1;
}

tolvex::Result<tolvex::frontend_types::Output> generate() {
  registry::Binder binder;
  program::ProgramContext context;
  TRY(program::register_backend_commands(binder, context));
  TRY(tolvex::frontend_types::bind_desktop_commands(binder));
  // What the daemon serves is decided by the daemon's own registration.
  registry::Binder daemon_binder;
  program::ProgramContext daemon_context;
  daemon_context.kind = program::ProgramKind::Daemon;
  TRY(program::register_backend_commands(daemon_binder, daemon_context));
  tolvex::daemon::MethodBindings methods;
  TRY(tolvex::daemon::register_daemon_methods(methods, daemon_binder));

  tolvex::frontend_types::Input input{.binder = binder};
  for (const auto& entry : registry::command_catalogue())
    input.commands.push_back({.name = entry.name,
                              .daemon = tolvex::daemon::find_method(entry.name) && methods.find(entry.name),
                              .sync = entry.kind == registry::CommandKind::Sync});
  input.events = program::event_catalogue();
  const auto permissions = tolvex::app_context::CommandPermissions::build();
  for (const auto& [name, grants] : permissions.allowed_commands()) input.plugin_commands.push_back(name);
  return tolvex::frontend_types::write_frontend_types(input);
}

}  // namespace

int main(int argc, char** argv) {
  bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check)
    return fail("usage: tolvex_frontend_types [--check] <commands.generated.ts>");
  std::filesystem::path target = argv[argc - 1];
  auto generated = generate();
  if (!generated) return fail(generated.error());
  auto current = tolvex::core::read_file_bytes(target);
  bool same = current && *current == generated->text;
  if (check) {
    if (same) return 0;
    return fail(fmt::format("{} is stale (or missing): regenerate it with `{}` and commit it", target.string(),
                            kRegenerate));
  }
  const auto& c = *generated;
  std::printf("frontend_types: %d commands typed, %d with a free answer, %d untyped\n", c.typed, c.free_answer,
              c.untyped);
  if (same) return 0;
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (auto written = tolvex::core::write_string_atomically(target, generated->text); !written)
    return fail(written.error());
  return 0;
}

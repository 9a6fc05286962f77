// Build step: the front end's command and event types, written from the
// native bindings themselves (the record schemas the binder holds) and the
// event catalogue.
//
//   tolvex_frontend_types <commands.generated.ts>          writes the files that changed
//   tolvex_frontend_types --check <commands.generated.ts>  fails when a file is stale
//
// The answers' readers go into readers/ beside the types, one module each; a
// module there that the bindings no longer give is removed (or, checked,
// counts as stale).
//
// The rules of the types: frontend_types_writer.h.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app_context/capability.h"
#include "bin/tolvex_daemon/server/core_methods.h"
#include "bin/tolvex_daemon/server/method_table.h"
#include "command_registry/binder.h"
#include "command_registry/catalogue.h"
#include "core/env.h"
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
  // The records' defaults as a user whom claude gives full access has them:
  // the access mode's default depends on running as root, and the written
  // types must not depend on who runs this.
  tolvex::env::set_override("IS_SANDBOX", "1");
  auto generated = generate();
  if (!generated) return fail(generated.error());
  const auto& c = *generated;

  // Every file with its text, and the reader modules no longer given.
  std::vector<std::pair<std::filesystem::path, const std::string*>> files = {{target, &c.text}};
  const std::filesystem::path folder = target.parent_path() / tolvex::frontend_types::kReadersFolder;
  std::set<std::string> given;
  for (const auto& file : c.readers) {
    files.emplace_back(folder / file.name, &file.text);
    given.insert(file.name);
  }
  std::vector<std::filesystem::path> gone;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".generated.ts") && !given.contains(name)) gone.push_back(entry.path());
  }
  std::vector<std::string> stale;
  for (const auto& [path, text] : files) {
    auto current = tolvex::core::read_file_bytes(path);
    if (!current || *current != *text) stale.push_back(path.string());
  }
  for (const auto& path : gone) stale.push_back(path.string() + " (no longer generated)");

  if (check) {
    if (stale.empty()) return 0;
    return fail(fmt::format("{} stale (or missing): regenerate with `{}` and commit", fmt::join(stale, ", "),
                            kRegenerate));
  }
  std::printf("frontend_types: %d commands typed, %d with a free answer, %d untyped; %zu readers\n", c.typed,
              c.free_answer, c.untyped, c.readers.size() - 1);
  std::filesystem::create_directories(folder, ec);
  for (const auto& [path, text] : files) {
    auto current = tolvex::core::read_file_bytes(path);
    if (current && *current == *text) continue;
    if (auto written = tolvex::core::write_string_atomically(path, *text); !written) return fail(written.error());
  }
  for (const auto& path : gone)
    if (!std::filesystem::remove(path, ec) && ec) return fail(fmt::format("cannot remove {}: {}", path.string(), ec.message()));
  return 0;
}

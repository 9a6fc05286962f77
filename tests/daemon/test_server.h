#pragma once
// The daemon's server in this process, on a loopback port of the system's
// choice, with the methods the daemon serves plus any a test binds.

#include <functional>
#include <memory>
#include <stdexcept>

#include "bin/tolvex_daemon/server/core_methods.h"
#include "bin/tolvex_daemon/server/daemon_events.h"
#include "bin/tolvex_daemon/server/method_table.h"
#include "bin/tolvex_daemon/server/rpc_server.h"
#include "command_registry/binder.h"
#include "program/commands.h"
#include "program/context.h"

namespace tolvex::daemon::testing {

inline constexpr const char* kTestToken = "s3cret-token";

struct TestServer {
  // `bind_more` binds the test's own handlers first; they take the place of
  // the program's methods of the same names.
  explicit TestServer(const std::function<void(MethodBindings&)>& bind_more = {}, ServerHooks hooks = {}) {
    auto bindings = std::make_shared<MethodBindings>();
    if (bind_more) bind_more(*bindings);
    // The daemon's methods as its program binds them, over no loaded state.
    command_registry::Binder binder;
    program::ProgramContext context;
    context.kind = program::ProgramKind::Daemon;
    MethodBindings program_methods;
    if (!program::register_backend_commands(binder, context) || !register_daemon_methods(program_methods, binder))
      throw std::runtime_error("daemon methods");
    for (const auto& spec : method_table()) {
      const auto* own = program_methods.find(spec.name);
      if (!own || bindings->find(spec.name)) continue;
      auto bound = own->later ? bindings->bind_later(spec.name, own->later, own->runner)
                              : bindings->bind(spec.name, own->handler, own->runner);
      if (!bound) throw std::runtime_error("daemon methods");
    }
    methods = bindings;
    server = std::make_unique<DaemonServer>(DaemonConfig{.listen = "127.0.0.1:0", .token = kTestToken, .data_dir = {}},
                                            methods, hub, router, std::move(hooks));
    if (!server->bind()) throw std::runtime_error("bind");
    server->start();
  }
  ~TestServer() { server.reset(); }

  std::uint16_t port() const { return server->port(); }

  std::shared_ptr<DaemonEventHub> hub = std::make_shared<DaemonEventHub>();
  std::shared_ptr<ClaudePtyConnectionRouter> router = std::make_shared<ClaudePtyConnectionRouter>();
  std::shared_ptr<DaemonEventSink> sink = std::make_shared<DaemonEventSink>(hub, router);
  std::shared_ptr<const MethodBindings> methods;
  std::unique_ptr<DaemonServer> server;
};

}  // namespace tolvex::daemon::testing

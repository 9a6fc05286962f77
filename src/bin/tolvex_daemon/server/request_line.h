#pragma once
// One request line worked out apart from its connection: the answer to send,
// or the "auth" or method call it asks for. It touches no connection state,
// so a large line is worked out on a pool thread while the socket thread
// serves everyone else.
//
//   auto step = work_out_request(std::move(line), channel, methods, connection_id);
//   switch (step.kind) { ... }

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "bin/tolvex_daemon/server/method_table.h"
#include "bin/tolvex_daemon/server/rpc_server.h"

namespace tolvex::daemon {

// Lines longer than this are worked out off the socket thread.
inline constexpr std::size_t kLargeRequestLine = 64 * 1024;

struct RequestStep {
  enum class Kind {
    Nothing,  // blank, or nothing to answer
    Close,    // not UTF-8: the connection ends
    Answer,   // `answer` is the line to send
    Auth,     // an "auth" with `params`
    Run,      // `method` with `params` on the pool `runner` names
  };
  RequestStep();
  ~RequestStep();
  RequestStep(RequestStep&&) noexcept;
  RequestStep& operator=(RequestStep&&) noexcept;

  Kind kind = Kind::Nothing;
  std::optional<std::uint64_t> id;
  std::string answer;
  std::string method;
  std::unique_ptr<nlohmann::json> params;
  MethodRunner runner = MethodRunner::CommandPool;
};

// `channel` is the connection's, none before "auth". Methods that run inline
// are run here and come back as their answer.
RequestStep work_out_request(std::string line, std::optional<ClientChannel> channel, const MethodBindings& methods,
                             std::string_view connection_id);

// The answer line for a method's outcome (none without an id).
std::optional<std::string> outcome_line(std::optional<std::uint64_t> id, const Result<nlohmann::json>& outcome);
// The same for a bound method's answer, whose text is sent as its writer wrote
// it, so a client gets the bytes the page gets.
std::optional<std::string> outcome_line(std::optional<std::uint64_t> id, const Result<MethodAnswer>& outcome);

// The id of a line that is not JSON, read from its start when that is an
// object whose members up to "id" are well formed. `unusable` tells an "id"
// that is there but no id (not null, not an integer of 0 to 2^64-1).
std::optional<std::uint64_t> salvage_request_id(std::string_view line, bool* unusable = nullptr);

// The first of "id", "method" and "params" that a well-formed request object
// gives twice at its top level, if any.
std::optional<std::string> repeated_request_member(std::string_view line);

}  // namespace tolvex::daemon

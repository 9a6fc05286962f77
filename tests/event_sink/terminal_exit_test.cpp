/*
 * Checks the JSON text of a TerminalExit: an unset session id or exit code drops its key, an empty
 * reason is still written, and -1 counts as set.
 */
#include <gtest/gtest.h>

#include "event_sink/event_sink.h"
#include "types/json_io.h"

namespace tolvex::event_sink {
namespace {

TEST(TerminalExitTest, OptionalMembersAreLeftOutAndReasonIsAlwaysWritten) {
  EXPECT_EQ(types::to_answer_form(TerminalExit{"w", "t", std::nullopt, "", std::nullopt}),
            R"({"workspaceId":"w","terminalId":"t","reason":""})");
  EXPECT_EQ(types::to_answer_form(TerminalExit{"w", "t", "s", "exited", -1}),
            R"({"workspaceId":"w","terminalId":"t","sessionId":"s","reason":"exited","exitCode":-1})");
}

}  // namespace
}  // namespace tolvex::event_sink

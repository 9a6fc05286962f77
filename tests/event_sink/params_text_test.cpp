// A params member kept as text until the event is written: the text an event
// becomes must be the text of the same event with the member in its tree.

#include <gtest/gtest.h>

#include "event_sink/batched_sink.h"
#include "event_sink/recording_emitter.h"
#include "support/json_text.h"

namespace tolvex::event_sink {
namespace {

using nlohmann::json;
using testing::json_of;

// The output string starts empty, so what append_json adds is the event's whole text.
std::string text_of(const AppServerEvent& event) {
  std::string out;
  append_json(out, event);
  return out;
}

// Each case writes one event twice, once with the member still held as text and once after
// merge_params_text has moved it into the tree. The two texts must match byte for byte, so the
// deferred path has to find the same sorted position that the tree gives its keys.
TEST(ParamsTextTest, WrittenInItsKeysPlaceAsTheMergedTreeWouldBe) {
  // The merged path parses this text and prints it again, so extra spaces or unsorted keys here
  // would make the two outputs differ.
  const std::string member = R"({"a":{"z":1.5},"b":[1,"two",null]})";  // compact, keys in order
  struct Case {
    const char* message;
    const char* key;
  };
  // The last case sets the key between near namesakes: sorted, tolvex comes first, then
  // tolvexTiming, then tolvexTiming2. An insertion point chosen by prefix match instead of full
  // comparison would fail here.
  const Case cases[] = {
      {R"({"method":"m","params":{}})", "tolvexTiming"},
      {R"({"method":"m","params":{"delta":"x","threadId":"t"}})", "tolvexTiming"},       // last
      {R"({"method":"m","params":{"zeta":1,"alpha":2}})", "tolvexTiming"},              // between
      {R"({"method":"m","params":{"zz":"\u00e9\n"},"id":3})", "a"},                    // first
      {R"({"method":"m","params":{"tolvexTiming2":true,"tolvex":false}})", "tolvexTiming"},
  };
  for (const auto& c : cases) {
    AppServerEvent deferred{"ws", json_of(c.message), ParamsText{c.key, member}};
    // The copy is taken before merging, because the merge changes its argument and the deferred
    // event must keep its text.
    AppServerEvent merged = deferred;
    merge_params_text(merged);
    // A merge has to use up the text; if it stayed set, the member could be written a second time.
    ASSERT_FALSE(merged.params_text);
    EXPECT_EQ(merged.message["params"][c.key], json_of(member)) << c.message;
    EXPECT_EQ(text_of(deferred), text_of(merged)) << c.message;
    std::string line = "[";  // appended to what is there
    append_message_json(line, deferred);
    EXPECT_EQ(line, "[" + testing::json_text(merged.message)) << c.message;
  }
}

TEST(ParamsTextTest, AMessageWithoutRoomGetsTheMemberMergedOrNotAtAll) {
  // Taken: the member replaces the one there. No params object: dropped.
  AppServerEvent taken{"ws", json_of(R"({"method":"m","params":{"tolvexTiming":"old"}})"),
                       ParamsText{"tolvexTiming", "{\"n\":1}"}};
  // Compared after parsing, so this checks the value a reader gets, not where the key stands.
  EXPECT_EQ(json_of(text_of(taken))["message"]["params"]["tolvexTiming"], json_of(R"({"n":1})"));
  AppServerEvent bare{"ws", json_of(R"({"method":"m","params":"x"})"), ParamsText{"tolvexTiming", "{}"}};
  EXPECT_EQ(text_of(bare), R"({"workspace_id":"ws","message":{"method":"m","params":"x"}})");
}

// A turn forwarder emits straight through the front end's emitter.
TEST(ParamsTextTest, TheEmittersOwnWriteKeepsTheDeferredMember) {
  RecordingEmitter emitter;
  ASSERT_TRUE(static_cast<FrontendEmitter&>(emitter)
                  .emit_app_server_event({"ws", json_of(R"({"method":"item/agentMessage/delta","params":{"delta":"x"}})"),
                                          ParamsText{"tolvexTiming", "{\"n\":1}"}}));
  auto events = emitter.take();
  ASSERT_EQ(events.size(), 1u);
  // The member lands after delta because d sorts before t.
  EXPECT_EQ(events[0].payload_json,
            R"({"workspace_id":"ws","message":{"method":"item/agentMessage/delta","params":{"delta":"x","tolvexTiming":{"n":1}}}})");
}

TEST(ParamsTextTest, BothWebviewSinksWriteTheDeferredMember) {
  core::ManualClock clock;
  core::Scheduler scheduler(clock);
  auto emitter = std::make_shared<RecordingEmitter>();
  WebviewEventSink direct(emitter);
  BatchedWebviewEventSink batched(emitter, scheduler);
  // The casts give both pointers one type, which the braced list needs to deduce its element type.
  for (EventSink* sink : {static_cast<EventSink*>(&direct), static_cast<EventSink*>(&batched)}) {
    ASSERT_TRUE(sink->takes_params_text());
    sink->emit_app_server_event(
        {"ws", json_of(R"({"method":"turn/completed","params":{"threadId":"t"}})"), ParamsText{"tolvexTiming", "{\"n\":1}"}});
    // Both sinks share this emitter, so the count of one on the second pass relies on take having
    // emptied it. The clock isn't advanced before this call, so the batched sink must already have
    // emitted.
    auto events = emitter->take();
    ASSERT_EQ(events.size(), 1u);
    auto payload = events[0].payload();
    // The batched sink may send an array of events where the direct one sends a single object. The
    // reference points into payload, which must outlive it.
    const auto& message = payload.is_array() ? payload[0]["message"] : payload["message"];
    EXPECT_EQ(message["params"]["tolvexTiming"]["n"], 1) << events[0].payload_json;
  }
}

}  // namespace
}  // namespace tolvex::event_sink

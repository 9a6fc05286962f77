#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/channel.h"

namespace tolvex::core {
namespace {

using namespace std::chrono_literals;

TEST(Channel, ManyProducersEveryItemOnceThenClosed) {
  auto ch = Channel<int>::make(16);
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < 500; ++i) ASSERT_TRUE(ch->send(p * 1000 + i));
    });
  std::set<int> seen;
  std::thread consumer([&] {
    for (;;) {
      auto v = ch->receive(Deadline::after(10s));
      if (!v) {
        EXPECT_EQ(v.error(), RecvError::Closed);
        return;
      }
      EXPECT_TRUE(seen.insert(*v).second) << "duplicate " << *v;
    }
  });
  for (auto& t : producers) t.join();
  ch->close();
  consumer.join();
  EXPECT_EQ(seen.size(), 2000u);
  EXPECT_FALSE(ch->send(1));
}

TEST(Channel, BoundedSendWaitsAndTimesOut) {
  auto ch = Channel<int>::make(1);
  EXPECT_TRUE(ch->try_send(1));
  EXPECT_FALSE(ch->try_send(2));
  EXPECT_FALSE(ch->send(2, Deadline::after(20ms)));
  EXPECT_EQ(ch->receive().value(), 1);
  EXPECT_EQ(ch->receive(Deadline::after(20ms)).error(), RecvError::Timeout);
}

TEST(Channel, CloseDrainsQueuedItemsFirst) {
  auto ch = Channel<std::string>::make();
  ch->send("a");
  ch->send("b");
  ch->close();
  EXPECT_EQ(ch->receive().value(), "a");
  EXPECT_EQ(ch->receive().value(), "b");
  EXPECT_EQ(ch->receive().error(), RecvError::Closed);
}

TEST(Broadcast, NewReceiverSeesOnlyLaterItems) {
  Broadcast<int> bus(8);
  bus.send(1);
  auto rx = bus.subscribe();
  EXPECT_EQ(bus.receiver_count(), 1u);
  bus.send(2);
  EXPECT_EQ(rx.receive(Deadline::zero()).value(), 2);
  EXPECT_EQ(rx.receive(Deadline::zero()).error().kind, BroadcastError::Timeout);
}

TEST(Broadcast, LaggingReceiverIsToldHowManyItMissedThenContinues) {
  Broadcast<int> bus(4);
  auto slow = bus.subscribe();
  auto fast = bus.subscribe();
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(bus.send(i), 2u);  // never blocks, even with a slow receiver
    EXPECT_EQ(fast.receive(Deadline::zero()).value(), i);
  }
  auto lag = slow.receive(Deadline::zero());
  ASSERT_FALSE(lag.has_value());
  EXPECT_EQ(lag.error().kind, BroadcastError::Lagged);
  EXPECT_EQ(lag.error().missed, 6u);
  for (int i = 6; i < 10; ++i) EXPECT_EQ(slow.receive(Deadline::zero()).value(), i);
}

TEST(Broadcast, CloseLetsReceiversDrainThenReportsClosed) {
  Broadcast<int> bus(4);
  auto rx = bus.subscribe();
  bus.send(7);
  bus.close();
  EXPECT_EQ(bus.send(8), 0u);
  EXPECT_EQ(rx.receive().value(), 7);
  EXPECT_EQ(rx.receive().error().kind, BroadcastError::Closed);
  {
    auto other = bus.subscribe();
    EXPECT_EQ(bus.receiver_count(), 2u);
  }
  EXPECT_EQ(bus.receiver_count(), 1u);
}

TEST(Broadcast, BlockedReceiverWakesOnSend) {
  Broadcast<std::string> bus;
  auto rx = bus.subscribe();
  std::thread t([&] {
    while (bus.waiting_receivers() == 0) std::this_thread::yield();
    bus.send("hello");
  });
  EXPECT_EQ(rx.receive(Deadline::after(5s)).value(), "hello");
  t.join();
}

struct Keyed {
  std::string key;
  int n = 0;
};
std::string_view broadcast_key(const Keyed& item) { return item.key; }

// A keyed receiver waiting for its key loses nothing to other keys' items
// that overflow the channel, passes over them without handing them out, and
// is told of its own losses; a close wakes it.
TEST(Broadcast, KeyedReceiverTakesOnlyItsOwnItems) {
  Broadcast<Keyed> bus(4);
  auto waiting = bus.subscribe();
  auto idle = bus.subscribe();
  std::thread t([&] {
    while (bus.waiting_receivers() == 0) std::this_thread::yield();
    for (int i = 0; i < 10; ++i) bus.send({"b", i});
    bus.send({"a", 42});
  });
  auto own = waiting.receive_keyed("a", Deadline::after(5s));
  t.join();
  ASSERT_TRUE(own) << "lost " << own.error().missed;
  EXPECT_EQ(own->n, 42);

  auto lag = idle.receive_keyed("b", Deadline::zero());
  ASSERT_FALSE(lag);
  EXPECT_EQ(lag.error().kind, BroadcastError::Lagged);
  EXPECT_EQ(lag.error().missed, 7u);
  for (int i = 7; i < 10; ++i) EXPECT_EQ(idle.receive_keyed("b", Deadline::zero()).value().n, i);
  EXPECT_EQ(idle.receive_keyed("b", Deadline::zero()).error().kind, BroadcastError::Timeout);

  std::thread closer([&] {
    while (bus.waiting_receivers() == 0) std::this_thread::yield();
    bus.close();
  });
  EXPECT_EQ(waiting.receive_keyed("z", Deadline::after(5s)).error().kind, BroadcastError::Closed);
  closer.join();
}

// A batch takes the key's items in order up to its limit under one call;
// lingering for the rest of a batch ends when the last of them arrives, when
// the linger runs out, or at a close, each with what was taken.
TEST(Broadcast, KeyedBatchTakesItsItemsTogether) {
  Broadcast<Keyed> bus(16);
  auto rx = bus.subscribe();
  for (auto [key, n] : {std::pair{"a", 1}, {"b", 1}, {"a", 2}, {"b", 2}, {"a", 3}}) bus.send({key, n});
  std::vector<Keyed> out;
  EXPECT_EQ(rx.receive_keyed_batch("a", out, 2, Deadline::zero()).value(), 2u);
  EXPECT_EQ(rx.receive_keyed_batch("a", out, 8, Deadline::zero()).value(), 1u);
  ASSERT_EQ(out.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)].n, i + 1);
  EXPECT_EQ(rx.receive_keyed_batch("a", out, 8, Deadline::zero()).error().kind, BroadcastError::Timeout);

  // Woken by the third item of "a", long before the linger's end.
  out.clear();
  bus.send({"a", 4});
  std::thread sender([&] {
    while (bus.waiting_receivers() == 0) std::this_thread::yield();
    bus.send({"b", 9});
    bus.send({"a", 5});
    bus.send({"a", 6});
  });
  auto linger_end = Deadline::after(10min);
  EXPECT_EQ(rx.receive_keyed_batch("a", out, 3, Deadline::after(10min), 10min).value(), 3u);
  EXPECT_FALSE(linger_end.expired());
  sender.join();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out.back().n, 6);

  out.clear();
  bus.send({"a", 7});
  EXPECT_EQ(rx.receive_keyed_batch("a", out, 3, Deadline::after(10min), 1ms).value(), 1u);

  out.clear();
  bus.send({"a", 8});
  std::thread closer([&] {
    while (bus.waiting_receivers() == 0) std::this_thread::yield();
    bus.close();
  });
  EXPECT_EQ(rx.receive_keyed_batch("a", out, 3, Deadline::after(10min), 10min).value(), 1u);
  closer.join();
  EXPECT_EQ(rx.receive_keyed_batch("a", out, 3, Deadline::after(10min), 10min).error().kind, BroadcastError::Closed);
}

// A sender that waits for room: a reader slower than it, moved to the thread
// that reads, and reading in keyed batches as a turn's forwarder does, still
// gets every item in order, while a receiver that never reads holds the
// sender back only once, for the bound, and is then told what it lost.
TEST(Broadcast, SendWithRoomLosesNothingForAReaderThatKeepsUp) {
  constexpr int kItems = 5000;
  Broadcast<Keyed> bus(8);
  auto subscribed = bus.subscribe();
  std::vector<int> got;
  bool lagged = false;
  std::thread reader([&, rx = std::move(subscribed)]() mutable {
    std::vector<Keyed> out;
    while (static_cast<int>(got.size()) < kItems) {
      out.clear();
      auto taken = rx.receive_keyed_batch("a", out, 3, Deadline::after(10min));
      if (!taken) {
        lagged = taken.error().kind == BroadcastError::Lagged;
        if (lagged) break;
        continue;
      }
      for (const auto& item : out) got.push_back(item.n);
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < kItems; ++i) {
    if (i % 3 == 0) bus.send_with_room({"other", i}, 10min);
    bus.send_with_room({"a", i}, 10min);
  }
  reader.join();
  EXPECT_FALSE(lagged);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kItems));
  for (int i = 0; i < kItems; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], i);

  auto idle = bus.subscribe();
  for (int i = 0; i < 20; ++i) bus.send_with_room({"a", i}, 1ms);
  auto lag = idle.receive_keyed("a", Deadline::zero());
  ASSERT_FALSE(lag);
  EXPECT_EQ(lag.error().kind, BroadcastError::Lagged);
  EXPECT_EQ(lag.error().missed, 12u);
}

// A keyed receiver blocked waiting for its own key is not waited for while
// other keys' items overflow the channel: it loses none of them that matter.
TEST(Broadcast, SendWithRoomPassesAReceiverWaitingForAnotherKey) {
  Broadcast<Keyed> bus(4);
  auto waiting = bus.subscribe();
  std::thread t([&] {
    while (bus.waiting_receivers() == 0) std::this_thread::yield();
    for (int i = 0; i < 50; ++i) bus.send_with_room({"b", i}, 10min);
    bus.send_with_room({"a", 7}, 10min);
  });
  auto own = waiting.receive_keyed("a", Deadline::after(10min));
  t.join();
  ASSERT_TRUE(own) << "lost " << own.error().missed;
  EXPECT_EQ(own->n, 7);
}

TEST(OneShot, ValueErrorClosedAndTimeout) {
  {
    auto [tx, rx] = OneShot<int>::make();
    EXPECT_EQ(rx.wait(Deadline::after(10ms)).error().kind, OneShotError::Timeout);
    EXPECT_TRUE(tx.send(3));
    EXPECT_FALSE(tx.send(4));
    EXPECT_EQ(rx.wait().value(), 3);
  }
  {
    auto [tx, rx] = OneShot<int>::make();
    tx.fail("broken");
    auto r = rx.wait();
    EXPECT_EQ(r.error().kind, OneShotError::Failed);
    EXPECT_EQ(r.error().message, "broken");
  }
  {
    auto pair = OneShot<int>::make();
    auto rx = std::move(pair.second);
    { auto tx = std::move(pair.first); }  // dropped without a value
    EXPECT_EQ(rx.wait().error().kind, OneShotError::Closed);
  }
}

}  // namespace
}  // namespace tolvex::core

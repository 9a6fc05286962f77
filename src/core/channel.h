#pragma once
// Channels between threads.
//
// Channel<T>: many producers, any number of consumers, each item taken once.
//   auto ch = Channel<Line>::make(/*capacity=*/0);   // 0 = unbounded
//   ch->send(line);                                   // false once closed
//   auto item = ch->receive(Deadline::after(1s));     // value, Timeout or Closed
//
// Broadcast<T>: every receiver sees every item sent after it subscribed. Sending
// never blocks; a receiver that falls more than `capacity` items behind loses the
// oldest and is told how many with a Lagged error, then continues. When T has
// a key (a `broadcast_key(const T&)` found by argument-dependent lookup), a
// receiver may take only the items of one key (receive_keyed): a send then
// wakes only the receivers waiting for its key, and the others' items are
// passed over without a copy; receive_keyed_batch takes every item of the key
// that is waiting (up to a limit) under one lock.
//   auto item = receiver.receive_keyed("turn-1", Deadline::after(1s));
// send_with_room() is the sender that would rather wait than make a receiver
// that keeps up lose items: while one is about to lose the oldest, it waits
// for that receiver to take it, up to a bound, and then sends as send() does.
//   events.send_with_room(item, 2s);
//
// OneShot<T>: one value, or one error, or closed without either.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/deadline.h"
#include "core/result.h"

namespace tolvex::core {

enum class RecvError { Timeout, Closed };

template <class T>
class Channel {
 public:
  static std::shared_ptr<Channel> make(std::size_t capacity = 0) {
    return std::shared_ptr<Channel>(new Channel(capacity));
  }

  // Blocks while a bounded channel is full. False when closed before the item
  // went in (the item is dropped).
  bool send(T value, Deadline deadline = Deadline::infinity()) {
    std::unique_lock lock(mutex_);
    bool ok = wait_until(lock, not_full_, deadline,
                         [&] { return closed_ || capacity_ == 0 || queue_.size() < capacity_; });
    if (!ok || closed_) return false;
    queue_.push_back(std::move(value));
    lock.unlock();
    not_empty_.notify_one();
    return true;
  }

  bool try_send(T value) { return send(std::move(value), Deadline::zero()); }

  std::expected<T, RecvError> receive(Deadline deadline = Deadline::infinity()) {
    std::unique_lock lock(mutex_);
    bool ok = wait_until(lock, not_empty_, deadline, [&] { return closed_ || !queue_.empty(); });
    if (!queue_.empty()) {
      T value = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      not_full_.notify_one();
      return value;
    }
    if (!ok) return std::unexpected(RecvError::Timeout);
    return std::unexpected(RecvError::Closed);
  }

  std::optional<T> try_receive() {
    auto r = receive(Deadline::zero());
    if (!r) return std::nullopt;
    return std::move(*r);
  }

  // No more sends; receivers drain what is queued, then see Closed.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  explicit Channel(std::size_t capacity) : capacity_(capacity) {}

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<T> queue_;
  bool closed_ = false;
};

struct BroadcastError {
  enum Kind { Lagged, Timeout, Closed } kind;
  std::uint64_t missed = 0;  // with Lagged: how many items this receiver lost
};

template <class T>
concept BroadcastKeyed = requires(const T& item) {
  { broadcast_key(item) } -> std::convertible_to<std::string_view>;
};

template <class T>
class Broadcast {
  // A receiver blocked in receive_keyed(); its key and place are set, and
  // read, under the lock while it is listed. Held by a shared pointer, so a
  // sender may wake it after letting the lock go even if the receiver has
  // timed out and gone meanwhile.
  struct KeyedWaiter {
    std::string_view key;
    std::uint64_t* next = nullptr;
    std::size_t wanted = 1;   // items of the key it waits for
    std::size_t arrived = 0;  // of them, sent since it was listed
    std::condition_variable cv;
  };
  struct State {
    explicit State(std::size_t cap) : capacity(cap) {}
    const std::size_t capacity;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<T> buffer;          // items [head, head + buffer.size())
    std::uint64_t head = 0;        // sequence number of buffer.front()
    std::size_t receivers = 0;
    std::size_t waiting = 0;  // receivers blocked in receive(); send wakes only when some are
    std::vector<std::shared_ptr<KeyedWaiter>> keyed;  // receivers blocked in receive_keyed()
    std::vector<const std::uint64_t*> cursors;        // every receiver's next item
    std::condition_variable room;                     // a receiver took an item
    std::size_t waiting_for_room = 0;                 // senders in send_with_room()
    bool closed = false;
    std::uint64_t next() const { return head + buffer.size(); }
    // Whether the next send would take the oldest item from a receiver that
    // has not had it yet (one that already lost items is not waited for).
    // A keyed receiver blocked in receive_keyed() loses nothing when the
    // oldest item is another key's (send() passes it over).
    bool one_would_lose() const {
      if (buffer.size() < capacity) return false;
      return std::ranges::any_of(cursors, [&](const std::uint64_t* c) {
        if (*c != head) return false;
        if constexpr (BroadcastKeyed<T>) {
          std::string_view oldest = broadcast_key(buffer.front());
          for (const auto& waiter : keyed)
            if (waiter->next == c && waiter->key != oldest) return false;
        }
        return true;
      });
    }
    void took() {
      if (waiting_for_room > 0) room.notify_all();
    }
  };

 public:
  class Receiver {
   public:
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)), waiter_(std::move(other.waiter_)) {
      adopt(other);
    }
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        release();
        state_ = std::move(other.state_);
        waiter_ = std::move(other.waiter_);
        adopt(other);
      }
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    std::expected<T, BroadcastError> receive(Deadline deadline = Deadline::infinity()) {
      std::unique_lock lock(state_->mutex);
      bool ok = true;
      if (!state_->closed && next_ >= state_->next()) {
        ++state_->waiting;
        ok = wait_until(lock, state_->cv, deadline,
                        [&] { return state_->closed || next_ < state_->next(); });
        --state_->waiting;
      }
      if (next_ < state_->head) {
        std::uint64_t missed = state_->head - next_;
        next_ = state_->head;
        return std::unexpected(BroadcastError{BroadcastError::Lagged, missed});
      }
      if (next_ < state_->next()) {
        T value = state_->buffer[static_cast<std::size_t>(next_ - state_->head)];
        ++next_;
        state_->took();
        return value;
      }
      if (!ok) return std::unexpected(BroadcastError{BroadcastError::Timeout, 0});
      return std::unexpected(BroadcastError{BroadcastError::Closed, 0});
    }

    // The next item of `key`; the items of other keys before it are passed
    // over. Lagged counts every item lost, of any key, as receive() does.
    std::expected<T, BroadcastError> receive_keyed(std::string_view key, Deadline deadline = Deadline::infinity())
      requires BroadcastKeyed<T>
    {
      struct One {
        std::optional<T> item;
        void push_back(const T& value) { item.emplace(value); }
      } one;
      auto taken = receive_keyed_batch(key, one, 1, deadline);
      if (!taken) return std::unexpected(taken.error());
      return std::move(*one.item);
    }

    // Up to `max` (at least 1) items of `key`, appended to `out` in order;
    // waits for the first until `deadline`, then, while fewer than `max`
    // have come, up to `linger` longer (never past the deadline), so a fast
    // stream wakes the receiver once a batch instead of once an item.
    // Answers how many were taken, or the error receive_keyed() would give.
    template <class Out>
    std::expected<std::size_t, BroadcastError> receive_keyed_batch(std::string_view key, Out& out, std::size_t max,
                                                                   Deadline deadline = Deadline::infinity(),
                                                                   SteadyClock::duration linger = {})
      requires BroadcastKeyed<T>
    {
      max = std::max<std::size_t>(max, 1);
      std::unique_lock lock(state_->mutex);
      auto& s = *state_;
      auto key_at = [&](std::uint64_t seq) {
        return std::string_view(broadcast_key(s.buffer[static_cast<std::size_t>(seq - s.head)]));
      };
      auto pass_over_others = [&] {
        while (next_ >= s.head && next_ < s.next() && key_at(next_) != key) ++next_;
      };
      // Listed as waiting for `wanted` more items of the key; the sender
      // wakes it when the last of them arrives.
      auto wait_for = [&](std::size_t wanted, Deadline until, auto done) {
        if (!waiter_) waiter_ = std::make_shared<KeyedWaiter>();
        waiter_->key = key;
        waiter_->next = &next_;
        waiter_->wanted = wanted;
        waiter_->arrived = 0;
        s.keyed.push_back(waiter_);
        bool ok = wait_until(lock, waiter_->cv, until, done);
        std::erase(s.keyed, waiter_);
        return ok;
      };
      auto take = [&](std::size_t limit) {
        std::size_t taken = 0;
        for (; next_ >= s.head && next_ < s.next() && taken < limit; ++next_) {
          if (key_at(next_) != key) continue;
          out.push_back(s.buffer[static_cast<std::size_t>(next_ - s.head)]);
          ++taken;
        }
        return taken;
      };
      pass_over_others();
      bool ok = true;
      if (!s.closed && next_ >= s.head && next_ >= s.next())
        ok = wait_for(1, deadline, [&] {
          pass_over_others();
          return s.closed || next_ < s.next();
        });
      if (next_ < s.head) {
        std::uint64_t missed = s.head - next_;
        next_ = s.head;
        return std::unexpected(BroadcastError{BroadcastError::Lagged, missed});
      }
      if (next_ < s.next()) {
        std::size_t taken = take(max);
        if (taken < max && linger > SteadyClock::duration::zero() && !s.closed) {
          auto until = Deadline(std::min(deadline.time(), Deadline::after(linger).time()));
          std::size_t wanted = max - taken;
          (void)wait_for(wanted, until, [&] { return s.closed || waiter_->arrived >= wanted; });
          // Items lost meanwhile are told by the next call.
          taken += take(max - taken);
        }
        s.took();
        return taken;
      }
      if (!ok) return std::unexpected(BroadcastError{BroadcastError::Timeout, 0});
      return std::unexpected(BroadcastError{BroadcastError::Closed, 0});
    }

   private:
    friend class Broadcast;
    // Made under the state's lock (subscribe()).
    Receiver(std::shared_ptr<State> state, std::uint64_t next) : state_(std::move(state)), next_(next) {
      state_->cursors.push_back(&next_);
    }
    // The place of a receiver being moved from, and its entry among the
    // cursors, taken over under the lock.
    void adopt(Receiver& other) {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      next_ = other.next_;
      std::ranges::replace(state_->cursors, &other.next_, &next_);
    }
    void release() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      --state_->receivers;
      std::erase(state_->cursors, &next_);
      // A sender waiting for this receiver waits no longer.
      state_->took();
    }
    std::shared_ptr<State> state_;
    std::uint64_t next_;
    std::shared_ptr<KeyedWaiter> waiter_;  // made on the first wait in receive_keyed()
  };

  explicit Broadcast(std::size_t capacity = 1024)
      : state_(std::make_shared<State>(capacity == 0 ? 1 : capacity)) {}

  // Never blocks. Returns how many receivers were subscribed.
  std::size_t send(T value) {
    std::size_t receivers;
    bool wake;
    std::shared_ptr<KeyedWaiter> keyed_waiter;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->closed) return 0;
      state_->buffer.push_back(std::move(value));
      if (state_->buffer.size() > state_->capacity) {
        if constexpr (BroadcastKeyed<T>) {
          // A waiting keyed receiver has lost nothing when the oldest item
          // is another key's: it passes over it, as it would have.
          std::string_view dropped = broadcast_key(state_->buffer.front());
          for (const auto& waiter : state_->keyed)
            if (*waiter->next == state_->head && waiter->key != dropped) ++*waiter->next;
        }
        state_->buffer.pop_front();
        ++state_->head;
      }
      if constexpr (BroadcastKeyed<T>) {
        // The one waiter of the key (a turn has one forwarder) is woken
        // after the lock is let go, so it does not wake only to wait for
        // the lock; any further one is woken here.
        std::string_view key = broadcast_key(state_->buffer.back());
        for (const auto& waiter : state_->keyed) {
          if (waiter->key != key || ++waiter->arrived != waiter->wanted) continue;
          if (!keyed_waiter)
            keyed_waiter = waiter;
          else
            waiter->cv.notify_one();
        }
      }
      receivers = state_->receivers;
      wake = state_->waiting > 0;
    }
    if (keyed_waiter) keyed_waiter->cv.notify_one();
    if (wake) state_->cv.notify_all();
    return receivers;
  }

  // As send(), but first waits, up to `most`, while a receiver that has seen
  // every item so far would lose the oldest; a receiver that has already
  // lost items, or one that takes none for `most`, is not waited for again
  // until it has caught up. For a producer that may outrun its readers and
  // can itself be held back (a reader of a program's output).
  std::size_t send_with_room(T value, SteadyClock::duration most) {
    {
      std::unique_lock lock(state_->mutex);
      auto& s = *state_;
      if (!s.closed && s.one_would_lose()) {
        ++s.waiting_for_room;
        s.room.wait_until(lock, SteadyClock::now() + most, [&] { return s.closed || !s.one_would_lose(); });
        --s.waiting_for_room;
      }
    }
    return send(std::move(value));
  }

  // A receiver that sees only items sent from now on.
  Receiver subscribe() {
    std::lock_guard lock(state_->mutex);
    ++state_->receivers;
    return Receiver(state_, state_->next());
  }

  std::size_t receiver_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->receivers;
  }
  // Receivers blocked in receive() now (tests).
  std::size_t waiting_receivers() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting + state_->keyed.size();
  }

  // Receivers drain what they have not seen, then see Closed.
  void close() {
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
      for (const auto& waiter : state_->keyed) waiter->cv.notify_one();
      state_->took();
    }
    state_->cv.notify_all();
  }

 private:
  std::shared_ptr<State> state_;
};

struct OneShotError {
  enum Kind { Timeout, Closed, Failed } kind;
  Error message;  // with Failed, kind included
};

template <class T>
class OneShot {
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<T> value;
    std::optional<Error> error;
    bool done = false;
  };

 public:
  class Sender {
   public:
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        finish(std::nullopt, std::nullopt);
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Sender() { finish(std::nullopt, std::nullopt); }

    // False when a value, an error or a close already went.
    bool send(T value) { return finish(std::move(value), std::nullopt); }
    bool fail(Error message) { return finish(std::nullopt, std::move(message)); }

   private:
    friend class OneShot;
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
    bool finish(std::optional<T> value, std::optional<Error> error) {
      if (!state_) return false;
      {
        std::lock_guard lock(state_->mutex);
        if (state_->done) return false;
        state_->done = true;
        state_->value = std::move(value);
        state_->error = std::move(error);
      }
      state_->cv.notify_all();
      return true;
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    std::expected<T, OneShotError> wait(Deadline deadline = Deadline::infinity()) {
      std::unique_lock lock(state_->mutex);
      if (!wait_until(lock, state_->cv, deadline, [&] { return state_->done; }))
        return std::unexpected(OneShotError{OneShotError::Timeout, {}});
      if (state_->value) {
        T value = std::move(*state_->value);
        state_->value.reset();
        return value;
      }
      if (state_->error) return std::unexpected(OneShotError{OneShotError::Failed, *state_->error});
      return std::unexpected(OneShotError{OneShotError::Closed, {}});
    }
    bool ready() const {
      std::lock_guard lock(state_->mutex);
      return state_->done;
    }

   private:
    friend class OneShot;
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace tolvex::core

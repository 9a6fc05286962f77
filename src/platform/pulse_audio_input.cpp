#include "platform/pulse_audio_input.h"

#include <pulse/pulseaudio.h>

#include <atomic>

#include "core/env.h"

namespace tolvex::platform {

namespace {

std::string pulse_error(pa_context* ctx) { return pa_strerror(pa_context_errno(ctx)); }

// Holds the loop's lock for a scope.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

class Connection;

class Stream final : public PulseRecordStream {
 public:
  Stream(std::shared_ptr<Connection> owner, pa_stream* stream, std::string source, PulseConnection::OnData on_data,
         PulseConnection::OnError on_error);
  ~Stream() override;
  Status start() override;

 private:
  static void on_read(pa_stream* s, size_t, void* user);
  static void on_state(pa_stream* s, void* user);

  std::shared_ptr<Connection> owner_;
  pa_stream* stream_;
  std::string source_;
  PulseConnection::OnData on_data_;
  PulseConnection::OnError on_error_;
  bool closing_ = false;  // under the loop's lock
};

class Connection final : public PulseConnection {
 public:
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  bool timed_out = false;

  ~Connection() override {
    if (loop) pa_threaded_mainloop_stop(loop);
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop) pa_threaded_mainloop_free(loop);
  }

  static void signal(pa_context*, void* user) {
    pa_threaded_mainloop_signal(static_cast<Connection*>(user)->loop, 0);
  }

  Result<std::optional<PulseSource>> default_source() override {
    struct Query {
      Connection* self;
      bool done = false;
      std::optional<std::string> name;
      std::optional<PulseSource> source;
    } q{this};
    LoopLock lock(loop);
    auto wait = [&](pa_operation* op) -> Status {
      if (!op) return std::unexpected(pulse_error(context));
      while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
      pa_operation_unref(op);
      return {};
    };
    TRY(wait(pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* user) {
          auto& q = *static_cast<Query*>(user);
          if (info && info->default_source_name && *info->default_source_name) q.name = info->default_source_name;
          pa_threaded_mainloop_signal(q.self->loop, 0);
        },
        &q)));
    if (!q.name) return std::optional<PulseSource>();
    TRY(wait(pa_context_get_source_info_by_name(
        context, q.name->c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* user) {
          auto& q = *static_cast<Query*>(user);
          if (eol == 0 && info)
            q.source = PulseSource{.name = info->name, .rate = info->sample_spec.rate, .channels = info->sample_spec.channels};
          pa_threaded_mainloop_signal(q.self->loop, 0);
        },
        &q)));
    return q.source;
  }

  Result<std::unique_ptr<PulseRecordStream>> record(const PulseSource& source, OnData on_data,
                                                    OnError on_error) override {
    pa_sample_spec spec{.format = PA_SAMPLE_FLOAT32LE, .rate = source.rate, .channels = source.channels};
    if (!pa_sample_spec_valid(&spec)) return std::unexpected(std::string("invalid sample specification"));
    LoopLock lock(loop);
    pa_stream* stream = pa_stream_new(context, "dictation", &spec, nullptr);
    if (!stream) return std::unexpected(pulse_error(context));
    return std::unique_ptr<PulseRecordStream>(std::make_unique<Stream>(
        std::static_pointer_cast<Connection>(shared_from_this()), stream, source.name, std::move(on_data),
        std::move(on_error)));
  }
};

Stream::Stream(std::shared_ptr<Connection> owner, pa_stream* stream, std::string source,
               PulseConnection::OnData on_data, PulseConnection::OnError on_error)
    : owner_(std::move(owner)),
      stream_(stream),
      source_(std::move(source)),
      on_data_(std::move(on_data)),
      on_error_(std::move(on_error)) {
  pa_stream_set_read_callback(stream_, on_read, this);
  pa_stream_set_state_callback(stream_, on_state, this);
}

Stream::~Stream() {
  LoopLock lock(owner_->loop);
  closing_ = true;
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  if (pa_stream_get_state(stream_) != PA_STREAM_UNCONNECTED) pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
}

void Stream::on_read(pa_stream* s, size_t, void* user) {
  auto* self = static_cast<Stream*>(user);
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(s) > 0) {
    if (pa_stream_peek(s, &data, &bytes) < 0) {
      if (self->on_error_) self->on_error_(pulse_error(self->owner_->context));
      return;
    }
    if (bytes == 0) return;
    // A hole (no data) is skipped; it carries no samples.
    if (data && self->on_data_)
      self->on_data_(std::span(static_cast<const float*>(data), bytes / sizeof(float)));
    pa_stream_drop(s);
  }
}

void Stream::on_state(pa_stream* s, void* user) {
  auto* self = static_cast<Stream*>(user);
  auto state = pa_stream_get_state(s);
  if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !self->closing_ && self->on_error_)
    self->on_error_(state == PA_STREAM_FAILED ? pulse_error(self->owner_->context) : "stream ended");
  pa_threaded_mainloop_signal(self->owner_->loop, 0);
}

Status Stream::start() {
  LoopLock lock(owner_->loop);
  // About 20 ms per delivery, so the meter and the stop stay prompt.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20000, pa_stream_get_sample_spec(stream_)));
  if (pa_stream_connect_record(stream_, source_.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
    return std::unexpected(pulse_error(owner_->context));
  for (;;) {
    auto state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_READY) return {};
    if (!PA_STREAM_IS_GOOD(state)) return std::unexpected(pulse_error(owner_->context));
    pa_threaded_mainloop_wait(owner_->loop);
  }
}

}  // namespace

Result<std::shared_ptr<PulseConnection>> PulseConnection::open() {
  auto c = std::make_shared<Connection>();
  c->loop = pa_threaded_mainloop_new();
  if (!c->loop) return std::unexpected(std::string("cannot create the PulseAudio loop"));
  c->context = pa_context_new(pa_threaded_mainloop_get_api(c->loop), "tolvex");
  if (!c->context) return std::unexpected(std::string("cannot create the PulseAudio context"));
  pa_context_set_state_callback(c->context, Connection::signal, c.get());
  // The library reads the process environment; the server named in the
  // program's own environment (tests run one of their own) goes first.
  auto server = env::get("PULSE_SERVER");
  if (pa_context_connect(c->context, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return std::unexpected(pulse_error(c->context));
  if (pa_threaded_mainloop_start(c->loop) < 0) return std::unexpected(std::string("cannot start the PulseAudio loop"));
  LoopLock lock(c->loop);
  auto usec = static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(kPulseConnectTimeout.get()).count());
  pa_time_event* timer = pa_context_rttime_new(
      c->context, pa_rtclock_now() + usec,
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
        auto* self = static_cast<Connection*>(user);
        self->timed_out = true;
        pa_threaded_mainloop_signal(self->loop, 0);
      },
      c.get());
  Status outcome;
  for (;;) {
    auto state = pa_context_get_state(c->context);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      outcome = std::unexpected(pulse_error(c->context));
      break;
    }
    if (c->timed_out) {
      outcome = std::unexpected(std::string("PulseAudio server did not answer"));
      break;
    }
    pa_threaded_mainloop_wait(c->loop);
  }
  if (timer) pa_threaded_mainloop_get_api(c->loop)->time_free(timer);
  TRY(outcome);
  return std::shared_ptr<PulseConnection>(c);
}

}  // namespace tolvex::platform

#include "platform/secret_service.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/env.h"
#include "core/log.h"
#include "core/sync.h"

namespace tolvex::platform {

namespace {

// How long a cancelled call may take to report that it was cancelled.
constexpr std::chrono::seconds kCancelGrace{1};

const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.vantiro.code.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// What a call left behind when it finished: its result, taken by the call's
// finish function.
struct Pending {
  GAsyncResult* result = nullptr;
  bool timed_out = false;
  bool abandoned = false;
};

void on_finished(GObject*, GAsyncResult* result, gpointer data) {
  static_cast<Pending*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean on_deadline(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  pending->timed_out = true;
  return G_SOURCE_REMOVE;
}

gboolean on_grace_over(gpointer data) {
  static_cast<Pending*>(data)->abandoned = true;
  return G_SOURCE_REMOVE;
}

GSource* attach_timer(GMainContext* context, core::Deadline deadline, GSourceFunc fn, gpointer data) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remaining());
  GSource* source = g_timeout_source_new(static_cast<guint>(std::min<std::int64_t>(left.count(), G_MAXUINT)));
  g_source_set_callback(source, fn, data, nullptr);
  g_source_attach(source, context);
  return source;
}

std::string timed_out_text() {
  return fmt::format("the Secret Service did not answer within {} ms", kSecretServiceWait.get().count());
}

// Runs one asynchronous libsecret call to its end on a main context of its
// own, on the calling thread: no GTK loop is needed, and callers on other
// threads wait for nobody. At the deadline the call is cancelled; a call that
// then still does not end is left behind rather than waited for.
//   start(cancellable, callback, data) begins the call;
//   finish(result, &error) takes its answer.
template <class Finish>
auto call_until(core::Deadline deadline, const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start,
                Finish finish) -> std::pair<decltype(finish(nullptr, nullptr)), std::optional<std::string>> {
  using Value = decltype(finish(nullptr, nullptr));
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  auto* pending = new Pending();
  start(cancellable, on_finished, pending);
  GSource* deadline_timer = attach_timer(context, deadline, on_deadline, pending);
  GSource* grace_timer = nullptr;
  while (!pending->result && !pending->abandoned) {
    g_main_context_iteration(context, TRUE);
    if (pending->timed_out && !grace_timer) {
      g_cancellable_cancel(cancellable);
      grace_timer = attach_timer(context, core::Deadline::after(kCancelGrace), on_grace_over, pending);
    }
  }
  g_source_destroy(deadline_timer);
  g_source_unref(deadline_timer);
  if (grace_timer) {
    g_source_destroy(grace_timer);
    g_source_unref(grace_timer);
  }
  g_main_context_pop_thread_default(context);

  std::pair<Value, std::optional<std::string>> out{Value{}, std::nullopt};
  if (!pending->result) {
    // The call may still end on a context nobody runs any more: it keeps its
    // own references, and this record of it is left to it.
    log::warn("[credentials] secret service call did not end after cancelling; leaving it");
    out.second = timed_out_text();
  } else {
    GError* error = nullptr;
    out.first = finish(pending->result, &error);
    g_object_unref(pending->result);
    if (error) {
      bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      std::string text = take_error(error);
      out.second = cancelled && pending->timed_out ? timed_out_text() : text;
    }
    delete pending;
  }
  g_object_unref(cancellable);
  g_main_context_unref(context);
  return out;
}

// When a call last went unanswered, if one did since the keyring last answered.
core::Synchronized<std::optional<core::SteadyClock::time_point>>& silent_since() {
  static core::Synchronized<std::optional<core::SteadyClock::time_point>> since;
  return since;
}

bool keyring_resting() {
  auto since = silent_since().get();
  return since && core::SteadyClock::now() - *since < kSecretServiceRetryDelay.get();
}

// A restarted keyring daemon invalidates libsecret's cached session: after
// an error (not a time-out), reconnect and try once more within the same
// deadline.
template <class Finish>
auto call_with_reconnect(const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start,
                         Finish finish) {
  using Answer = decltype(call_until(core::Deadline::zero(), start, finish));
  if (keyring_resting())
    return Answer{{}, fmt::format("the Secret Service did not answer a recent call within {} ms; it is asked again {} s after it",
                                  kSecretServiceWait.get().count(),
                                  std::chrono::duration_cast<std::chrono::seconds>(kSecretServiceRetryDelay.get())
                                      .count())};
  auto deadline = core::Deadline::after(kSecretServiceWait.get());
  auto answer = call_until(deadline, start, finish);
  if (answer.second && *answer.second != timed_out_text() && !deadline.expired()) {
    secret_service_disconnect();
    answer = call_until(deadline, start, finish);
  }
  bool unanswered = answer.second && *answer.second == timed_out_text();
  silent_since().set(unanswered ? std::optional(core::SteadyClock::now()) : std::nullopt);
  return answer;
}

}  // namespace

bool session_bus_present() {
  auto address = env::get("DBUS_SESSION_BUS_ADDRESS");
  return address && !address->empty();
}

Status secret_store(std::string_view folder, std::string_view name, std::string_view secret) {
  std::string f(folder), n(name), s(secret);
  std::string label = fmt::format("Vantiro Code {}", n);
  auto [ok, error] = call_with_reconnect(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), s.c_str(), c, cb, data, "folder",
                              f.c_str(), "name", n.c_str(), nullptr);
      },
      [](GAsyncResult* r, GError** e) { return secret_password_store_finish(r, e); });
  if (error) return Err(*error);
  if (!ok) return Err("the Secret Service did not store the secret");
  return {};
}

Result<std::optional<std::string>> secret_lookup(std::string_view folder, std::string_view name) {
  std::string f(folder), n(name);
  auto [value, error] = call_with_reconnect(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        secret_password_lookup(schema(), c, cb, data, "folder", f.c_str(), "name", n.c_str(), nullptr);
      },
      [](GAsyncResult* r, GError** e) { return secret_password_lookup_finish(r, e); });
  if (error) {
    if (value) secret_password_free(value);
    return Err(*error);
  }
  if (!value) return std::optional<std::string>();
  std::string out(value);
  secret_password_free(value);
  return std::optional<std::string>(std::move(out));
}

void forget_secret_service_silence() { silent_since().set(std::nullopt); }

Status secret_clear(std::string_view folder, std::string_view name) {
  std::string f(folder), n(name);
  auto [cleared, error] = call_with_reconnect(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        secret_password_clear(schema(), c, cb, data, "folder", f.c_str(), "name", n.c_str(), nullptr);
      },
      [](GAsyncResult* r, GError** e) { return secret_password_clear_finish(r, e); });
  (void)cleared;  // false only means there was nothing to clear
  if (error) return Err(*error);
  return {};
}

}  // namespace tolvex::platform

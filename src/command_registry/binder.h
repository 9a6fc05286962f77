#pragma once
// One binding per function, served by two front ends: the desktop's command
// dispatcher (CommandRegistry::add_bindings) and the daemon's method table
// (which takes the names it lists). A module binds its functions once, in its
// commands.cpp, with what they need handed in:
//
//   struct KindParams { std::string kind; };  // a record: TOLVEX_DECLARE_RECORD
//   Status register_org_config(Binder& binder) {
//     return binder.bind<KindParams, OrgConfigFileResponse>(
//         "org_config_file_read", [](const KindParams& p) { return org_config_file_read(p.kind); });
//   }
//
// Parameters are a record read field by field in declaration order; each front
// end words a field it cannot read its own way. Answers are written by the
// record layer (declared key order, the writer's numbers), so both front ends
// send the same bytes. A function whose answer comes later (a turn, a login,
// an install) is bound with bind_later and answers through its Later<Answer>,
// from any thread; a function that answers nothing but success is bound with
// bind_ok (null to the page, {"ok":true} to a remote client). A command that
// needs the call itself (its window) is bound with bind_command and reaches
// the dispatcher only.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "command_registry/answer.h"
#include "command_registry/invocation.h"
#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::command_registry {

class CommandCall;
using CommandHandler = std::function<CommandAnswer(CommandCall&)>;

// The parameters of a function that takes none.
struct NoParams {};

// How a function reaches the daemon while the desktop is in remote mode;
// empty in the daemon itself, so it never forwards.
struct RemoteLink {
  std::function<bool()> active;
  std::function<Result<nlohmann::json>(std::string_view method, const nlohmann::json& params)> call;

  bool on() const { return active && active(); }
};

// A dependency handed in at registration, or the answer of a program that runs
// without it (a daemon method table in tests, say).
template <class T>
Result<std::shared_ptr<T>> loaded(const std::shared_ptr<T>& state) {
  if (!state) return std::unexpected(std::string("the application state is not loaded"));
  return state;
}

// What the desktop's window layer supplies to the functions it calls;
// everything else a function needs is handed to it at registration.
struct CommandServices {
  // Gives a window the native appearance of a theme preference ("dark" and
  // "dim" dark, "light" light, else the system's). Unset (daemon, tests):
  // nothing happens. Failures are not reported.
  std::function<void(std::string_view window_label, const std::string& preference)> apply_window_appearance;
};

// Who called: the window that holds the calling page, and its services. A
// remote client has neither (an empty label, no services).
struct Caller {
  std::string_view window_label;
  const CommandServices* services = nullptr;

  // Gives the calling window a theme's appearance, where there is one.
  void apply_window_appearance(const std::string& preference) const {
    if (services && services->apply_window_appearance) services->apply_window_appearance(window_label, preference);
  }
};

// How a front end reads one call: each field of a parameter record into its
// slot (the error it returns is the call's answer), and who called.
class ParamReader {
 public:
  virtual ~ParamReader() = default;
  virtual Status read(const types::FieldSchema& field, void* slot) const = 0;
  virtual Caller caller() const { return {}; }
  // A record the parameters form as a whole (bind_whole): a front end that has
  // the parameters as one value reads it in either of the record's forms (an
  // object, or an array of its fields in order); the others field by field.
  virtual Status read_whole(const types::RecordSchema& schema, void* record) const;
};

// Reads every field in declaration order; the first failure is the answer.
Status read_params(const types::RecordSchema& schema, const ParamReader& reader, void* record);

namespace detail {

template <class>
inline constexpr bool is_result = false;
template <class T, class E>
inline constexpr bool is_result<std::expected<T, E>> = true;

template <class Answer>
AnswerValue write_answer(const Answer& value) {
  if constexpr (std::is_same_v<Answer, AnswerValue>)
    return value;  // written already (a record, or a daemon's answer passed on)
  else if constexpr (is_answer_of<Answer>)
    return value.value();
  else if constexpr (std::is_same_v<Answer, nlohmann::json> || std::is_same_v<Answer, nlohmann::ordered_json>)
    return AnswerValue(value);
  else
    return AnswerValue::of(value);
}

}  // namespace detail

// The answer slot of a function bound with bind_later, typed by its answer.
// Copies share the one slot: the first answer goes out, later ones are
// dropped, and when the last copy goes away unanswered the caller is told
// kNoAnswerMessage. Callable from any thread.
template <class Answer>
class Later {
 public:
  explicit Later(Reply reply) : reply_(std::move(reply)) {}

  void operator()(Result<Answer> result) const
    requires(!std::is_void_v<Answer>)
  {
    if (!result) return reply_(std::unexpected(std::move(result.error())));
    reply_(detail::write_answer<Answer>(*result));
  }
  void operator()(Status status) const
    requires std::is_void_v<Answer>
  {
    if (!status) return reply_(std::unexpected(std::move(status.error())));
    reply_(AnswerValue(nullptr));
  }
  bool answered() const { return reply_.answered(); }

 private:
  Reply reply_;
};

class Binder {
 public:
  // A typed function with its reading and writing erased.
  using Run = std::function<CommandAnswer(const ParamReader&)>;
  // A function bound with bind_later: an error is the answer at once (its
  // parameters could not be read, or it could not start); otherwise it
  // answers through the reply.
  using RunLater = std::function<Status(const ParamReader&, Reply)>;

  // What a typed function answers, for walkers of the bindings.
  enum class AnswerKind : std::uint8_t {
    None,   // bind_command: the handler writes what it likes
    Void,   // nothing but success
    Free,   // an AnswerValue or JSON value the function builds itself
    Typed,  // a value of `answer`'s codec
  };

  struct Binding {
    std::string name;
    Run run;                 // both front ends
    CommandHandler command;  // the dispatcher only
    RunLater run_later;      // both front ends, answered through the reply
    bool answers_ok = false;    // success answers null to the page, {"ok":true} to a remote client
    // The shapes of a typed function: its parameter record (null for
    // NoParams and for bind_command) and its answer (null unless Typed).
    const types::Codec& (*params)() = nullptr;
    const types::Codec& (*answer)() = nullptr;
    AnswerKind answer_kind = AnswerKind::None;
    bool deferred = false;  // bound with bind_later
  };

  // fn takes `const Params&` (or nothing, for NoParams), optionally followed
  // by `const Caller&`, and returns Result<Answer> or Answer; with Answer void
  // it returns Status and answers null.
  template <class Params, class Answer, class Fn>
  Status bind(std::string_view name, Fn fn) {
    static_assert(std::is_same_v<Params, NoParams> || types::IsRecord<Params>, "parameters are a record");
    return add(Binding{.name = std::string(name),
                       .run = [fn = std::move(fn)](const ParamReader& reader) -> CommandAnswer {
                         Params params{};
                         if constexpr (!std::is_same_v<Params, NoParams>)
                           TRY(read_params(types::RecordTraits<Params>::schema(), reader, &params));
                         return answer<Answer>(call(fn, params, reader.caller()));
                       },
                       .params = params_codec<Params>(),
                       .answer = answer_codec<Answer>(),
                       .answer_kind = answer_kind<Answer>()});
  }

  // A function that answers nothing but success: fn returns Status.
  template <class Params, class Fn>
  Status bind_ok(std::string_view name, Fn fn) {
    TRY((bind<Params, void>(name, std::move(fn))));
    bindings_.back()->answers_ok = true;
    return {};
  }

  // As bind and bind_ok, for parameters that form one record as a whole
  // (ParamReader::read_whole).
  template <class Params, class Answer, class Fn>
  Status bind_whole(std::string_view name, Fn fn) {
    static_assert(types::IsRecord<Params>, "parameters are a record");
    return add(Binding{std::string(name),
                       [fn = std::move(fn)](const ParamReader& reader) -> CommandAnswer {
                         Params params{};
                         TRY(reader.read_whole(types::RecordTraits<Params>::schema(), &params));
                         return answer<Answer>(call(fn, params, reader.caller()));
                       },
                       {}});
  }
  template <class Params, class Fn>
  Status bind_whole_ok(std::string_view name, Fn fn) {
    TRY((bind_whole<Params, void>(name, std::move(fn))));
    bindings_.back()->answers_ok = true;
    return {};
  }

  // A function whose answer comes later: fn takes `const Params&` and a
  // Later<Answer> (or the Later alone, for NoParams), starts the work and
  // returns Status (or nothing); whoever holds the Later answers, once. With
  // Answer void, success is the "ok" form.
  template <class Params, class Answer, class Fn>
  Status bind_later(std::string_view name, Fn fn) {
    static_assert(std::is_same_v<Params, NoParams> || types::IsRecord<Params>, "parameters are a record");
    return add(Binding{.name = std::string(name),
                       .run_later = [fn = std::move(fn)](const ParamReader& reader, Reply reply) -> Status {
                         Params params{};
                         if constexpr (!std::is_same_v<Params, NoParams>)
                           TRY(read_params(types::RecordTraits<Params>::schema(), reader, &params));
                         Later<Answer> later(std::move(reply));
                         if constexpr (std::is_void_v<decltype(call_later(fn, params, later))>) {
                           call_later(fn, params, std::move(later));
                           return {};
                         } else {
                           return call_later(fn, params, std::move(later));
                         }
                       },
                       .answers_ok = std::is_void_v<Answer>,
                       .params = params_codec<Params>(),
                       .answer = answer_codec<Answer>(),
                       .answer_kind = answer_kind<Answer>(),
                       .deferred = true});
  }

  Status bind_command(std::string_view name, CommandHandler handler);

  const Binding* find(std::string_view name) const;
  // In the order they were bound.
  const std::vector<std::unique_ptr<Binding>>& bindings() const { return bindings_; }

 private:
  template <class Answer>
  static constexpr bool free_answer = std::is_same_v<Answer, AnswerValue> || std::is_same_v<Answer, nlohmann::json> ||
                                      std::is_same_v<Answer, nlohmann::ordered_json>;

  template <class Params>
  static constexpr auto params_codec() -> const types::Codec& (*)() {
    if constexpr (std::is_same_v<Params, NoParams>)
      return nullptr;
    else
      return &types::codec_of<Params>;
  }
  template <class Answer>
  struct AnswerShape {
    using type = Answer;
  };
  template <class T>
  struct AnswerShape<AnswerOf<T>> {
    using type = T;
  };

  template <class Answer>
  static constexpr auto answer_codec() -> const types::Codec& (*)() {
    if constexpr (std::is_void_v<Answer> || free_answer<Answer>)
      return nullptr;
    else
      return &types::codec_of<typename AnswerShape<Answer>::type>;
  }
  template <class Answer>
  static constexpr AnswerKind answer_kind() {
    if constexpr (std::is_void_v<Answer>)
      return AnswerKind::Void;
    else if constexpr (free_answer<Answer>)
      return AnswerKind::Free;
    else
      return AnswerKind::Typed;
  }

  template <class Params, class Fn>
  static decltype(auto) call(Fn& fn, const Params& params, const Caller& caller) {
    if constexpr (std::is_invocable_v<Fn&, const Params&, const Caller&>)
      return fn(params, caller);
    else if constexpr (std::is_same_v<Params, NoParams> && std::is_invocable_v<Fn&, const Caller&>)
      return fn(caller);
    else if constexpr (std::is_same_v<Params, NoParams> && std::is_invocable_v<Fn&>)
      return fn();
    else
      return fn(params);
  }

  template <class Params, class Fn, class L>
  static decltype(auto) call_later(Fn& fn, const Params& params, L&& later) {
    if constexpr (std::is_same_v<Params, NoParams> && std::is_invocable_v<Fn&, L>)
      return fn(std::forward<L>(later));
    else
      return fn(params, std::forward<L>(later));
  }

  template <class Answer, class R>
  static CommandAnswer answer(R&& result) {
    if constexpr (std::is_void_v<Answer>) {
      TRY(std::forward<R>(result));
      return AnswerValue(nullptr);
    } else if constexpr (detail::is_result<std::remove_cvref_t<R>>) {
      if (!result) return std::unexpected(std::move(result.error()));
      return detail::write_answer<Answer>(*result);
    } else {
      return detail::write_answer<Answer>(result);
    }
  }

  Status add(Binding binding);

  std::vector<std::unique_ptr<Binding>> bindings_;
  std::unordered_map<std::string_view, const Binding*> index_;  // keys point into bindings_
};

}  // namespace tolvex::command_registry

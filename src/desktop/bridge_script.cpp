#include "desktop/bridge_script.h"

#include "types/json_writer.h"

namespace tolvex::desktop {

std::string bridge_script(std::string_view key) {
  static constexpr std::string_view kScript = R"JS((function () {
  if (window.__TOLVEX_IPC__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var port = handlers && handlers.tolvex;
  if (!port) return;
  var key = __TOLVEX_BRIDGE_KEY__;
  var listeners = new Map();
  function post(cmd, args) {
    return port.postMessage(JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args, key: key }));
  }
  function invoke(cmd, args) {
    return post(cmd, args).then(function (text) {
      var answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }
  function listen(event, handler) {
    var set = listeners.get(event);
    if (!set) { set = new Set(); listeners.set(event, set); }
    set.add(handler);
    return function () { set.delete(handler); };
  }
  // A member of the message's params that came as text of its own is
  // parsed when it is first read.
  function defer(payload, key, text) {
    var params = payload && payload.message && payload.message.params;
    if (!params || typeof params !== 'object') return;
    var value, parsed = false;
    Object.defineProperty(params, key, {
      enumerable: true, configurable: true,
      get: function () { if (!parsed) { value = JSON.parse(text); parsed = true; } return value; },
      set: function (v) { value = v; parsed = true; }
    });
  }
  // An event no handler listens to is not parsed.
  function dispatch(event, text, key, member) {
    var set = listeners.get(event);
    if (!set || set.size === 0) return;
    var payload = JSON.parse(text);
    if (typeof key === 'string') defer(payload, key, member);
    Array.from(set).forEach(function (handler) {
      try { handler(payload, event); } catch (e) { console.error(e); }
    });
  }
  // A run of [event, payload text, deferred key?, its text?] from the native side, in order; one
  // that fails does not stop the others.
  function dispatchAll(list) {
    for (var i = 0; i < list.length; i++) {
      try { dispatch(list[i][0], list[i][1], list[i][2], list[i][3]); } catch (e) { console.error(e); }
    }
  }
  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
  }
  Object.defineProperty(window, '__TOLVEX_IPC__', {
    value: Object.freeze({ invoke: invoke, listen: listen, emit: emit, __dispatch: dispatch, __dispatchAll: dispatchAll, __post: post }),
    writable: false, configurable: false, enumerable: false
  });
})();)JS";
  static constexpr std::string_view kPlaceholder = "__TOLVEX_BRIDGE_KEY__";
  std::string script(kScript);
  std::string literal;
  types::append_json_string(literal, key);
  script.replace(script.find(kPlaceholder), kPlaceholder.size(), literal);
  return script;
}

}  // namespace tolvex::desktop

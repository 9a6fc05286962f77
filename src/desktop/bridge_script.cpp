/*
 * Produces a page's bridge script by putting the key, as a JSON string, into a fixed JavaScript
 * template. In the page, invoke and emit post one JSON text with command, arguments and key to the
 * native handler and unwrap the answer. Events come the other way through the dispatch functions
 * to the handlers that listen has stored.
 */
#include "desktop/bridge_script.h"

#include "types/json_writer.h"

namespace tolvex::desktop {

std::string bridge_script(std::string_view key) {
  // The template spells the handler name out as handlers.tolvex. It must match the name the native
  // side registers, or the script returns without installing anything.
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
  // An event no handler listens to is not parsed.
  function dispatch(event, text) {
    var set = listeners.get(event);
    if (!set || set.size === 0) return;
    var payload = JSON.parse(text);
    Array.from(set).forEach(function (handler) {
      try { handler(payload, event); } catch (e) { console.error(e); }
    });
  }
  // A run of [event, payload text] pairs from the native side, in order; one
  // that fails does not stop the others.
  function dispatchAll(list) {
    for (var i = 0; i < list.length; i++) {
      try { dispatch(list[i][0], list[i][1]); } catch (e) { console.error(e); }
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
  // Must equal the marker in the template: if find missed it, replace would throw
  // std::out_of_range.
  static constexpr std::string_view kPlaceholder = "__TOLVEX_BRIDGE_KEY__";
  std::string script(kScript);
  std::string literal;
  // Quoting and escaping keep the key a single literal: a"b becomes "a\"b".
  types::append_json_string(literal, key);
  script.replace(script.find(kPlaceholder), kPlaceholder.size(), literal);
  return script;
}

}  // namespace tolvex::desktop

/*
 * Holds the browser script as one raw literal and hands it out with the storage key filled in. In
 * the page, invoke first offers a command to local(), which answers plug-in commands, and whatever
 * that leaves undefined goes through invokeRpc as a POST with the stored token. Events come the
 * other way: the socket's messages are split into lines, each parsed as JSON, and deliver() passes
 * the params to the handlers listed under the line's method name. Requests and socket both read
 * the token afresh from local storage, so a 401, which removes it, affects the next use of either.
 */
#include "bin/tolvex_daemon/server/web/bridge_script.h"

#include "types/json_writer.h"

namespace tolvex::daemon::web {

namespace {

// Order matters in here: the window flag stops a second run, a token in the address is dealt with
// before the /app check, and the socket opens last. The maps listeners and byEvent hold the same
// entries and must change together. In local(), undefined means "not answered here, send it to the
// service", while null is a finished answer: "plugin:app|version" splits into "app" and "version"
// and gives 'web-service', but an unknown name under "app" goes on to invokeRpc. A closed socket
// is retried after 1200 ms while listeners remain; reconnectTimer keeps it to one pending retry.
constexpr std::string_view kScript = R"JS((function () {
  if (typeof window === 'undefined' || window.__TOLVEX_WEB_BRIDGE__) return;
  window.__TOLVEX_WEB_BRIDGE__ = true;
  var KEY = __TOLVEX_STORAGE_KEY__;
  function token() {
    try { return String(window.localStorage.getItem(KEY) || '').trim(); } catch (e) { return ''; }
  }
  function forget() { try { window.localStorage.removeItem(KEY); } catch (e) {} }
  // The login page returns to the place the address named (a bookmark).
  function here() { return encodeURIComponent(location.pathname + location.search + location.hash); }
  function toLogin() { if (location.pathname !== '/login') location.replace('/login?next=' + here()); }
  // A token handed in the address is taken out of it, and signs in only
  // where none is stored: one that would replace the stored token goes to
  // the login page, which stores it only when the user connects with it.
  var query = new URLSearchParams(location.search);
  if (query.has('token')) {
    var handed = String(query.get('token') || '').trim();
    query.delete('token');
    var rest = query.toString();
    history.replaceState(history.state, '', location.pathname + (rest ? '?' + rest : '') + location.hash);
    if (handed && !token()) { try { window.localStorage.setItem(KEY, handed); } catch (e) {} }
    else if (handed && handed !== token()) { location.replace('/login?token=' + encodeURIComponent(handed) + '&next=' + here()); return; }
  }
  if (!token() && location.pathname.indexOf('/app') === 0) { toLogin(); return; }
  window.__RAVIK_WEB_SERVICE__ = true;

  var listeners = new Map();
  // The same listeners by event name: a stream of notifications is handed
  // to its own listeners without a pass over all the others.
  var byEvent = new Map();
  function addListener(event, handler) {
    var id = listenerSeq++;
    var entry = { event: String(event), handler: handler };
    listeners.set(id, entry);
    var named = byEvent.get(entry.event);
    if (!named) byEvent.set(entry.event, (named = new Map()));
    named.set(id, entry);
    ensureSocket();
    return id;
  }
  function removeListener(id) {
    var entry = listeners.get(id);
    if (!entry) return;
    listeners.delete(id);
    var named = byEvent.get(entry.event);
    if (named) { named.delete(id); if (named.size === 0) byEvent.delete(entry.event); }
  }
  var listenerSeq = 1, requestSeq = 1;
  var socket = null, reconnectTimer = null, openedBefore = false;

  function failure(error) {
    // fetch itself failed: no answer came at all (the service stopped, the
    // network is gone). Its text differs by browser; the code says what it is.
    if (error instanceof TypeError) return 'WEB_SERVICE_UNREACHABLE';
    if (error && error.message) return String(error.message);
    if (typeof error === 'string' && error) return error;
    return 'rpc invoke failed';
  }
  // A refusal names the service's reason after the status, so the page can
  // say it in words: "HTTP 429 too_many_attempts".
  function refused(response) {
    return response.text().then(function (text) {
      var reason = '';
      try { var value = JSON.parse(text); if (value && typeof value.error === 'string') reason = value.error; } catch (e) {}
      if (!reason && response.status === 421) reason = 'misdirected';
      throw 'HTTP ' + response.status + (reason ? ' ' + reason : '');
    }, function () { throw 'HTTP ' + response.status; });
  }
  function invokeRpc(method, params) {
    var t = token();
    if (!t) { toLogin(); return Promise.reject('missing web access token'); }
    return fetch('/api/rpc', {
      method: 'POST', cache: 'no-store',
      headers: { 'Content-Type': 'application/json', 'Authorization': 'Bearer ' + t },
      body: JSON.stringify({ id: requestSeq++, method: method, params: params == null ? {} : params })
    }).then(function (response) {
      if (response.status === 401) { forget(); toLogin(); throw 'unauthorized'; }
      if (!response.ok) return refused(response);
      return response.text();
    }).then(function (text) {
      var answer = text ? JSON.parse(text) : {};
      if (answer && answer.error) {
        throw answer.error.message ? String(answer.error.message) : String(answer.error);
      }
      return answer && answer.result !== undefined ? answer.result : null;
    }).catch(function (error) { throw failure(error); });
  }

  // The bytes of a previewed file (a PDF, an image), which no JSON answer
  // carries: the same arguments as resolve_file_preview_handle.
  function readFilePreview(args) {
    var t = token();
    if (!t) { toLogin(); return Promise.reject('missing web access token'); }
    return fetch('/api/file-preview', {
      method: 'POST', cache: 'no-store',
      headers: { 'Content-Type': 'application/json', 'Authorization': 'Bearer ' + t },
      body: JSON.stringify(args == null ? {} : args)
    }).then(function (response) {
      if (response.status === 401) { forget(); toLogin(); throw 'unauthorized'; }
      if (response.ok) return response.arrayBuffer();
      return response.text().then(function (text) {
        var message = 'HTTP ' + response.status;
        try { var value = JSON.parse(text); if (value && value.error) message = String(value.error); } catch (e) {}
        throw message;
      });
    }).catch(function (error) { throw failure(error); });
  }

  function deliver(event, payload) {
    var named = byEvent.get(event);
    if (!named) return;
    named.forEach(function (entry) {
      try { entry.handler(payload, event); } catch (e) { console.error('[tolvex-web] callback failed', e); }
    });
  }
  function scheduleReconnect() {
    if (reconnectTimer) return;
    reconnectTimer = setTimeout(function () { reconnectTimer = null; ensureSocket(); }, 1200);
  }
  function ensureSocket() {
    if (socket && (socket.readyState === WebSocket.CONNECTING || socket.readyState === WebSocket.OPEN)) return;
    var t = token();
    if (!t) return;
    var ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host +
                           '/ws?token=' + encodeURIComponent(t) + '&batch=1');
    socket = ws;
    ws.onopen = function () {
      if (openedBefore) window.dispatchEvent(new Event('tolvex:web-service-reconnected'));
      openedBefore = true;
    };
    // Asked for runs: a message holds one or more lines.
    ws.onmessage = function (message) {
      if (typeof message.data !== 'string') return;
      var lines = message.data.split('\n');
      for (var i = 0; i < lines.length; i++) {
        if (!lines[i]) continue;
        var value;
        try { value = JSON.parse(lines[i]); } catch (e) { continue; }
        if (value && typeof value.method === 'string') deliver(value.method, value.params === undefined ? null : value.params);
      }
    };
    ws.onclose = function () {
      if (socket === ws) socket = null;
      if (listeners.size > 0) scheduleReconnect();
    };
    ws.onerror = function () { if (ws.readyState !== WebSocket.OPEN) scheduleReconnect(); };
  }

  function listen(event, handler) {
    var id = addListener(event, typeof handler === 'function' ? handler : function () {});
    return function () { removeListener(id); };
  }
  function openUrl(url) {
    if (typeof url !== 'string' || !url) return null;
    var scheme;
    try { scheme = new URL(url).protocol; } catch (e) { return null; }
    if (scheme === 'http:' || scheme === 'https:' || scheme === 'mailto:') window.open(url, '_blank', 'noopener');
    return null;
  }
  // The shell's plug-in commands, answered here.
  function local(cmd, args) {
    var colon = cmd.indexOf(':'), bar = cmd.indexOf('|');
    if (cmd.indexOf('plugin:') !== 0 || bar < 0) return undefined;
    var plugin = cmd.substring(colon + 1, bar), name = cmd.substring(bar + 1);
    args = args || {};
    switch (plugin) {
      case 'event':
        if (name === 'listen') return addListener(args.event, function () {});
        if (name === 'unlisten') { removeListener(args.eventId !== undefined ? args.eventId : args.id); return null; }
        if (name === 'emit' || name === 'emit_to') return null;
        return undefined;
      case 'app':
        if (name === 'version') return 'web-service';
        if (name === 'name') return 'tolvex Web';
        return undefined;
      case 'path': return '';
      case 'window': return name === 'get_all_windows' ? [{ label: 'main' }] : null;
      case 'webview': return name === 'get_all_webviews' ? [{ label: 'main', windowLabel: 'main' }] : null;
      case 'dialog': return null;
      case 'notification': return false;
      case 'process': case 'updater': return null;
      case 'opener': return name === 'open_url' ? openUrl(args.url) : null;
    }
    return undefined;
  }
  function invoke(cmd, args) {
    var answer = local(String(cmd), args);
    if (answer !== undefined) return Promise.resolve(answer);
    return invokeRpc(String(cmd), args);
  }
  function emit() { return Promise.resolve(null); }

  Object.defineProperty(window, '__TOLVEX_IPC__', {
    value: Object.freeze({ invoke: invoke, listen: listen, emit: emit, readFilePreview: readFilePreview }),
    writable: false, configurable: false, enumerable: false
  });
  ensureSocket();
})();)JS";

}  // namespace

// The quotes are part of the result, so a caller can put it into script text where an expression
// is expected and must not add quotes of its own. For the present key the result is
// "ravik_web_token" with its quotes, 17 characters in all.
std::string storage_key_literal() {
  std::string literal;
  // The writer appends to the string it is given, so starting from an empty one leaves just the
  // literal. Going through the JSON writer, rather than adding quotes by hand, keeps the script
  // well formed if the key ever holds a quote or a backslash.
  types::append_json_string(literal, kWebTokenStorageKey);
  return literal;
}

// Returns a reference to one string shared by all callers, which lives until the program's static
// objects are destroyed. Callers can hold on to it without copying the text, and since it is const
// and not changed after it is built, several threads may read it at once.
const std::string& web_bridge_script() {
  // The lambda runs on the first call, and the language makes other threads that arrive meanwhile
  // wait for it to finish. Later calls skip it and return the finished text. Should it throw, the
  // string counts as not initialised and the next call tries again.
  static const std::string script = [] {
    // Has to match the name in kScript letter for letter. There it stands without quotes, as the
    // literal brings its own: "var KEY = __TOLVEX_STORAGE_KEY__;" becomes "var KEY =
    // "ravik_web_token";".
    static constexpr std::string_view kPlaceholder = "__TOLVEX_STORAGE_KEY__";
    // kScript is a view of constant data, so the replacement needs a copy it can change and
    // resize.
    std::string text(kScript);
    // Replaces the first occurrence, and the script has exactly one; a second use of the name
    // would stay in the text as an undefined variable, so further code in the script should read
    // KEY instead. If the name were missing, find would give npos and replace would throw
    // std::out_of_range, so a mismatch shows on the first call rather than as a broken page.
    text.replace(text.find(kPlaceholder), kPlaceholder.size(), storage_key_literal());
    return text;
  }();
  return script;
}

}  // namespace tolvex::daemon::web

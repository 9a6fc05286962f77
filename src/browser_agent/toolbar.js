  const toolbarHeight = 126;
  const hostId = "tolvex-browser-agent-toolbar";
  const handler = window.webkit.messageHandlers[__HANDLER__];
  const escapeHtml = (value) => String(value == null ? "" : value)
    .replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&#39;");
  const normalizeDraftUrl = (value) => {
    const text = String(value || "").trim();
    if (!text) return "";
    return /^https?:\/\//i.test(text) ? text : "https://" + text;
  };
  // Only the action and its own values count: the program knows which
  // session and workspace this renderer shows.
  const sendBridgeAction = (action, extra) =>
    handler.postMessage(Object.assign({ action, sessionId, workspaceId, locale }, extra || {}));

  let host = document.getElementById(hostId);
  if (!host) host = document.createElement("div");
  host.id = hostId;
  host.setAttribute("style", "position: fixed; top: 0; left: 0; right: 0; height: " + toolbarHeight +
    "px; z-index: 2147483647; pointer-events: auto;");
  if (!host.parentNode) (document.documentElement || document.body).appendChild(host);
  const body = document.body;
  if (body) {
    if (body.dataset.ravikBrowserToolbarPaddingTop === undefined) body.dataset.ravikBrowserToolbarPaddingTop = body.style.paddingTop || "";
    const saved = body.dataset.ravikBrowserToolbarPaddingTop;
    body.style.paddingTop = saved.trim() ? "calc(" + saved + " + " + toolbarHeight + "px)" : toolbarHeight + "px";
  }
  // A closed root, kept in this world only: the page's scripts cannot reach
  // the overlay's content or its buttons.
  const roots = (window.__tolvexToolbarRoots = window.__tolvexToolbarRoots || new WeakMap());
  let root = roots.get(host);
  if (!root) {
    root = host.attachShadow({ mode: "closed" });
    roots.set(host, root);
  }
  const previousInput = root.querySelector("[data-url-input]");
  const keepDraft = previousInput && root.activeElement === previousInput ? previousInput.value : null;

  const displayUrl = currentUrl || location.href || "";
  const tabLabel = pageTitle || document.title || displayUrl || labels.brand;
  const list = Array.isArray(tabs) && tabs.length ? tabs : [{ browserSessionId: sessionId, title: tabLabel, url: displayUrl, status: "ready" }];
  const tabButtons = list.map((tab) => {
    const id = String(tab.browserSessionId || "");
    const label = tab.title || tab.url || labels.brand;
    return '<button class="tab' + (id === sessionId ? " is-active" : "") + '" type="button" data-tab-id="' + escapeHtml(id) +
      '" title="' + escapeHtml(label) + '"><span>◉ ' + escapeHtml(label) + "</span></button>";
  }).join("");
  root.innerHTML = "<style>" +
    ":host { all: initial; } * { box-sizing: border-box; }" +
    ".dock { height: 126px; display: flex; flex-direction: column; gap: 10px; padding: 12px 16px 14px; border-bottom: 1px solid rgba(148, 163, 184, 0.35); background: rgba(248, 250, 252, 0.96); color: #111827; font-family: ui-sans-serif, -apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif; box-shadow: 0 14px 34px rgba(15, 23, 42, 0.14); backdrop-filter: blur(16px); }" +
    ".topline { display: flex; align-items: center; justify-content: space-between; gap: 12px; }" +
    ".brand { display: flex; flex-direction: column; font-weight: 800; letter-spacing: 0.01em; } .workspace { font-size: 12px; font-weight: 700; color: #64748b; margin-top: 2px; }" +
    ".attach { border: 1px solid #93b4ff; border-radius: 12px; background: #f8fbff; color: #2563eb; font-size: 14px; font-weight: 800; padding: 8px 14px; }" +
    ".tabrow, .tablist { display: flex; gap: 8px; align-items: center; } .tablist { max-width: min(48vw, 680px); overflow-x: auto; }" +
    ".tab { min-width: 160px; max-width: 320px; height: 30px; padding: 0 10px; border: 1px solid rgba(148, 163, 184, 0.35); border-bottom: 2px solid #60a5fa; background: rgba(255, 255, 255, 0.78); color: #1f2937; font-size: 12px; font-weight: 800; }" +
    ".tab.is-active { background: rgba(255, 255, 255, 0.96); border-bottom-color: #2563eb; } .tab span { display: block; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }" +
    ".plus { width: 34px; border: none; background: transparent; font-size: 28px; }" +
    ".status { height: 30px; line-height: 30px; padding: 0 10px; border-radius: 8px; background: #6d8fc7; color: white; font-size: 12px; font-weight: 800; }" +
    "form { flex: 1; display: flex; gap: 10px; } input { flex: 1; height: 36px; border: 1px solid rgba(148, 163, 184, 0.45); border-radius: 11px; background: white; font-size: 14px; font-weight: 500; padding: 0 12px; }" +
    "input:focus { outline: none; border-color: #60a5fa; box-shadow: 0 0 0 3px rgba(96, 165, 250, 0.24); }" +
    ".open, .close { height: 36px; border: none; border-radius: 11px; font-size: 14px; font-weight: 900; } .open { background: white; padding: 0 18px; } .close { width: 44px; background: rgba(255, 255, 255, 0.7); font-size: 24px; }" +
    "</style>" +
    '<div class="dock"><div class="topline"><div class="brand"><span>' + escapeHtml(labels.brand) + '</span><span class="workspace">' +
    escapeHtml(workspaceId || "workspace") + '</span></div><button class="attach" type="button" data-action="attach">' +
    escapeHtml(labels.attach) + '</button></div><div class="tabrow"><div class="tablist">' + tabButtons +
    '</div><button class="plus" type="button" data-action="new" aria-label="' + escapeHtml(labels.newTab) + '">+</button>' +
    '<span class="status">' + escapeHtml(labels.statusReady) + '</span><form data-open-form><input data-url-input value="' +
    escapeHtml(displayUrl) + '" spellcheck="false" autocomplete="off"><button class="open" type="submit">' + escapeHtml(labels.open) +
    '</button><button class="close" type="button" data-action="close" aria-label="' + escapeHtml(labels.close) +
    '">×</button></form></div></div>';

  let nextOpenCreatesTab = false;
  const input = root.querySelector("[data-url-input]");
  if (keepDraft !== null) {
    input.value = keepDraft;
    input.focus();
  }
  root.querySelectorAll("[data-tab-id]").forEach((button) => button.addEventListener("click", () => {
    const target = button.getAttribute("data-tab-id");
    if (target) sendBridgeAction("activate", { targetSessionId: target });
  }));
  root.querySelector("[data-open-form]").addEventListener("submit", (event) => {
    event.preventDefault();
    const url = normalizeDraftUrl(input.value);
    if (!url) return;
    sendBridgeAction("open", { url, newTab: nextOpenCreatesTab ? "1" : "0" });
    nextOpenCreatesTab = false;
  });
  root.querySelector("[data-action='new']").addEventListener("click", () => {
    nextOpenCreatesTab = true;
    input.value = "";
    input.focus();
  });
  root.querySelector("[data-action='attach']").addEventListener("click", () => sendBridgeAction("attach"));
  root.querySelector("[data-action='close']").addEventListener("click", () => sendBridgeAction("close"));
})();

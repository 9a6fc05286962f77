// The least front end: says who the application is, tells the native side that
// the renderer is up, and lists the events the native side sends.
//
// Native bridge (installed by the desktop shell before the page's scripts run):
//   window.__TOLVEX_IPC__.invoke(command, args) -> Promise of the answer
//   window.__TOLVEX_IPC__.listen(event, callback) -> callback(payload) per event

const EVENTS = [
  "app-server-event",
  "app-server-event-batch",
  "terminal-output",
  "terminal-exit",
  "runtime-log:line-appended",
  "runtime-log:status-changed",
  "runtime-log:session-exited",
  "cli-installer-event",
  "dictation-event",
  "dictation-download",
  "detached-external-file-change-batch",
  "vantiro-chat-stream",
  "main-window://drag-drop",
  "open-paths",
  "updater-check",
  "menu-new-agent",
  "menu-new-worktree-agent",
  "menu-new-clone-agent",
  "menu-new-window",
  "menu-add-workspace",
  "menu-open-settings",
  "menu-toggle-projects-sidebar",
  "menu-toggle-git-sidebar",
  "menu-toggle-global-search",
  "menu-toggle-debug-panel",
  "menu-toggle-terminal",
  "menu-next-agent",
  "menu-prev-agent",
  "menu-next-workspace",
  "menu-prev-workspace",
  "menu-composer-cycle-model",
  "menu-composer-cycle-access",
  "menu-composer-cycle-reasoning",
  "menu-composer-cycle-collaboration",
];

const MAX_LISTED = 500;

function meta(name) {
  const el = document.querySelector(`meta[name="${name}"]`);
  return el ? el.getAttribute("content") : "";
}

function show(id, text) {
  const el = document.getElementById(id);
  if (el) el.textContent = text;
}

function listEvent(name, payload) {
  const list = document.getElementById("events");
  const item = document.createElement("li");
  let text;
  try {
    text = JSON.stringify(payload);
  } catch {
    text = String(payload);
  }
  item.textContent = `${new Date().toISOString()} ${name} ${text}`;
  item.dataset.event = name;
  list.appendChild(item);
  while (list.children.length > MAX_LISTED) list.removeChild(list.firstChild);
}

async function identity(ipc) {
  let name = meta("product-name");
  let version = meta("product-version");
  if (ipc) {
    try {
      name = (await ipc.invoke("plugin:app|name", {})) || name;
      version = (await ipc.invoke("plugin:app|version", {})) || version;
    } catch {
      // The page's own copy stands in.
    }
  }
  show("product-name", name);
  show("product-version", version ? `v${version}` : "");
  document.title = name;
}

// The window is created hidden; the page shows it once it has something to
// show, so no empty window flashes up.
async function showWindow(ipc) {
  if (document.readyState !== "complete") {
    await new Promise((done) => window.addEventListener("load", done, { once: true }));
  }
  try {
    await ipc.invoke("plugin:window|show", {});
  } catch (error) {
    console.warn(`could not show the window: ${error}`);
  }
}

async function start() {
  const ipc = window.__TOLVEX_IPC__;
  if (!ipc) {
    show("bridge-status", "no native bridge");
    await identity(null);
    return;
  }
  for (const name of EVENTS) ipc.listen(name, (payload) => listEvent(name, payload));
  await identity(ipc);
  await showWindow(ipc);
  try {
    await ipc.invoke("bootstrap_mark_renderer_ready", {});
    show("bridge-status", "ready");
  } catch (error) {
    show("bridge-status", `not ready: ${error}`);
  }
  window.__TOLVEX_RENDERER_READY__ = true;
}

start();

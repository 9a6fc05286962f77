// The main window is shown while the workbench's scripts load rather than
// after its first render: WebKit's first frame of a page laid out in a hidden
// window comes well after the window maps, and once shown the window draws the
// page as soon as it is rendered. Before the window maps, the native menu gets
// its labels in the page's language (it is made with the Chinese ones), so no
// frame shows them in the wrong one.
import { bridge, transport } from "../native/bridge";
import { peekEarly } from "../native/early";
import { MENU_LABELS } from "../i18n/menuLabels";

type Language = keyof typeof MENU_LABELS;

// The language the page will start in: the stored choice, else the system's
// (as i18n's default, which this module does not load).
export function startLanguage(store: unknown): Language {
  const stored = store && typeof store === "object" ? (store as Record<string, unknown>).language : undefined;
  if (stored === "en" || stored === "zh") return stored;
  const nav = typeof navigator !== "undefined" ? navigator.language : "en";
  return nav.toLowerCase().startsWith("zh") ? "zh" : "en";
}

// The language whose labels the menu was given here, null if none was: the
// page's start-up then sends them only if it starts in another one.
let labelled: Promise<Language | null> = Promise.resolve(null);

export function earlyMenuLanguage(): Promise<Language | null> {
  return labelled;
}

export async function showMainWindowEarly(): Promise<void> {
  const ipc = bridge();
  if (!ipc || transport() !== "desktop") return;
  let done: (language: Language | null) => void = () => {};
  labelled = new Promise((resolve) => (done = resolve));
  const store = await (peekEarly("client_store_read", { store: "app" }) ?? Promise.resolve(null)).catch(() => null);
  const language = startLanguage(store);
  const updates = Object.entries(MENU_LABELS[language]).map(([id, text]) => ({ id, text }));
  // Labels first, so the menu is right in the window's first frame.
  done(await ipc.invoke("menu_update_labels", { updates }).then(() => language, () => null));
  await ipc.invoke("plugin:window|show", {}).catch(() => {});
}

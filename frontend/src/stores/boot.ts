// What every window of the page does once at start: its client stores, the
// language and theme and error capture; then it tells the native side it is
// ready, shows its window and starts the heartbeat.
import { invoke, invokePlugin, isAvailable, onHandlerError, transport } from "../native";
import { dropEarly } from "../native/early";
import { i18n, isLanguage, defaultLanguage, type Language } from "../i18n";
import { MENU_LABELS } from "../i18n/menuLabels";
import { earlyMenuLanguage } from "./windowStart";
import { flushClientStores, loadClientStore, patchClientStore, readClientValue } from "./clientStore";
import { captureUncaughtErrors, reportClientError, startHeartbeat } from "./diagnostics";
import { applyStoredEngineConfigs } from "./agents/engineConfig";
import { loadSettings, useSettings } from "./settings";
import { applyAppearance } from "./settings/appearance";
import { applyLook, isLightPreset } from "./settings/look";
import { create } from "zustand";

export const usePage = create<{ language: Language; theme: "light" | "dark"; opacity: number }>(() => ({
  language: defaultLanguage(),
  theme: "light",
  opacity: 1,
}));

// The window's opacity is the page's choice, kept in the "app" client store
// (the native side does not remember it) and applied again at start.
export const OPACITY_RANGE = { min: 0.55, max: 1 } as const;

export function windowOpacityAvailable(): boolean {
  return transport() === "desktop" && opacityCommandAvailable();
}

export async function setWindowOpacity(opacity: number, persist = true): Promise<void> {
  const value = Math.min(OPACITY_RANGE.max, Math.max(OPACITY_RANGE.min, opacity));
  usePage.setState({ opacity: value });
  if (persist) patchClientStore("app", { windowOpacity: value });
  if (windowOpacityAvailable()) await applyOpacity(value);
}

async function syncMenuLabels(language: Language, sent: Promise<Language | null>): Promise<void> {
  if (transport() !== "desktop" || !isAvailable("menu_update_labels")) return;
  if ((await sent) === language) return;
  const updates = Object.entries(MENU_LABELS[language]).map(([id, text]) => ({ id, text }));
  await invoke("menu_update_labels", { updates }).catch((error) => reportClientError("menu.labels", { message: String(error) }));
}

// sent: the language the menu already has its labels in, if it has.
export async function setLanguage(language: Language, persist = true, sent: Promise<Language | null> = Promise.resolve(null)): Promise<void> {
  await i18n.changeLanguage(language);
  document.documentElement.lang = language === "zh" ? "zh-CN" : "en";
  usePage.setState({ language });
  if (persist) {
    patchClientStore("app", { language });
    // Written at once: a reload right after the choice must keep it.
    await flushClientStores();
  }
  await syncMenuLabels(language, sent);
}

const darkQuery = typeof matchMedia !== "undefined" ? matchMedia("(prefers-color-scheme: dark)") : null;

export function resolveTheme(preference: string | undefined, customPreset?: string): "light" | "dark" {
  if (preference === "custom") return isLightPreset(customPreset) ? "light" : "dark";
  if (preference === "dark" || preference === "dim") return "dark";
  if (preference === "light") return "light";
  return darkQuery?.matches ? "dark" : "light";
}

function applyTheme(): void {
  applyAppearance(useSettings.getState().settings);
  const theme = resolveTheme(useSettings.getState().settings?.theme, useSettings.getState().settings?.customThemePresetId);
  applyLook(useSettings.getState().settings, theme);
  document.documentElement.dataset.theme = theme;
  document.documentElement.style.colorScheme = theme;
  usePage.setState({ theme });
}

function opacityCommandAvailable(): boolean {
  return isAvailable("set_main_window_opacity");
}

async function applyOpacity(value: number): Promise<void> {
  await invoke("set_main_window_opacity", { opacity: value });
}

let started = false;

export async function startPage(): Promise<void> {
  if (started) return;
  started = true;
  captureUncaughtErrors();
  onHandlerError((error, event) => reportClientError("event.handler", { event, message: String(error) }));
  // The stores and the settings are read side by side; the menu's labels
  // follow without holding up the first paint.
  const settings = loadSettings();
  // "composer" holds the choices of each session, which a reopened tab takes.
  await Promise.all([loadClientStore("app"), loadClientStore("layout"), loadClientStore("composer")]);
  const stored = readClientValue<unknown>("app", "language", null);
  // The main window's entry gave the menu its labels before showing it.
  const language = setLanguage(isLanguage(stored) ? stored : defaultLanguage(), false, earlyMenuLanguage());
  void language;
  // Both come from the "app" store alone: sent now, beside the settings'
  // read, rather than one round trip after another.
  const opacity = readClientValue<unknown>("app", "windowOpacity", null);
  const faded =
    typeof opacity === "number" && Number.isFinite(opacity) && opacity < 1
      ? setWindowOpacity(opacity, false).catch((error) => reportClientError("window.opacity", { message: String(error) }))
      : null;
  // Before any conversation starts an agent with the engine's defaults.
  const engines = applyStoredEngineConfigs().catch((error) => reportClientError("engine.config", { message: String(error) }));
  await settings;
  applyTheme();
  await Promise.all([faded, engines]);
  useSettings.subscribe(applyTheme);
  darkQuery?.addEventListener?.("change", applyTheme);
}

let shown: () => void = () => {};
// Resolves once the window is on screen: work that may hold the native side
// up (the menu's accelerators) waits for it rather than delaying the window.
export const windowShown = new Promise<void>((resolve) => (shown = resolve));

// Called once the first view has painted.
export async function markReady(): Promise<void> {
  if (transport() === "desktop") {
    // Both go out at once: the window is not kept hidden for the first's
    // answer, which comes back only once the page's main thread is free.
    const ready = isAvailable("bootstrap_mark_renderer_ready") ? invoke("bootstrap_mark_renderer_ready").catch(() => {}) : null;
    // The window is created hidden; shown once there is something to show.
    await Promise.all([ready, invokePlugin("plugin:window|show").catch(() => {})]);
  }
  window.__TOLVEX_RENDERER_READY__ = true;
  dropEarly();
  shown();
  // The heartbeat tells the native side the page lives; its first beat need
  // not go out ahead of the first paint.
  startHeartbeat();
}

// The pet window, where the program has one (the desktop): shown while the
// setting is on. A toggle answers whether the window is now shown, and a
// window it had to create first is hidden by that same call.
export function petWindowAvailable(): boolean {
  return transport() === "desktop" && isAvailable("pet_window_toggle") && isAvailable("pet_window_hide");
}

export async function showPetWindow(shown: boolean): Promise<void> {
  if (!shown) {
    await invoke("pet_window_hide", {});
    return;
  }
  for (let tries = 0; tries < 2; tries++) if ((await invoke("pet_window_toggle", {})) === true) return;
}

// Closes the window this page runs in (the about window on Escape).
export async function closeOwnWindow(): Promise<void> {
  if (transport() === "desktop") await invokePlugin("plugin:window|close").catch(() => undefined);
  else window.close();
}

// The xterm.js screen of each terminal, kept while its tab exists so that
// switching tabs or hiding the panel loses no output; a screen's element
// moves into whichever view shows it.
import { FitAddon } from "@xterm/addon-fit";
import { WebLinksAddon } from "@xterm/addon-web-links";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { showInTerminal } from "../../components/bidi";
import { openUrl } from "../../stores/shell";
import { useSettings } from "../../stores/settings";
import { askToOpenLink, onTerminalOutput, resizeTerminal, writeTerminal } from "../../stores/terminals";

export interface Screen {
  term: Terminal;
  fit: FitAddon;
  element: HTMLDivElement;
  opened: boolean;
}

const screens = new Map<string, Screen>();
const key = (workspaceId: string, id: string) => `${workspaceId}\u0000${id}`;

// xterm draws a row as page text, so a direction override in the output
// would reorder the rest of the row unseen; it is written as a visible
// "<U+202E>" instead. Programs that draw whole screens do not send these, and
// a listed file name or a printed text that holds one shows it.
onTerminalOutput((workspaceId, terminalId, data) => screens.get(key(workspaceId, terminalId))?.term.write(showInTerminal(data)));

function cssVar(name: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value || fallback;
}

// The code font of the settings (applied to the root's style first).
export function codeFont(): { fontFamily: string; fontSize: number } {
  const size = parseFloat(cssVar("--code-size", "13px"));
  return { fontFamily: cssVar("--mono", "monospace"), fontSize: Number.isFinite(size) && size > 0 ? size : 13 };
}

// A change of the code font reaches the open screens at once.
useSettings.subscribe((now, before) => {
  if (now.settings?.codeFontFamily === before.settings?.codeFontFamily && now.settings?.codeFontSize === before.settings?.codeFontSize) return;
  requestAnimationFrame(() => {
    const font = codeFont();
    for (const screen of screens.values()) {
      screen.term.options.fontFamily = font.fontFamily;
      screen.term.options.fontSize = font.fontSize;
      if (screen.opened) screen.fit.fit();
    }
  });
});

export function themeOf(): { background: string; foreground: string; cursor: string; selectionBackground: string } {
  return { background: cssVar("--surface", "#ffffff"), foreground: cssVar("--fg", "#1d2330"), cursor: cssVar("--fg", "#1d2330"), selectionBackground: cssVar("--selected", "#dde6f7") };
}

export function openLink(url: string): void {
  void openUrl(url).catch(() => undefined);
}

// The screen of a terminal, made on first use. `input` false makes a screen
// that only shows (the run console's).
export function screenOf(workspaceId: string, id: string, input = true): Screen {
  const k = key(workspaceId, id);
  const existing = screens.get(k);
  if (existing) return existing;
  // A hidden link (OSC 8) is asked about in the page's words, not xterm's own English prompt.
  const term = new Terminal({ scrollback: 10000, ...codeFont(), cursorBlink: input, disableStdin: !input, theme: themeOf(), allowProposedApi: false, linkHandler: { activate: (_event, uri) => askToOpenLink(uri) } });
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.loadAddon(new WebLinksAddon((_event, uri) => openLink(uri)));
  if (input) {
    term.onData((data) => writeTerminal(workspaceId, id, data));
    // Copy and paste with Ctrl+Shift+C / V (Ctrl+C stays the shell's interrupt).
    term.attachCustomKeyEventHandler((event) => {
      if (event.type !== "keydown" || !event.ctrlKey || !event.shiftKey) return true;
      if (event.code === "KeyC") {
        const text = term.getSelection();
        if (text) void navigator.clipboard?.writeText(text).catch(() => undefined);
        return false;
      }
      if (event.code === "KeyV") {
        void navigator.clipboard?.readText().then((text) => text && term.paste(text), () => undefined);
        return false;
      }
      return true;
    });
    term.onResize(({ cols, rows }) => resizeTerminal(workspaceId, id, cols, rows));
  }
  const element = document.createElement("div");
  element.className = "terminal-screen";
  const screen: Screen = { term, fit, element, opened: false };
  screens.set(k, screen);
  return screen;
}

// Puts the screen into `host` and fits it to the host's size.
export function attachScreen(screen: Screen, host: HTMLElement): void {
  if (screen.element.parentElement !== host) host.appendChild(screen.element);
  if (!screen.opened) {
    screen.term.open(screen.element);
    screen.opened = true;
  }
  fitScreen(screen);
}

export function fitScreen(screen: Screen): void {
  if (!screen.element.isConnected || screen.element.clientWidth === 0) return;
  try {
    screen.fit.fit();
  } catch {
    // Not laid out yet.
  }
}

export function disposeScreen(workspaceId: string, id: string): void {
  const k = key(workspaceId, id);
  const screen = screens.get(k);
  if (!screen) return;
  screens.delete(k);
  screen.term.dispose();
  screen.element.remove();
}

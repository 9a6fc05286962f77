// The editor's common setup, shared by every CodeMirror the page shows (the
// file editor, spec files, diffs): keys, search and replace, go to line, the
// language of a file by its name, the indentation, the theme colours.
import { autocompletion, closeBrackets, closeBracketsKeymap, completionKeymap } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { bracketMatching, foldGutter, foldKeymap, indentOnInput, indentUnit, syntaxHighlighting, type LanguageSupport } from "@codemirror/language";
import { languages } from "@codemirror/language-data";
import { classHighlighter } from "@lezer/highlight";
import "../codeColours.css";
import { highlightSelectionMatches, search, searchKeymap } from "@codemirror/search";
import { Compartment, EditorState, type Extension } from "@codemirror/state";
import {
  crosshairCursor,
  drawSelection,
  dropCursor,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  rectangularSelection,
} from "@codemirror/view";

// Languages set up for the editor's large files rather than as they come.
const OWN_SETUP: Record<string, () => Promise<LanguageSupport>> = {
  Markdown: () => import("./markdownLanguage").then((m) => m.markdownLanguage()),
};

// The language of a file by its name; null for plain text.
export async function languageFor(fileName: string): Promise<LanguageSupport | null> {
  const name = fileName.slice(fileName.lastIndexOf("/") + 1);
  const lower = name.toLowerCase();
  const description =
    languages.find((l) => l.filename?.test(name)) ??
    languages.find((l) => l.extensions.some((ext) => lower.endsWith("." + ext.toLowerCase()))) ??
    null;
  if (!description) return null;
  try {
    return await (OWN_SETUP[description.name]?.() ?? description.load());
  } catch {
    return null;
  }
}

// Indentation the file itself uses (tabs, or the commonest run of leading
// spaces), falling back to two spaces.
export function detectIndent(text: string): string {
  const counts = new Map<number, number>();
  let tabs = 0;
  let previous = 0;
  const lines = text.split("\n", 2000);
  for (const line of lines) {
    if (line.startsWith("\t")) {
      tabs++;
      continue;
    }
    const spaces = line.length - line.trimStart().length;
    if (spaces === line.length) continue;
    const step = Math.abs(spaces - previous);
    if (step > 1 && step <= 8) counts.set(step, (counts.get(step) ?? 0) + 1);
    previous = spaces;
  }
  let best = 0;
  let bestCount = 0;
  for (const [step, count] of counts) if (count > bestCount) [best, bestCount] = [step, count];
  if (tabs > bestCount) return "\t";
  return " ".repeat(best || 2);
}

export interface EditorSetup {
  label: string; // the text area's accessible name
  indent: string;
  readOnly?: boolean;
  onChange?: (text: string) => void;
  onSave?: () => void;
}

const theme = EditorView.theme({
  "&": { height: "100%", backgroundColor: "var(--surface)", color: "var(--fg)", fontSize: "var(--code-size, 13px)" },
  ".cm-scroller": { fontFamily: "var(--mono)" },
  ".cm-gutters": { backgroundColor: "var(--bg)", color: "var(--muted)", borderRight: "1px solid var(--border)" },
  ".cm-activeLine": { backgroundColor: "var(--hover)" },
  ".cm-activeLineGutter": { backgroundColor: "var(--hover)" },
  ".cm-panels": { backgroundColor: "var(--bg)", color: "var(--fg)" },
  ".cm-searchMatch": { backgroundColor: "rgba(255, 200, 0, 0.35)" },
  ".cm-cursor": { borderLeftColor: "var(--fg)" },
});

export const languageSlot = new Compartment();
export const readOnlySlot = new Compartment();

export function editorExtensions(setup: EditorSetup): Extension[] {
  return [
    lineNumbers(),
    highlightActiveLineGutter(),
    // Every direction override and isolate, not only the ones shown by default.
    highlightSpecialChars({ addSpecialChars: /[\u202a-\u202e\u2066-\u2069]/ }),
    history(),
    foldGutter(),
    drawSelection(),
    dropCursor(),
    EditorState.allowMultipleSelections.of(true),
    indentOnInput(),
    // The page's own code colours (light and dark), as in messages and diffs.
    syntaxHighlighting(classHighlighter),
    bracketMatching(),
    closeBrackets(),
    autocompletion(),
    rectangularSelection(),
    crosshairCursor(),
    highlightActiveLine(),
    highlightSelectionMatches(),
    search({ top: true }),
    indentUnit.of(setup.indent),
    EditorState.tabSize.of(setup.indent === "\t" ? 4 : setup.indent.length),
    keymap.of([
      { key: "Mod-s", preventDefault: true, run: () => (setup.onSave?.(), true) },
      ...closeBracketsKeymap,
      ...defaultKeymap,
      ...searchKeymap,
      ...historyKeymap,
      ...foldKeymap,
      ...completionKeymap,
      indentWithTab,
    ]),
    // The content is where the keyboard reads and scrolls a long line; its
    // tabindex says so to checkers that count only tabindex and native
    // controls as focusable (an editable content is in the tab order anyway),
    // so the scroller around it needs none of its own.
    EditorView.contentAttributes.of({ "aria-label": setup.label, "aria-multiline": "true", tabindex: "0" }),
    EditorView.updateListener.of((update) => {
      if (update.docChanged) setup.onChange?.(update.state.doc.toString());
    }),
    languageSlot.of([]),
    readOnlySlot.of(EditorState.readOnly.of(setup.readOnly === true)),
    theme,
  ];
}

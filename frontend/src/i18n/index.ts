// Translations: "en" and "zh". The shell's texts are the "translation"
// namespace; a view registers its own namespace when it loads.
import i18next, { type Namespace, type ParseKeys } from "i18next";
import { initReactI18next } from "react-i18next";
import en from "./en";
import zh from "./zh";
import type { Translation } from "./translation";

export type Language = "en" | "zh";
export const LANGUAGES: readonly { id: Language; label: string }[] = [
  { id: "en", label: "English" },
  { id: "zh", label: "中文" },
];

export function defaultLanguage(): Language {
  const nav = typeof navigator !== "undefined" ? navigator.language : "en";
  return nav.toLowerCase().startsWith("zh") ? "zh" : "en";
}

export function isLanguage(value: unknown): value is Language {
  return value === "en" || value === "zh";
}

export const i18n = i18next.createInstance();
void i18n.use(initReactI18next).init({
  resources: { en: { translation: en }, zh: { translation: zh } },
  lng: defaultLanguage(),
  fallbackLng: "en",
  interpolation: { escapeValue: false },
  returnNull: false,
  initAsync: false,
});

// A view's own texts under its namespace, in both languages.
export function registerStrings(namespace: string, strings: { en: object; zh: object }): void {
  if (!i18n.hasResourceBundle("en", namespace)) i18n.addResourceBundle("en", namespace, strings.en, true, true);
  if (!i18n.hasResourceBundle("zh", namespace)) i18n.addResourceBundle("zh", namespace, strings.zh, true, true);
}

// A view's table of texts: the Chinese one must hold exactly the English
// one's keys. The tables are listed for the type of `t` in src/i18next.d.ts.
export function defineStrings<T extends object>(strings: { en: T; zh: NoInfer<Translation<T>> }): { en: T; zh: Translation<T> } {
  return strings;
}

// A key of a namespace's texts, for tables that name a text to show.
export type TextKey<Ns extends Namespace = "translation"> = ParseKeys<Ns>;

// The agents' display names. They are the programs' own names, the same in
// every language the page speaks, so one table serves en and zh; an id the
// page does not know (a newer daemon's agent) is shown as it is.
const NAMES: Readonly<Record<string, string | undefined>> = { claude: "Claude", codex: "Codex", gemini: "Gemini", opencode: "OpenCode" };

export function engineName(id: string): string {
  // Own keys only: "constructor" is an id shown as it is, not a function.
  return (Object.hasOwn(NAMES, id) && NAMES[id]) || id;
}

// A view's `t` keeps the language of the render that made it. Words kept to
// be drawn later (a notice standing while the language changes) ask through
// this one, in the language of the moment they are drawn.
//
//   notify("success", () => nowT(t)("committed"));
export function nowT<T>(t: T): T {
  const call = t as unknown as (key: unknown, options?: Record<string, unknown>) => string;
  return ((key: unknown, options?: Record<string, unknown>) => call(key, { ...options, lng: i18n.language })) as unknown as T;
}

// The settings form as data: the fields a section edits, the draft the user
// is typing into, and the messages that belong to each field. Pure, so the
// rules (a refusal lands at its field, a masked secret never travels back as
// its mask) are tested without a page.

import type { TextKey } from "../../i18n";

export type FieldKind = "text" | "number" | "bool" | "select" | "secret" | "shortcut";

export interface FieldSpec {
  key: string;
  kind: FieldKind;
  label: TextKey<"settings">;
  // An option shows its label's text, or `text` as it is (a number, a unit).
  options?: readonly ({ value: string; label: TextKey<"settings">; text?: undefined } | { value: string; label?: undefined; text: string })[];
  // A select whose values are numbers in the record.
  numeric?: boolean;
  min?: number;
  max?: number;
  step?: number;
  // an empty text saves as null (the record's optional texts)
  nullable?: boolean;
}

export type Values = Record<string, unknown>;

export interface FormState {
  saved: Values;
  // what the user typed, by field key; absent = unchanged
  draft: Record<string, string | boolean>;
  errors: Record<string, string>;
  // a refusal that names no field of this form
  formError: string | null;
}

export const MASK_CHAR = "•";

// A secret as the page shows it: never the value, at most its last four
// characters when the value is long enough for that to say nothing.
export function maskSecret(value: string | null | undefined): string {
  if (!value) return "";
  const tail = value.length >= 16 ? value.slice(-4) : "";
  return MASK_CHAR.repeat(8) + tail;
}

export function isMask(text: string): boolean {
  return text.startsWith(MASK_CHAR.repeat(8));
}

// The value a secret field sends: the stored value when the user left the
// mask alone (or typed the mask back), the typed text otherwise.
export function secretOutgoing(stored: string | null | undefined, typed: string | undefined): string | null {
  if (typed === undefined || isMask(typed)) return stored ?? null;
  const trimmed = typed.trim();
  return trimmed === "" ? null : trimmed;
}

export function createForm(saved: Values): FormState {
  return { saved, draft: {}, errors: {}, formError: null };
}

// What the input shows for a field.
export function displayValue(form: FormState, spec: FieldSpec): string | boolean {
  const typed = form.draft[spec.key];
  if (typed !== undefined) return typed;
  const value = form.saved[spec.key];
  if (spec.kind === "bool") return value === true;
  if (spec.kind === "secret") return maskSecret(typeof value === "string" ? value : null);
  if (value === null || value === undefined) return "";
  return String(value);
}

export function setField(form: FormState, key: string, value: string | boolean): FormState {
  const errors = { ...form.errors };
  delete errors[key];
  return { ...form, draft: { ...form.draft, [key]: value }, errors, formError: null };
}

export function isDirty(form: FormState): boolean {
  return Object.keys(form.draft).length > 0;
}

// Checks made before anything is sent; the native side checks again and its
// texts win (applySaveError).
export function validateField(spec: FieldSpec, typed: string | boolean): string | null {
  if (spec.kind !== "number" || typeof typed !== "string") return null;
  const text = typed.trim();
  if (text === "") return `${spec.key} must be a number`;
  const n = Number(text);
  if (!Number.isFinite(n)) return `${spec.key} must be a finite number`;
  if (spec.step === undefined || Number.isInteger(spec.step)) {
    if (!Number.isInteger(n)) return `${spec.key} must be a whole number`;
  }
  if ((spec.min !== undefined && n < spec.min) || (spec.max !== undefined && n > spec.max)) {
    return `${spec.key} must be within [${spec.min ?? "-∞"}, ${spec.max ?? "∞"}]`;
  }
  return null;
}

function outgoingValue(spec: FieldSpec, typed: string | boolean, stored: unknown): unknown {
  switch (spec.kind) {
    case "bool":
      return typed === true;
    case "number":
      return Number(String(typed).trim());
    case "select":
      if (spec.numeric) return Number(typed);
      return spec.nullable && String(typed) === "" ? null : String(typed);
    case "secret":
      return secretOutgoing(typeof stored === "string" ? stored : null, String(typed));
    default: {
      const text = String(typed);
      if (spec.nullable && text.trim() === "") return null;
      return text;
    }
  }
}

// `changes`: only the fields typed in this form. A save lays them over the
// settings as they are now, not over the form's own copy, which may be older
// than a save made meanwhile from another form.
export type Prepared = { ok: true; values: Values; changes: Values } | { ok: false; form: FormState };

// The record to send: the saved values with the draft applied, or the form
// with each local refusal at its field.
export function prepareSave(form: FormState, specs: readonly FieldSpec[]): Prepared {
  const errors: Record<string, string> = {};
  const values: Values = { ...form.saved };
  const changes: Values = {};
  for (const spec of specs) {
    const typed = form.draft[spec.key];
    if (typed === undefined) continue;
    const problem = validateField(spec, typed);
    if (problem) {
      errors[spec.key] = problem;
      continue;
    }
    values[spec.key] = outgoingValue(spec, typed, form.saved[spec.key]);
    changes[spec.key] = values[spec.key];
  }
  if (Object.keys(errors).length > 0) return { ok: false, form: { ...form, errors, formError: null } };
  return { ok: true, values, changes };
}

// The settings commands' own refusals and the field each one is about.
const ERROR_FIELDS: readonly [RegExp, string][] = [
  [/^uiScale must be/, "uiScale"],
  [/^Proxy URL is required/, "systemProxyUrl"],
  [/^Invalid proxy URL/, "systemProxyUrl"],
  [/^(\w+) must be /, "$1"],
];

export function fieldOfError(message: string): string | null {
  for (const [pattern, field] of ERROR_FIELDS) {
    const m = pattern.exec(message);
    if (m) return field.startsWith("$") ? (m[1] ?? null) : field;
  }
  return null;
}

// A refusal from the native side: at the field it names when that field is on
// this form, else at the one field the user changed, else for the whole form.
export function applySaveError(form: FormState, specs: readonly FieldSpec[], message: string): FormState {
  const keys = new Set(specs.map((s) => s.key));
  let field = fieldOfError(message);
  if (field && !keys.has(field)) field = null;
  if (!field) {
    const changed = Object.keys(form.draft).filter((k) => keys.has(k));
    if (changed.length === 1) field = changed[0] ?? null;
  }
  if (field) return { ...form, errors: { ...form.errors, [field]: message }, formError: null };
  return { ...form, formError: message };
}

// After a save: the answer becomes the saved values, the draft is emptied.
export function acceptSaved(saved: Values): FormState {
  return createForm(saved);
}

// Where a key moves the section navigation from `at` among `count` items
// (wrapping at both ends); null for a key it does not handle.
export function navTarget(key: string, at: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case "ArrowDown":
    case "ArrowRight":
      return (at + 1) % count;
    case "ArrowUp":
    case "ArrowLeft":
      return (at - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

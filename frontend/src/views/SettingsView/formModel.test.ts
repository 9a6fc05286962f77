import { describe, expect, it } from "vitest";
import {
  applySaveError,
  createForm,
  displayValue,
  fieldOfError,
  maskSecret,
  navTarget,
  prepareSave,
  secretOutgoing,
  setField,
  type FieldSpec,
} from "./formModel";

const SPECS: FieldSpec[] = [
  { key: "uiScale", kind: "number", label: "f.uiScale", min: 0.8, max: 2.6, step: 0.05 },
  { key: "webServicePort", kind: "number", label: "f.webServicePort", min: 1, max: 65535 },
  { key: "systemProxyEnabled", kind: "bool", label: "f.systemProxyEnabled" },
  { key: "systemProxyUrl", kind: "text", label: "f.systemProxyUrl", nullable: true },
  { key: "webServiceToken", kind: "secret", label: "f.webServiceToken" },
];

const SAVED = { uiScale: 1, webServicePort: 3080, systemProxyEnabled: false, systemProxyUrl: null, webServiceToken: "sk-live-0123456789abcdef", theme: "dark" };

describe("settings form: messages stay at their field", () => {
  it.each([
    ["uiScale must be within [0.8, 2.6]", "uiScale"],
    ["uiScale must be a finite number", "uiScale"],
    ["Proxy URL is required when network proxy is enabled.", "systemProxyUrl"],
    ["Invalid proxy URL: relative URL without a base", "systemProxyUrl"],
    ["failed to write settings.json: Permission denied", null],
  ])("%s → %s", (message, field) => {
    expect(fieldOfError(message)).toBe(field);
  });

  it("puts the native refusal at the named field, even when another field was changed", () => {
    let form = setField(createForm(SAVED), "systemProxyEnabled", true);
    form = setField(form, "webServicePort", "4000");
    form = applySaveError(form, SPECS, "Proxy URL is required when network proxy is enabled.");
    expect(form.errors).toEqual({ systemProxyUrl: "Proxy URL is required when network proxy is enabled." });
    expect(form.formError).toBeNull();
    // the draft survives the refusal, so nothing typed is lost
    expect(form.draft).toEqual({ systemProxyEnabled: true, webServicePort: "4000" });
  });

  it("a refusal naming no field goes to the one changed field, else to the whole form", () => {
    const one = applySaveError(setField(createForm(SAVED), "systemProxyUrl", "x"), SPECS, "disk full");
    expect(one.errors).toEqual({ systemProxyUrl: "disk full" });
    let two = setField(setField(createForm(SAVED), "systemProxyUrl", "x"), "webServicePort", "1");
    two = applySaveError(two, SPECS, "disk full");
    expect(two.errors).toEqual({});
    expect(two.formError).toBe("disk full");
    // a field of another section is not this form's field
    const other = applySaveError(setField(createForm(SAVED), "webServicePort", "1"), SPECS.slice(1), "uiScale must be a finite number");
    expect(other.errors).toEqual({ webServicePort: "uiScale must be a finite number" });
  });

  it("editing a field clears only its own message", () => {
    let form = setField(createForm(SAVED), "uiScale", "9");
    const refused = prepareSave(setField(form, "webServicePort", "0"), SPECS);
    expect(refused.ok).toBe(false);
    if (refused.ok) return;
    expect(refused.form.errors).toEqual({ uiScale: "uiScale must be within [0.8, 2.6]", webServicePort: "webServicePort must be within [1, 65535]" });
    form = setField(refused.form, "uiScale", "1.2");
    expect(form.errors).toEqual({ webServicePort: "webServicePort must be within [1, 65535]" });
  });

  it.each([
    ["webServicePort", "", "webServicePort must be a number"],
    ["webServicePort", "80.5", "webServicePort must be a whole number"],
    ["webServicePort", "abc", "webServicePort must be a finite number"],
    ["uiScale", "2.61", "uiScale must be within [0.8, 2.6]"],
  ])("local check of %s=%j", (key, typed, message) => {
    const out = prepareSave(setField(createForm(SAVED), key, typed), SPECS);
    expect(out.ok ? null : out.form.errors[key]).toBe(message);
  });
});

describe("settings form: secrets", () => {
  it("shows a mask, never the value", () => {
    const shown = displayValue(createForm(SAVED), SPECS[4]!);
    expect(shown).toBe("••••••••cdef");
    expect(String(shown)).not.toContain("sk-live");
    expect(maskSecret("short")).toBe("••••••••");
    expect(maskSecret(null)).toBe("");
  });

  it.each([
    ["untouched", undefined, "sk-live-0123456789abcdef"],
    ["mask typed back", "••••••••cdef", "sk-live-0123456789abcdef"],
    ["mask edited at its end", "••••••••cdefX", "sk-live-0123456789abcdef"],
    ["replaced", "  new-token ", "new-token"],
    ["cleared", "", null],
  ])("%s", (_case, typed, sent) => {
    expect(secretOutgoing("sk-live-0123456789abcdef", typed)).toBe(sent);
    const form = typed === undefined ? createForm(SAVED) : setField(createForm(SAVED), "webServiceToken", typed);
    const out = prepareSave(form, SPECS);
    expect(out.ok && out.values.webServiceToken).toBe(sent);
  });

  it("a save keeps fields the form does not edit and converts typed text to the record's types", () => {
    let form = setField(createForm(SAVED), "uiScale", "1.25");
    form = setField(form, "systemProxyEnabled", true);
    form = setField(form, "systemProxyUrl", "   ");
    const out = prepareSave(form, SPECS);
    expect(out).toEqual({
      ok: true,
      values: { ...SAVED, uiScale: 1.25, systemProxyEnabled: true, systemProxyUrl: null },
      changes: { uiScale: 1.25, systemProxyEnabled: true, systemProxyUrl: null },
    });
  });

  it("a select of numbers saves a number, a select with an empty choice saves null", () => {
    const specs: FieldSpec[] = [
      { key: "codexAutoCompactionThresholdPercent", kind: "select", numeric: true, label: "f.codexAutoCompactionThresholdPercent", options: [{ value: "92", label: "compactAtDefault" }, { value: "150", text: "150%" }] },
      { key: "lastComposerReasoningEffort", kind: "select", nullable: true, label: "f.lastComposerReasoningEffort", options: [{ value: "", label: "effortChoice.none" }] },
    ];
    let form = setField(createForm({ codexAutoCompactionThresholdPercent: 92, lastComposerReasoningEffort: "high" }), "codexAutoCompactionThresholdPercent", "150");
    form = setField(form, "lastComposerReasoningEffort", "");
    expect(prepareSave(form, specs)).toMatchObject({ ok: true, changes: { codexAutoCompactionThresholdPercent: 150, lastComposerReasoningEffort: null } });
  });
});

describe("section navigation keys", () => {
  it.each([
    ["ArrowDown", 0, 1],
    ["ArrowRight", 2, 0],
    ["ArrowUp", 0, 2],
    ["ArrowLeft", 1, 0],
    ["Home", 2, 0],
    ["End", 0, 2],
    ["Enter", 1, null],
    ["a", 1, null],
  ])("%s from %i goes to %j", (key, at, to) => {
    expect(navTarget(key, at, 3)).toBe(to);
  });
});

describe("settings form: two forms over one record", () => {
  it("a save carries only its own typed fields, so it cannot undo another form's save", () => {
    // Both forms copied the settings; then the other one saved the proxy URL.
    const stale = setField(createForm(SAVED), "webServicePort", "4100");
    const out = prepareSave(stale, SPECS);
    expect(out.ok && out.changes).toEqual({ webServicePort: 4100 });
    const now = { ...SAVED, systemProxyUrl: "http://proxy.test:8080" };
    const sent = out.ok ? { ...now, ...out.changes } : null;
    expect(sent).toMatchObject({ systemProxyUrl: "http://proxy.test:8080", webServicePort: 4100 });
  });
});

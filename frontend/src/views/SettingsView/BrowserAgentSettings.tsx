// The browser agent's three switches (on, preferred for the agents' browser
// work, an external provider allowed as fallback), what the native side
// makes of them (the effective settings), which provider an operation would
// go to and why, and what this platform's webview can do for it.
import { useCallback, useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import {
  getBrowserAgentPlatformCapability,
  getBrowserAgentSettings,
  getBrowserAgentSettingsAvailable,
  routeBrowserAgentProvider,
} from "../../stores/companion/browser";
import type { AppSettings } from "../../native/records";
import { asArr, asObj, asStr, type Obj } from "../../stores/companion/read";
import { updateSettings, useSettings } from "../../stores/settings";
import { strings } from "./browserAgentStrings";

registerStrings("browserAgentSettings", strings);

const OPERATIONS = ["read_snapshot", "navigate", "reload", "scroll", "type", "click", "submit", "full_agent_task"] as const;
const CAPABILITIES = ["browserDock", "snapshotCapture", "screenshotCapture", "navigationActions", "elementActions", "formSubmitActions", "diagnosticsCapture"] as const;
// The native side's sentences, said in the page's language.
const KNOWN_REASONS: Record<string, string> = {
  "Read-only snapshot capture returns bounded page metadata and may degrade when live DOM transport is unavailable.": "reason_snapshotMetadata",
  "Element and form actions remain disabled until a later phase.": "reason_elementsLater",
};

function Check({ label, checked, onChange }: { label: string; checked: boolean; onChange: (v: boolean) => void }) {
  const id = useId();
  return (
    <div className="field field-check">
      <label htmlFor={id}>{label}</label>
      <input id={id} type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
    </div>
  );
}

let saving: Promise<unknown> = Promise.resolve();

export function BrowserAgentSettings() {
  const { t } = useTranslation("browserAgentSettings");
  const settings = useSettings((s) => s.settings);
  const opId = useId();
  const [effective, setEffective] = useState<Obj | null>(null);
  const [capability, setCapability] = useState<Obj | null>(null);
  const [operation, setOperation] = useState<(typeof OPERATIONS)[number]>("read_snapshot");
  const [optOut, setOptOut] = useState(false);
  const [route, setRoute] = useState<Obj | null>(null);
  const [error, setError] = useState<string | null>(null);

  const readEffective = useCallback(async () => {
    try {
      setEffective(asObj(await getBrowserAgentSettings({})));
    } catch (e) {
      setError(errorText(e));
    }
  }, []);
  useEffect(() => {
    void readEffective();
    getBrowserAgentPlatformCapability({}).then(
      (c) => setCapability(asObj(c)),
      (e) => setError(errorText(e)),
    );
  }, [readEffective]);

  if (!settings) return null;
  // Saved one after the other; the effective settings are read again after each.
  const save = (change: Partial<AppSettings>) => {
    setError(null);
    setRoute(null);
    saving = saving
      .then(() => updateSettings((current) => ({ ...current, ...change })))
      .then(readEffective)
      .catch((e) => setError(errorText(e)));
  };
  const checkRoute = async () => {
    setError(null);
    try {
      setRoute(asObj(await routeBrowserAgentProvider({ requestedCapability: operation, userOverride: optOut })));
    } catch (e) {
      setError(errorText(e));
    }
  };
  const allowed = (v: unknown) => t(v === true ? "allowed" : "notAllowed");
  const routeReason = (r: Obj) => {
    const code = asStr(r.fallbackReason);
    return code ? t(`reason_${code}` as "reason_built_in", { defaultValue: asStr(r.reason) }) : t("reason_built_in");
  };
  const reasons = [...asArr(capability?.unsupportedReasons), ...asArr(capability?.degradedReasons)].map((r) => asStr(r)).filter(Boolean);

  return (
    <div className="form" role="group" aria-label={t("title")}>
      <Check label={t("enabled")} checked={settings.browserAgentEnabled !== false} onChange={(v) => save({ browserAgentEnabled: v })} />
      <Check label={t("preferBuiltIn")} checked={settings.browserAgentPreferBuiltIn !== false} onChange={(v) => save({ browserAgentPreferBuiltIn: v })} />
      <Check
        label={t("fallback")}
        checked={settings.browserAgentAllowExternalProviderFallback !== false}
        onChange={(v) => save({ browserAgentAllowExternalProviderFallback: v })}
      />
      {effective && (
        <section aria-label={t("effective")}>
          <h5>{t("effective")}</h5>
          <ul>
            <li>{t("phase", { phase: t(effective.enabled === true ? "phase_read_only_snapshot" : "phase_disabled") })}</li>
            <li>{t("snapshots", { state: allowed(effective.enabled === true && effective.allowReadOnlySnapshots === true) })}</li>
            <li>{t("navigation", { state: allowed(effective.enabled === true && effective.allowNavigationActions === true) })}</li>
            <li>{t("elements", { state: allowed(effective.enabled === true && effective.allowElementActions === true) })}</li>
            <li>{t("forms", { state: allowed(effective.enabled === true && effective.allowFormSubmitActions === true) })}</li>
          </ul>
          <p className="muted">{t("budget", { chars: Number(effective.defaultSnapshotBudgetChars ?? 0), days: Number(effective.evidenceRetentionDays ?? 0) })}</p>
        </section>
      )}
      <section aria-label={t("route")}>
        <h5>{t("route")}</h5>
        <div className="field">
          <label htmlFor={opId}>{t("operation")}</label>
          <select id={opId} value={operation} onChange={(e) => setOperation(e.target.value as (typeof OPERATIONS)[number])}>
            {OPERATIONS.map((op) => (
              <option key={op} value={op}>
                {t(`op_${op}`)}
              </option>
            ))}
          </select>
        </div>
        <Check label={t("optOut")} checked={optOut} onChange={setOptOut} />
        <div className="settings-actions">
          <button type="button" onClick={() => void checkRoute()}>
            {t("check")}
          </button>
        </div>
        {route && (
          <p role="status">
            {t(`provider_${asStr(route.selectedProvider)}` as "provider_browser_skill", { defaultValue: asStr(route.selectedProvider) })}: {routeReason(route)}{" "}
            {asStr(route.selectedProvider) === "browser_skill" && t(route.fallbackUsed === true ? "fallbackUsed" : "fallbackNotAllowed")}
          </p>
        )}
      </section>
      {capability && (
        <section aria-label={t("platform")}>
          <h5>{t("platform")}</h5>
          <p className="muted">{t("platformName", { platform: asStr(capability.platform), runtime: asStr(capability.webviewRuntime) })}</p>
          <ul>
            {CAPABILITIES.map((key) => (
              <li key={key}>
                {t(`cap_${key}`)}: {t(`state_${asStr(capability[key])}` as "state_supported", { defaultValue: asStr(capability[key]) })}
              </li>
            ))}
          </ul>
          {reasons.length > 0 && (
            <>
              <h6>{t("why")}</h6>
              <ul>
                {reasons.map((r) => (
                  <li key={r}>{KNOWN_REASONS[r] ? t(KNOWN_REASONS[r] as "reason_elementsLater") : r}</li>
                ))}
              </ul>
            </>
          )}
        </section>
      )}
      <ErrorText error={error} />
    </div>
  );
}

// The section's heading, in the page's language, for the Services list.
export function BrowserAgentHeading() {
  const { t } = useTranslation("browserAgentSettings");
  return <h4>{t("title")}</h4>;
}

export const browserAgentSettingsAvailable = () => getBrowserAgentSettingsAvailable();

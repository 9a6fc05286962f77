// Dictation: how it is used, and the speech model with its download.
import { NotServedButton } from "../../components/NotServed";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText, NativeErrorBody } from "../../components/Dialog";
import { errorText } from "../../stores/errors";
import {
  dictationCancelDownload,
  dictationDownloadModel,
  dictationModelStatus,
  dictationRemoveModel,
  dictationRequestPermission,
  dictationRequestPermissionAvailable,
  onDictationDownload,
} from "../../stores/companion/dictation";
import type { DictationModelStatus } from "../../native/commands.generated";
import { useSettings } from "../../stores/settings";
import { Field, useSettingSaver } from "./serviceFields";

// The speech models of the native catalogue, smallest first.
const DICTATION_MODELS = ["tiny", "base", "small", "medium", "large-v3"] as const;
const HOLD_KEYS = ["alt", "ctrl", "shift", "meta"] as const;

// How dictation is used: on or off, the model, the language spoken, the key
// held to talk, and microphone access asked ahead of time.
export function DictationSettings() {
  const { t } = useTranslation("settings");
  const settings = useSettings((s) => s.settings);
  const { error, save } = useSettingSaver();
  const [language, setLanguage] = useState(settings?.dictationPreferredLanguage ?? "");
  const [permission, setPermission] = useState<string | null>(null);
  if (!settings) return null;
  const ask = async () => {
    setPermission(null);
    try {
      const granted = await dictationRequestPermission({});
      setPermission(granted === false ? t("services.micDenied") : t("services.micGranted"));
    } catch (e) {
      setPermission(errorText(e));
    }
  };
  return (
    <div className="form" role="group" aria-label={t("services.dictationSettings")}>
      <Field check label={t("services.dictationEnabled")}>
        {(id) => <input id={id} type="checkbox" checked={settings.dictationEnabled} onChange={(e) => save({ dictationEnabled: e.target.checked })} />}
      </Field>
      <Field label={t("services.dictationModel")}>
        {(id) => (
          <select id={id} value={settings.dictationModelId} onChange={(e) => save({ dictationModelId: e.target.value })}>
            {DICTATION_MODELS.map((m) => (
              <option key={m} value={m}>
                {m}
              </option>
            ))}
          </select>
        )}
      </Field>
      <Field label={t("services.dictationLanguage")}>
        {(id) => (
          <input
            id={id}
            value={language}
            placeholder={t("services.dictationLanguageAuto")}
            spellCheck={false}
            onChange={(e) => setLanguage(e.target.value)}
            onBlur={() => save({ dictationPreferredLanguage: language.trim() || null })}
          />
        )}
      </Field>
      <Field label={t("services.dictationHoldKey")}>
        {(id) => (
          <select id={id} value={settings.dictationHoldKey} onChange={(e) => save({ dictationHoldKey: e.target.value })}>
            {HOLD_KEYS.map((k) => (
              <option key={k} value={k}>
                {t(`services.key.${k}`)}
              </option>
            ))}
          </select>
        )}
      </Field>
      <div className="settings-actions">
        {dictationRequestPermissionAvailable() ? (
          <button type="button" onClick={() => void ask()}>
            {t("services.micAsk")}
          </button>
        ) : (
          <NotServedButton>{t("services.micAsk")}</NotServedButton>
        )}
        {permission && <span role="status">{permission}</span>}
      </div>
      <ErrorText error={error} />
    </div>
  );
}

function percent(status: DictationModelStatus): string {
  const p = status.progress;
  if (!p || !p.totalBytes) return "";
  return `${Math.floor((p.downloadedBytes / p.totalBytes) * 100)}%`;
}

export function Dictation() {
  const { t } = useTranslation("settings");
  const modelId = useSettings((s) => s.settings?.dictationModelId ?? null);
  const [status, setStatus] = useState<DictationModelStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    dictationModelStatus({ modelId }).then(setStatus, (e) => setError(errorText(e)));
    return onDictationDownload((s) => {
      if (!modelId || s.modelId === modelId) setStatus(s);
    });
  }, [modelId]);
  const act = (command: typeof dictationDownloadModel) => {
    setError(null);
    command({ modelId }).then((s) => s && typeof s === "object" && setStatus(s as DictationModelStatus), (e) => setError(errorText(e)));
  };
  return (
    <div className="form">
      {status && (
        <p role="status" aria-label={t("services.dictationStatus")}>
          {status.modelId}: {t(`services.model.${status.state}`)} {status.state === "downloading" ? percent(status) : ""}
          {status.error && (
            <>
              {" — "}
              <NativeErrorBody error={status.error} />
            </>
          )}
        </p>
      )}
      {status?.state === "downloading" && <progress aria-label={t("services.download")} max={status.progress?.totalBytes ?? undefined} value={status.progress?.downloadedBytes ?? undefined} />}
      <div className="settings-actions">
        {status?.state !== "downloading" && status?.state !== "ready" && (
          <button type="button" onClick={() => act(dictationDownloadModel)}>
            {t("services.download")}
          </button>
        )}
        {status?.state === "downloading" && (
          <button type="button" onClick={() => act(dictationCancelDownload)}>
            {t("cancel")}
          </button>
        )}
        {status?.state === "ready" && (
          <button type="button" onClick={() => act(dictationRemoveModel)}>
            {t("services.removeModel")}
          </button>
        )}
      </div>
      <ErrorText error={error} />
    </div>
  );
}

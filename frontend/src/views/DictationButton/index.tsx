// The composer's dictation button: the speech model's state (missing,
// downloading with progress, ready, failed with the download's or the
// checksum's error), then listening with the input level, transcribing, and
// the transcript inserted at the composer's caret.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { registerStrings } from "../../i18n";
import { errorText, invoke, isAvailable, subscribe } from "../../native";
import type { DictationModelStatus, DictationSessionState } from "../../native/commands.generated";
import type { ComposerAccessoryProps } from "../../stores/composerBridge";
import { strings } from "./strings";
import "./dictation.css";

registerStrings("dictation", strings);

const mb = (bytes: number) => (bytes / 1048576).toFixed(1);

export default function DictationButton({ insert }: ComposerAccessoryProps) {
  const { t } = useTranslation("dictation");
  const [model, setModel] = useState<DictationModelStatus | null>(null);
  const [session, setSession] = useState<DictationSessionState>("idle");
  const [level, setLevel] = useState(0);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!isAvailable("dictation_model_status")) return;
    invoke("dictation_model_status", {})
      .then(setModel)
      .catch((e) => setError(errorText(e)));
    const offDownload = subscribe("dictation-download", (status) => setModel(status));
    const offEvent = subscribe("dictation-event", (event) => {
      if (event.type === "state" && event.state) setSession(event.state);
      else if (event.type === "level" && typeof event.value === "number") setLevel(event.value);
      else if (event.type === "transcript" && event.text) {
        insert(event.text);
        setError(null);
      } else if (event.type === "error") setError(event.message ?? "");
    });
    return () => {
      offDownload();
      offEvent();
    };
  }, [insert]);

  if (!isAvailable("dictation_model_status")) return null;

  const run = async (work: () => Promise<unknown>) => {
    setError(null);
    try {
      await work();
    } catch (e) {
      setError(errorText(e));
    }
  };

  let control;
  if (!model || model.state === "missing" || model.state === "error") {
    control = (
      <button type="button" className="small" onClick={() => void run(async () => setModel(await invoke("dictation_download_model", {})))}>
        {t("download")}
      </button>
    );
  } else if (model.state === "downloading") {
    const p = model.progress;
    const total = p?.totalBytes ?? null;
    control = (
      <span className="dictation-progress">
        <progress aria-label={t("downloading")} max={total ?? undefined} value={total ? (p?.downloadedBytes ?? 0) : undefined} />
        <span role="status">
          {total ? t("progress", { done: mb(p?.downloadedBytes ?? 0), total: mb(total) }) : t("progressUnknown", { done: mb(p?.downloadedBytes ?? 0) })}
        </span>
        <button type="button" className="small" onClick={() => void run(async () => setModel(await invoke("dictation_cancel_download", {})))}>
          {t("cancelDownload")}
        </button>
      </span>
    );
  } else if (session === "listening") {
    control = (
      <span className="dictation-progress">
        <button type="button" className="small primary" aria-pressed onClick={() => void run(async () => setSession(await invoke("dictation_stop", {})))}>
          {t("stop")}
        </button>
        <meter aria-label={t("level")} min={0} max={1} value={level} />
        <span role="status">{t("listening")}</span>
        <button type="button" className="small" onClick={() => void run(async () => setSession(await invoke("dictation_cancel", {})))}>
          {t("cancel")}
        </button>
      </span>
    );
  } else if (session === "processing") {
    control = (
      <span role="status" className="dictation-progress">
        <progress aria-label={t("transcribing")} /> {t("transcribing")}
      </span>
    );
  } else {
    control = (
      <button
        type="button"
        className="small"
        onClick={() => void run(async () => setSession(await invoke("dictation_start", { preferredLanguage: document.documentElement.lang || null })))}
      >
        {t("dictate")}
      </button>
    );
  }

  const failure = error ?? (model?.state === "error" ? model.error : null);
  return (
    <span className="dictation">
      {control}
      {failure && (
        <span className="error-text" role="alert">
          {t("failed", { message: failure })}
        </span>
      )}
    </span>
  );
}

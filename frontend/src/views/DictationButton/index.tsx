// The composer's dictation button: the speech model's state (missing,
// downloading with progress, ready, failed with the download's or the
// checksum's error), then listening with the input level, transcribing, and
// the transcript inserted at the composer's caret.
import { NotServedButton } from "../../components/NotServed";
import { useEffect, useRef, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import {
  dictationCancel,
  dictationCancelDownload,
  dictationDownloadModel,
  dictationModelStatus,
  dictationModelStatusAvailable,
  dictationStart,
  dictationStop,
  onDictationDownload,
  onDictationEvent,
} from "../../stores/companion/dictation";
import { NativeErrorBody } from "../../components/Dialog";
import type { DictationModelStatus, DictationSessionState } from "../../native/commands.generated";
import type { ComposerAccessoryProps } from "../../stores/conversations/composerBridge";
import { afterOpen } from "../../stores/opening";
import { useSettings } from "../../stores/settings";
import { useHoldToTalk, type LiveDictation } from "./holdToTalk";
import { strings } from "./strings";
import "./dictation.css";

registerStrings("dictation", strings);

const mb = (bytes: number) => (bytes / 1048576).toFixed(1);

// The KeyboardEvent.key of each hold-to-talk setting.
const HOLD_KEY: Record<string, string> = { alt: "Alt", ctrl: "Control", shift: "Shift", meta: "Meta" };

// The model's state, asked for while the button is shown, once a stored
// session being opened has painted its rows; an answer older than the
// latest download event is not shown over it.
function useModelStatus(enabled: boolean, seen: RefObject<number>, setModel: (status: DictationModelStatus) => void, setError: (error: string) => void) {
  useEffect(() => {
    if (!enabled || !dictationModelStatusAvailable()) return;
    return afterOpen(() => {
      const before = seen.current;
      dictationModelStatus({})
        .then((status) => {
          if (seen.current === before) setModel(status);
        })
        .catch((e) => setError(errorText(e)));
    });
  }, [enabled, seen, setModel, setError]);
}

export default function DictationButton({ insert }: ComposerAccessoryProps) {
  const { t } = useTranslation("dictation");
  const [model, setModel] = useState<DictationModelStatus | null>(null);
  const [session, setSession] = useState<DictationSessionState>("idle");
  const [level, setLevel] = useState(0);
  const [error, setError] = useState<string | null>(null);
  // A download seen to end in "ready" passed its checksum (a mismatch ends in
  // "error" with the native side's text).
  const [verified, setVerified] = useState(false);
  // Download events seen; a command's answer older than the latest event is
  // not shown over it (a small model is done before its start is answered).
  const seen = useRef(0);
  const states = useRef(0);
  const enabled = useSettings((s) => s.settings?.dictationEnabled === true);
  const holdKey = useSettings((s) => HOLD_KEY[s.settings?.dictationHoldKey ?? "alt"] ?? "Alt");
  const chosenLanguage = useSettings((s) => s.settings?.dictationPreferredLanguage?.trim() || null);
  const language = chosenLanguage ?? (document.documentElement.lang || null);
  const live = useRef<LiveDictation>({ model, session, language });
  live.current = { model, session, language };

  useModelStatus(enabled, seen, setModel, setError);

  useEffect(() => {
    if (!dictationModelStatusAvailable()) return;
    const offDownload = onDictationDownload((status) => {
      seen.current += 1;
      setModel((before) => {
        if (before?.state === "downloading" && status.state === "ready") setVerified(true);
        else if (status.state !== "ready") setVerified(false);
        return status;
      });
    });
    const offEvent = onDictationEvent((event) => {
      if (event.type === "state" && event.state) {
        states.current += 1;
        setSession(event.state);
      }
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

  useHoldToTalk(enabled, holdKey, live, setSession, setError);

  if (!enabled) return null;
  if (!dictationModelStatusAvailable()) return <NotServedButton className="small">{t("dictate")}</NotServedButton>;

  const modelCommand = async (name: typeof dictationDownloadModel | typeof dictationCancelDownload) => {
    const before = seen.current;
    const status = await name({});
    if (seen.current === before) setModel(status);
  };

  const sessionCommand = async (call: () => Promise<DictationSessionState>) => {
    const before = states.current;
    const state = await call();
    if (states.current === before) setSession(state);
  };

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
      <button type="button" className="small" onClick={() => void run(() => modelCommand(dictationDownloadModel))}>
        {t("download")}
      </button>
    );
  } else if (model.state === "downloading") {
    control = <DownloadProgress model={model} onCancel={() => void run(() => modelCommand(dictationCancelDownload))} />;
  } else if (session === "listening") {
    control = (
      <span className="dictation-progress">
        <button type="button" className="small primary" aria-pressed onClick={() => void run(() => sessionCommand(() => dictationStop({})))}>
          {t("stop")}
        </button>
        <meter aria-label={t("level")} min={0} max={1} value={level} />
        <span role="status">{t("listening")}</span>
        <button type="button" className="small" onClick={() => void run(() => sessionCommand(() => dictationCancel({})))}>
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
      <span className="dictation-progress">
        <button
          type="button"
          className="small"
          onClick={() =>
            void run(() => {
              setVerified(false);
              return sessionCommand(() => dictationStart({ preferredLanguage: language }));
            })
          }
        >
          {t("dictate")}
        </button>
        {verified && (
          <span role="status" className="muted">
            {t("verified")}
          </span>
        )}
      </span>
    );
  }

  const failure = error ?? (model?.state === "error" ? model.error : null);
  return (
    <span className="dictation">
      {control}
      {failure && (
        <span className="error-text" role="alert">
          {t("failed", { message: "" })}
          <NativeErrorBody error={failure} />
        </span>
      )}
    </span>
  );
}

// The model's download: bytes so far, of the whole when its size is known.
function DownloadProgress({ model, onCancel }: { model: DictationModelStatus; onCancel: () => void }) {
  const { t } = useTranslation("dictation");
  const p = model.progress;
  const total = p?.totalBytes ?? null;
  return (
    <span className="dictation-progress">
      <progress aria-label={t("downloading")} max={total ?? undefined} value={total ? (p?.downloadedBytes ?? 0) : undefined} />
      <span role="status" aria-label={t("downloading")}>
        {total ? t("progress", { done: mb(p?.downloadedBytes ?? 0), total: mb(total) }) : t("progressUnknown", { done: mb(p?.downloadedBytes ?? 0) })}
      </span>
      <button type="button" className="small" onClick={onCancel}>
        {t("cancelDownload")}
      </button>
    </span>
  );
}

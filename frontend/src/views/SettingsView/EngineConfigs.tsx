// Each CLI engine's program configuration: where its program is, the home
// folder it runs with, extra arguments and the model a conversation gets
// when it names none. The only place Gemini's and OpenCode's program is set.
import { NotServedPanel } from "../../components/NotServed";
import { useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { engineName, registerStrings, nowT } from "../../i18n";
import { errorText } from "../../stores/errors";
import {
  CONFIGURABLE_ENGINES,
  EMPTY_ENGINE_CONFIG,
  engineConfigAvailable,
  loadEngineConfig,
  saveEngineConfig,
  type ConfigurableEngine,
  type EngineConfig,
} from "../../stores/agents/engineConfig";
import { strings } from "./agentStrings";
import { useKeptText } from "../../components/useKeptText";

registerStrings("agentSettings", strings);

const FIELDS = ["binPath", "homeDir", "customArgs", "defaultModel"] as const;

function EngineConfigForm({ engine }: { engine: ConfigurableEngine }) {
  const { t } = useTranslation("agentSettings");
  const id = useId();
  const [saved, setSaved] = useState<EngineConfig | null>(null);
  const [draft, setDraft] = useState<EngineConfig>(EMPTY_ENGINE_CONFIG);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useKeptText();
  useEffect(() => {
    loadEngineConfig(engine).then(
      (c) => {
        setSaved(c);
        setDraft(c);
      },
      (e) => setError(errorText(e)),
    );
  }, [engine]);
  const name = engineName(engine);
  // The fields appear with the stored values, so nothing typed is replaced.
  if (!saved) return <ErrorText error={error} />;
  const dirty = FIELDS.some((f) => (draft[f] ?? "") !== (saved[f] ?? ""));
  const save = async () => {
    setError(null);
    try {
      const clean = await saveEngineConfig(engine, draft);
      setSaved(clean);
      setDraft(clean);
      setNote(() => nowT(t)("engineConfig.saved", { engine: name }));
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <form
      className="form"
      aria-label={t("engineConfig.form", { engine: name })}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <strong>{name}</strong>
      <div className="settings-row">
        {FIELDS.map((f) => (
          <div className="field" key={f}>
            <label htmlFor={`${id}-${f}`}>{t(`engineConfig.${f}`)}</label>
            <input
              id={`${id}-${f}`}
              // Gemini's and OpenCode's forms stand side by side: each field says whose it is.
              aria-label={t("engineConfig.fieldOf", { field: t(`engineConfig.${f}`), engine: name })}
              value={draft[f] ?? ""}
              spellCheck={false}
              autoComplete="off"
              aria-describedby={f === "defaultModel" ? `${id}-model-hint` : undefined}
              onChange={(e) => {
                setNote(null);
                setDraft({ ...draft, [f]: e.target.value });
              }}
            />
          </div>
        ))}
      </div>
      <p className="settings-hint" id={`${id}-model-hint`}>
        {t("engineConfig.defaultModelHint")}
      </p>
      <div className="settings-actions">
        <button type="submit" disabled={!dirty}>
          {t("engineConfig.save")}
        </button>
        {note && <span role="status">{note}</span>}
      </div>
      <ErrorText error={error} />
    </form>
  );
}

export function EngineConfigs() {
  const { t } = useTranslation("agentSettings");
  if (!engineConfigAvailable()) return <NotServedPanel title={t("engineConfig.title")} />;
  return (
    <>
      <h4>{t("engineConfig.title")}</h4>
      <p className="settings-hint">{t("engineConfig.hint")}</p>
      {CONFIGURABLE_ENGINES.map((engine) => (
        <EngineConfigForm key={engine} engine={engine} />
      ))}
    </>
  );
}

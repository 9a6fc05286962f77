// The chat's settings: the model service it talks to, the model, the key
// and the system text. Saved as a whole; the page keeps the key.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { errorText } from "../../stores/errors";
import { vantiroOwuiModels, vantiroOwuiModelsAvailable } from "../../stores/companion/chat";
import type { ChatConnection } from "./model";
import { modelIds } from "./owui";

export function ConnectionForm({ value, onSave }: { value: ChatConnection; onSave: (c: ChatConnection) => void }) {
  const { t } = useTranslation("chat");
  // Starts from the stored connection and is the person's from then on: the
  // form shows only once that has loaded, so nothing resets what they type.
  const [c, setC] = useState(value);
  const [models, setModels] = useState<string[] | null>(null);
  const [modelsError, setModelsError] = useState<string | null>(null);
  const listModels = async () => {
    setModelsError(null);
    try {
      setModels(modelIds(await vantiroOwuiModels({ owuiToken: c.token, owuiBase: c.baseUrl.trim() })));
    } catch (e) {
      setModels(null);
      setModelsError(errorText(e));
    }
  };
  return (
    <form
      className="vchat-connection"
      aria-label={t("connection")}
      onSubmit={(e) => {
        e.preventDefault();
        onSave({ ...c, baseUrl: c.baseUrl.trim(), model: c.model.trim() });
      }}
    >
      <label className="field">
        {t("baseUrl")}
        <input value={c.baseUrl} placeholder="http://127.0.0.1:8080" onChange={(e) => setC((now) => ({ ...now, baseUrl: e.target.value }))} />
      </label>
      <label className="field">
        {t("api")}
        <select value={c.api} onChange={(e) => setC((now) => ({ ...now, api: e.target.value as ChatConnection["api"] }))}>
          <option value="openai">{t("apiOpenai")}</option>
          <option value="messages">{t("apiMessages")}</option>
          <option value="owui">{t("apiOwui")}</option>
        </select>
      </label>
      <label className="field">
        {t("model")}
        <input value={c.model} onChange={(e) => setC((now) => ({ ...now, model: e.target.value }))} />
      </label>
      {c.api === "owui" && vantiroOwuiModelsAvailable() && (
        <>
          <button type="button" className="small" disabled={!c.baseUrl.trim()} onClick={() => void listModels()}>
            {t("loadModels")}
          </button>
          {models && models.length === 0 && <p className="muted">{t("noModels")}</p>}
          {models && models.length > 0 && (
            <label className="field">
              {t("serviceModels")}
              <select value={models.includes(c.model) ? c.model : ""} onChange={(e) => setC((now) => ({ ...now, model: e.target.value }))}>
                {!models.includes(c.model) && <option value="">—</option>}
                {models.map((m) => (
                  <option key={m} value={m}>
                    {m}
                  </option>
                ))}
              </select>
            </label>
          )}
          <ErrorText error={modelsError} />
        </>
      )}
      <label className="field">
        {t("token")}
        <input type="password" autoComplete="off" value={c.token} onChange={(e) => setC((now) => ({ ...now, token: e.target.value }))} />
      </label>
      <label className="field">
        {t("maxTokens")}
        <input type="number" min={1} value={c.maxTokens} onChange={(e) => setC((now) => ({ ...now, maxTokens: Math.max(1, Number(e.target.value) || 1) }))} />
      </label>
      <label className="field">
        {t("system")}
        <textarea rows={2} value={c.system} onChange={(e) => setC((now) => ({ ...now, system: e.target.value }))} />
      </label>
      <button type="submit">{t("save")}</button>
    </form>
  );
}

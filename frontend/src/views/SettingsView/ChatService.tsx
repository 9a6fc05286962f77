// The model service of the companion chat: address, protocol, model, answer
// limit, system prompt and key. The key is shown as its mask; left as the
// mask it keeps the stored key.
import { useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { errorText } from "../../stores/errors";
import { CHAT_APIS, loadChatService, prepareChatService, saveChatService, type ChatService as Stored, type ChatServiceDraft } from "../../stores/settings/chatService";
import { maskSecret, secretOutgoing } from "./formModel";
import { useKeepFocus } from "./keepFocus";
import { useKeptText } from "../../components/useKeptText";
import { nowT } from "../../i18n";

function draftOf(s: Stored): ChatServiceDraft {
  return { baseUrl: s.baseUrl, api: s.api, model: s.model, maxTokens: String(s.maxTokens), system: s.system, token: maskSecret(s.token) };
}

export function ChatService() {
  const { t } = useTranslation("settings");
  const id = useId();
  const [stored, setStored] = useState<Stored | null>(null);
  const [draft, setDraft] = useState<ChatServiceDraft | null>(null);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useKeptText();
  const [dirty, setDirty] = useState(false);
  const keepFocus = useKeepFocus();
  useEffect(() => {
    loadChatService().then(
      (s) => {
        setStored(s);
        setDraft(draftOf(s));
      },
      (e) => setError(errorText(e)),
    );
  }, []);
  if (!stored || !draft) return <ErrorText error={error} />;
  const set = <K extends keyof ChatServiceDraft>(key: K, value: ChatServiceDraft[K]) => {
    setDraft({ ...draft, [key]: value });
    setErrors((e) => {
      const next = { ...e };
      delete next[key];
      return next;
    });
    setDirty(true);
    setNote(null);
  };
  const save = async () => {
    setError(null);
    const prepared = prepareChatService(stored, { ...draft, token: secretOutgoing(stored.token, draft.token) ?? "" });
    if (!prepared.ok) {
      setErrors(prepared.errors);
      return;
    }
    try {
      const saved = await saveChatService(prepared.value);
      setStored(saved);
      setDraft(draftOf(saved));
      setDirty(false);
      setNote(() => nowT(t)("saved"));
    } catch (e) {
      setError(errorText(e));
    }
  };
  const field = (key: keyof ChatServiceDraft, label: string, control: (props: Record<string, unknown>) => React.ReactNode) => {
    const problem = errors[key];
    return (
      <div className="field">
        <label htmlFor={`${id}-${key}`}>{label}</label>
        {control({
          id: `${id}-${key}`,
          "aria-invalid": problem ? true : undefined,
          "aria-describedby": problem ? `${id}-${key}-error` : undefined,
        })}
        <ErrorText error={problem} id={`${id}-${key}-error`} />
      </div>
    );
  };
  return (
    <form
      {...keepFocus}
      className="form"
      aria-label={t("chatService.title")}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      {field("baseUrl", t("chatService.baseUrl"), (p) => (
        <input {...p} value={draft.baseUrl} placeholder="https://" spellCheck={false} onChange={(e) => set("baseUrl", e.target.value)} />
      ))}
      {field("api", t("chatService.api"), (p) => (
        <select {...p} value={draft.api} onChange={(e) => set("api", e.target.value as ChatServiceDraft["api"])}>
          {CHAT_APIS.map((a) => (
            <option key={a} value={a}>
              {t(`chatService.apis.${a}`)}
            </option>
          ))}
        </select>
      ))}
      {field("model", t("chatService.model"), (p) => (
        <input {...p} value={draft.model} spellCheck={false} onChange={(e) => set("model", e.target.value)} />
      ))}
      {field("token", t("chatService.token"), (p) => (
        <input
          {...p}
          value={draft.token}
          autoComplete="off"
          spellCheck={false}
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => set("token", e.target.value)}
        />
      ))}
      {field("maxTokens", t("chatService.maxTokens"), (p) => (
        <input {...p} inputMode="numeric" value={draft.maxTokens} onChange={(e) => set("maxTokens", e.target.value)} />
      ))}
      {field("system", t("chatService.system"), (p) => (
        <textarea {...p} rows={3} value={draft.system} onChange={(e) => set("system", e.target.value)} />
      ))}
      <div className="settings-actions">
        <button type="submit" disabled={!dirty}>
          {t("save")}
        </button>
        {note && <span role="status">{note}</span>}
      </div>
      <ErrorText error={error} />
    </form>
  );
}

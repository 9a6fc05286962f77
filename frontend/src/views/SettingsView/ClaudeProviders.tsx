// Claude Code's model providers: listed in their order (the local
// settings.json entry first), each put into effect, edited, moved, removed
// and asked for its service's models; a new one added; the configuration
// Claude Code runs with now; and the "always thinking" switch.
// Keys are shown masked; a key field left as its mask keeps the stored key.
import { useCallback, useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { nowT, registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import {
  LOCAL_CLAUDE_PROVIDER_ID,
  addClaudeProvider,
  claudeAlwaysThinking,
  currentClaudeConfig,
  deleteClaudeProvider,
  fetchClaudeModels,
  listClaudeProviders,
  movedOrder,
  newClaudeProvider,
  reorderClaudeProviders,
  setClaudeAlwaysThinking,
  switchClaudeProvider,
  updateClaudeProvider,
  type ClaudeCurrentConfig,
  type ClaudeProvider,
  type ClaudeProviderDraft,
} from "../../stores/agents/providers";
import { strings } from "./agentStrings";
import { ClaudeAccount } from "./ClaudeAccount";
import { isMask, maskSecret } from "./formModel";
import "./agents.css";
import { pageErrorText } from "../../i18n/pageError";

registerStrings("agentSettings", strings);

interface RowProps {
  provider: ClaudeProvider;
  index: number;
  count: number;
  onMove: (index: number, step: -1 | 1) => void;
  onRemove: (provider: ClaudeProvider) => void;
  onChanged: () => void;
}

function ProviderRow({ provider, index, count, onMove, onRemove, onChanged }: RowProps) {
  const { t } = useTranslation("agentSettings");
  const id = useId();
  const [key, setKey] = useState(maskSecret(provider.key));
  const [baseUrl, setBaseUrl] = useState(provider.baseUrl ?? "");
  const [models, setModels] = useState<{ models: string[]; endpoint: string } | null>(null);
  // Saving, switching and the models share the row's one error; only the models are waited for.
  const { busy: fetching, error, run, setError } = useAction();
  const dirty = key !== maskSecret(provider.key) || baseUrl !== (provider.baseUrl ?? "");
  const local = provider.id === LOCAL_CLAUDE_PROVIDER_ID || provider.raw.isLocalProvider === true;
  // The local entry is named by the native side in English: the page names it in its own words.
  const name = local ? t("claudeProviders.localName") : provider.name || provider.id;
  const save = async () => {
    setError(null);
    try {
      // The mask (or an edit of it) is never sent: it keeps the stored key.
      await updateClaudeProvider(provider, { baseUrl: baseUrl.trim() || null, key: isMask(key) ? null : key.trim() });
      onChanged();
    } catch (e) {
      setError(errorText(e));
    }
  };
  const fetchModels = () =>
    run(async () => {
      setModels(null);
      setModels(await fetchClaudeModels(baseUrl, isMask(key) ? (provider.key ?? "") : key));
    });
  return (
    <li style={{ flexDirection: "column", alignItems: "stretch" }}>
      <div className="settings-actions">
        <strong className="grow">{name}</strong>
        {provider.isActive ? (
          <span className="settings-status-ok">{t("claudeProviders.active")}</span>
        ) : (
          <button type="button" aria-label={`${t("claudeProviders.use")} ${name}`} onClick={() => void switchClaudeProvider(provider.id).then(onChanged, (e) => setError(errorText(e)))}>
            {t("claudeProviders.use")}
          </button>
        )}
        {!local && (
          <>
            <button type="button" aria-label={`${t("claudeProviders.moveUp")} ${name}`} disabled={index === 0} onClick={() => onMove(index, -1)}>
              ↑
            </button>
            <button type="button" aria-label={`${t("claudeProviders.moveDown")} ${name}`} disabled={index === count - 1} onClick={() => onMove(index, 1)}>
              ↓
            </button>
            <button type="button" aria-label={`${t("claudeProviders.fetchModels")} ${name}`} disabled={fetching || !baseUrl.trim()} onClick={() => void fetchModels()}>
              {t("claudeProviders.fetchModels")}
            </button>
            <button type="button" aria-label={`${t("claudeProviders.remove")} ${name}`} onClick={() => onRemove(provider)}>
              {t("claudeProviders.remove")}
            </button>
          </>
        )}
      </div>
      {!local && (
        <form
          className="settings-row"
          aria-label={name}
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <div className="field">
            <label htmlFor={`${id}-url`}>{t("claudeProviders.baseUrl")}</label>
            <input id={`${id}-url`} value={baseUrl} spellCheck={false} onChange={(e) => setBaseUrl(e.target.value)} />
          </div>
          <div className="field">
            <label htmlFor={`${id}-key`}>{t("claudeProviders.key")}</label>
            <input id={`${id}-key`} value={key} autoComplete="off" spellCheck={false} onFocus={(e) => e.currentTarget.select()} onChange={(e) => setKey(e.target.value)} />
          </div>
          <button type="submit" disabled={!dirty}>
            {t("claudeProviders.save")}
          </button>
        </form>
      )}
      {fetching && <span role="status">{t("claudeProviders.fetching")}</span>}
      {models && (
        <div role="region" aria-label={t("claudeProviders.modelsOf", { name })}>
          {models.models.length === 0 ? (
            <p className="settings-hint">{t("claudeProviders.noModels")}</p>
          ) : (
            <ul className="settings-tags">
              {models.models.map((m) => (
                <li key={m}>
                  <code>{m}</code>
                </li>
              ))}
            </ul>
          )}
          <p className="settings-hint">{t("claudeProviders.from", { endpoint: models.endpoint })}</p>
        </div>
      )}
      <ErrorText error={error} />
    </li>
  );
}

const EMPTY_DRAFT: ClaudeProviderDraft = { name: "", baseUrl: "", key: "", model: "" };

function AddProvider({ taken, onDone }: { taken: string[]; onDone: (saved: boolean) => void }) {
  const { t } = useTranslation("agentSettings");
  const id = useId();
  const [draft, setDraft] = useState(EMPTY_DRAFT);
  const { busy, error, run, setError } = useAction();
  const field = (name: keyof ClaudeProviderDraft, hint?: string) => (
    <div className="field">
      <label htmlFor={`${id}-${name}`}>{t(`claudeProviders.${name}`)}</label>
      <input
        id={`${id}-${name}`}
        value={draft[name]}
        spellCheck={false}
        autoComplete="off"
        aria-describedby={hint ? `${id}-${name}-hint` : undefined}
        onChange={(e) => setDraft({ ...draft, [name]: e.target.value })}
      />
      {hint && (
        <span className="settings-hint" id={`${id}-${name}-hint`}>
          {hint}
        </span>
      )}
    </div>
  );
  const save = async () => {
    if (!draft.name.trim()) {
      setError(pageErrorText(() => nowT(t)("claudeProviders.nameRequired")));
      return;
    }
    await run(() => addClaudeProvider(newClaudeProvider(draft, taken)), () => onDone(true));
  };
  return (
    <form
      className="form"
      aria-label={t("claudeProviders.add")}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <div className="settings-row">
        {field("name")}
        {field("baseUrl")}
        {field("key")}
        {field("model", t("claudeProviders.modelHint"))}
      </div>
      <div className="settings-actions">
        <button type="submit" disabled={busy} aria-busy={busy}>
          {t("claudeProviders.save")}
        </button>
        <button type="button" onClick={() => onDone(false)}>
          {t("claudeProviders.cancel")}
        </button>
      </div>
      <ErrorText error={error} />
    </form>
  );
}

function CurrentConfig({ config }: { config: ClaudeCurrentConfig }) {
  const { t } = useTranslation("agentSettings");
  const auth = config.authType === "auth_token" || config.authType === "api_key" ? config.authType : "none";
  return (
    <dl className="settings-pairs" role="region" aria-label={t("claudeProviders.current")}>
      <dt>{t("claudeProviders.provider")}</dt>
      <dd>{config.providerName ?? config.providerId ?? t("claudeProviders.unknown")}</dd>
      <dt>{t("claudeProviders.baseUrl")}</dt>
      <dd>{config.baseUrl || t("claudeProviders.unknown")}</dd>
      <dt>{t("claudeProviders.signIn")}</dt>
      <dd>{t(`claudeProviders.auth.${auth}`, { key: maskSecret(config.apiKey) })}</dd>
    </dl>
  );
}

export function ClaudeProviders() {
  const { t } = useTranslation("agentSettings");
  const [providers, setProviders] = useState<ClaudeProvider[] | null>(null);
  const [current, setCurrent] = useState<ClaudeCurrentConfig | null>(null);
  const [thinking, setThinking] = useState<boolean | null>(null);
  const [adding, setAdding] = useState(false);
  const [removing, setRemoving] = useState<ClaudeProvider | null>(null);
  const [error, setError] = useState<string | null>(null);
  const reload = useCallback(() => {
    listClaudeProviders().then(setProviders, (e) => setError(errorText(e)));
    currentClaudeConfig().then(setCurrent, (e) => setError(errorText(e)));
    claudeAlwaysThinking().then(setThinking, (e) => setError(errorText(e)));
  }, []);
  useEffect(reload, [reload]);
  const stored = (providers ?? []).filter((p) => p.id !== LOCAL_CLAUDE_PROVIDER_ID && p.raw.isLocalProvider !== true);
  const local = (providers ?? []).filter((p) => !stored.includes(p));
  const move = (index: number, step: -1 | 1) => {
    setError(null);
    void reorderClaudeProviders(movedOrder(stored.map((p) => p.id), index, step)).then(reload, (e) => setError(errorText(e)));
  };
  return (
    <>
      {providers && (
        <ul className="settings-list" aria-label={t("claudeProviders.list")}>
          {local.map((p) => (
            <ProviderRow key={`${p.id}-${p.isActive}`} provider={p} index={-1} count={0} onMove={move} onRemove={setRemoving} onChanged={reload} />
          ))}
          {stored.map((p, i) => (
            <ProviderRow
              key={`${p.id}-${p.key ?? ""}-${p.baseUrl ?? ""}-${p.isActive}`}
              provider={p}
              index={i}
              count={stored.length}
              onMove={move}
              onRemove={setRemoving}
              onChanged={reload}
            />
          ))}
        </ul>
      )}
      <ErrorText error={error} />
      {adding ? (
        <AddProvider
          taken={stored.map((p) => p.id)}
          onDone={(saved) => {
            setAdding(false);
            if (saved) reload();
          }}
        />
      ) : (
        <div className="settings-actions">
          <button type="button" onClick={() => setAdding(true)}>
            {t("claudeProviders.add")}
          </button>
        </div>
      )}
      {current && <CurrentConfig config={current} />}
      <ClaudeAccount />
      {thinking !== null && (
        <div className="field field-check">
          <label htmlFor="claude-always-thinking">{t("claudeProviders.alwaysThinking")}</label>
          <input
            id="claude-always-thinking"
            type="checkbox"
            checked={thinking}
            onChange={(e) => {
              const on = e.target.checked;
              setError(null);
              void setClaudeAlwaysThinking(on).then(
                () => claudeAlwaysThinking().then(setThinking),
                (err) => setError(errorText(err)),
              );
            }}
          />
        </div>
      )}
      {removing && (
        <ConfirmDialog
          title={t("claudeProviders.remove")}
          body={t("claudeProviders.confirmRemove", { name: removing.name || removing.id })}
          confirmLabel={t("claudeProviders.remove")}
          danger
          onConfirm={async () => {
            await deleteClaudeProvider(removing.id);
            reload();
          }}
          onClose={() => setRemoving(null)}
        />
      )}
    </>
  );
}

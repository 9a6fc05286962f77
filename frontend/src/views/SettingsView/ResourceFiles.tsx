// The instruction and configuration files edited as text: the agents' files
// (AGENTS.md, CLAUDE.md, config.toml) and the organisation's.
import { useCallback, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { errorText } from "../../stores/errors";
import {
  AGENT_FILES,
  readAgentFile,
  readOrgConfig,
  writeAgentFile,
  writeOrgConfig,
  type AgentFile,
  type OrgConfigKind,
} from "../../stores/resources";
import { TextField } from "./TextField";

interface TextFile {
  exists: boolean;
  content: string;
  truncated?: boolean;
}

// One text file of a few, chosen by a select, read and saved whole. A choice
// `readable` refuses is not read (`blocked` says why); a file cut at the reader's limit is shown and never saved back, which would
// lose its end; `missingNote` is shown for a file that does not exist yet.
function TextFileForm<K extends string>(props: {
  choices: readonly { value: K; label: string }[];
  initial: K;
  read: (choice: K) => Promise<TextFile>;
  write: (choice: K, content: string) => Promise<void>;
  readable?: (choice: K) => boolean;
  blocked?: string;
  missingNote?: string;
}) {
  const { t } = useTranslation("settings");
  const { read, write } = props;
  const [choice, setChoice] = useState<K>(props.initial);
  const [loaded, setLoaded] = useState<{ exists: boolean; truncated: boolean } | null>(null);
  const [content, setContent] = useState<string | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [saved, setSaved] = useState(false);
  const { error: saveError, run } = useAction();
  const error = loadError ?? saveError;
  const canRead = props.readable?.(choice) ?? true;
  useEffect(() => {
    let alive = true;
    setContent(null);
    setLoaded(null);
    setSaved(false);
    setLoadError(null);
    if (!canRead) return;
    read(choice).then(
      (file) => {
        if (!alive) return;
        setLoaded({ exists: file.exists, truncated: file.truncated === true });
        setContent(file.content);
      },
      (e) => alive && setLoadError(errorText(e)),
    );
    return () => {
      alive = false;
    };
  }, [choice, read, canRead]);
  const save = () => {
    setSaved(false);
    return run(async () => {
      await write(choice, content ?? "");
      setLoaded((l) => (l ? { ...l, exists: true } : l));
      setSaved(true);
    });
  };
  return (
    <form
      className="form"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <label className="field">
        <span>{t("resourcesSection.file")}</span>
        <select value={choice} onChange={(e) => setChoice(e.target.value as K)}>
          {props.choices.map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
        </select>
      </label>
      {!canRead && props.blocked && <p>{props.blocked}</p>}
      {props.missingNote && loaded && !loaded.exists && <p className="muted">{props.missingNote}</p>}
      {loaded?.truncated && (
        <p className="warn" role="status">
          {t("resourcesSection.fileTruncated")}
        </p>
      )}
      {content !== null && <TextField label={t("resourcesSection.content")} value={content} multiline onChange={setContent} />}
      <ErrorText error={error} />
      <div className="settings-actions">
        <button type="submit" disabled={content === null || !!loaded?.truncated}>
          {t("save")}
        </button>
        {saved && <span role="status">{t("saved")}</span>}
      </div>
    </form>
  );
}

const ORG_FILES: readonly { value: OrgConfigKind; label: string }[] = [
  { value: "claude-md", label: "CLAUDE.md" },
  { value: "claude-json", label: ".claude.json" },
];

export function OrgFiles() {
  return <TextFileForm choices={ORG_FILES} initial="claude-md" read={readOrgConfig} write={writeOrgConfig} />;
}

// AGENTS.md and CLAUDE.md of the chosen workspace and of the global home, and
// Codex's config.toml, edited as text.
export function AgentFiles({ workspaceId }: { workspaceId: string | null }) {
  const { t } = useTranslation("settings");
  const choices = useMemo(() => AGENT_FILES.map((f) => ({ value: f, label: t(`resourcesSection.agentFile.${f}`) })), [t]);
  const read = useCallback((file: AgentFile) => readAgentFile(file, workspaceId), [workspaceId]);
  const readable = (file: AgentFile) => !file.startsWith("workspace-") || !!workspaceId;
  const write = useCallback((file: AgentFile, content: string) => writeAgentFile(file, workspaceId, content), [workspaceId]);
  return (
    <TextFileForm
      choices={choices}
      initial={workspaceId ? "workspace-agents" : "global-agents"}
      read={read}
      write={write}
      readable={readable}
      blocked={t("resourcesSection.noWorkspaceFile")}
      missingNote={t("resourcesSection.fileMissing")}
    />
  );
}

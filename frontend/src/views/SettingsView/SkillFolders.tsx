// The user's own skill folders (customSkillDirectories): one folder a line,
// saved as the settings keep them (trimmed, blanks and repeats dropped). The
// agents find their skills there, and the Files tab shows them.
import { useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { updateSettings, useSettings } from "../../stores/settings";

// The list as saved from the lines typed.
export function skillFolderLines(text: string): string[] {
  const out: string[] = [];
  for (const line of text.split("\n")) {
    const dir = line.trim();
    if (dir && !out.includes(dir)) out.push(dir);
  }
  return out;
}

const NONE: string[] = [];

export function SkillFolders() {
  const { t } = useTranslation("settings");
  const id = useId();
  const saved = useSettings((s) => s.settings?.customSkillDirectories ?? NONE);
  const [text, setText] = useState(saved.join("\n"));
  const savedKey = saved.join("\n");
  useEffect(() => setText(savedKey), [savedKey]);
  const { busy, error, run } = useAction();
  const changed = skillFolderLines(text).join("\n") !== savedKey;
  return (
    <form
      className="form"
      aria-labelledby={`${id}-label`}
      onSubmit={(e) => {
        e.preventDefault();
        void run(() => updateSettings((s) => ({ ...s, customSkillDirectories: skillFolderLines(text) })));
      }}
    >
      <div className="field">
        <label id={`${id}-label`} htmlFor={`${id}-input`}>
          {t("skillFolders.label")}
        </label>
        <textarea id={`${id}-input`} rows={3} spellCheck={false} value={text} placeholder="/home/me/skills" aria-describedby={`${id}-hint`} onChange={(e) => setText(e.target.value)} />
        <small id={`${id}-hint`} className="muted">
          {t("skillFolders.hint")}
        </small>
      </div>
      <ErrorText error={error} />
      <div>
        <button type="submit" className="primary" disabled={busy || !changed} aria-busy={busy}>
          {t("skillFolders.save")}
        </button>
      </div>
    </form>
  );
}

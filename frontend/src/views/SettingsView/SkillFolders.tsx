// The user's own skill folders (customSkillDirectories): one folder a line,
// saved as the settings keep them (trimmed, blanks and repeats dropped). The
// agents find their skills there, and the Files tab shows them.
import { useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { saveListEdits, useSettings } from "../../stores/settings";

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

// The folders the form was filled from, and its text as typed since.
export interface FoldersForm {
  filled: string[];
  text: string;
}

export const fillFolders = (saved: readonly string[]): FoldersForm => ({ filled: [...saved], text: saved.join("\n") });

export const foldersEdited = (form: FoldersForm): boolean => skillFolderLines(form.text).join("\n") !== form.filled.join("\n");

export function SkillFolders() {
  const { t } = useTranslation("settings");
  const id = useId();
  const saved = useSettings((s) => s.settings?.customSkillDirectories ?? NONE);
  const [form, setForm] = useState<FoldersForm>(() => fillFolders(saved));
  const savedKey = saved.join("\n");
  // Folders another page saved show unless the person is typing here: their
  // save lays only the lines they added or removed over the list as held.
  useEffect(() => setForm((f) => (foldersEdited(f) ? f : fillFolders(saved))), [savedKey]); // eslint-disable-line react-hooks/exhaustive-deps
  const { busy, error, run } = useAction();
  const text = form.text;
  const setText = (next: string) => setForm((f) => ({ ...f, text: next }));
  const changed = foldersEdited(form);
  return (
    <form
      className="form"
      aria-labelledby={`${id}-label`}
      onSubmit={(e) => {
        e.preventDefault();
        void run(async () => {
          const answer = await saveListEdits("customSkillDirectories", form.filled, skillFolderLines(text));
          setForm(fillFolders(answer.customSkillDirectories ?? NONE));
        });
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

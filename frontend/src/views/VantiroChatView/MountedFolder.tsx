// A folder whose text files the chat may send along: mounted by its path,
// each file chosen or not as context for the next message.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../../stores/errors";
import { vantiroMountFolder } from "../../stores/companion/chat";

export interface MountedFile {
  path: string;
  content: string;
}
export interface Mounted {
  name: string;
  files: MountedFile[];
}

function readMounted(text: string): Mounted {
  const o = JSON.parse(text) as { name?: unknown; files?: unknown };
  const files = Array.isArray(o.files)
    ? o.files.filter((f): f is MountedFile => !!f && typeof f.path === "string" && typeof f.content === "string")
    : [];
  return { name: typeof o.name === "string" ? o.name : "folder", files };
}

interface Props {
  mounted: Mounted | null;
  chosen: string[];
  onMounted: (mounted: Mounted | null) => void;
  onChosen: (paths: string[]) => void;
  onError: (error: string | null) => void;
}

export function MountedFolder({ mounted, chosen, onMounted, onChosen, onError }: Props) {
  const { t } = useTranslation("chat");
  const [folderPath, setFolderPath] = useState("");

  const mount = async () => {
    try {
      const m = readMounted(await vantiroMountFolder({ path: folderPath.trim() }));
      onMounted(m);
      onChosen(m.files.map((f) => f.path));
      onError(null);
    } catch (e) {
      onError(errorText(e));
    }
  };

  return (
    <details>
      <summary>{t("folder")}</summary>
      <form
        className="vchat-form"
        onSubmit={(e) => {
          e.preventDefault();
          void mount();
        }}
      >
        <input aria-label={t("folderPath")} value={folderPath} onChange={(e) => setFolderPath(e.target.value)} />
        <button type="submit" disabled={!folderPath.trim()}>
          {t("mount")}
        </button>
      </form>
      {mounted && (
        <div className="vchat-files" role="group" aria-label={t("mounted", { name: mounted.name, count: mounted.files.length })}>
          <p>
            {t("mounted", { name: mounted.name, count: mounted.files.length })}
            <button type="button" className="icon-button" aria-label={t("unmount", { name: mounted.name })} onClick={() => onMounted(null)}>
              ×
            </button>
          </p>
          {mounted.files.slice(0, 200).map((f) => (
            <label key={f.path}>
              <input
                type="checkbox"
                aria-label={t("fileContext", { path: f.path })}
                checked={chosen.includes(f.path)}
                onChange={(e) => onChosen(e.target.checked ? [...chosen, f.path] : chosen.filter((p) => p !== f.path))}
              />
              {f.path}
            </label>
          ))}
        </div>
      )}
    </details>
  );
}

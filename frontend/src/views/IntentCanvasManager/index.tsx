// The project canvas: documents of notes laid out on a board, listed by the
// canvas index and kept through the canvas commands (each save writes the
// document, then the index entry that describes it).
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { Title, titleText } from "../../components/Name";
import { registerStrings, nowT } from "../../i18n";
import { errorText } from "../../stores/errors";
import {
  inCanvasTurn,
  projectCanvasCompactFiles,
  projectCanvasReadFile,
  projectCanvasReadFileAvailable,
  projectCanvasTrashFile,
  projectCanvasWriteFile,
} from "../../stores/companion/canvas";
import type { TabViewProps } from "../../stores/ui";
import {
  addNote,
  changeElement,
  deleteElement,
  fileOf,
  INDEX_FILE,
  newCanvasId,
  newDocument,
  readDocument,
  readIndex,
  withEntry,
  withoutEntry,
  type CanvasDocument,
  type CanvasIndex,
} from "./model";
import { strings } from "./strings";
import "./intent-canvas.css";
import { useKeptText } from "../../components/useKeptText";

registerStrings("canvas", strings);

export default function IntentCanvasManager({ workspaceId }: TabViewProps) {
  const { t } = useTranslation("canvas");
  const [index, setIndex] = useState<CanvasIndex | null>(null);
  const [doc, setDoc] = useState<CanvasDocument | null>(null);
  const [name, setName] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useKeptText();
  const [saving, setSaving] = useState(false);
  const indexRef = useRef<CanvasIndex | null>(null);
  indexRef.current = index;
  const pending = useRef(0);

  const load = useCallback(async () => {
    try {
      const file = await projectCanvasReadFile({ workspaceId, path: INDEX_FILE }).catch(() => null);
      setIndex(readIndex(file?.content ?? null));
    } catch (e) {
      setError(errorText(e));
    }
  }, [workspaceId]);

  useEffect(() => {
    if (projectCanvasReadFileAvailable()) void load();
  }, [load]);

  if (!projectCanvasReadFileAvailable()) return <p className="companion-unavailable">{t("notAvailable")}</p>;

  // "Saved" only once every save asked for has been written.
  const save = async (next: CanvasDocument) => {
    setDoc(next);
    pending.current += 1;
    setSaving(true);
    try {
      await inCanvasTurn(workspaceId, async () => {
        await projectCanvasWriteFile({ workspaceId, path: fileOf(next.id), content: JSON.stringify(next, null, 2) });
        const updated = withEntry(indexRef.current ?? readIndex(null), next);
        await projectCanvasWriteFile({ workspaceId, path: INDEX_FILE, content: JSON.stringify(updated, null, 2) });
        // The next save in turn builds on this index before it renders.
        indexRef.current = updated;
        setIndex(updated);
      });
      setError(null);
    } catch (e) {
      setError(errorText(e));
    } finally {
      pending.current -= 1;
      setSaving(pending.current > 0);
    }
  };

  const open = async (path: string) => {
    try {
      const file = await inCanvasTurn(workspaceId, () => projectCanvasReadFile({ workspaceId, path }));
      const read = readDocument(file.content, path);
      if (!read) throw new Error(path);
      setDoc(read);
      setError(null);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const trash = async (id: string) => {
    try {
      await inCanvasTurn(workspaceId, async () => {
        await projectCanvasTrashFile({ workspaceId, path: fileOf(id) });
        const updated = withoutEntry(indexRef.current ?? readIndex(null), id);
        await projectCanvasWriteFile({ workspaceId, path: INDEX_FILE, content: JSON.stringify(updated, null, 2) });
        indexRef.current = updated;
        setIndex(updated);
      });
      if (doc?.id === id) setDoc(null);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const now = () => new Date().toISOString();

  return (
    <div className="intent-canvas">
      <aside className="ic-side" aria-label={t("canvases")}>
        <form
          className="ic-new"
          onSubmit={(e) => {
            e.preventDefault();
            if (!name.trim()) return;
            void save(newDocument(newCanvasId(Date.now(), Math.random().toString(36).slice(2)), name.trim(), now()));
            setName("");
          }}
        >
          <input aria-label={t("canvasName")} placeholder={t("canvasName")} value={name} onChange={(e) => setName(e.target.value)} />
          <button type="submit" disabled={!name.trim()}>
            {t("newCanvas")}
          </button>
        </form>
        {index && index.canvases.length === 0 && <p className="muted">{t("empty")}</p>}
        <ul aria-label={t("canvases")}>
          {(index?.canvases ?? []).map((c) => (
            <li key={c.id} className={doc?.id === c.id ? "selected" : ""}>
              <button type="button" className="link-button" aria-label={t("open", { name: titleText(c.title) })} onClick={() => void open(c.path)}>
                <Title text={c.title} />
              </button>
              <span className="muted">{t("elements", { count: c.elementCount })}</span>
              <button type="button" className="icon-button" aria-label={t("trash", { name: titleText(c.title) })} onClick={() => void trash(c.id)}>
                ×
              </button>
            </li>
          ))}
        </ul>
        <button
          type="button"
          className="small"
          onClick={() =>
            void projectCanvasCompactFiles({ workspaceId })
              .then((r) => setNote(() => nowT(t)("compacted", { docs: r.deletedDocuments, temps: r.deletedTempFiles })))
              .catch((e) => setError(errorText(e)))
          }
        >
          {t("compact")}
        </button>
        {note && <p role="status">{note}</p>}
        <ErrorText error={error} />
      </aside>
      {doc && <Board doc={doc} saving={saving} onChange={(next) => void save(next)} now={now} />}
    </div>
  );
}

function Board({ doc, saving, onChange, now }: { doc: CanvasDocument; saving: boolean; onChange: (d: CanvasDocument) => void; now: () => string }) {
  const { t } = useTranslation("canvas");
  const [drag, setDrag] = useState<{ id: string; dx: number; dy: number } | null>(null);
  const [moving, setMoving] = useState<{ x: number; y: number } | null>(null);
  const board = useRef<HTMLDivElement>(null);
  const visible = doc.scene.elements.filter((e) => !e.isDeleted);
  return (
    <section className="ic-main" aria-label={titleText(doc.title)}>
      <header className="ic-header">
        <h2>
          <Title text={doc.title} />
        </h2>
        <button type="button" onClick={() => onChange(addNote(doc, `note-${Date.now().toString(36)}`, 24 + visible.length * 24, 24 + visible.length * 24, now()))}>
          {t("addNote")}
        </button>
        <span className="muted" role="status">
          {saving ? t("saving") : t("saved")}
        </span>
      </header>
      <div
        className="ic-board"
        ref={board}
        role="group"
        aria-label={t("board")}
        onPointerMove={(e) => {
          if (!drag || !board.current) return;
          const r = board.current.getBoundingClientRect();
          setMoving({ x: Math.max(0, e.clientX - r.left - drag.dx), y: Math.max(0, e.clientY - r.top - drag.dy) });
        }}
        onPointerUp={() => {
          if (drag && moving) onChange(changeElement(doc, drag.id, moving, now()));
          setDrag(null);
          setMoving(null);
        }}
      >
        {visible.map((el) => {
          const at = drag?.id === el.id && moving ? moving : el;
          return (
            <div key={el.id} className="ic-note" style={{ left: at.x, top: at.y, width: el.width, height: el.height }}>
              <div
                className="ic-grip"
                onPointerDown={(e) => {
                  const r = (e.currentTarget.parentElement as HTMLElement).getBoundingClientRect();
                  setDrag({ id: el.id, dx: e.clientX - r.left, dy: e.clientY - r.top });
                }}
              >
                <button type="button" className="icon-button" aria-label={t("deleteNote")} onClick={() => onChange(deleteElement(doc, el.id, now()))}>
                  ×
                </button>
              </div>
              <textarea
                aria-label={t("noteText")}
                defaultValue={el.text}
                onBlur={(e) => {
                  if (e.target.value !== el.text) onChange(changeElement(doc, el.id, { text: e.target.value }, now()));
                }}
              />
            </div>
          );
        })}
      </div>
    </section>
  );
}

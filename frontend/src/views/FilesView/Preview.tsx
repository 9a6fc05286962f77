// Previews of what the editor does not edit: images (with a full-screen
// view), PDFs, rendered markdown, and the start of a file too large or not text.
import { lazy, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { imageUrlOf } from "../../components/images";
import { nameText } from "../../components/Name";
import { errorText } from "../../stores/errors";
import { readFilePreview } from "../../stores/files/commands";
import type { FileDoc } from "../../stores/files/doc";
import { call, canCall } from "../../stores/files/commands";
import { baseName, isImagePath } from "../../stores/files/tree";
import { workspaceById } from "../../stores/workspaces";
import { pageErrorText } from "../../i18n/pageError";
import { nowT } from "../../i18n";

const PdfPreview = lazy(() => import("../FilePdfPreview"));

export type PreviewKind = "image" | "pdf" | "markdown" | "text";

export function previewKind(path: string): PreviewKind {
  if (isImagePath(path)) return "image";
  if (/\.pdf$/i.test(path)) return "pdf";
  if (/\.(md|markdown|mdx)$/i.test(path)) return "markdown";
  return "text";
}

function absolutePath(workspaceId: string, path: string): string | null {
  const root = workspaceById(workspaceId)?.path;
  return root ? `${root.replace(/\/+$/, "")}/${path}` : null;
}

export function FilePreview({ workspaceId, doc, kind }: { workspaceId: string; doc: FileDoc; kind: PreviewKind }) {
  const { t } = useTranslation("files");
  const [error, setError] = useState<string | null>(null);
  useEffect(() => setError(null), [doc.path]);
  const failed = error ? <ErrorText error={t("previewFailed", { error })} /> : null;
  if (kind === "image") return <ImagePreview workspaceId={workspaceId} path={doc.path} />;
  if (kind === "pdf") return <PdfSource workspaceId={workspaceId} path={doc.path} />;
  if (kind === "markdown" && !doc.truncated) return <MarkdownPreview text={doc.text} />;
  return (
    <div className="text-preview">
      {failed}
      <p className="files-note muted">{t("tooLarge")}</p>
      <LargeText workspaceId={workspaceId} path={doc.path} fallback={doc.text} />
    </div>
  );
}

function LargeText({ workspaceId, path, fallback }: { workspaceId: string; path: string; fallback: string }) {
  const [text, setText] = useState(fallback);
  useEffect(() => {
    let alive = true;
    void call("read_workspace_file_preview", { workspaceId, path }).then(
      (file) => alive && setText(file.content),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [workspaceId, path]);
  return <pre className="text-preview-body" tabIndex={0}>{text}</pre>;
}

function ImagePreview({ workspaceId, path }: { workspaceId: string; path: string }) {
  const { t } = useTranslation("files");
  const [url, setUrl] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [full, setFull] = useState(false);
  useEffect(() => {
    let alive = true;
    let blobUrl: string | null = null;
    setUrl(null);
    setError(null);
    const absolute = absolutePath(workspaceId, path);
    const failed = (e: unknown) => alive && setError(errorText(e));
    const show = (made: string) => {
      if (made.startsWith("blob:")) blobUrl = made;
      if (alive) setUrl(made);
      else if (blobUrl) URL.revokeObjectURL(blobUrl);
    };
    if (canCall("read_local_image_data_url") && absolute) {
      call("read_local_image_data_url", { workspaceId, path: absolute })
        .then((dataUrl) => imageUrlOf(path, { dataUrl }))
        .then(show, failed);
    } else if (canCall("resolve_file_preview_handle")) {
      // A browser has no data-URL reader: the preview route sends the bytes.
      readFilePreview({ workspaceId, path, domain: "workspace" })
        .then((bytes) => imageUrlOf(path, { bytes }))
        .then(show, failed);
    } else {
      setError(pageErrorText(() => nowT(t)("notAvailable")));
    }
    return () => {
      alive = false;
      if (blobUrl) URL.revokeObjectURL(blobUrl);
    };
  }, [workspaceId, path]);
  const name = t("imageOf", { name: nameText(baseName(path)) });
  return (
    <div className="image-preview">
      <ErrorText error={error ? t("previewFailed", { error }) : null} />
      {url && (
        <>
          <button type="button" onClick={() => setFull(true)}>
            {t("fullScreen")}
          </button>
          <img src={url} alt={name} />
        </>
      )}
      {full && url && (
        <div className="image-full" role="dialog" aria-modal="true" aria-label={name} onKeyDown={(e) => e.key === "Escape" && setFull(false)}>
          <button type="button" autoFocus onClick={() => setFull(false)}>
            {t("closeFullScreen")}
          </button>
          <img src={url} alt={name} onClick={() => setFull(false)} />
        </div>
      )}
    </div>
  );
}

function PdfSource({ workspaceId, path }: { workspaceId: string; path: string }) {
  const { t } = useTranslation("files");
  const [source, setSource] = useState<Uint8Array | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    setSource(null);
    setError(null);
    if (!canCall("resolve_file_preview_handle")) {
      setError(pageErrorText(() => nowT(t)("notAvailable")));
      return;
    }
    // The PDF library's own loader cannot read the window's asset scheme
    // nor send the web service's token: the page reads the bytes itself.
    readFilePreview({ workspaceId, path, domain: "workspace" })
      .then((buffer) => new Uint8Array(buffer))
      .then(
        (bytes) => alive && setSource(bytes),
        (e) => alive && setError(errorText(e)),
      );
    return () => {
      alive = false;
    };
  }, [workspaceId, path]);
  return (
    <>
      <ErrorText error={error ? t("previewFailed", { error }) : null} />
      {source && <PdfPreview source={source} label={nameText(baseName(path))} onError={setError} />}
    </>
  );
}

function MarkdownPreview({ text }: { text: string }) {
  const { t } = useTranslation("files");
  const [html, setHtml] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    void import("../../components/editor/markdown").then(({ renderMarkdown }) => alive && setHtml(renderMarkdown(text)));
    return () => {
      alive = false;
    };
  }, [text]);
  return <article className="markdown-preview" aria-label={t("markdownPreview")} dangerouslySetInnerHTML={{ __html: html ?? "" }} />;
}

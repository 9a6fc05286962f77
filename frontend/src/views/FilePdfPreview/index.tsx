// A PDF shown page by page; the PDF library loads with this view only.
import { useEffect, useRef, useState } from "react";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";

export interface PdfPreviewProps {
  source: string | Uint8Array; // a URL the page may fetch, or the bytes
  label: string;
  onError: (error: string) => void;
}

const MAX_PAGES = 200;

export default function FilePdfPreview({ source, label, onError }: PdfPreviewProps) {
  const host = useRef<HTMLDivElement>(null);
  const [pages, setPages] = useState(0);
  useEffect(() => {
    let cancelled = false;
    let destroy: (() => void) | null = null;
    void (async () => {
      try {
        const pdfjs = await import("pdfjs-dist");
        pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;
        // A PDF is a file another party wrote, and the page's policy allows no
        // eval: its fonts are never compiled to script.
        const task = pdfjs.getDocument({ ...(typeof source === "string" ? { url: source } : { data: source }), isEvalSupported: false });
        destroy = () => void task.destroy();
        const pdf = await task.promise;
        if (cancelled || !host.current) return;
        setPages(pdf.numPages);
        const width = host.current.clientWidth || 800;
        for (let n = 1; n <= Math.min(pdf.numPages, MAX_PAGES) && !cancelled; n++) {
          const page = await pdf.getPage(n);
          const base = page.getViewport({ scale: 1 });
          const viewport = page.getViewport({ scale: Math.min(2, (width - 24) / base.width) * (window.devicePixelRatio || 1) });
          const canvas = document.createElement("canvas");
          canvas.width = viewport.width;
          canvas.height = viewport.height;
          canvas.style.width = `${viewport.width / (window.devicePixelRatio || 1)}px`;
          canvas.setAttribute("role", "img");
          canvas.setAttribute("aria-label", `${label} ${n}`);
          host.current?.appendChild(canvas);
          await page.render({ canvas, viewport }).promise;
        }
      } catch (error) {
        if (!cancelled) onError(error instanceof Error ? error.message : String(error));
      }
    })();
    return () => {
      cancelled = true;
      destroy?.();
      if (host.current) host.current.textContent = "";
    };
  }, [source]);
  return <div ref={host} className="pdf-preview" role="document" aria-label={label} aria-busy={pages === 0} style={{ overflow: "auto", height: "100%", display: "grid", gap: 12, justifyContent: "center", padding: 12 }} />;
}

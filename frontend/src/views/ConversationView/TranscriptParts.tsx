// Parts of a message that are read from the native side when shown: a large
// image a Claude transcript held back, and the end of the output file a
// task's tool call names.
import { createContext, useContext, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { errorText } from "../../stores/errors";
import {
  engineTaskOutputReadArtifact,
  engineTaskOutputReadArtifactAvailable,
  hydrateClaudeDeferredImage,
  hydrateClaudeDeferredImageAvailable,
} from "../../stores/conversations/transcript";
import type { EngineTaskOutputArtifactTailResponse } from "../../native/commands.generated";
import type { DeferredImage } from "../../stores/conversations/reducer";

// The conversation's workspace, for the reads its messages make.
export const WorkspaceOfList = createContext<{ workspaceId: string; workspacePath: string } | null>(null);

// Held-back images, fetched once each comes into view.
export function DeferredImages({ images }: { images: DeferredImage[] }) {
  return (
    <>
      {images.map((image, i) => (
        <DeferredImageView key={i} image={image} />
      ))}
    </>
  );
}

function DeferredImageView({ image }: { image: DeferredImage }) {
  const { t } = useTranslation("conversation");
  const where = useContext(WorkspaceOfList);
  const box = useRef<HTMLSpanElement>(null);
  const [state, setState] = useState<{ src: string | null; error: string | null; asked: boolean }>({ src: null, error: null, asked: false });
  const load = () => {
    if (!where || state.asked || !hydrateClaudeDeferredImageAvailable()) return;
    setState({ src: null, error: null, asked: true });
    hydrateClaudeDeferredImage({ workspacePath: where.workspacePath, locator: image.locator }).then(
      (answer) => setState({ src: answer.src, error: null, asked: true }),
      (e: unknown) => setState({ src: null, error: errorText(e), asked: false }),
    );
  };
  useEffect(() => {
    const el = box.current;
    if (!el || state.asked || state.error || typeof IntersectionObserver === "undefined") return;
    const seen = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) {
        seen.disconnect();
        load();
      }
    });
    seen.observe(el);
    return () => seen.disconnect();
  });
  if (state.src) return <img src={state.src} alt={t("imageAlt")} loading="lazy" />;
  return (
    <span ref={box} className="deferred-image">
      {state.asked ? (
        <span role="status">{t("imageLoading")}</span>
      ) : (
        <button type="button" className="small" onClick={load}>
          {t("imageLoad")}
        </button>
      )}
      <ErrorText error={state.error} />
    </span>
  );
}

// The output file a tool call names: a background command's or a task's
// log, by the key a tool gives it or as a path ending in ".output".
export function taskOutputPath(...texts: string[]): string | null {
  for (const text of texts) {
    const keyed = /"output_?[Ff]ile"\s*:\s*"((?:\/|[A-Za-z]:\\\\)[^"]+)"/.exec(text);
    if (keyed?.[1]) return keyed[1].replace(/\\\\/g, "\\");
    const named = /(?:^|[\s"'`(:])(\/[^\s"'`()]+\.output)(?=$|[\s"'`).,;])/m.exec(text);
    if (named?.[1]) return named[1];
  }
  return null;
}

export function TaskOutput({ path }: { path: string }) {
  const { t } = useTranslation("conversation");
  const where = useContext(WorkspaceOfList);
  const [tail, setTail] = useState<EngineTaskOutputArtifactTailResponse | null>(null);
  const { busy, error, run } = useAction();
  if (!where || !engineTaskOutputReadArtifactAvailable()) return null;
  const read = () => run(async () => setTail(await engineTaskOutputReadArtifact({ workspaceId: where.workspaceId, path })));
  return (
    <div className="task-output">
      <button type="button" className="small" onClick={() => void read()} disabled={busy} aria-busy={busy}>
        {tail ? t("taskOutputRefresh") : t("taskOutputShow", { path })}
      </button>
      <ErrorText error={error} />
      {tail && !tail.exists && <p className="muted">{t("taskOutputMissing")}</p>}
      {tail?.exists && (
        <>
          {tail.truncated && <p className="muted">{t("taskOutputTruncated", { size: tail.content.length, total: tail.byteLength })}</p>}
          <pre className="item-output" role="region" tabIndex={0} aria-label={t("taskOutput")}>
            {tail.content || t("taskOutputEmpty")}
          </pre>
        </>
      )}
    </div>
  );
}

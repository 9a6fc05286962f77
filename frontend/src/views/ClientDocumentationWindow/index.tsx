// The client's documentation: topics on the left, the chosen one on the
// right. Shown in a window of its own or over the settings.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { registerStrings } from "../../i18n";
import { strings, TOPICS, type Topic } from "./strings";
import "./client-documentation.css";

registerStrings("docs", strings);

function Documentation({ initial = "start" }: { initial?: Topic }) {
  const { t } = useTranslation("docs");
  const [topic, setTopic] = useState<Topic>(initial);
  const body = t(`topic.${topic}.body`, { returnObjects: true }) as unknown;
  return (
    <div className="docs-layout">
      <nav className="docs-nav" aria-label={t("topics")}>
        <ul>
          {TOPICS.map((id) => (
            <li key={id}>
              <button type="button" aria-current={id === topic ? "page" : undefined} onClick={() => setTopic(id)}>
                {t(`topic.${id}.title`)}
              </button>
            </li>
          ))}
        </ul>
      </nav>
      <article className="docs-article" aria-label={t(`topic.${topic}.title`)}>
        <h2>{t(`topic.${topic}.title`)}</h2>
        {(Array.isArray(body) ? body : []).map((p, i) => (
          <p key={i}>{String(p)}</p>
        ))}
      </article>
    </div>
  );
}

// The window's page; `embedded` drops the page frame (shown inside a dialog).
export default function ClientDocumentationWindow({ embedded = false }: { embedded?: boolean }) {
  const { t } = useTranslation("docs");
  if (embedded) return <Documentation />;
  return (
    <main className="docs-window" aria-label={t("title")}>
      <h1>{t("title")}</h1>
      <Documentation />
    </main>
  );
}

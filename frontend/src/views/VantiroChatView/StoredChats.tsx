// The chats an Open WebUI service keeps, offered when the chat is connected
// to one: listed (all, pinned or archived), opened here, the open chat saved
// there, and pinned, archived or deleted.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ErrorText } from "../../components/Dialog";
import { errorText } from "../../stores/errors";
import {
  vantiroOwuiChatClone,
  vantiroOwuiChatCreate,
  vantiroOwuiChatDelete,
  vantiroOwuiChatArchive,
  vantiroOwuiChatGet,
  vantiroOwuiChatPin,
  vantiroOwuiChatShare,
  vantiroOwuiChatUpdate,
  vantiroOwuiChatsArchived,
  vantiroOwuiChatsList,
  vantiroOwuiChatsPinned,
} from "../../stores/companion/chat";
import type { ChatConnection, ChatThread } from "./model";
import { readStoredChats, shareLink, storedChatOf, storedId, storedTitle, threadFromStored, type StoredChat } from "./owui";
import { StoredChatFiles } from "./StoredChatFiles";
import { useKeptText } from "../../components/useKeptText";
import { nowT } from "../../i18n";

type Shelf = "all" | "pinned" | "archived";

interface Props {
  connection: ChatConnection;
  active: ChatThread | null;
  onOpen: (thread: ChatThread) => void;
  onSaved: (threadId: string, owuiId: string) => void;
}

export function StoredChats({ connection, active, onOpen, onSaved }: Props) {
  const { t } = useTranslation("chat");
  const [shelf, setShelf] = useState<Shelf>("all");
  const [chats, setChats] = useState<StoredChat[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<StoredChat | null>(null);
  const [note, setNote] = useKeptText();
  const auth = { owuiToken: connection.token, owuiBase: connection.baseUrl };

  // Not useAction: a shelf chosen while a listing runs must list again, where
  // useAction would ignore the second start.
  const work = async (task: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    setNote(null);
    try {
      await task();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  // Only the latest listing is shown: an earlier shelf's answer may come later.
  const asked = useRef(0);
  const list = useCallback(async () => {
    const mine = ++asked.current;
    const answer =
      shelf === "pinned"
        ? await vantiroOwuiChatsPinned(auth)
        : shelf === "archived"
          ? await vantiroOwuiChatsArchived(auth)
          : await vantiroOwuiChatsList(auth);
    if (mine === asked.current) setChats(readStoredChats(answer));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shelf, connection.baseUrl, connection.token]);

  useEffect(() => {
    void work(list);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [list]);

  const save = () =>
    work(async () => {
      if (!active) return;
      const chat = storedChatOf(active, connection.model);
      if (active.owuiId) {
        await vantiroOwuiChatUpdate({ ...auth, id: active.owuiId, chat });
      } else {
        const id = storedId(await vantiroOwuiChatCreate({ ...auth, chat }));
        if (!id) throw new Error(t("owuiNoId"));
        onSaved(active.id, id);
      }
      await list();
    });

  const open = (c: StoredChat) =>
    work(async () => {
      const thread = threadFromStored(await vantiroOwuiChatGet({ ...auth, id: c.id }));
      if (!thread) throw new Error(t("owuiUnreadable", { name: c.title || c.id }));
      onOpen(thread);
    });

  const act = (c: StoredChat, what: "pin" | "archive") =>
    work(async () => {
      await (what === "pin" ? vantiroOwuiChatPin : vantiroOwuiChatArchive)({ ...auth, id: c.id });
      await list();
    });

  const clone = (c: StoredChat) =>
    work(async () => {
      const copy = await vantiroOwuiChatClone({ ...auth, id: c.id });
      await list();
      setNote(() => nowT(t)("owuiCloned", { name: c.title || c.id, copy: storedTitle(copy) || storedId(copy) || "?" }));
    });

  const share = (c: StoredChat) =>
    work(async () => {
      const link = shareLink(connection.baseUrl, await vantiroOwuiChatShare({ ...auth, id: c.id }));
      setNote(() => (link ? nowT(t)("owuiShared", { name: c.title || c.id, url: link }) : nowT(t)("owuiSharedNoLink", { name: c.title || c.id })));
    });

  return (
    <section className="vchat-stored" aria-label={t("owuiChats")}>
      <h3>{t("owuiChats")}</h3>
      <div className="vchat-stored-bar">
        <select aria-label={t("owuiShelf")} value={shelf} onChange={(e) => setShelf(e.target.value as Shelf)}>
          <option value="all">{t("owuiAll")}</option>
          <option value="pinned">{t("owuiPinned")}</option>
          <option value="archived">{t("owuiArchived")}</option>
        </select>
        <button type="button" className="small" disabled={busy} onClick={() => void work(list)}>
          {t("owuiRefresh")}
        </button>
      </div>
      <button type="button" className="small" disabled={busy || !active || active.turns.length === 0} onClick={() => void save()}>
        {active?.owuiId ? t("owuiUpdate") : t("owuiSave")}
      </button>
      {busy && <p role="status">{t("owuiBusy")}</p>}
      {note && <p role="status">{note}</p>}
      <ErrorText error={error} />
      {chats && chats.length === 0 && <p className="muted">{t("owuiNone")}</p>}
      {chats && chats.length > 0 && (
        <ul aria-label={t("owuiChats")}>
          {chats.map((c) => (
            <StoredChatRow
              key={c.id}
              name={c.title || c.id}
              busy={busy}
              onOpen={() => void open(c)}
              onPin={() => void act(c, "pin")}
              onArchive={() => void act(c, "archive")}
              onClone={() => void clone(c)}
              onShare={() => void share(c)}
              onDelete={() => setDeleting(c)}
            />
          ))}
        </ul>
      )}
      <StoredChatFiles
        auth={auth}
        active={active}
        model={connection.model}
        busy={busy}
        work={work}
        relist={list}
        onNote={setNote}
        onError={setError}
      />
      {deleting && (
        <ConfirmDialog
          title={t("owuiDeleteTitle")}
          body={t("owuiDeleteText", { name: deleting.title || deleting.id })}
          confirmLabel={t("owuiDeleteTitle")}
          danger
          onClose={() => setDeleting(null)}
          onConfirm={async () => {
            await vantiroOwuiChatDelete({ ...auth, id: deleting.id });
            await list();
          }}
        />
      )}
    </section>
  );
}

interface RowProps {
  name: string;
  busy: boolean;
  onOpen: () => void;
  onPin: () => void;
  onArchive: () => void;
  onClone: () => void;
  onShare: () => void;
  onDelete: () => void;
}

// A stored chat: opened here, or pinned, archived, cloned, shared or deleted there.
function StoredChatRow({ name, busy, onOpen, onPin, onArchive, onClone, onShare, onDelete }: RowProps) {
  const { t } = useTranslation("chat");
  return (
    <li aria-label={name}>
      <button type="button" className="link-button" aria-label={t("owuiOpen", { name })} disabled={busy} onClick={onOpen}>
        {name}
      </button>
      <button type="button" className="icon-button" aria-label={t("owuiPin", { name })} disabled={busy} onClick={onPin}>
        ★
      </button>
      <button type="button" className="icon-button" aria-label={t("owuiArchive", { name })} disabled={busy} onClick={onArchive}>
        ⤓
      </button>
      <button type="button" className="icon-button" aria-label={t("owuiClone", { name })} disabled={busy} onClick={onClone}>
        ⊕
      </button>
      <button type="button" className="icon-button" aria-label={t("owuiShare", { name })} disabled={busy} onClick={onShare}>
        ↗
      </button>
      <button type="button" className="icon-button" aria-label={t("owuiDelete", { name })} disabled={busy} onClick={onDelete}>
        ×
      </button>
    </li>
  );
}

// Another page on the same data folder (a second browser, another window)
// may change a session's access mode, model or effort. Nothing tells this
// page, so it reads the kept choices again when it comes back into view and
// every FOLLOW_MS while it is shown with a stored conversation open, and each
// open conversation takes a kept choice newer than the one it knows: the mode
// a person sees is the mode the next turn is sent with.
import { reloadClientStore } from "../clientStore";
import { documentVisibility, type PageVisibility } from "../pageVisibility";
import { choiceKey, choiceSeen, choiceSeenAt, keptChoice, setChoice, storedChoice } from "./choices";
import { conversation, type ComposerChoice } from "./record";
import type { Engine } from "./reducer";
import { sessionOfConversation, useConversations } from "./state";

export const FOLLOW_MS = 4000;

const same = (a: ComposerChoice, b: ComposerChoice) =>
  a.accessMode === b.accessMode && a.model === b.model && a.effort === b.effort && a.collaboration === b.collaboration;

let reading: Promise<void> | null = null;

export function followKeptChoices(): Promise<void> {
  if (!reading) {
    const read: Promise<void> = readAgain().finally(() => {
      if (reading === read) reading = null;
    });
    reading = read;
  }
  return reading;
}

async function readAgain(): Promise<void> {
  const stored = () => Object.entries(useConversations.getState().byKey).filter(([, c]) => !c.shared && sessionOfConversation(c));
  if (!stored().length || !(await reloadClientStore("composer"))) return;
  for (const [key, c] of stored()) {
    const session = sessionOfConversation(c)!;
    const id = choiceKey(c.workspaceId, session.engine, session.sessionId);
    const at = storedChoice(id)?.at;
    if (typeof at !== "number" || at <= choiceSeenAt(id)) continue;
    choiceSeen(id, at);
    const kept = keptChoice(c.workspaceId, session.engine as Engine, session.sessionId);
    const now = conversation(key)?.choice;
    if (!kept || (now && same(now, kept))) continue;
    setChoice(key, { accessMode: kept.accessMode, model: kept.model, modelEngine: kept.modelEngine, effort: kept.effort, collaboration: kept.collaboration });
  }
}

let following: (() => void) | null = null;
let followedPage: PageVisibility | null = null;

// Started once with the page; answers what stops it. A test's own page
// takes the place of the document's.
export function installChoiceFollowing(page: PageVisibility = documentVisibility): () => void {
  if (following && followedPage === page) return following;
  following?.();
  followedPage = page;
  // A read still waiting on an earlier page's bridge is not this page's.
  reading = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const tick = () => {
    timer = null;
    if (!page.visible()) return;
    void followKeptChoices().finally(() => {
      if (following && !timer && page.visible()) timer = setTimeout(tick, FOLLOW_MS);
    });
  };
  const stopPage = page.onChange(() => {
    if (timer) clearTimeout(timer);
    timer = null;
    if (page.visible()) tick();
  });
  timer = setTimeout(tick, FOLLOW_MS);
  following = () => {
    following = null;
    followedPage = null;
    stopPage();
    if (timer) clearTimeout(timer);
    timer = null;
  };
  return following;
}

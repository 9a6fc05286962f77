// The kanban board of a workspace: columns and cards, kept in the "app"
// client store under "kanbanBoards" (one board per workspace). Pure model
// first, then the store that persists it.
import { create } from "zustand";
import { loadClientStore, patchClientStore, readClientValue } from "../clientStore";

export type CardState = "idle" | "running" | "waiting" | "done" | "error";
const CARD_STATES: readonly CardState[] = ["idle", "running", "waiting", "done", "error"];

export interface KanbanConversation {
  tabId: string;
  engine: string;
  sessionId: string | null;
  worktree: boolean;
  // The workspace the conversation runs in: the card's worktree when one was
  // made for it, else null (the board's own workspace).
  workspaceId: string | null;
}

export interface KanbanCard {
  id: string;
  columnId: string;
  title: string;
  description: string;
  createdAt: number;
  updatedAt: number;
  state: CardState;
  conversation: KanbanConversation | null;
}

export interface KanbanColumn {
  id: string;
  // Null for the built-in columns, named in the page's language.
  title: string | null;
}

export interface KanbanBoard {
  columns: KanbanColumn[];
  // In board order; a column shows its cards in this order.
  cards: KanbanCard[];
}

export const DEFAULT_COLUMNS: readonly KanbanColumn[] = [
  { id: "todo", title: null },
  { id: "doing", title: null },
  { id: "done", title: null },
];

export function emptyBoard(): KanbanBoard {
  return { columns: DEFAULT_COLUMNS.map((c) => ({ ...c })), cards: [] };
}

function str(value: unknown, fallback = ""): string {
  return typeof value === "string" ? value : fallback;
}

function num(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

// A stored board as far as it can be read: unknown members dropped, cards of
// a missing column put in the first one, duplicates kept once. Nothing a
// person wrote is thrown away for a bad neighbour.
export function readBoard(value: unknown): KanbanBoard {
  const o = value && typeof value === "object" ? (value as Record<string, unknown>) : {};
  const columns: KanbanColumn[] = [];
  for (const c of Array.isArray(o.columns) ? o.columns : []) {
    const col = c && typeof c === "object" ? (c as Record<string, unknown>) : {};
    const id = str(col.id).trim();
    if (!id || columns.some((x) => x.id === id)) continue;
    columns.push({ id, title: typeof col.title === "string" ? col.title : null });
  }
  if (columns.length === 0) columns.push(...emptyBoard().columns);
  const first = columns[0]!.id;
  const cards: KanbanCard[] = [];
  for (const c of Array.isArray(o.cards) ? o.cards : []) {
    const card = c && typeof c === "object" ? (c as Record<string, unknown>) : {};
    const id = str(card.id).trim();
    if (!id || cards.some((x) => x.id === id)) continue;
    const columnId = columns.some((x) => x.id === card.columnId) ? (card.columnId as string) : first;
    const conv = card.conversation && typeof card.conversation === "object" ? (card.conversation as Record<string, unknown>) : null;
    const state = CARD_STATES.includes(card.state as CardState) ? (card.state as CardState) : "idle";
    const createdAt = num(card.createdAt, 0);
    cards.push({
      id,
      columnId,
      title: str(card.title),
      description: str(card.description),
      createdAt,
      updatedAt: num(card.updatedAt, createdAt),
      state,
      conversation:
        conv && str(conv.tabId)
          ? {
              tabId: str(conv.tabId),
              engine: str(conv.engine, "claude"),
              sessionId: typeof conv.sessionId === "string" && conv.sessionId ? conv.sessionId : null,
              worktree: conv.worktree === true,
              workspaceId: typeof conv.workspaceId === "string" && conv.workspaceId ? conv.workspaceId : null,
            }
          : null,
    });
  }
  return { columns, cards };
}

export function cardsIn(board: KanbanBoard, columnId: string): KanbanCard[] {
  return board.cards.filter((c) => c.columnId === columnId);
}

export function addCard(board: KanbanBoard, card: Pick<KanbanCard, "id" | "title" | "description"> & { columnId?: string }, now: number): KanbanBoard {
  const columnId = board.columns.some((c) => c.id === card.columnId) ? card.columnId! : board.columns[0]!.id;
  const made: KanbanCard = { ...card, columnId, createdAt: now, updatedAt: now, state: "idle", conversation: null };
  return { ...board, cards: [...board.cards, made] };
}

export function updateCard(board: KanbanBoard, id: string, change: Partial<Omit<KanbanCard, "id" | "createdAt">>, now: number): KanbanBoard {
  return { ...board, cards: board.cards.map((c) => (c.id === id ? { ...c, ...change, updatedAt: now } : c)) };
}

export function removeCard(board: KanbanBoard, id: string): KanbanBoard {
  return { ...board, cards: board.cards.filter((c) => c.id !== id) };
}

// Moves a card to a column, before the card that is `index`th there now
// (the end when index is past the last).
export function moveCard(board: KanbanBoard, id: string, columnId: string, index: number, now: number): KanbanBoard {
  const card = board.cards.find((c) => c.id === id);
  if (!card || !board.columns.some((c) => c.id === columnId)) return board;
  const rest = board.cards.filter((c) => c.id !== id);
  const inColumn = rest.filter((c) => c.columnId === columnId);
  const before = inColumn[Math.max(0, index)];
  const moved = { ...card, columnId, updatedAt: now };
  const at = before ? rest.indexOf(before) : rest.length;
  return { ...board, cards: [...rest.slice(0, at), moved, ...rest.slice(at)] };
}

export function addColumn(board: KanbanBoard, id: string, title: string): KanbanBoard {
  if (board.columns.some((c) => c.id === id)) return board;
  return { ...board, columns: [...board.columns, { id, title }] };
}

export function renameColumn(board: KanbanBoard, id: string, title: string): KanbanBoard {
  return { ...board, columns: board.columns.map((c) => (c.id === id ? { ...c, title } : c)) };
}

// A removed column's cards go to the first remaining column; the last column stays.
export function removeColumn(board: KanbanBoard, id: string): KanbanBoard {
  const columns = board.columns.filter((c) => c.id !== id);
  if (columns.length === 0 || columns.length === board.columns.length) return board;
  const to = columns[0]!.id;
  return { columns, cards: board.cards.map((c) => (c.columnId === id ? { ...c, columnId: to } : c)) };
}

// A card's state after a turn of its conversation: running while a turn
// runs, done when it ended, error when it failed.
export function stateAfterTurn(turn: "started" | "completed" | "failed"): CardState {
  return turn === "started" ? "running" : turn === "failed" ? "error" : "done";
}

// What a card learns from its conversation as the page holds it: the state
// of its turns (waiting while the agent asks the person something) and the
// session it can be reopened by. Null when nothing changes.
export interface ConversationSeen {
  status: string;
  turnsEnded: number;
  lastTurnFailed: boolean;
  waitingForAnswer: boolean;
  sessionId: string | null;
}

export function followConversation(card: KanbanCard, seen: ConversationSeen): Partial<KanbanCard> | null {
  if (!card.conversation) return null;
  let state: CardState = card.state;
  if (seen.waitingForAnswer) state = "waiting";
  else if (seen.status !== "idle") state = "running";
  else if (seen.turnsEnded > 0) state = stateAfterTurn(seen.lastTurnFailed ? "failed" : "completed");
  const sessionId = card.conversation.sessionId ?? seen.sessionId;
  if (state === card.state && sessionId === card.conversation.sessionId) return null;
  return { state, conversation: { ...card.conversation, sessionId } };
}

// The board after a card's conversation changed: the card takes what it
// learnt, and a card whose turn has just ended well moves on from the
// column its start put it in to the "done" column (the last column on a board
// without one). A card the person put elsewhere stays where it is.
export function followOnBoard(board: KanbanBoard, cardId: string, seen: ConversationSeen, now: number): KanbanBoard | null {
  const card = board.cards.find((c) => c.id === cardId);
  const change = card ? followConversation(card, seen) : null;
  if (!card || !change) return null;
  const next = updateCard(board, card.id, change, now);
  const finished = change.state === "done" && card.state !== "done";
  const doing = board.columns[1];
  const done = board.columns.find((c) => c.id === "done") ?? board.columns[board.columns.length - 1];
  if (!finished || !doing || card.columnId !== doing.id || !done || done.id === doing.id) return next;
  return moveCard(next, card.id, done.id, 0, now);
}

// The name of the branch a card's worktree gets: its title in lower-case
// words joined by hyphens, under "kanban/".
export function worktreeBranch(title: string, id: string): string {
  const words = title
    .normalize("NFKD")
    .replace(/\p{M}/gu, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 40)
    .replace(/-+$/, "");
  return `kanban/${words || id}`;
}

// The store: boards by workspace id.
const STORE_KEY = "kanbanBoards";

interface KanbanState {
  boards: Record<string, KanbanBoard>;
  loaded: boolean;
}

export const useKanban = create<KanbanState>(() => ({ boards: {}, loaded: false }));

export async function loadKanban(): Promise<void> {
  if (useKanban.getState().loaded) return;
  await loadClientStore("app");
  const raw = readClientValue<Record<string, unknown>>("app", STORE_KEY, {});
  const boards: Record<string, KanbanBoard> = {};
  if (raw && typeof raw === "object") for (const [ws, value] of Object.entries(raw)) boards[ws] = readBoard(value);
  useKanban.setState({ boards, loaded: true });
}

export function boardOf(workspaceId: string): KanbanBoard {
  return useKanban.getState().boards[workspaceId] ?? emptyBoard();
}

export function changeBoard(workspaceId: string, change: (board: KanbanBoard) => KanbanBoard): void {
  const boards = { ...useKanban.getState().boards, [workspaceId]: change(boardOf(workspaceId)) };
  useKanban.setState({ boards });
  patchClientStore("app", { [STORE_KEY]: boards });
}

// The board's conversation pane width, kept with the layout.
export const CONVERSATION_WIDTH_KEY = "kanbanConversationWidth";
export const CONVERSATION_WIDTH = { min: 320, max: 1200, initial: 520 } as const;

// A stored width as far as it can be used: a number within bounds, else the
// initial width.
export function readConversationWidth(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return CONVERSATION_WIDTH.initial;
  return Math.round(Math.min(CONVERSATION_WIDTH.max, Math.max(CONVERSATION_WIDTH.min, value)));
}

export async function loadConversationWidth(): Promise<number> {
  await loadClientStore("layout");
  return readConversationWidth(readClientValue("layout", CONVERSATION_WIDTH_KEY, null));
}

export function saveConversationWidth(width: number): number {
  const kept = readConversationWidth(width);
  patchClientStore("layout", { [CONVERSATION_WIDTH_KEY]: kept });
  return kept;
}

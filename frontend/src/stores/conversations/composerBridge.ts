// What other views hand to a conversation's composer: text to insert (a file
// named from the tree, a dictated transcript) and accessories drawn in the
// composer's toolbar (the dictation button). The composer reads both; nothing
// here knows how the composer is built.
import type { ComponentType } from "react";
import { create } from "zustand";

export interface ComposerAccessoryProps {
  workspaceId: string;
  // Inserts text at the composer's caret (or its end).
  insert: (text: string) => void;
}

export interface ComposerAccessory {
  id: string;
  component: ComponentType<ComposerAccessoryProps>;
}

interface ComposerBridgeState {
  accessories: ComposerAccessory[];
  // Text waiting for the active composer of a workspace, oldest first.
  pending: Record<string, string[]>;
}

export const useComposerBridge = create<ComposerBridgeState>(() => ({ accessories: [], pending: {} }));

export function registerComposerAccessory(accessory: ComposerAccessory): void {
  useComposerBridge.setState((s) => ({
    accessories: [...s.accessories.filter((a) => a.id !== accessory.id), accessory],
  }));
}

// Queues text for the workspace's composer, which takes it when it is shown.
export function insertIntoComposer(workspaceId: string, text: string): void {
  useComposerBridge.setState((s) => ({ pending: { ...s.pending, [workspaceId]: [...(s.pending[workspaceId] ?? []), text] } }));
}

// The composer takes what waits for it, once.
export function takeComposerInserts(workspaceId: string): string[] {
  const waiting = useComposerBridge.getState().pending[workspaceId] ?? [];
  if (waiting.length > 0) useComposerBridge.setState((s) => ({ pending: { ...s.pending, [workspaceId]: [] } }));
  return waiting;
}

// Reads a window sends before its view's scripts are in: the entry module
// sends them at once, and the first invoke() of the same command with the same
// arguments takes the answer that is already on its way instead of asking
// again. Each answer is taken once; what nobody took by the time the window
// is shown is dropped, so no later call gets an answer from the start.
import { bridge } from "./bridge";

const sent = new Map<string, Promise<unknown>>();

const keyOf = (command: string, args: unknown) => `${command} ${JSON.stringify(args ?? {})}`;

export function sendEarly(command: string, args: Record<string, unknown> = {}): void {
  const ipc = bridge();
  if (!ipc) return;
  const key = keyOf(command, args);
  if (sent.has(key)) return;
  const answer = ipc.invoke(command, args);
  // Failures reach whoever takes the answer; one nobody takes is not reported.
  answer.catch(() => {});
  sent.set(key, answer);
}

export function takeEarly(command: string, args: unknown): Promise<unknown> | undefined {
  if (sent.size === 0) return undefined;
  const key = keyOf(command, args);
  const answer = sent.get(key);
  if (answer) sent.delete(key);
  return answer;
}

// The answer on its way, left for the call that takes it.
export function peekEarly(command: string, args: unknown): Promise<unknown> | undefined {
  return sent.get(keyOf(command, args));
}

export function dropEarly(): void {
  sent.clear();
}

import { useEffect, useRef, useState } from "react";
import { errorText } from "../native";

// An action started from a dialog or a form: busy while it runs, its error
// text kept until the next try, and `done` (closing the dialog, clearing the
// form) called only when it succeeded. A second start while one runs is
// ignored, so a double click never runs the action twice; once the owner is
// gone nothing is set any more.
export interface ActionState {
  busy: boolean;
  error: string | null;
}

// The same for a form with several actions that exclude each other (commit,
// or have a message written): which one runs is told, so its button can say so.
export interface NamedActionState<K extends string> extends ActionState {
  running: K | null;
}

interface Lifecycle {
  setError(error: string | null): void;
  attach(): void;
  detach(): void;
}

export interface ActionRunner extends Lifecycle {
  run(action: () => Promise<unknown>, done?: () => void): Promise<boolean>;
}

export interface NamedActionRunner<K extends string> extends Lifecycle {
  run(name: K, action: () => Promise<unknown>, done?: () => void): Promise<boolean>;
}

export function namedActionRunner<K extends string>(set: (state: NamedActionState<K>) => void): NamedActionRunner<K> {
  let running: K | null = null;
  let live = true;
  let error: string | null = null;
  const publish = () => live && set({ busy: running !== null, running, error });
  return {
    async run(name, action, done) {
      if (running !== null) return false;
      running = name;
      error = null;
      publish();
      try {
        await action();
      } catch (e) {
        running = null;
        error = errorText(e);
        publish();
        return false;
      }
      running = null;
      if (live) done?.();
      publish();
      return true;
    },
    setError(text) {
      error = text;
      publish();
    },
    attach() {
      live = true;
    },
    detach() {
      live = false;
    },
  };
}

export function actionRunner(set: (state: ActionState) => void): ActionRunner {
  const named = namedActionRunner<"action">(({ busy, error }) => set({ busy, error }));
  return { ...named, run: (action, done) => named.run("action", action, done) };
}

function useRunner<S, R extends Lifecycle>(initial: S, make: (set: (state: S) => void) => R): [S, R] {
  const [state, setState] = useState<S>(initial);
  const runner = useRef<R | null>(null);
  runner.current ??= make(setState);
  const current = runner.current;
  useEffect(() => {
    current.attach();
    return () => current.detach();
  }, [current]);
  return [state, current];
}

export function useAction(): ActionState & Pick<ActionRunner, "run" | "setError"> {
  const [state, runner] = useRunner<ActionState, ActionRunner>({ busy: false, error: null }, actionRunner);
  return { ...state, run: runner.run, setError: runner.setError };
}

export function useNamedAction<K extends string>(): NamedActionState<K> & Pick<NamedActionRunner<K>, "run" | "setError"> {
  const [state, runner] = useRunner<NamedActionState<K>, NamedActionRunner<K>>({ busy: false, running: null, error: null }, namedActionRunner);
  return { ...state, run: runner.run, setError: runner.setError };
}

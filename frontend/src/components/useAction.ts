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

export interface ActionRunner {
  run(action: () => Promise<unknown>, done?: () => void): Promise<boolean>;
  setError(error: string | null): void;
  attach(): void;
  detach(): void;
}

export function actionRunner(set: (state: ActionState) => void): ActionRunner {
  let running = false;
  let live = true;
  let error: string | null = null;
  const publish = (busy: boolean) => live && set({ busy, error });
  return {
    async run(action, done) {
      if (running) return false;
      running = true;
      error = null;
      publish(true);
      try {
        await action();
      } catch (e) {
        running = false;
        error = errorText(e);
        publish(false);
        return false;
      }
      running = false;
      if (live) done?.();
      publish(false);
      return true;
    },
    setError(text) {
      error = text;
      publish(running);
    },
    attach() {
      live = true;
    },
    detach() {
      live = false;
    },
  };
}

export function useAction(): ActionState & Pick<ActionRunner, "run" | "setError"> {
  const [state, setState] = useState<ActionState>({ busy: false, error: null });
  const runner = useRef<ActionRunner | null>(null);
  runner.current ??= actionRunner(setState);
  const current = runner.current;
  useEffect(() => {
    current.attach();
    return () => current.detach();
  }, [current]);
  return { ...state, run: current.run, setError: current.setError };
}

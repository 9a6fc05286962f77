// One action's answer, error text and busy state; `initial` runs when
// `enabled` turns true (a status read when a section opens). `refresh` reads
// again quietly: its answer is dropped when an action began meanwhile, so a
// read from before a start never puts the old state back. A read that finds
// the state changed since an action failed clears that failure: it told of
// a state that is gone ("did not answer" under a service that runs again).
import { useEffect, useRef, useState } from "react";
import { errorText } from "../../stores/errors";

export function useAnswer<T>(initial: (() => Promise<T>) | null = null, enabled = false) {
  const [value, setValue] = useState<T | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const actions = useRef(0);
  const running = useRef(0);
  const shown = useRef<T | null>(null);
  const show = (answer: T) => {
    shown.current = answer;
    setValue(answer);
  };
  const run = async (action: () => Promise<T>) => {
    actions.current += 1;
    running.current += 1;
    setBusy(true);
    setError(null);
    try {
      show(await action());
    } catch (e) {
      setError(errorText(e));
    } finally {
      running.current -= 1;
      setBusy(false);
    }
  };
  const refresh = async (read: () => Promise<T>) => {
    if (running.current > 0) return;
    const at = actions.current;
    try {
      const answer = await read();
      if (at !== actions.current || running.current !== 0) return;
      if (JSON.stringify(answer) !== JSON.stringify(shown.current)) setError(null);
      show(answer);
    } catch {
      // The next read tells; an action's own error stays where it was shown.
    }
  };
  useEffect(() => {
    if (enabled && initial) void run(initial);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [enabled]);
  return { value, error, busy, run, refresh };
}

// One action's answer, error text and busy state; `initial` runs when
// `enabled` turns true (a status read when a section opens).
import { useEffect, useState } from "react";
import { errorText } from "../../stores/errors";

export function useAnswer<T>(initial: (() => Promise<T>) | null = null, enabled = false) {
  const [value, setValue] = useState<T | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const run = async (action: () => Promise<T>) => {
    setBusy(true);
    setError(null);
    try {
      setValue(await action());
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  useEffect(() => {
    if (enabled && initial) void run(initial);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [enabled]);
  return { value, error, busy, run };
}

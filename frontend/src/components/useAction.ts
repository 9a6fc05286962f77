import { useState } from "react";
import { errorText } from "../native";

// An action started from a dialog: busy while it runs, its error text kept
// for the dialog to show, and `done` (closing it) only when it succeeded.
export function useAction(action: () => Promise<void>, done: () => void) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = async () => {
    setBusy(true);
    setError(null);
    try {
      await action();
      done();
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };
  const submit = (event: React.FormEvent) => {
    event.preventDefault();
    void run();
  };
  return { busy, error, run, submit };
}

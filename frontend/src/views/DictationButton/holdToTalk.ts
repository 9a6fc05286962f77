import { useEffect, type MutableRefObject } from "react";
import type { DictationModelStatus, DictationSessionState } from "../../native/commands.generated";
import { errorText } from "../../stores/errors";
import { dictationCancel, dictationStart, dictationStartAvailable, dictationStop } from "../../stores/companion/dictation";

export interface LiveDictation {
  model: DictationModelStatus | null;
  session: DictationSessionState;
  language: string | null;
}

// Hold to talk: the key alone held down listens, its release transcribes;
// another key pressed meanwhile makes it a shortcut and cancels. `live`
// holds what the key handlers read when they run; `onState` and `onError`
// are taken as stable setters.
export function useHoldToTalk(
  enabled: boolean,
  holdKey: string,
  live: MutableRefObject<LiveDictation>,
  onState: (state: DictationSessionState) => void,
  onError: (error: string) => void,
): void {
  useEffect(() => {
    if (!enabled || !dictationStartAvailable()) return;
    let holding = false;
    const down = (e: KeyboardEvent) => {
      if (e.key !== holdKey) {
        if (holding) {
          holding = false;
          void dictationCancel({}).catch(() => undefined);
        }
        return;
      }
      if (e.repeat || holding || live.current.model?.state !== "ready" || live.current.session !== "idle") return;
      holding = true;
      dictationStart({ preferredLanguage: live.current.language }).then(onState, (err) => onError(errorText(err)));
    };
    const up = (e: KeyboardEvent) => {
      if (e.key !== holdKey || !holding) return;
      holding = false;
      dictationStop({}).then(onState, (err) => onError(errorText(err)));
    };
    window.addEventListener("keydown", down, true);
    window.addEventListener("keyup", up, true);
    return () => {
      window.removeEventListener("keydown", down, true);
      window.removeEventListener("keyup", up, true);
    };
  }, [enabled, holdKey]);
}

// The choice of an agent: its display name shown, its id the value. The
// caller names the control (it says what the agent is chosen for) and may
// offer an empty choice first (the default, or none).
import { engineName } from "../i18n";
import { ENGINES } from "../stores/conversations/thread";

interface EngineSelectProps {
  label: string;
  value: string;
  onChange: (engine: string) => void;
  engines?: readonly string[];
  // The text of the empty choice (value ""), when there is one.
  emptyChoice?: string;
  disabled?: boolean;
}

export function EngineSelect({ label, value, onChange, engines = ENGINES, emptyChoice, disabled }: EngineSelectProps) {
  return (
    <select aria-label={label} value={value} onChange={(e) => onChange(e.target.value)} disabled={disabled}>
      {emptyChoice !== undefined && <option value="">{emptyChoice}</option>}
      {engines.map((engine) => (
        <option key={engine} value={engine}>
          {engineName(engine)}
        </option>
      ))}
    </select>
  );
}

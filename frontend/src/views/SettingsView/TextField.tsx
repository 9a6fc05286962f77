import { useId } from "react";

export function TextField({ label, value, onChange, multiline }: { label: string; value: string; onChange: (v: string) => void; multiline?: boolean }) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      {multiline ? (
        <textarea id={id} rows={6} value={value} spellCheck={false} onChange={(e) => onChange(e.target.value)} />
      ) : (
        <input id={id} value={value} spellCheck={false} onChange={(e) => onChange(e.target.value)} />
      )}
    </div>
  );
}

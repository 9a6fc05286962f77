// A draggable edge between panels (role "separator"), also moved with the
// arrow keys.
interface SplitterProps {
  label: string;
  orientation: "vertical" | "horizontal";
  value: number;
  min: number;
  max: number;
  // +1 when dragging right/down grows the panel, -1 when it shrinks it.
  direction: 1 | -1;
  onChange: (value: number) => void;
}

export function Splitter({ label, orientation, value, min, max, direction, onChange }: SplitterProps) {
  const clamp = (v: number) => Math.round(Math.min(max, Math.max(min, v)));
  const onPointerDown = (event: React.PointerEvent) => {
    event.preventDefault();
    const start = orientation === "vertical" ? event.clientX : event.clientY;
    const from = value;
    const move = (e: PointerEvent) => {
      const now = orientation === "vertical" ? e.clientX : e.clientY;
      onChange(clamp(from + direction * (now - start)));
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  const onKeyDown = (event: React.KeyboardEvent) => {
    const step = event.shiftKey ? 40 : 10;
    const grow = orientation === "vertical" ? ["ArrowRight", "ArrowLeft"] : ["ArrowDown", "ArrowUp"];
    if (event.key === grow[0]) onChange(clamp(value + direction * step));
    else if (event.key === grow[1]) onChange(clamp(value - direction * step));
    else return;
    event.preventDefault();
  };
  return (
    <div
      role="separator"
      aria-label={label}
      aria-orientation={orientation}
      aria-valuenow={value}
      aria-valuemin={min}
      aria-valuemax={max}
      tabIndex={0}
      className={`splitter splitter-${orientation}`}
      onPointerDown={onPointerDown}
      onKeyDown={onKeyDown}
    />
  );
}

// How full Claude's context was after its last reply, in the conversation's head.
import { useTranslation } from "react-i18next";
import type { ContextMeter } from "../../stores/conversations";

export function ContextMeterView({ meter }: { meter: ContextMeter }) {
  const { t, i18n } = useTranslation("conversation");
  const percent = Math.min(100, Math.round((meter.used / meter.window) * 100));
  const format = (n: number) => n.toLocaleString(i18n.language);
  const text = t("contextMeter", { percent, used: format(meter.used), window: format(meter.window) });
  return (
    <span className="context-meter" title={meter.model || undefined}>
      <meter min={0} max={meter.window} value={meter.used} low={meter.window * 0.7} high={meter.window * 0.9} optimum={0} aria-label={t("contextMeterLabel")} aria-valuetext={text} />
      <span className="muted">{text}</span>
    </span>
  );
}

// Where the meter would be when the backend cannot read Claude's usage: its
// label, disabled, with the sentence every missing control says.
export function ContextMeterNotServed() {
  const { t } = useTranslation("conversation");
  const { t: tApp } = useTranslation();
  return (
    <span className="context-meter muted not-served" title={tApp("app.notServedHere")} aria-description={tApp("app.notServedHere")}>
      {t("contextMeterLabel")}
    </span>
  );
}

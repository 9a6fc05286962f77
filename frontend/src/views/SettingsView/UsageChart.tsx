// The usage section's charts; the chart library loads with them only.
import { useEffect, useRef, useState } from "react";
import { ErrorText } from "../../components/Dialog";
import { errorText } from "../../stores/errors";
import { useTranslation } from "react-i18next";
import { usePage } from "../../stores/boot";

// The chart library formats numbers with the browser's language at load; a
// language tag Intl refuses (a window started with LANG=C reports "C") would
// fail the load, so it loads under "en-US" then.
async function loadChartLibrary() {
  let patched = false;
  try {
    new Intl.NumberFormat(navigator.language);
  } catch {
    Object.defineProperty(navigator, "language", { value: "en-US", configurable: true });
    patched = true;
  }
  try {
    const [lib] = await Promise.all([import("uplot"), import("uplot/dist/uPlot.min.css")]);
    return lib.default;
  } finally {
    if (patched) delete (navigator as { language?: string }).language;
  }
}

// Two lines over days; with `ownScale` the second line has its own axis on
// the right (time beside tokens).
export function UsageChart({
  columns,
  label,
  series,
  ownScale = false,
}: {
  columns: [number[], number[], number[]];
  label: string;
  series: [string, string];
  ownScale?: boolean;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const { t } = useTranslation("settings");
  const timeLabel = t("usageSection.time");
  const theme = usePage((s) => s.theme);
  // Named only once drawn, so a reader (or a test) finds the chart when it is there.
  const [drawn, setDrawn] = useState(false);
  const [failed, setFailed] = useState<string | null>(null);
  useEffect(() => {
    const node = ref.current;
    if (!node || columns[0].length === 0) return;
    let chart: { destroy(): void; setSize(s: { width: number; height: number }): void } | null = null;
    let cancelled = false;
    let observer: ResizeObserver | null = null;
    void loadChartLibrary().then((UPlot) => {
      if (cancelled) return;
      const styles = getComputedStyle(document.documentElement);
      const fg = styles.getPropertyValue("--muted").trim() || "#888";
      const grid = styles.getPropertyValue("--border").trim() || "#ccc";
      const width = Math.max(280, node.clientWidth);
      const axis = { stroke: fg, grid: { stroke: grid, width: 1 }, ticks: { stroke: grid, width: 1 } };
      chart = new UPlot(
        {
          width,
          height: 220,
          series: [
            // The time axis's legend entry, in the page's words (the library's is English).
            { label: timeLabel },
            { label: series[0], stroke: styles.getPropertyValue("--accent").trim() || "#2f6fde", width: 2, points: { show: true } },
            {
              label: series[1],
              stroke: styles.getPropertyValue("--ok").trim() || "#1f8a4c",
              width: 2,
              points: { show: true },
              ...(ownScale ? { scale: "second" } : {}),
            },
          ],
          axes: ownScale ? [axis, { ...axis, size: 70 }, { ...axis, scale: "second", side: 1, size: 50, grid: { show: false } }] : [axis, { ...axis, size: 70 }],
          scales: { x: { time: true } },
        },
        columns,
        node,
      );
      setDrawn(true);
      observer = new ResizeObserver(() => chart?.setSize({ width: Math.max(280, node.clientWidth), height: 220 }));
      observer.observe(node);
    }).catch((e: unknown) => setFailed(errorText(e)));
    return () => {
      cancelled = true;
      observer?.disconnect();
      chart?.destroy();
    };
  }, [columns, theme, series[0], series[1], ownScale, timeLabel]);
  return (
    <>
      <div ref={ref} className="usage-chart" role="img" aria-label={drawn ? label : undefined} />
      <ErrorText error={failed} />
    </>
  );
}

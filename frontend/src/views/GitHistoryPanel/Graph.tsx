// One row of the graph lanes as a small SVG.
import type { LaneRow } from "./lanes";

export const LANE = 14;
const COLORS = ["#2f6fde", "#1f8a4c", "#c2362b", "#a46200", "#8a3fb8", "#1f8a8a", "#b0531b", "#5d6677"];

export function laneColor(lane: number): string {
  return COLORS[lane % COLORS.length]!;
}

export function GraphCell({ row, height, width }: { row: LaneRow; height: number; width: number }) {
  const x = (lane: number) => lane * LANE + LANE / 2;
  const mid = height / 2;
  const cx = x(row.lane);
  return (
    <svg className="history-graph" width={width * LANE} height={height} aria-hidden="true">
      {row.through.map((l) => (
        <line key={`t${l}`} x1={x(l)} y1={0} x2={x(l)} y2={height} stroke={laneColor(l)} strokeWidth={2} />
      ))}
      {row.into.map((l) => (
        <path key={`i${l}`} d={`M${x(l)} 0 C${x(l)} ${mid / 2} ${cx} ${mid / 2} ${cx} ${mid}`} stroke={laneColor(l)} strokeWidth={2} fill="none" />
      ))}
      {row.out.map((l) => (
        <path key={`o${l}`} d={`M${cx} ${mid} C${cx} ${mid * 1.5} ${x(l)} ${mid * 1.5} ${x(l)} ${height}`} stroke={laneColor(l)} strokeWidth={2} fill="none" />
      ))}
      <circle cx={cx} cy={mid} r={4} fill={laneColor(row.lane)} stroke="var(--surface)" strokeWidth={1.5} />
    </svg>
  );
}

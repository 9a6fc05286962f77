// Graph lanes of a commit list (newest first), computed page by page: each
// lane waits for one commit id; a commit takes the lane that waits for it,
// lanes that also waited for it end at its node, its first parent keeps the
// lane (two lanes may wait for one commit; both end at it) and further
// parents join a lane that waits for them or take a free one. The state carries over to the
// next page, so paging never redraws what is on screen.

export interface LaneRow {
  lane: number; // the node's lane
  through: number[]; // lanes that pass this row untouched
  into: number[]; // lanes that end at the node from above (the node's own lane included when it was waited for)
  out: number[]; // lanes that leave the node downwards, one per parent
  width: number; // lanes in use across the row
}

export interface LaneState {
  waiting: (string | null)[];
}

export function emptyLanes(): LaneState {
  return { waiting: [] };
}

function freeLane(waiting: (string | null)[], not: number): number {
  for (let i = 0; i < waiting.length; i++) if (waiting[i] === null && i !== not) return i;
  waiting.push(null);
  return waiting.length - 1;
}

export function extendLanes(state: LaneState, commits: { sha: string; parents: string[] }[]): { state: LaneState; rows: LaneRow[] } {
  const waiting = state.waiting.slice();
  const rows: LaneRow[] = [];
  for (const commit of commits) {
    let lane = waiting.indexOf(commit.sha);
    const into: number[] = [];
    if (lane < 0) lane = freeLane(waiting, -1);
    const before = waiting.length;
    const through: number[] = [];
    for (let i = 0; i < waiting.length; i++) {
      if (waiting[i] === commit.sha) {
        into.push(i);
        waiting[i] = null;
      } else if (waiting[i] !== null) through.push(i);
    }
    const out: number[] = [];
    commit.parents.forEach((parent, index) => {
      if (index === 0) {
        waiting[lane] = parent;
        out.push(lane);
        return;
      }
      const existing = waiting.indexOf(parent);
      if (existing >= 0) {
        out.push(existing);
        return;
      }
      const free = freeLane(waiting, lane);
      waiting[free] = parent;
      out.push(free);
    });
    while (waiting.length && waiting[waiting.length - 1] === null) waiting.pop();
    rows.push({ lane, through, into, out, width: Math.max(before, waiting.length, lane + 1) });
  }
  return { state: { waiting }, rows };
}

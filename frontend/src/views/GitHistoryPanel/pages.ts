// The history pages to keep in memory around the visible rows [first, last].
export function keptPages(first: number, last: number, pageSize: number, margin: number): [number, number] {
  return [Math.max(0, Math.floor(first / pageSize) - margin), Math.floor(Math.max(first, last) / pageSize) + margin];
}


// The titles more than one row of a session list shows (as the rows show
// them: an empty title as the untitled word), compared as the catalog
// compares titles: trimmed and without regard to case.
import { titleKey } from "../../stores/sessionCatalog";

export function repeatedTitles(titles: Iterable<string>, untitled: string): Set<string> {
  const counts = new Map<string, number>();
  for (const title of titles) {
    const key = titleKey(title.trim() || untitled);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return new Set([...counts].filter(([, n]) => n > 1).map(([key]) => key));
}

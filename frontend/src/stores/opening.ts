// A stored session being opened paints its rows first: what the page can
// show a moment later (the model list, the dictation model's state) and
// the client stores' writes wait until those rows are painted, so they take
// neither the native side's cores nor the page's main thread from the load.

let holds = 0;
const waiting = new Set<() => void>();

// Held from the open's start; the returned release (once, however often it
// is called) lets the waiting work run when no other open holds it.
export function holdForOpen(): () => void {
  holds += 1;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holds -= 1;
    if (holds > 0) return;
    const runs = [...waiting];
    waiting.clear();
    for (const run of runs) run();
  };
}

// Runs `run` now, or once no open holds it; the returned function takes it
// back while it still waits (an effect's clean-up).
export function afterOpen(run: () => void): () => void {
  if (holds === 0) {
    run();
    return () => {};
  }
  waiting.add(run);
  return () => void waiting.delete(run);
}

// Tests only: a test that ends with an open still holding (its load never
// answered, or its paint never came under fake timers) leaves none behind.
export function resetOpenHolds(): void {
  holds = 0;
  waiting.clear();
}

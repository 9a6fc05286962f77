import { describe, expect, it } from "vitest";
import { actionRunner, namedActionRunner, type ActionState, type NamedActionState } from "./useAction";

function deferred() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

function recorded() {
  const states: ActionState[] = [];
  return { states, runner: actionRunner((s) => states.push(s)) };
}

describe("actionRunner", () => {
  it("runs once however often it is started while running, and calls done only on success", async () => {
    const { states, runner } = recorded();
    const step = deferred();
    let runs = 0;
    let closed = 0;
    const action = () => {
      runs += 1;
      return step.promise;
    };
    const first = runner.run(action, () => (closed += 1));
    expect(await runner.run(action, () => (closed += 1))).toBe(false);
    step.resolve();
    expect(await first).toBe(true);
    expect([runs, closed]).toEqual([1, 1]);
    expect(states).toEqual([
      { busy: true, error: null },
      { busy: false, error: null },
    ]);
  });

  it("keeps the error until the next try, which may run again at once", async () => {
    const { states, runner } = recorded();
    expect(await runner.run(() => Promise.reject(new Error("fatal: no upstream")), () => expect.unreachable())).toBe(false);
    expect(states.at(-1)).toEqual({ busy: false, error: "fatal: no upstream" });
    const retry = runner.run(() => Promise.resolve());
    expect(states.at(-1)).toEqual({ busy: true, error: null });
    expect(await retry).toBe(true);
  });

  it("sets nothing and closes nothing once its owner is gone", async () => {
    const { states, runner } = recorded();
    const step = deferred();
    let closed = false;
    const pending = runner.run(() => step.promise, () => (closed = true));
    runner.detach();
    step.reject("git failed");
    expect(await pending).toBe(false);
    expect(closed).toBe(false);
    expect(states).toEqual([{ busy: true, error: null }]);
    // Mounted again (as React's strict mode does), it runs as before.
    runner.attach();
    expect(await runner.run(() => Promise.resolve())).toBe(true);
  });
});

describe("namedActionRunner", () => {
  it("tells which action runs, ignores any other started meanwhile, and forgets the name however it ended", async () => {
    const states: NamedActionState<"commit" | "generate">[] = [];
    const runner = namedActionRunner<"commit" | "generate">((s) => states.push(s));
    const step = deferred();
    const commit = runner.run("commit", () => step.promise);
    let generated = false;
    expect(await runner.run("generate", async () => void (generated = true))).toBe(false);
    expect(states).toEqual([{ busy: true, running: "commit", error: null }]);
    step.reject(new Error("nothing to commit"));
    expect(await commit).toBe(false);
    expect(generated).toBe(false);
    expect(states.at(-1)).toEqual({ busy: false, running: null, error: "nothing to commit" });
    // The other action may start now, and its start clears the first one's error.
    expect(await runner.run("generate", () => Promise.resolve())).toBe(true);
    expect(states.slice(-2)).toEqual([
      { busy: true, running: "generate", error: null },
      { busy: false, running: null, error: null },
    ]);
  });
});

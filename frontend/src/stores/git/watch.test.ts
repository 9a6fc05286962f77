import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dispatchNative, installBridgeForTests, resetHub, type Transport } from "../../native";
import { refreshGit } from "./index";
import { POLL_MS, watchGit } from "./watch";
import { fakePage } from "../pageVisibility.fake";

// A bridge that answers the git reads with a clean repository and counts the
// status reads; `hold` keeps the next status read open until released.
function fakeNative(transport: Transport = "desktop") {
  const reads: string[] = [];
  const listening = new Set<string>();
  let held: (() => void) | null = null;
  let hold = false;
  installBridgeForTests(
    {
      invoke(command) {
        if (command === "get_git_status") {
          reads.push(command);
          if (hold) {
            hold = false;
            return new Promise((resolve) => (held = () => resolve({ branchName: "main", files: [] })));
          }
          return Promise.resolve({ branchName: "main", files: [] });
        }
        return Promise.resolve(command === "get_git_diffs" ? [] : null);
      },
      listen(event) {
        listening.add(event);
        return () => listening.delete(event);
      },
    },
    transport,
  );
  return {
    statusReads: () => reads.length,
    listening,
    holdNext: () => (hold = true),
    release: () => held?.(),
  };
}


const BATCH = "detached-external-file-change-batch";
const change = (workspaceId: string) => [{ workspaceId, normalizedPath: "a.txt", source: "watcher", eventKind: "modify" }];

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  resetHub();
  installBridgeForTests(null);
});

describe("watchGit", () => {
  it("polls once per tick for all panels of a workspace, pauses while the page is hidden, and stops with the last panel", async () => {
    const native = fakeNative();
    const page = fakePage();
    const first = watchGit("w1", page);
    const second = watchGit("w1", page);
    await vi.advanceTimersByTimeAsync(0);
    expect(native.statusReads()).toBe(1);
    await vi.advanceTimersByTimeAsync(POLL_MS * 2);
    expect(native.statusReads()).toBe(3);

    page.set(false);
    await vi.advanceTimersByTimeAsync(POLL_MS * 3);
    expect(native.statusReads()).toBe(3);
    page.set(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(native.statusReads()).toBe(4);

    first();
    first();
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(native.statusReads()).toBe(5);
    second();
    await vi.advanceTimersByTimeAsync(POLL_MS * 3);
    expect(native.statusReads()).toBe(5);
  });

  it("keeps one timer when the page is hidden and shown while a poll's read runs", async () => {
    const native = fakeNative();
    const page = fakePage();
    const stop = watchGit("w6", page);
    await vi.advanceTimersByTimeAsync(0);
    native.holdNext();
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(native.statusReads()).toBe(2);
    page.set(false);
    page.set(true);
    native.release();
    await vi.advanceTimersByTimeAsync(0);
    const shown = native.statusReads();
    await vi.advanceTimersByTimeAsync(POLL_MS * 3);
    expect(native.statusReads() - shown).toBe(3);
    stop();
    await vi.advanceTimersByTimeAsync(POLL_MS * 3);
    expect(native.statusReads() - shown).toBe(3);
  });

  it("refreshes at once on a monitor batch naming its workspace, also one that lands while a read runs", async () => {
    const native = fakeNative();
    const stop = watchGit("w2", fakePage());
    await vi.advanceTimersByTimeAsync(0);
    expect(native.listening.has(BATCH)).toBe(true);
    dispatchNative(BATCH, change("other"));
    await vi.advanceTimersByTimeAsync(0);
    expect(native.statusReads()).toBe(1);

    native.holdNext();
    dispatchNative(BATCH, change("w2"));
    await vi.advanceTimersByTimeAsync(0);
    expect(native.statusReads()).toBe(2);
    // The write may have come after the read in flight began: one more read follows it.
    dispatchNative(BATCH, change("w2"));
    native.release();
    await vi.advanceTimersByTimeAsync(0);
    expect(native.statusReads()).toBe(3);
    stop();
  });

  // The Home tab mounts its watcher and asks for a read in one go: one read,
  // not a second one queued behind it. A read asked for later still follows.
  it("reads once for calls made together, and once more for one made while that read runs", async () => {
    const native = fakeNative();
    native.holdNext();
    const stop = watchGit("w4", fakePage());
    void refreshGit("w4");
    void refreshGit("w4", { changed: true });
    native.release();
    await vi.advanceTimersByTimeAsync(0);
    expect(native.statusReads()).toBe(1);

    native.holdNext();
    void refreshGit("w4");
    await vi.advanceTimersByTimeAsync(0);
    void refreshGit("w4");
    native.release();
    await vi.advanceTimersByTimeAsync(0);
    expect(native.statusReads()).toBe(3);
    stop();
  });

  it("relies on the poll alone in a browser, where the monitor is not served", async () => {
    const native = fakeNative("web");
    const stop = watchGit("w3", fakePage());
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(native.listening.has(BATCH)).toBe(false);
    expect(native.statusReads()).toBe(2);
    stop();
  });
});

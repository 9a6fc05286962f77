import { afterEach, describe, expect, it } from "vitest";
import { dispatchNative, installBridgeForTests, resetHub } from "../../native";
import { noticeText, useNotices } from "../notices";
import { watchSettingsFile } from "../settings";
import { useWorkspaces, watchWorkspaceListFile } from ".";

const kept = "/data/workspaces.json.corrupt-1767000000000";

afterEach(() => {
  resetHub();
  useNotices.setState({ notices: [] });
});

describe("the workspace list file kept aside", () => {
  it("tells the person where the unreadable file went and reads the list again", async () => {
    const asked: string[] = [];
    installBridgeForTests(
      {
        invoke(command) {
          asked.push(command);
          return Promise.resolve(command === "list_workspaces" ? [{ id: "p1" }, { id: "p2" }] : null);
        },
        listen: () => () => {},
      },
      "desktop",
    );
    const stop = watchWorkspaceListFile();
    dispatchNative("storage-file-set-aside", { file: "/data/workspaces.json", keptAs: kept });
    const [notice] = useNotices.getState().notices;
    expect(notice?.kind).toBe("info");
    expect(noticeText(notice?.text ?? "")).toContain(kept);
    await Promise.resolve();
    expect(asked).toContain("list_workspaces");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(useWorkspaces.getState().workspaces.map((w) => w.id)).toEqual(["p1", "p2"]);

    // It stays until dismissed, and nothing is heard once stopped.
    stop();
    dispatchNative("storage-file-set-aside", { file: "/data/workspaces.json", keptAs: kept });
    expect(useNotices.getState().notices).toHaveLength(1);
  });

  it("is told apart from the settings file kept aside, each heard by its own watcher", () => {
    const asked: string[] = [];
    installBridgeForTests(
      {
        invoke(command) {
          asked.push(command);
          return Promise.resolve(command === "list_workspaces" ? [] : null);
        },
        listen: () => () => {},
      },
      "desktop",
    );
    const stops = [watchWorkspaceListFile(), watchSettingsFile()];
    const settingsKept = "/data/settings.json.corrupt-1767000000000";
    dispatchNative("storage-file-set-aside", { file: "/data/settings.json", keptAs: settingsKept });
    const notices = useNotices.getState().notices;
    expect(notices).toHaveLength(1);
    expect(noticeText(notices[0]?.text ?? "")).toContain(settingsKept);
    expect(noticeText(notices[0]?.text ?? "")).toMatch(/settings/i);
    // The workspace list was not touched, so it is not read again.
    expect(asked).not.toContain("list_workspaces");
    dispatchNative("storage-file-set-aside", { file: "/data/workspaces.json", keptAs: kept });
    expect(useNotices.getState().notices.map((n) => noticeText(n.text))).toEqual([expect.stringContaining(settingsKept), expect.stringContaining(kept)]);
    stops.forEach((stop) => stop());
  });
});

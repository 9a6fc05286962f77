import { describe, expect, it } from "vitest";
import { i18n, registerStrings } from "../../i18n";
import { strings } from "./strings";
import { healthLines } from "./RendererHealth";
import type { RendererStabilitySnapshot } from "../../native/commands.generated";

registerStrings("settings", strings);

const hooks: RendererStabilitySnapshot["nativeHookSupport"] = [
  { platform: "linux", webviewRuntime: "webkitgtk", state: "not-implemented", reason: "The WebKitGTK web process failure bridge is not wired." },
];

function status(appScope: string, classification: string, missedByMs: number | null): RendererStabilitySnapshot["statuses"][number] {
  return { appScope, classification, thresholdMs: 45000, missedByMs, latest: null, nativeHookSupport: hooks };
}

describe("the renderer health shown in Diagnostics", () => {
  const snapshot: RendererStabilitySnapshot = {
    statuses: [status("about", "heartbeat_missed", 15000), status("file-explorer-3", "unknown", null)],
    watchdogDiagnostics: [{ timestamp: 0, appScope: "about", label: "renderer.heartbeat_missed", missedByMs: 15000, thresholdMs: 45000 }],
    nativeProcessFailures: [],
    nativeHookSupport: hooks,
  };
  it.each([
    ["en", ["About window: no heartbeat for 60 s", "File explorer window: has not reported yet.", "Missed heartbeats recorded: 1", "does not report web process failures"]],
    ["zh", ["关于窗口：已 60 秒没有心跳", "文件浏览窗口：尚未报告。", "已记录的心跳缺失：1 次", "不会向程序报告网页进程出错"]],
  ])("is sentences in %s, never the raw record", (lng, parts) => {
    const lines = healthLines(i18n.getFixedT(lng, "settings"), snapshot, lng).join("\n");
    for (const part of parts) expect(lines).toContain(part);
    expect(lines).not.toMatch(/heartbeat_missed|appScope|thresholdMs|not-implemented/);
  });
  it("says so when no window has reported and nothing was missed", () => {
    const empty = { statuses: [], watchdogDiagnostics: [], nativeProcessFailures: [], nativeHookSupport: hooks };
    expect(healthLines(i18n.getFixedT("en", "settings"), empty, "en")).toEqual([
      "No window has reported yet.",
      "No missed heartbeat recorded.",
      "This system does not report web process failures to the program, so none are listed.",
    ]);
  });
});

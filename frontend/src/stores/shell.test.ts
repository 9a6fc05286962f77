import { afterEach, describe, expect, it, vi } from "vitest";
import { installBridgeForTests, type NativeBridge, type Transport } from "../native";
import { canChooseFiles, chooseFile } from "./shell";

afterEach(() => installBridgeForTests(null));

function bridgeAnswering(picked: unknown, transport: Transport = "desktop") {
  const calls: [string, unknown][] = [];
  const bridge: NativeBridge = {
    invoke: vi.fn(async (cmd: string, args: unknown) => {
      calls.push([cmd, args]);
      return picked;
    }),
    listen: () => () => {},
  };
  installBridgeForTests(bridge, transport);
  return calls;
}

describe("a file picked in the window's dialog", () => {
  it.each([
    { save: true, picked: "/home/me/chat.json", dialog: "plugin:dialog|save", path: "/home/me/chat.json" },
    { save: false, picked: ["/home/me/a.json"], dialog: "plugin:dialog|open", path: "/home/me/a.json" },
    { save: false, picked: null, dialog: "plugin:dialog|open", path: null },
    { save: true, picked: "", dialog: "plugin:dialog|save", path: null },
  ])("asks $dialog for one file and answers $path", async ({ save, picked, dialog, path }) => {
    const calls = bridgeAnswering(picked);
    expect(await chooseFile("File to save this chat in", save)).toBe(path);
    expect(calls).toEqual([[dialog, { options: { directory: false, multiple: false, title: "File to save this chat in" } }]]);
  });

  it("is offered only in the window", () => {
    bridgeAnswering(null, "web");
    expect(canChooseFiles()).toBe(false);
    bridgeAnswering(null, "desktop");
    expect(canChooseFiles()).toBe(true);
  });
});

// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterAll, afterEach, describe, expect, it, vi } from "vitest";

// The mail store as two pages of one window share it: what the native side
// holds and what this page saved.
const held = {
  sender: { enabled: false, provider: "custom", senderEmail: "", senderName: "Old", smtpHost: "smtp.old.test", smtpPort: 465, security: "ssl_tls", username: "", recipientEmail: "" },
  inbound: { enabled: false, provider: "custom", imapHost: "imap.old.test", imapPort: 993, security: "ssl_tls", username: "", mailboxFolder: "INBOX", allowedSenders: ["a@old.test"], pollIntervalSeconds: 300, actionWindowHours: 24 },
  secret: false,
};
const saved: unknown[] = [];
vi.mock("../../stores/companion/mail", () => ({
  getEmailSenderSettings: async () => ({ settings: held.sender, secretConfigured: held.secret }),
  updateEmailSenderSettings: async ({ request }: { request: { settings: typeof held.sender } }) => {
    saved.push(request);
    held.sender = request.settings;
    return { settings: held.sender, secretConfigured: held.secret };
  },
  getEmailInboundSettings: async () => ({ settings: held.inbound }),
  updateEmailInboundSettings: async ({ request }: { request: { settings: typeof held.inbound } }) => {
    saved.push(request);
    held.inbound = request.settings;
    return { settings: held.inbound };
  },
  sendTestEmail: async () => ({ acceptedRecipients: [], durationMs: 0 }),
  getEmailInboundListenerStatus: async () => ({ findings: [] }),
  getEmailInboundListenerStatusAvailable: () => false,
}));
vi.mock("../../stores/settings", async (real) => ({ ...(await real<object>()), loadSettings: async () => null }));

vi.resetModules();
afterAll(() => vi.resetModules());
const { registerStrings } = await import("../../i18n");
const { keepEdits, useSettings } = await import("../../stores/settings");
const { Inbound, Mail } = await import("./MailServices");
const { strings } = await import("./strings");
registerStrings("settings", strings);
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
// Another page saved: the settings store heard it (its own test shows how).
async function savedElsewhere(change: () => void) {
  change();
  act(() => useSettings.setState((s) => ({ changesHeard: s.changesHeard + 1 })));
  await settle();
  await settle();
}

function field(host: HTMLElement, label: string): HTMLInputElement | HTMLTextAreaElement {
  const id = [...host.querySelectorAll("label")].find((l) => l.textContent === label)?.htmlFor;
  const input = id ? (host.ownerDocument.getElementById(id) as HTMLInputElement | null) : null;
  if (!input) throw new Error(`no field ${label}`);
  return input;
}

// React reads the value through its own setter.
function type(input: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

async function render(node: React.ReactNode) {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => root.render(node));
  await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
  return { host, root };
}

describe("the mail forms while another page saves", () => {
  afterEach(() => {
    useSettings.setState({ changesHeard: 0 });
    document.body.innerHTML = "";
  });

  it("show the other page's values, keep what is typed here, and save only that over them", async () => {
    const { host, root } = await render(<Mail />);
    act(() => type(field(host, "Sender name"), "Typed here"));
    await savedElsewhere(() => {
      held.sender = { ...held.sender, smtpHost: "smtp.new.test" };
      held.secret = true;
    });
    expect(field(host, "SMTP host").value).toBe("smtp.new.test");
    expect(field(host, "Sender name").value).toBe("Typed here");
    expect(field(host, "Password").getAttribute("placeholder")).not.toBe("");
    await act(async () => host.querySelector("form")!.requestSubmit());
    await settle();
    expect(saved.at(-1)).toMatchObject({ settings: { smtpHost: "smtp.new.test", senderName: "Typed here" } });
    act(() => root.unmount());
  });

  it("inbound: the allowed senders another page saved replace an untouched list, not a typed one", async () => {
    const { host, root } = await render(<Inbound />);
    await savedElsewhere(() => {
      held.inbound = { ...held.inbound, allowedSenders: ["b@new.test"], imapHost: "imap.new.test" };
    });
    expect(field(host, "Addresses allowed to reply (one a line)").value).toBe("b@new.test");
    expect(field(host, "IMAP host").value).toBe("imap.new.test");
    act(() => type(field(host, "Addresses allowed to reply (one a line)"), "c@typed.test"));
    await savedElsewhere(() => {
      held.inbound = { ...held.inbound, allowedSenders: ["d@other.test"], imapPort: 143 };
    });
    expect(field(host, "Addresses allowed to reply (one a line)").value).toBe("c@typed.test");
    expect(field(host, "IMAP port").value).toBe("143");
    act(() => root.unmount());
  });
});

describe("keepEdits", () => {
  it.each([
    ["nothing typed: all new", { a: 1, b: [1] }, { a: 1, b: [1] }, { a: 2, b: [2] }, { a: 2, b: [2] }],
    ["a typed field stays", { a: 1, b: [1] }, { a: 5, b: [1] }, { a: 2, b: [2] }, { a: 5, b: [2] }],
    ["a typed list stays whole", { a: 1, b: [1] }, { a: 1, b: [1, 3] }, { a: 2, b: [2] }, { a: 2, b: [1, 3] }],
    ["typed back to what was filled: the new value", { a: 1, b: [1] }, { a: 1, b: [1] }, { a: 1, b: [] }, { a: 1, b: [] }],
  ])("%s", (_what, filled, edited, fresh, shown) => {
    expect(keepEdits(filled, edited, fresh)).toEqual(shown);
  });
});

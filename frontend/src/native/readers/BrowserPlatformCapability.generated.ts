// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserCapabilityState, BrowserPlatform, BrowserPlatformCapability, BrowserWebviewRuntime } from "../commands.generated";
import { fieldsOf, readListOr, readStringOr } from "./fields.generated";

const browserCapabilityStateValues: ReadonlySet<unknown> = new Set(["supported", "degraded", "unsupported"]);
const browserPlatformValues: ReadonlySet<unknown> = new Set(["macos", "windows", "linux", "unsupported"]);
const browserWebviewRuntimeValues: ReadonlySet<unknown> = new Set(["wkwebview", "webview2", "webkitgtk", "unknown"]);

export function readBrowserPlatformCapability(value: unknown): BrowserPlatformCapability {
  const o = fieldsOf(value);
  return {
    platform: (browserPlatformValues.has(o.platform) ? (o.platform as BrowserPlatform) : "unsupported"),
    webviewRuntime: (browserWebviewRuntimeValues.has(o.webviewRuntime) ? (o.webviewRuntime as BrowserWebviewRuntime) : "unknown"),
    browserDock: (browserCapabilityStateValues.has(o.browserDock) ? (o.browserDock as BrowserCapabilityState) : "unsupported"),
    snapshotCapture: (browserCapabilityStateValues.has(o.snapshotCapture) ? (o.snapshotCapture as BrowserCapabilityState) : "unsupported"),
    screenshotCapture: (browserCapabilityStateValues.has(o.screenshotCapture) ? (o.screenshotCapture as BrowserCapabilityState) : "unsupported"),
    navigationActions: (browserCapabilityStateValues.has(o.navigationActions) ? (o.navigationActions as BrowserCapabilityState) : "unsupported"),
    elementActions: (browserCapabilityStateValues.has(o.elementActions) ? (o.elementActions as BrowserCapabilityState) : "unsupported"),
    formSubmitActions: (browserCapabilityStateValues.has(o.formSubmitActions) ? (o.formSubmitActions as BrowserCapabilityState) : "unsupported"),
    diagnosticsCapture: (browserCapabilityStateValues.has(o.diagnosticsCapture) ? (o.diagnosticsCapture as BrowserCapabilityState) : "unsupported"),
    unsupportedReasons: readListOr(o.unsupportedReasons, (x) => readStringOr(x, ""), []),
    degradedReasons: readListOr(o.degradedReasons, (x) => readStringOr(x, ""), []),
  };
}

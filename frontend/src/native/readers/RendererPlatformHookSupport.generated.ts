// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { RendererPlatformHookSupport, RendererSupportState } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

const rendererSupportStateValues: ReadonlySet<unknown> = new Set(["supported", "unsupported", "not-implemented"]);

export function readRendererPlatformHookSupport(value: unknown): RendererPlatformHookSupport {
  const o = fieldsOf(value);
  return {
    platform: readStringOr(o.platform, ""),
    webviewRuntime: readStringOr(o.webviewRuntime, ""),
    state: (rendererSupportStateValues.has(o.state) ? (o.state as RendererSupportState) : "unsupported"),
    reason: readStringOr(o.reason, ""),
  };
}

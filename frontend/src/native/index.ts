export { bridge, transport, windowLabel, installBridgeForTests, type NativeBridge, type Transport, type FilePreviewArgs } from "./bridge";
export {
  invoke,
  command,
  invokePlugin,
  readFilePreview,
  isAvailable,
  errorText,
  CommandError,
  NotAvailableError,
  type Params,
  type Answer,
} from "./invoke";
export { subscribe, listenTo, dispatchNative, resetHub, onHandlerError } from "./events";
export type { CommandMap, CommandName, EventMap, EventName } from "./commands.generated";
export * as records from "./records";
// The generated answer readers (readGitStatusSnapshot, ...) and their helpers.
export * as readers from "./commands.generated";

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
// The generated answer readers are imported one by one from their own
// modules (./readers/<Record>.generated, the helpers in
// ./readers/fields.generated): a reader loads with the store that uses it, so
// one only a lazy view needs stays out of the first paint.

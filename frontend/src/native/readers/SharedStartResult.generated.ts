// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { SharedStartResult } from "../commands.generated";
import { fieldsOf } from "./fields.generated";
import { readSharedThread } from "./SharedThread.generated";

export function readSharedStartResult(value: unknown): SharedStartResult {
  const o = fieldsOf(value);
  return {
    thread: readSharedThread(o.thread),
  };
}

// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { SecretStorage } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readSecretStorage(value: unknown): SecretStorage {
  const o = fieldsOf(value);
  return {
    file: readStringOr(o.file, ""),
    remoteBackendToken: readStringOr(o.remoteBackendToken, null),
    webServiceToken: readStringOr(o.webServiceToken, null),
  };
}

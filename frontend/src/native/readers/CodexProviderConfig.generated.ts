// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { CodexProviderConfig } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readCodexCustomModel } from "./CodexCustomModel.generated";

export function readCodexProviderConfig(value: unknown): CodexProviderConfig {
  const o = fieldsOf(value);
  const out: CodexProviderConfig = {
    id: readStringOr(o.id, ""),
    name: readStringOr(o.name, ""),
    isActive: readBooleanOr(o.isActive, false),
  };
  {
    const x = readStringOr(o.remark, undefined);
    if (x !== undefined && x !== null) out.remark = x;
  }
  {
    const x = readNumberOr(o.createdAt, undefined);
    if (x !== undefined && x !== null) out.createdAt = x;
  }
  {
    const x = readStringOr(o.configToml, undefined);
    if (x !== undefined && x !== null) out.configToml = x;
  }
  {
    const x = readStringOr(o.authJson, undefined);
    if (x !== undefined && x !== null) out.authJson = x;
  }
  {
    const x = readListOr(o.customModels, (x) => readCodexCustomModel(x), undefined);
    if (x !== undefined && x !== null) out.customModels = x;
  }
  return out;
}

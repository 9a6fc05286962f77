// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ProviderConfig } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";

export function readProviderConfig(value: unknown): ProviderConfig {
  const o = fieldsOf(value);
  const out: ProviderConfig = {
    id: readStringOr(o.id, ""),
    name: readStringOr(o.name, ""),
    isActive: readBooleanOr(o.isActive, false),
  };
  {
    const x = readStringOr(o.remark, undefined);
    if (x !== undefined && x !== null) out.remark = x;
  }
  {
    const x = readStringOr(o.websiteUrl, undefined);
    if (x !== undefined && x !== null) out.websiteUrl = x;
  }
  {
    const x = readStringOr(o.category, undefined);
    if (x !== undefined && x !== null) out.category = x;
  }
  {
    const x = readNumberOr(o.createdAt, undefined);
    if (x !== undefined && x !== null) out.createdAt = x;
  }
  {
    const x = readNumberOr(o.sortOrder, undefined);
    if (x !== undefined && x !== null) out.sortOrder = x;
  }
  {
    const x = readStringOr(o.source, undefined);
    if (x !== undefined && x !== null) out.source = x;
  }
  {
    const x = readBooleanOr(o.isLocalProvider, undefined);
    if (x !== undefined && x !== null) out.isLocalProvider = x;
  }
  {
    const x = (o.settingsConfig === undefined ? undefined : o.settingsConfig);
    if (x !== undefined && x !== null) out.settingsConfig = x;
  }
  return out;
}

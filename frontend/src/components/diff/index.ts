export { DiffView, type DiffImage, type DiffLayout } from "./DiffView";
export { parseUnifiedDiff, type ParsedDiff } from "./model";

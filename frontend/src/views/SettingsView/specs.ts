// Which settings fields each section edits. Labels are keys of the
// "settings" strings.
import { engineName, type TextKey } from "../../i18n";
import type { FieldSpec } from "./formModel";

const ENGINES = [
  { value: "", label: "engineNone" },
  { value: "claude", text: engineName("claude") },
  { value: "codex", text: engineName("codex") },
  { value: "gemini", text: engineName("gemini") },
  { value: "opencode", text: engineName("opencode") },
] as const;

export const GENERAL_FIELDS: FieldSpec[] = [
  { key: "defaultEngine", kind: "select", label: "f.defaultEngine", options: ENGINES, nullable: true },
  {
    key: "sessionAttributionMode",
    kind: "select",
    label: "f.sessionAttributionMode",
    options: [
      { value: "related", label: "attribution.related" },
      { value: "workspace-only", label: "attribution.workspaceOnly" },
    ],
  },
  { key: "terminalShellPath", kind: "text", label: "f.terminalShellPath", nullable: true },
  { key: "preloadGitDiffs", kind: "bool", label: "f.preloadGitDiffs" },
  { key: "detachedExternalChangeAwarenessEnabled", kind: "bool", label: "f.detachedExternalChangeAwarenessEnabled" },
  { key: "detachedExternalChangeWatcherEnabled", kind: "bool", label: "f.detachedExternalChangeWatcherEnabled" },
  { key: "notificationSoundsEnabled", kind: "bool", label: "f.notificationSoundsEnabled" },
  { key: "systemNotificationEnabled", kind: "bool", label: "f.systemNotificationEnabled" },
  { key: "petEnabled", kind: "bool", label: "f.petEnabled" },
  { key: "systemProxyEnabled", kind: "bool", label: "f.systemProxyEnabled" },
  { key: "systemProxyUrl", kind: "text", label: "f.systemProxyUrl", nullable: true },
];

export const APPEARANCE_FIELDS: FieldSpec[] = [
  { key: "uiScale", kind: "number", label: "f.uiScale", min: 0.8, max: 2.6, step: 0.05 },
  { key: "uiFontFamily", kind: "text", label: "f.uiFontFamily" },
  { key: "codeFontFamily", kind: "text", label: "f.codeFontFamily" },
  { key: "codeFontSize", kind: "number", label: "f.codeFontSize", min: 8, max: 32 },
  { key: "showMessageAnchors", kind: "bool", label: "f.showMessageAnchors" },
  { key: "showSidebarProviderLabels", kind: "bool", label: "f.showSidebarProviderLabels" },
];

export const AGENT_FIELDS: FieldSpec[] = [
  { key: "claudeBin", kind: "text", label: "f.claudeBin", nullable: true },
  { key: "codexBin", kind: "text", label: "f.codexBin", nullable: true },
  { key: "codexArgs", kind: "text", label: "f.codexArgs", nullable: true },
  { key: "geminiEnabled", kind: "bool", label: "f.geminiEnabled" },
  { key: "opencodeEnabled", kind: "bool", label: "f.opencodeEnabled" },
  { key: "codexMaxHotRuntimes", kind: "number", label: "f.codexMaxHotRuntimes", min: 0, max: 8 },
  { key: "codexMaxWarmRuntimes", kind: "number", label: "f.codexMaxWarmRuntimes", min: 0, max: 16 },
  { key: "codexWarmTtlSeconds", kind: "number", label: "f.codexWarmTtlSeconds", min: 7200, max: 14400 },
  { key: "codexAutoCompactionEnabled", kind: "bool", label: "f.codexAutoCompactionEnabled" },
  {
    key: "codexAutoCompactionThresholdPercent",
    kind: "select",
    numeric: true,
    label: "f.codexAutoCompactionThresholdPercent",
    // The values Codex's settings keep: 92, or a multiple of ten from 100 to 200.
    options: [{ value: "92", label: "compactAtDefault" }, ...Array.from({ length: 11 }, (_, n) => ({ value: String(100 + n * 10), text: `${100 + n * 10}%` }))],
  },
  { key: "codexModeEnforcementEnabled", kind: "bool", label: "f.codexModeEnforcementEnabled" },
  { key: "experimentalCollaborationModesEnabled", kind: "bool", label: "f.experimentalCollaborationModesEnabled" },
  { key: "experimentalSteerEnabled", kind: "bool", label: "f.experimentalSteerEnabled" },
  {
    key: "defaultAccessMode",
    kind: "select",
    label: "f.defaultAccessMode",
    options: [
      { value: "current", label: "accessMode.current" },
      { value: "default", label: "accessMode.default" },
      { value: "read-only", label: "accessMode.readOnly" },
      { value: "full-access", label: "accessMode.full" },
    ],
  },
  { key: "runtimeRestoreThreadsOnlyOnLaunch", kind: "bool", label: "f.runtimeRestoreThreadsOnlyOnLaunch" },
  { key: "runtimeForceCleanupOnExit", kind: "bool", label: "f.runtimeForceCleanupOnExit" },
  { key: "runtimeOrphanSweepOnLaunch", kind: "bool", label: "f.runtimeOrphanSweepOnLaunch" },
];

// How the composer sends.
export const COMPOSER_FIELDS: FieldSpec[] = [
  {
    key: "composerSendShortcut",
    kind: "select",
    label: "f.composerSendShortcut",
    options: [
      { value: "enter", label: "sendKey.enter" },
      { value: "cmd+enter", label: "sendKey.modEnter" },
    ],
  },
  { key: "lastComposerModelId", kind: "text", label: "f.lastComposerModelId", nullable: true },
  {
    key: "lastComposerReasoningEffort",
    kind: "select",
    nullable: true,
    label: "f.lastComposerReasoningEffort",
    options: [
      { value: "", label: "effortChoice.none" },
      { value: "low", label: "effortChoice.low" },
      { value: "medium", label: "effortChoice.medium" },
      { value: "high", label: "effortChoice.high" },
    ],
  },
  {
    key: "composerEditorPreset",
    kind: "select",
    label: "f.composerEditorPreset",
    options: [
      { value: "default", label: "preset.default" },
      { value: "markdown", label: "preset.markdown" },
      { value: "plain", label: "preset.plain" },
    ],
  },
  { key: "composerFenceExpandOnSpace", kind: "bool", label: "f.composerFenceExpandOnSpace" },
  { key: "composerFenceExpandOnEnter", kind: "bool", label: "f.composerFenceExpandOnEnter" },
  { key: "composerFenceLanguageTags", kind: "bool", label: "f.composerFenceLanguageTags" },
  { key: "composerFenceWrapSelection", kind: "bool", label: "f.composerFenceWrapSelection" },
  { key: "composerFenceAutoWrapPasteMultiline", kind: "bool", label: "f.composerFenceAutoWrapPasteMultiline" },
  { key: "composerFenceAutoWrapPasteCodeLike", kind: "bool", label: "f.composerFenceAutoWrapPasteCodeLike" },
  { key: "composerListContinuation", kind: "bool", label: "f.composerListContinuation" },
  { key: "composerCodeBlockCopyUseModifier", kind: "bool", label: "f.composerCodeBlockCopyUseModifier" },
];

export const REMOTE_FIELDS: FieldSpec[] = [
  {
    key: "backendMode",
    kind: "select",
    label: "f.backendMode",
    options: [
      { value: "local", label: "mode.local" },
      { value: "remote", label: "mode.remote" },
    ],
  },
  { key: "remoteBackendHost", kind: "text", label: "f.remoteBackendHost" },
  { key: "remoteBackendToken", kind: "secret", label: "f.remoteBackendToken" },
];

export const WEB_SERVICE_FIELDS: FieldSpec[] = [
  { key: "webServicePort", kind: "number", label: "f.webServicePort", min: 1, max: 65535 },
  { key: "webServiceToken", kind: "secret", label: "f.webServiceToken" },
];

// The settings' shortcut fields and the native menu item each one drives.
export const SHORTCUTS: readonly { key: string; menuId: string | null; label: TextKey<"settings"> }[] = [
  { key: "newAgentShortcut", menuId: "file_new_agent", label: "sc.newAgent" },
  { key: "newWorktreeAgentShortcut", menuId: "file_new_worktree_agent", label: "sc.newWorktreeAgent" },
  { key: "newCloneAgentShortcut", menuId: "file_new_clone_agent", label: "sc.newCloneAgent" },
  { key: "toggleProjectsSidebarShortcut", menuId: "view_toggle_projects_sidebar", label: "sc.toggleProjectsSidebar" },
  { key: "toggleGitSidebarShortcut", menuId: "view_toggle_git_sidebar", label: "sc.toggleGitSidebar" },
  { key: "toggleGlobalSearchShortcut", menuId: "view_toggle_global_search", label: "sc.toggleGlobalSearch" },
  { key: "toggleDebugPanelShortcut", menuId: "view_toggle_debug_panel", label: "sc.toggleDebugPanel" },
  { key: "toggleTerminalShortcut", menuId: "view_toggle_terminal", label: "sc.toggleTerminal" },
  { key: "cycleAgentNextShortcut", menuId: "view_next_agent", label: "sc.cycleAgentNext" },
  { key: "cycleAgentPrevShortcut", menuId: "view_prev_agent", label: "sc.cycleAgentPrev" },
  { key: "cycleWorkspaceNextShortcut", menuId: "view_next_workspace", label: "sc.cycleWorkspaceNext" },
  { key: "cycleWorkspacePrevShortcut", menuId: "view_prev_workspace", label: "sc.cycleWorkspacePrev" },
  { key: "composerModelShortcut", menuId: "composer_cycle_model", label: "sc.composerModel" },
  { key: "composerAccessShortcut", menuId: "composer_cycle_access", label: "sc.composerAccess" },
  { key: "composerReasoningShortcut", menuId: "composer_cycle_reasoning", label: "sc.composerReasoning" },
  { key: "composerCollaborationShortcut", menuId: "composer_cycle_collaboration", label: "sc.composerCollaboration" },
  { key: "interruptShortcut", menuId: null, label: "sc.interrupt" },
  { key: "archiveThreadShortcut", menuId: null, label: "sc.archiveThread" },
  { key: "closeCurrentSessionShortcut", menuId: null, label: "sc.closeCurrentSession" },
];

export const SHORTCUT_FIELDS: FieldSpec[] = SHORTCUTS.map((s) => ({ key: s.key, kind: "shortcut", label: s.label, nullable: true }));

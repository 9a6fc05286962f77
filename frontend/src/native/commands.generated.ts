// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
// Regenerate with `cmake --build build-asan --target frontend_types`.
// The answers' readers are modules of their own, in readers/.

export interface ActiveProcessDiagnostics {
  measured: boolean;
  sampledAtMs: number;
  totalActiveProcessCount: number;
  workspaces: ActiveProcessWorkspace[];
  unsupportedReason: string | null;
  osChildLiveness: OsChildLiveness;
  staleChildCandidates: StaleChildCandidate[];
}

export interface ActiveProcessWorkspace {
  workspaceId: string;
  engine: string;
  activeProcessIds: number[];
  registeredActiveProcesses: RegisteredProcess[];
}

export interface AgentConfig {
  id: string;
  name: string;
  prompt: string | null;
  createdAt: number | null;
  [key: string]: unknown;
}

export interface AgentConfigParams {
  id: string;
  name: string;
  prompt?: string | null;
  createdAt?: number | null;
  [key: string]: unknown;
}

export interface AgentImportApplyResult {
  success: boolean;
  imported: number;
  updated: number;
  skipped: number;
  errors: string[];
}

export interface AgentImportPreviewItem {
  data: AgentConfig;
  status: string;
  conflict: boolean;
}

export interface AgentImportPreviewResult {
  items: AgentImportPreviewItem[];
  summary: AgentImportPreviewSummary;
}

export interface AgentImportPreviewSummary {
  total: number;
  newCount: number;
  updateCount: number;
}

export interface AgentSelectedResponse {
  selectedAgentId: string | null;
  agent: AgentConfig | null;
}

export interface AgentSetSelectedResult {
  success: boolean;
  agent: AgentConfig | null;
}

export interface AppServerEvent {
  workspace_id: string;
  message: unknown;
}

export interface AppSettings {
  codexBin: string | null;
  claudeBin: string | null;
  codexArgs: string | null;
  terminalShellPath: string | null;
  geminiEnabled: boolean;
  opencodeEnabled: boolean;
  sessionAttributionMode: unknown;
  backendMode: BackendMode;
  remoteBackendHost: string;
  remoteBackendToken: string | null;
  webServicePort: number;
  webServiceToken: string | null;
  systemProxyEnabled: boolean;
  systemProxyUrl: string | null;
  defaultAccessMode: string;
  composerModelShortcut: string | null;
  composerAccessShortcut: string | null;
  composerReasoningShortcut: string | null;
  interruptShortcut: string | null;
  composerCollaborationShortcut: string | null;
  newAgentShortcut: string | null;
  newWorktreeAgentShortcut: string | null;
  newCloneAgentShortcut: string | null;
  archiveThreadShortcut: string | null;
  closeCurrentSessionShortcut: string | null;
  toggleProjectsSidebarShortcut: string | null;
  toggleGitSidebarShortcut: string | null;
  toggleGlobalSearchShortcut: string | null;
  toggleDebugPanelShortcut: string | null;
  toggleTerminalShortcut: string | null;
  cycleAgentNextShortcut: string | null;
  cycleAgentPrevShortcut: string | null;
  cycleWorkspaceNextShortcut: string | null;
  cycleWorkspacePrevShortcut: string | null;
  lastComposerModelId: string | null;
  lastComposerReasoningEffort: string | null;
  uiScale: number;
  theme: string;
  lightThemePresetId: string;
  darkThemePresetId: string;
  customThemePresetId: string;
  customSkillDirectories: string[];
  userMsgColor: string;
  usageShowRemaining: boolean;
  showMessageAnchors: boolean;
  showSidebarProviderLabels: boolean;
  performanceCompatibilityModeEnabled: boolean;
  canvasWidthMode: string;
  layoutMode: string;
  uiFontFamily: string;
  codeFontFamily: string;
  codeFontSize: number;
  notificationSoundsEnabled: boolean;
  notificationSoundId: string;
  notificationSoundCustomPath: string;
  systemNotificationEnabled: boolean;
  emailSender: EmailSenderSettings;
  emailInbound: EmailInboundSettings;
  preloadGitDiffs: boolean;
  detachedExternalChangeAwarenessEnabled: boolean;
  detachedExternalChangeWatcherEnabled: boolean;
  experimentalCollabEnabled: boolean;
  experimentalCollaborationModesEnabled: boolean;
  codexModeEnforcementEnabled: boolean;
  experimentalSteerEnabled: boolean;
  petEnabled: boolean;
  codexUnifiedExecPolicy: CodexUnifiedExecPolicy;
  chatCanvasUseNormalizedRealtime: boolean;
  chatCanvasUseUnifiedHistoryLoader: boolean;
  chatCanvasUsePresentationProfile: boolean;
  dictationEnabled: boolean;
  dictationModelId: string;
  dictationPreferredLanguage: string | null;
  dictationHoldKey: string;
  composerEditorPreset: string;
  composerSendShortcut: string;
  composerFenceExpandOnSpace: boolean;
  composerFenceExpandOnEnter: boolean;
  composerFenceLanguageTags: boolean;
  composerFenceWrapSelection: boolean;
  composerFenceAutoWrapPasteMultiline: boolean;
  composerFenceAutoWrapPasteCodeLike: boolean;
  composerListContinuation: boolean;
  composerCodeBlockCopyUseModifier: boolean;
  workspaceGroups: WorkspaceGroup[];
  openAppTargets: OpenAppTarget[];
  selectedOpenAppId: string;
  runtimeRestoreThreadsOnlyOnLaunch: boolean;
  runtimeForceCleanupOnExit: boolean;
  runtimeOrphanSweepOnLaunch: boolean;
  codexMaxHotRuntimes: number;
  codexMaxWarmRuntimes: number;
  codexWarmTtlSeconds: number;
  codexAutoCompactionThresholdPercent: number;
  codexAutoCompactionEnabled: boolean;
  browserAgentEnabled: boolean;
  browserAgentPreferBuiltIn: boolean;
  browserAgentAllowExternalProviderFallback: boolean;
  defaultEngine: string | null;
}

export interface AppSettingsParams {
  codexBin?: string | null;
  claudeBin?: string | null;
  codexArgs?: string | null;
  terminalShellPath?: string | null;
  geminiEnabled?: boolean;
  opencodeEnabled?: boolean;
  sessionAttributionMode?: unknown;
  backendMode?: BackendMode;
  remoteBackendHost?: string;
  remoteBackendToken?: string | null;
  webServicePort?: number;
  webServiceToken?: string | null;
  systemProxyEnabled?: boolean;
  systemProxyUrl?: string | null;
  defaultAccessMode?: string;
  composerModelShortcut?: string | null;
  composerAccessShortcut?: string | null;
  composerReasoningShortcut?: string | null;
  interruptShortcut?: string | null;
  composerCollaborationShortcut?: string | null;
  newAgentShortcut?: string | null;
  newWorktreeAgentShortcut?: string | null;
  newCloneAgentShortcut?: string | null;
  archiveThreadShortcut?: string | null;
  closeCurrentSessionShortcut?: string | null;
  toggleProjectsSidebarShortcut?: string | null;
  toggleGitSidebarShortcut?: string | null;
  toggleGlobalSearchShortcut?: string | null;
  toggleDebugPanelShortcut?: string | null;
  toggleTerminalShortcut?: string | null;
  cycleAgentNextShortcut?: string | null;
  cycleAgentPrevShortcut?: string | null;
  cycleWorkspaceNextShortcut?: string | null;
  cycleWorkspacePrevShortcut?: string | null;
  lastComposerModelId?: string | null;
  lastComposerReasoningEffort?: string | null;
  uiScale?: number;
  theme?: string;
  lightThemePresetId?: string;
  darkThemePresetId?: string;
  customThemePresetId?: string;
  customSkillDirectories?: string[];
  userMsgColor?: string;
  usageShowRemaining?: boolean;
  showMessageAnchors?: boolean;
  showSidebarProviderLabels?: boolean;
  performanceCompatibilityModeEnabled?: boolean;
  canvasWidthMode?: string;
  layoutMode?: string;
  uiFontFamily?: string;
  codeFontFamily?: string;
  codeFontSize?: number;
  notificationSoundsEnabled?: boolean;
  notificationSoundId?: string;
  notificationSoundCustomPath?: string;
  systemNotificationEnabled?: boolean;
  emailSender?: EmailSenderSettingsParams;
  emailInbound?: EmailInboundSettingsParams;
  preloadGitDiffs?: boolean;
  detachedExternalChangeAwarenessEnabled?: boolean;
  detachedExternalChangeWatcherEnabled?: boolean;
  experimentalCollabEnabled?: boolean;
  experimentalCollaborationModesEnabled?: boolean;
  codexModeEnforcementEnabled?: boolean;
  experimentalSteerEnabled?: boolean;
  petEnabled?: boolean;
  codexUnifiedExecPolicy?: CodexUnifiedExecPolicy;
  experimentalUnifiedExecEnabled?: boolean | null;
  chatCanvasUseNormalizedRealtime?: boolean;
  chatCanvasUseUnifiedHistoryLoader?: boolean;
  chatCanvasUsePresentationProfile?: boolean;
  dictationEnabled?: boolean;
  dictationModelId?: string;
  dictationPreferredLanguage?: string | null;
  dictationHoldKey?: string;
  composerEditorPreset?: string;
  composerSendShortcut?: string;
  composerFenceExpandOnSpace?: boolean;
  composerFenceExpandOnEnter?: boolean;
  composerFenceLanguageTags?: boolean;
  composerFenceWrapSelection?: boolean;
  composerFenceAutoWrapPasteMultiline?: boolean;
  composerFenceAutoWrapPasteCodeLike?: boolean;
  composerListContinuation?: boolean;
  composerCodeBlockCopyUseModifier?: boolean;
  workspaceGroups?: WorkspaceGroupParams[];
  openAppTargets?: OpenAppTargetParams[];
  selectedOpenAppId?: string;
  runtimeRestoreThreadsOnlyOnLaunch?: boolean;
  runtimeForceCleanupOnExit?: boolean;
  runtimeOrphanSweepOnLaunch?: boolean;
  codexMaxHotRuntimes?: number;
  codexMaxWarmRuntimes?: number;
  codexWarmTtlSeconds?: number;
  codexAutoCompactionThresholdPercent?: number;
  codexAutoCompactionEnabled?: boolean;
  browserAgentEnabled?: boolean;
  browserAgentPreferBuiltIn?: boolean;
  browserAgentAllowExternalProviderFallback?: boolean;
  defaultEngine?: string | null;
}

export interface ApprovalRuleAnswer {
  ok: boolean;
  rulesPath: string;
}

export interface AttachContextEvent {
  browserSessionId: string;
  workspaceId: string;
}

export interface AutoCaptureInput {
  workspaceId: string;
  text: string;
  threadId?: string | null;
  turnId?: string | null;
  messageId?: string | null;
  source?: string | null;
  workspaceName?: string | null;
  workspacePath?: string | null;
  engine?: string | null;
}

export type AutoSessionCreatedBy = "system" | "user";

export interface AutoSessionMetadata {
  sessionPurpose: string;
  visibility: AutoSessionVisibility;
  ownerFeature: string;
  autoArchive?: boolean;
  createdBy: AutoSessionCreatedBy;
}

export interface AutoSessionMetadataParams {
  sessionPurpose: string;
  visibility: AutoSessionVisibility;
  ownerFeature: string;
  autoArchive?: boolean | null;
  createdBy: AutoSessionCreatedBy;
}

export type AutoSessionVisibility = "hidden" | "system-auto" | "user-visible";

export type BackendMode = "local" | "remote";

export interface BranchInfo {
  last_commit: number;
  name: string;
}

export interface BrowserActionAuditEntry {
  actionId: string;
  browserSessionId: string;
  requestedAt: number;
  completedAt: number | null;
  action: string;
  targetDescription: string | null;
  outcome: string;
  diagnosticMessage: string | null;
  beforeSnapshotId: string | null;
  afterSnapshotId: string | null;
  comparison: BrowserActionSnapshotComparison | null;
}

export interface BrowserActionGateResolution {
  allowed: boolean;
  blockedReasons: string[];
}

export interface BrowserActionPreview {
  actionId: string;
  browserSessionId: string;
  action: string;
  targetId: string | null;
  targetDescription: string | null;
  valuePreview: string | null;
  reason: string;
  riskLevel: string;
  requiresUserConfirmation: boolean;
  blockedByDefault: boolean;
  beforeSnapshotId: string | null;
  afterSnapshotId: string | null;
  expectedEffect: string;
  privacyNotice: string;
  gate: BrowserActionGateResolution;
}

export interface BrowserActionRequest {
  browserSessionId: string;
  action: string;
  targetId?: string | null;
  value?: string | null;
  reason: string;
  requestedBy: string;
  confirmed?: boolean;
}

export interface BrowserActionResult {
  outcome: string;
  auditEntry: BrowserActionAuditEntry;
  preview: BrowserActionPreview | null;
}

export interface BrowserActionSnapshotComparison {
  beforeSnapshotId: string | null;
  afterSnapshotId: string | null;
  state: string;
  diagnostics: string[];
}

export interface BrowserActionTarget {
  targetId: string;
  kind: string;
  label: string;
  accessibleName: string | null;
  text: string | null;
  href: string | null;
  placeholder: string | null;
  valuePreview: string | null;
  disabled: boolean;
  visible: boolean;
  sensitive: boolean;
  bounds: BrowserElementBounds | null;
}

export interface BrowserActionTargetParams {
  targetId: string;
  kind: string;
  label: string;
  accessibleName?: string | null;
  text?: string | null;
  href?: string | null;
  placeholder?: string | null;
  valuePreview?: string | null;
  disabled: boolean;
  visible: boolean;
  sensitive: boolean;
  bounds?: BrowserElementBounds | null;
}

export type BrowserAgentFeaturePhase =
  | "disabled"
  | "read_only_snapshot"
  | "safe_navigation"
  | "targeted_element_actions"
  | "form_submit"
  | "full_agent";

export interface BrowserAgentSettings {
  enabled: boolean;
  preferForAiBrowserOperations: boolean;
  allowReadOnlySnapshots: boolean;
  allowNavigationActions: boolean;
  allowElementActions: boolean;
  allowFormSubmitActions: boolean;
  allowExternalProviderFallback: boolean;
  defaultSnapshotBudgetChars: number;
  evidenceRetentionDays: number;
  platformWarningsAcknowledged: Record<string, boolean>;
}

export interface BrowserAgentStatus {
  settings: BrowserAgentSettings;
  featurePhase: BrowserAgentFeaturePhase;
  platformCapability: BrowserPlatformCapability;
  providerPreference: BrowserProviderRouteDecision;
}

export type BrowserCapabilityState = "supported" | "degraded" | "unsupported";

export interface BrowserCodeCandidate {
  candidateId: string;
  filePath: string;
  symbolName: string | null;
  reason: string;
  confidence: string;
  matchedText: string | null;
}

export interface BrowserCodeCandidateParams {
  candidateId: string;
  filePath: string;
  symbolName?: string | null;
  reason: string;
  confidence: string;
  matchedText?: string | null;
}

export interface BrowserContentRegion {
  regionId: string;
  role: string;
  label: string;
  textPreview: string;
  truncated: boolean;
}

export interface BrowserContextSnapshot {
  snapshotId: string;
  browserSessionId: string;
  workspaceId: string;
  capturedAt: number;
  freshness: BrowserSnapshotFreshness;
  source: BrowserSnapshotSource;
  viewport: BrowserViewportState;
  page: BrowserContextSnapshotPage;
  codeCandidates: BrowserCodeCandidate[];
  diagnostics: BrowserContextSnapshotDiagnostics;
  evidence: BrowserContextSnapshotEvidence;
  omittedCapabilities: string[];
  privacy: BrowserPrivacyReport;
  budget: BrowserSnapshotBudget;
  availability: string;
}

export interface BrowserContextSnapshotDiagnostics {
  console: BrowserDiagnostic[];
  network: BrowserNetworkSummary | null;
  captureWarnings: BrowserDiagnostic[];
}

export interface BrowserContextSnapshotDiagnosticsParams {
  console?: BrowserDiagnosticParams[];
  network?: BrowserNetworkSummaryParams | null;
  captureWarnings?: BrowserDiagnosticParams[];
}

export interface BrowserContextSnapshotEvidence {
  screenshotRef: string | null;
  htmlExcerptRef: string | null;
}

export interface BrowserContextSnapshotEvidenceParams {
  screenshotRef?: string | null;
  htmlExcerptRef?: string | null;
}

export interface BrowserContextSnapshotPage {
  visibleText: string;
  pageType: BrowserPageType;
  primaryContent: BrowserPrimaryContent | null;
  readableBlocks: BrowserReadableBlock[];
  noiseDiagnostics: BrowserNoiseDiagnostic[];
  visualEvidence: BrowserVisualEvidence[];
  textTruncated: boolean;
  headings: BrowserTextNode[];
  landmarks: BrowserLandmark[];
  elementLandmarks: BrowserElementLandmark[];
  contentRegions: BrowserContentRegion[];
  links: BrowserActionTarget[];
  buttons: BrowserActionTarget[];
  forms: BrowserFormSummary[];
  selectedText: string | null;
  languageHint: string | null;
}

export interface BrowserContextSnapshotPageParams {
  visibleText: string;
  pageType: BrowserPageType;
  primaryContent?: BrowserPrimaryContent | null;
  readableBlocks?: BrowserReadableBlock[];
  noiseDiagnostics?: BrowserNoiseDiagnostic[];
  visualEvidence?: BrowserVisualEvidenceParams[];
  textTruncated: boolean;
  headings?: BrowserTextNodeParams[];
  landmarks?: BrowserLandmarkParams[];
  elementLandmarks?: BrowserElementLandmarkParams[];
  contentRegions?: BrowserContentRegion[];
  links?: BrowserActionTargetParams[];
  buttons?: BrowserActionTargetParams[];
  forms?: BrowserFormSummaryParams[];
  selectedText?: string | null;
  languageHint?: string | null;
}

export interface BrowserContextSnapshotParams {
  snapshotId: string;
  browserSessionId: string;
  workspaceId: string;
  capturedAt: number;
  freshness: BrowserSnapshotFreshness;
  source: BrowserSnapshotSourceParams;
  viewport: BrowserViewportStateParams;
  page: BrowserContextSnapshotPageParams;
  codeCandidates?: BrowserCodeCandidateParams[];
  diagnostics: BrowserContextSnapshotDiagnosticsParams;
  evidence: BrowserContextSnapshotEvidenceParams;
  omittedCapabilities?: string[];
  privacy: BrowserPrivacyReportParams;
  budget: BrowserSnapshotBudgetParams;
  availability: string;
}

export interface BrowserDiagnostic {
  diagnosticId: string;
  kind: string;
  severity: string;
  message: string;
  source: string | null;
  redacted: boolean;
}

export interface BrowserDiagnosticParams {
  diagnosticId: string;
  kind: string;
  severity: string;
  message: string;
  source?: string | null;
  redacted: boolean;
}

export interface BrowserElementBounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface BrowserElementLandmark {
  landmarkId: string;
  role: string;
  label: string;
  textPreview: string | null;
  selectorHint: string | null;
  href: string | null;
  placeholder: string | null;
  enabled: boolean;
  visible: boolean;
  sensitive: boolean;
  bounds: BrowserElementBounds | null;
}

export interface BrowserElementLandmarkParams {
  landmarkId: string;
  role: string;
  label: string;
  textPreview?: string | null;
  selectorHint?: string | null;
  href?: string | null;
  placeholder?: string | null;
  enabled: boolean;
  visible: boolean;
  sensitive: boolean;
  bounds?: BrowserElementBounds | null;
}

export interface BrowserEvidenceCleanupResult {
  removedEvidenceIds: string[];
  retainedEvidenceCount: number;
}

export interface BrowserEvidenceRecord {
  evidenceId: string;
  browserSessionId: string;
  snapshotId: string;
  workspaceId: string;
  url: string;
  title: string | null;
  capturedAt: number;
  expiresAt: number;
  state: string;
  summary: string;
  privacy: BrowserPrivacyReport;
  freshness: BrowserSnapshotFreshness;
  diagnostics: BrowserDiagnostic[];
  codeCandidates: BrowserCodeCandidate[];
}

export interface BrowserFormSummary {
  formId: string;
  label: string;
  method: string | null;
  actionOrigin: string | null;
  fields: BrowserActionTarget[];
  submitTargets: BrowserActionTarget[];
  sensitive: boolean;
}

export interface BrowserFormSummaryParams {
  formId: string;
  label: string;
  method?: string | null;
  actionOrigin?: string | null;
  fields?: BrowserActionTargetParams[];
  submitTargets?: BrowserActionTargetParams[];
  sensitive: boolean;
}

export interface BrowserLandmark {
  targetId: string;
  role: string;
  label: string;
  textPreview: string | null;
}

export interface BrowserLandmarkParams {
  targetId: string;
  role: string;
  label: string;
  textPreview?: string | null;
}

export interface BrowserNetworkSummary {
  requestCount: number;
  failedRequestCount: number;
  blockedRequestCount: number;
  mainDocumentStatus: number | null;
  slowRequestCount: number | null;
  redacted: boolean;
}

export interface BrowserNetworkSummaryParams {
  requestCount: number;
  failedRequestCount: number;
  blockedRequestCount: number;
  mainDocumentStatus?: number | null;
  slowRequestCount?: number | null;
  redacted: boolean;
}

export interface BrowserNoiseDiagnostic {
  diagnosticId: string;
  kind: string;
  severity: string;
  message: string;
  score: number;
}

export type BrowserPageType = "article" | "issue" | "docs" | "form" | "dashboard" | "spa" | "unknown";

export type BrowserPlatform = "macos" | "windows" | "linux" | "unsupported";

export interface BrowserPlatformCapability {
  platform: BrowserPlatform;
  webviewRuntime: BrowserWebviewRuntime;
  browserDock: BrowserCapabilityState;
  snapshotCapture: BrowserCapabilityState;
  screenshotCapture: BrowserCapabilityState;
  navigationActions: BrowserCapabilityState;
  elementActions: BrowserCapabilityState;
  formSubmitActions: BrowserCapabilityState;
  diagnosticsCapture: BrowserCapabilityState;
  unsupportedReasons: string[];
  degradedReasons: string[];
}

export interface BrowserPrimaryContent {
  text: string;
  source: string;
  score: number;
  truncated: boolean;
}

export interface BrowserPrivacyReport {
  redactionApplied: boolean;
  redactedKinds: string[];
  omittedKinds: string[];
}

export interface BrowserPrivacyReportParams {
  redactionApplied: boolean;
  redactedKinds?: string[];
  omittedKinds?: string[];
}

export interface BrowserProviderRouteDecision {
  requestedCapability: string;
  selectedProvider: string;
  reason: string;
  userOverride: boolean;
  fallbackUsed: boolean;
  fallbackReason: string | null;
}

export interface BrowserReadableBlock {
  blockId: string;
  role: string;
  text: string;
  score: number;
  truncated: boolean;
}

export interface BrowserSession {
  browserSessionId: string;
  workspaceId: string;
  label: string;
  url: string;
  normalizedUrl: string;
  origin: string | null;
  title: string | null;
  faviconRef: string | null;
  status: BrowserSessionStatus;
  featurePhase: BrowserAgentFeaturePhase;
  platformCapability: BrowserPlatformCapability;
  linkedThreadId: string | null;
  linkedTaskRunId: string | null;
  linkedOrchestrationTaskId: string | null;
  lastSnapshotId: string | null;
  lastActionId: string | null;
  errorCode: string | null;
  diagnosticMessage: string | null;
  createdAt: number;
  updatedAt: number;
  lastActivatedAt: number;
  closedAt: number | null;
}

export interface BrowserSessionCleanupResult {
  removedSessionIds: string[];
  retainedSessionCount: number;
}

export type BrowserSessionStatus =
  | "idle"
  | "loading"
  | "ready"
  | "blocked"
  | "failed"
  | "closed"
  | "unsupported";

export interface BrowserSnapshotBudget {
  charLimit: number;
  visibleTextLimit: number;
  elementLimit: number;
  formFieldLimit: number;
  diagnosticLimit: number;
  tokenEstimate: number | null;
  truncated: boolean;
  omittedElementCount: number;
}

export interface BrowserSnapshotBudgetParams {
  charLimit: number;
  visibleTextLimit: number;
  elementLimit: number;
  formFieldLimit: number;
  diagnosticLimit: number;
  tokenEstimate?: number | null;
  truncated: boolean;
  omittedElementCount: number;
}

export type BrowserSnapshotFreshness = "fresh" | "stale" | "expired" | "degraded";

export interface BrowserSnapshotSource {
  url: string;
  normalizedUrl: string;
  origin: string | null;
  title: string | null;
  tabLabel: string;
  captureReason: string;
  workspaceLocalAllowed: boolean;
}

export interface BrowserSnapshotSourceParams {
  url: string;
  normalizedUrl: string;
  origin?: string | null;
  title?: string | null;
  tabLabel: string;
  captureReason: string;
  workspaceLocalAllowed: boolean;
}

export interface BrowserTextNode {
  targetId: string;
  role: string;
  level: number | null;
  text: string;
  truncated: boolean;
}

export interface BrowserTextNodeParams {
  targetId: string;
  role: string;
  level?: number | null;
  text: string;
  truncated: boolean;
}

export interface BrowserUrlValidationResult {
  rawUrl: string;
  normalizedUrl: string | null;
  allowed: boolean;
  blockedReason: string | null;
  diagnostic: BrowserDiagnostic | null;
  workspaceLocalAllowed: boolean;
}

export interface BrowserViewportState {
  width: number | null;
  height: number | null;
  scrollX: number | null;
  scrollY: number | null;
  scrollHeight: number | null;
  scrollWidth: number | null;
  devicePixelRatio: number | null;
}

export interface BrowserViewportStateParams {
  width?: number | null;
  height?: number | null;
  scrollX?: number | null;
  scrollY?: number | null;
  scrollHeight?: number | null;
  scrollWidth?: number | null;
  devicePixelRatio?: number | null;
}

export interface BrowserVisualEvidence {
  evidenceId: string;
  kind: string;
  label: string;
  altText: string | null;
  srcOrigin: string | null;
  nearbyText: string | null;
  visible: boolean;
  sensitive: boolean;
}

export interface BrowserVisualEvidenceParams {
  evidenceId: string;
  kind: string;
  label: string;
  altText?: string | null;
  srcOrigin?: string | null;
  nearbyText?: string | null;
  visible: boolean;
  sensitive: boolean;
}

export interface BrowserWebviewBounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface BrowserWebviewEvent {
  browserSessionId: string;
  label: string;
  url: string | null;
  title: string | null;
  status: BrowserSessionStatus;
  occurredAt: number;
  errorCode: string | null;
  diagnosticMessage: string | null;
}

export interface BrowserWebviewMountRequest {
  browserSessionId: string;
  bounds: BrowserWebviewBounds;
}

export type BrowserWebviewRuntime = "wkwebview" | "webview2" | "webkitgtk" | "unknown";

export interface ChatMessageIn {
  role: string;
  content: string;
  images?: string[];
}

export interface ChatStreamEvent {
  id: string;
  kind: string;
  text?: string;
}

export interface CheckEmailInboxRequest {
  messages?: EmailInboundMessage[];
}

export interface CheckEmailInboxResult {
  checkedAt: string;
  readOnly: boolean;
  scannedCount: number;
  acceptedCount: number;
  queuedCount: number;
  needsConfirmationCount: number;
  rejectedCount: number;
  ignoredCount: number;
  duplicateCount: number;
}

export interface ClaimMailCommandResult {
  command: InboundMailCommand | null;
}

export interface ClaudeCommandEntry {
  name: string;
  path: string;
  source: string;
  description: string | null;
  argumentHint: string | null;
  content: string;
}

export interface ClaudeCurrentConfig {
  apiKey: string;
  baseUrl: string;
  authType: string;
  providerId?: string;
  providerName?: string;
}

export interface ClaudeDeferredImage {
  locator: ClaudeDeferredImageLocator;
  mediaType: string;
  estimatedByteSize: number;
  reason: string;
}

export interface ClaudeDeferredImageLocator {
  sessionId: string;
  lineIndex: number;
  blockIndex: number;
  messageId?: string;
  mediaType: string;
}

export interface ClaudeForkResult {
  thread: ClaudeForkThread;
  sessionId: string;
}

export interface ClaudeForkThread {
  id: string;
}

export interface ClaudeHydratedImage {
  locator: ClaudeDeferredImageLocator;
  src: string;
  mediaType: string;
  byteSize: number;
}

export interface ClaudeLastUsage {
  cache_creation_input_tokens: number;
  cache_read_input_tokens: number;
  input_tokens: number;
  model: string;
  output_tokens: number;
}

export interface ClaudeModelResolution {
  fallbackReason: string | null;
  requestedModel: string | null;
  runtimeModel: string | null;
  willPassToCli: boolean;
}

export interface ClaudeSessionLoadResult {
  messages: ClaudeSessionMessage[];
  usage?: ClaudeSessionUsage;
}

export interface ClaudeSessionMessage {
  id: string;
  role: string;
  text: string;
  images?: string[];
  deferredImages?: ClaudeDeferredImage[];
  timestamp?: string;
  kind: string;
  toolType?: string;
  title?: string;
  toolInput?: unknown;
  toolOutput?: unknown;
  status?: string;
}

export interface ClaudeSessionSummary {
  sessionId: string;
  firstMessage: string;
  updatedAt: number;
  createdAt: number;
  messageCount: number;
  fileSizeBytes?: number;
  cwd?: string;
  attributionStatus?: string;
  attributionReason?: string;
  parentSessionId?: string;
  subagentType?: string;
}

export interface ClaudeSessionUsage {
  inputTokens: number | null;
  outputTokens: number | null;
  cacheCreationInputTokens: number | null;
  cacheReadInputTokens: number | null;
}

export type CliInstallAction = "installLatest" | "updateLatest";

export type CliInstallBackend = "local" | "remote";

export type CliInstallEngine = "codex" | "claude";

export type CliInstallOutputStream = "stdout" | "stderr";

export interface CliInstallPlan {
  engine: CliInstallEngine;
  action: CliInstallAction;
  strategy: CliInstallStrategy;
  backend: CliInstallBackend;
  platform: CliInstallPlatform;
  commandPreview: string[];
  canRun: boolean;
  blockers: string[];
  warnings: string[];
  manualFallback: string | null;
}

export type CliInstallPlatform = "macos" | "windows" | "linux" | "unknown";

export interface CliInstallProgressEvent {
  runId: string;
  engine: CliInstallEngine;
  action: CliInstallAction;
  strategy: CliInstallStrategy;
  backend: CliInstallBackend;
  phase: CliInstallProgressPhase;
  stream: CliInstallOutputStream | null;
  message: string | null;
  exitCode: number | null;
  durationMs: number | null;
}

export type CliInstallProgressPhase = "started" | "stdout" | "stderr" | "finished" | "error";

export interface CliInstallResult {
  ok: boolean;
  engine: CliInstallEngine;
  action: CliInstallAction;
  strategy: CliInstallStrategy;
  backend: CliInstallBackend;
  exitCode: number | null;
  stdoutSummary: string | null;
  stderrSummary: string | null;
  details: string | null;
  durationMs: number;
  doctorResult: DoctorReport | null;
}

export type CliInstallStrategy = "npmGlobal" | "cliSelfUpdate";

export interface ClientErrorLogAppendResult {
  filePath: string;
}

export interface ClientErrorLogEntry {
  schemaVersion: number;
  timestamp: string;
  source: string;
  label: string;
  payload?: unknown;
}

export interface CodeIntelDefinitionResponse {
  filePath: string;
  line: number;
  character: number;
  language: string;
  result: CodeIntelLocation[];
}

export interface CodeIntelLocation {
  uri: string;
  path: string;
  range: CodeIntelRange;
}

export interface CodeIntelPosition {
  line: number;
  character: number;
}

export interface CodeIntelRange {
  start: CodeIntelPosition;
  end: CodeIntelPosition;
}

export interface CodeIntelReferencesResponse {
  filePath: string;
  line: number;
  character: number;
  includeDeclaration: boolean;
  language: string;
  result: CodeIntelLocation[];
}

export interface CodexCustomModel {
  id: string;
  label: string;
  description?: string;
}

export interface CodexCustomModelParams {
  id: string;
  label: string;
  description?: string | null;
}

export interface CodexProviderConfig {
  id: string;
  name: string;
  remark?: string;
  createdAt?: number;
  isActive: boolean;
  configToml?: string;
  authJson?: string;
  customModels?: CodexCustomModel[];
}

export interface CodexProviderConfigParams {
  id: string;
  name: string;
  remark?: string | null;
  createdAt?: number | null;
  isActive?: boolean;
  configToml?: string | null;
  authJson?: string | null;
  customModels?: CodexCustomModelParams[] | null;
}

export interface CodexRuntimeReloadResult {
  status: string;
  stage: string;
  restartedSessions: number;
  message: string | null;
}

export interface CodexSessionLoaded {
  entries: unknown[];
  sessionId: string;
}

export interface CodexUnifiedExecExternalStatus {
  configPath: string | null;
  hasExplicitUnifiedExec: boolean;
  explicitUnifiedExecValue: boolean | null;
  officialDefaultEnabled: boolean;
}

export type CodexUnifiedExecPolicy = "inherit" | "forceEnabled" | "forceDisabled";

export interface CompleteMailCommandRequest {
  commandId: string;
  status: InboundCommandStatus;
  rejectReason?: string | null;
}

export type ComputerUseActivationFailureKind =
  | "activation_disabled"
  | "unsupported_platform"
  | "ineligible_host"
  | "host_incompatible"
  | "already_running"
  | "remaining_blockers"
  | "timeout"
  | "launch_failed"
  | "non_zero_exit"
  | "unknown";

export type ComputerUseActivationOutcome = "verified" | "blocked" | "failed";

export interface ComputerUseActivationResult {
  outcome: ComputerUseActivationOutcome;
  failureKind: ComputerUseActivationFailureKind | null;
  bridgeStatus: ComputerUseBridgeStatus;
  durationMs: number;
  diagnosticMessage: string | null;
  stderrSnippet: string | null;
  exitCode: number | null;
}

export type ComputerUseAuthorizationContinuityKind =
  | "unknown"
  | "no_successful_host"
  | "matching_host"
  | "host_drift_detected"
  | "unsupported_context";

export interface ComputerUseAuthorizationContinuityStatus {
  kind: ComputerUseAuthorizationContinuityKind;
  diagnosticMessage: string | null;
  currentHost: ComputerUseAuthorizationHostSnapshot | null;
  lastSuccessfulHost: ComputerUseAuthorizationHostSnapshot | null;
  driftFields: string[];
}

export type ComputerUseAuthorizationHostRole = "foreground_app" | "daemon" | "debug_binary" | "unknown";

export interface ComputerUseAuthorizationHostSnapshot {
  displayName: string;
  executablePath: string;
  identifier: string | null;
  teamIdentifier: string | null;
  backendMode: BackendMode;
  hostRole: ComputerUseAuthorizationHostRole;
  launchMode: ComputerUseAuthorizationLaunchMode;
  signingSummary: string | null;
}

export type ComputerUseAuthorizationLaunchMode = "packaged_app" | "daemon" | "debug" | "unknown";

export type ComputerUseAvailabilityStatus = "ready" | "blocked" | "unavailable" | "unsupported";

export type ComputerUseBlockedReason =
  | "platform_unsupported"
  | "codex_app_missing"
  | "plugin_missing"
  | "plugin_disabled"
  | "helper_missing"
  | "helper_bridge_unverified"
  | "permission_required"
  | "approval_required"
  | "unknown_prerequisite";

export interface ComputerUseBridgeStatus {
  featureEnabled: boolean;
  activationEnabled: boolean;
  status: ComputerUseAvailabilityStatus;
  platform: string;
  codexAppDetected: boolean;
  pluginDetected: boolean;
  pluginEnabled: boolean;
  blockedReasons: ComputerUseBlockedReason[];
  guidanceCodes: ComputerUseGuidanceCode[];
  codexConfigPath: string | null;
  pluginManifestPath: string | null;
  helperPath: string | null;
  helperDescriptorPath: string | null;
  marketplacePath: string | null;
  diagnosticMessage: string | null;
  authorizationContinuity: ComputerUseAuthorizationContinuityStatus;
}

export type ComputerUseBrokerFailureKind =
  | "unsupported_platform"
  | "bridge_unavailable"
  | "bridge_blocked"
  | "authorization_continuity_blocked"
  | "workspace_missing"
  | "codex_runtime_unavailable"
  | "already_running"
  | "invalid_instruction"
  | "permission_required"
  | "timeout"
  | "codex_error"
  | "unknown";

export type ComputerUseBrokerOutcome = "completed" | "blocked" | "failed";

export interface ComputerUseBrokerRequest {
  workspaceId: string;
  instruction: string;
  model?: string | null;
  effort?: string | null;
}

export interface ComputerUseBrokerResult {
  outcome: ComputerUseBrokerOutcome;
  failureKind: ComputerUseBrokerFailureKind | null;
  bridgeStatus: ComputerUseBridgeStatus;
  text: string | null;
  diagnosticMessage: string | null;
  durationMs: number;
}

export type ComputerUseGuidanceCode =
  | "unsupported_platform"
  | "install_codex_app"
  | "install_official_plugin"
  | "enable_official_plugin"
  | "verify_helper_installation"
  | "verify_helper_bridge"
  | "grant_system_permissions"
  | "review_allowed_apps"
  | "inspect_official_codex_setup";

export type ComputerUseHostContractDiagnosticsKind =
  | "requires_official_parent"
  | "handoff_unavailable"
  | "handoff_verified"
  | "manual_permission_required"
  | "unknown";

export interface ComputerUseHostContractDiagnosticsResult {
  kind: ComputerUseHostContractDiagnosticsKind;
  bridgeStatus: ComputerUseBridgeStatus;
  evidence: ComputerUseHostContractEvidence;
  durationMs: number;
  diagnosticMessage: string;
}

export interface ComputerUseHostContractEvidence {
  helperPath: string | null;
  helperDescriptorPath: string | null;
  currentHostPath: string | null;
  handoffMethod: string;
  codesignSummary: string | null;
  spctlSummary: string | null;
  durationMs: number;
  stdoutSnippet: string | null;
  stderrSnippet: string | null;
  officialParentHandoff: ComputerUseOfficialParentHandoffDiscovery;
}

export interface ComputerUseOfficialParentHandoffDiscovery {
  kind: ComputerUseOfficialParentHandoffKind;
  methods: ComputerUseOfficialParentHandoffMethod[];
  evidence: ComputerUseOfficialParentHandoffEvidence;
  durationMs: number;
  diagnosticMessage: string;
}

export interface ComputerUseOfficialParentHandoffEvidence {
  codexInfoPlistPath: string | null;
  serviceInfoPlistPath: string | null;
  helperInfoPlistPath: string | null;
  parentCodeRequirementPath: string | null;
  pluginManifestPath: string | null;
  mcpDescriptorPath: string | null;
  codexUrlSchemes: string[];
  serviceBundleIdentifier: string | null;
  helperBundleIdentifier: string | null;
  parentTeamIdentifier: string | null;
  applicationGroups: string[];
  xpcServiceIdentifiers: string[];
  durationMs: number;
  stdoutSnippet: string | null;
  stderrSnippet: string | null;
}

export type ComputerUseOfficialParentHandoffKind =
  | "handoff_candidate_found"
  | "handoff_unavailable"
  | "requires_official_parent"
  | "unknown";

export interface ComputerUseOfficialParentHandoffMethod {
  method: string;
  sourcePath: string | null;
  identifier: string;
  confidence: string;
  notes: string;
}

export interface ConfigModelAnswer {
  model: string | null;
}

export interface CreateBrowserSessionRequest {
  workspaceId: string;
  url: string;
  ownerSurface: string;
}

export interface CreateProjectMemoryInput {
  workspaceId: string;
  schemaVersion?: number | null;
  recordKind?: string | null;
  kind?: string | null;
  title?: string | null;
  summary?: string | null;
  detail?: string | null;
  tags?: string[] | null;
  importance?: string | null;
  threadId?: string | null;
  turnId?: string | null;
  messageId?: string | null;
  assistantMessageId?: string | null;
  userInput?: string | null;
  assistantResponse?: string | null;
  assistantThinkingSummary?: string | null;
  reviewState?: string | null;
  source?: string | null;
  workspaceName?: string | null;
  workspacePath?: string | null;
  engine?: string | null;
}

export interface CreateWorkspaceNoteCardInput {
  workspaceId: string;
  workspaceName?: string | null;
  workspacePath?: string | null;
  title?: string | null;
  bodyMarkdown: string;
  attachmentInputs?: string[] | null;
}

export interface CustomPromptEntry {
  name: string;
  path: string;
  description: string | null;
  argumentHint: string | null;
  content: string;
  scope?: string;
}

export interface DaemonControlStatus {
  running: boolean;
  host: string;
  lastError?: string;
}

export interface DetachedExternalFileChangeEvent {
  workspaceId: string;
  normalizedPath: string;
  mtimeMs: number | null;
  size: number | null;
  detectedAtMs: number;
  source: string;
  eventKind: string;
  platform: string;
  fallbackReason: string | null;
}

export interface DetachedExternalMonitorStatus {
  mode: string;
  fallbackReason: string | null;
}

export interface DiagnosticsBundleExportResult {
  filePath: string;
  generatedAt: string;
}

export interface DictationDownloadProgress {
  downloadedBytes: number;
  totalBytes: number | null;
}

export interface DictationEvent {
  type: string;
  state?: DictationSessionState;
  value?: number;
  text?: string;
  message?: string;
}

export type DictationModelState = "missing" | "downloading" | "ready" | "error";

export interface DictationModelStatus {
  state: DictationModelState;
  modelId: string;
  progress: DictationDownloadProgress | null;
  error: string | null;
  path: string | null;
}

export type DictationSessionState = "idle" | "listening" | "processing";

export interface DoctorReport {
  appServerOk: boolean;
  appServerProbeStatus: string | null;
  codexBin: string | null;
  debug: unknown;
  details: string | null;
  environmentDiagnosis: unknown;
  fallbackRetried: boolean;
  networkDiagnosis: NetworkDiagnosis | null;
  nodeDetails: string | null;
  nodeOk: boolean;
  nodeVersion: string | null;
  ok: boolean;
  path: string | null;
  pathEnvUsed: string | null;
  proxyDiagnosis: unknown;
  proxyEnvSnapshot: unknown;
  resolvedBinaryPath: string;
  version: string | null;
  wrapperKind: string;
}

export interface DragDropPayload {
  type: string;
  position: DragDropPosition;
  paths: string[] | null;
}

export interface DragDropPosition {
  x: number;
  y: number;
}

export interface EmailInboundListenerStatus {
  enabled: boolean;
  readOnly: boolean;
  connectionState: string;
  lastCheckedAt: string | null;
  nextCheckAt: string | null;
  acceptedCount: number;
  queuedCount: number;
  needsConfirmationCount: number;
  rejectedCount: number;
  ignoredCount: number;
  pollingIntervalSeconds: number;
}

export interface EmailInboundMessage {
  uid?: string | null;
  messageId?: string | null;
  from: string;
  subject: string;
  textBody?: string;
  inReplyTo?: string | null;
  references?: string[];
  headers?: Record<string, string>;
  autoSubmitted?: string | null;
  receivedAt?: string | null;
}

export type EmailInboundSecurity = "ssl_tls" | "start_tls" | "none";

export interface EmailInboundSettings {
  enabled: boolean;
  provider: EmailSenderProvider;
  imapHost: string;
  imapPort: number;
  security: EmailInboundSecurity;
  username: string;
  mailboxFolder: string;
  allowedSenders: string[];
  pollIntervalSeconds: number;
  readOnlyMode: boolean;
  actionWindowHours: number;
  debugStorageEnabled: boolean;
}

export interface EmailInboundSettingsParams {
  enabled?: boolean;
  provider?: EmailSenderProvider;
  imapHost?: string;
  imapPort?: number;
  security?: EmailInboundSecurity;
  username?: string;
  mailboxFolder?: string;
  allowedSenders?: string[];
  pollIntervalSeconds?: number;
  readOnlyMode?: boolean;
  actionWindowHours?: number;
  debugStorageEnabled?: boolean;
}

export interface EmailInboundSettingsView {
  settings: EmailInboundSettings;
  readOnlyEffective: boolean;
}

export type EmailMailCommandAction = "next" | "change" | "pause" | "stop" | "status";

export interface EmailMailSessionList {
  listener: EmailInboundListenerStatus;
  sessions: EmailMailSessionRow[];
  timeline: EmailMailTimelineEvent[];
}

export interface EmailMailSessionRow {
  sessionId: string;
  workspaceId: string;
  threadId: string;
  turnId: string;
  workspaceName: string | null;
  threadName: string | null;
  state: MailSessionState;
  lastEventAt: string;
  latestAction: EmailMailCommandAction | null;
  latestStatus: InboundCommandStatus | null;
  latestRejectReason: string | null;
  outboundCount: number;
  inboundCount: number;
  queuedCount: number;
  needsConfirmationCount: number;
  latestSummary: string | null;
}

export interface EmailMailTimelineEvent {
  id: string;
  sessionId: string;
  direction: string;
  action: EmailMailCommandAction | null;
  status: string;
  subject: string | null;
  detail: string | null;
  rejectReason: string | null;
  occurredAt: string;
}

export interface EmailSendResult {
  provider: EmailSenderProvider;
  acceptedRecipients: string[];
  durationMs: number;
}

export type EmailSenderProvider = "126" | "163" | "qq" | "custom";

export type EmailSenderSecurity = "ssl_tls" | "start_tls" | "none";

export interface EmailSenderSettings {
  enabled: boolean;
  provider: EmailSenderProvider;
  senderEmail: string;
  senderName: string;
  smtpHost: string;
  smtpPort: number;
  security: EmailSenderSecurity;
  username: string;
  recipientEmail: string;
}

export interface EmailSenderSettingsParams {
  enabled?: boolean;
  provider?: EmailSenderProvider;
  senderEmail?: string;
  senderName?: string;
  smtpHost?: string;
  smtpPort?: number;
  security?: EmailSenderSecurity;
  username?: string;
  recipientEmail?: string;
}

export interface EmailSenderSettingsView {
  settings: EmailSenderSettings;
  secretConfigured: boolean;
}

export interface EngineConfig {
  binPath: string | null;
  homeDir: string | null;
  customArgs: string | null;
  defaultModel: string | null;
}

export interface EngineConfigParams {
  binPath?: string | null;
  homeDir?: string | null;
  customArgs?: string | null;
  defaultModel?: string | null;
}

export interface EngineFeatures {
  reasoningEffort: boolean;
  collaborationMode: boolean;
  imageInput: boolean;
  sessionResume: boolean;
  toolsControl: boolean;
  streaming: boolean;
  mcp: boolean;
}

export interface EngineSendAnswer {
  delegateTo?: string;
  engine: string;
  modelResolution?: ClaudeModelResolution;
  result?: EngineSendResult;
  sessionId?: string | null;
  turn?: EngineStartedTurn;
}

export interface EngineSendResult {
  modelResolution?: ClaudeModelResolution;
  sessionId?: string | null;
  turn: EngineStartedTurn;
}

export interface EngineStartedTurn {
  id: string;
  status: string;
}

export interface EngineStatus {
  engineType: EngineType;
  installed: boolean;
  version: string | null;
  binPath: string | null;
  homeDir: string | null;
  models: ModelInfo[];
  defaultModel: string | null;
  features: EngineFeatures;
  error: string | null;
}

export interface EngineTaskOutputArtifactTailResponse {
  exists: boolean;
  content: string;
  truncated: boolean;
  byteLength: number;
}

export type EngineType = "claude" | "codex" | "gemini" | "opencode";

export interface ExternalSpecFileResponse {
  exists: boolean;
  content: string;
  truncated: boolean;
}

export type FileKind = "agents" | "claude" | "config" | "auth";

export type FileScope = "workspace" | "global";

export interface FileSetAside {
  file: string;
  keptAs: string;
  reason: SetAsideReason;
}

export interface GeminiSessionLoadResult {
  messages: GeminiSessionMessage[];
  usage?: GeminiSessionUsage;
}

export interface GeminiSessionMessage {
  id: string;
  role: string;
  text: string;
  images?: string[];
  timestamp?: string;
  kind: string;
  toolType?: string;
  title?: string;
  toolInput?: unknown;
  toolOutput?: unknown;
}

export interface GeminiSessionSummary {
  sessionId: string;
  firstMessage: string;
  updatedAt: number;
  createdAt: number;
  messageCount: number;
  fileSizeBytes?: number;
  engine?: string;
  canonicalSessionId?: string;
  attributionStatus?: string;
}

export interface GeminiSessionUsage {
  inputTokens: number | null;
  outputTokens: number | null;
  cacheCreationInputTokens: number | null;
  cacheReadInputTokens: number | null;
}

export interface GeminiVendorPreflightCheck {
  id: string;
  label: string;
  status: string;
  message: string;
}

export interface GeminiVendorPreflightResult {
  checks: GeminiVendorPreflightCheck[];
}

export interface GeminiVendorSettings {
  enabled: boolean;
  env: Record<string, string>;
  authMode: string;
}

export interface GeminiVendorSettingsParams {
  enabled?: boolean;
  env?: Record<string, string>;
  authMode?: string;
}

export interface GitBranchCompareCommitSets {
  targetOnlyCommits: GitHistoryCommit[];
  currentOnlyCommits: GitHistoryCommit[];
}

export interface GitBranchListDiagnostic {
  kind: string;
  pathKind: string;
  reason: string;
  workspaceId: string;
}

export interface GitBranchListItem {
  ahead: number;
  behind: number;
  headSha: string | null;
  isCurrent: boolean;
  isRemote: boolean;
  lastCommit: number;
  name: string;
  remote: string | null;
  upstream: string | null;
}

export interface GitBranchListResponse {
  branches: BranchInfo[];
  currentBranch: string | null;
  diagnostic?: GitBranchListDiagnostic;
  localBranches: GitBranchListItem[];
  remoteBranches: GitBranchListItem[];
  repositoryState: string;
}

export interface GitBranchUpdateResult {
  branch: string;
  status: string;
  reason: string | null;
  message: string;
  worktreePath: string | null;
}

export interface GitCommitDetails {
  sha: string;
  summary: string;
  message: string;
  author: string;
  authorEmail: string;
  committer: string;
  committerEmail: string;
  authorTime: number;
  commitTime: number;
  parents: string[];
  files: GitCommitFileChange[];
  totalAdditions: number;
  totalDeletions: number;
}

export interface GitCommitDiff {
  path: string;
  status: string;
  diff: string;
  isBinary: boolean;
  isImage: boolean;
  oldImageData: string | null;
  newImageData: string | null;
  oldImageMime: string | null;
  newImageMime: string | null;
}

export interface GitCommitFileChange {
  path: string;
  oldPath: string | null;
  status: string;
  additions: number;
  deletions: number;
  isBinary: boolean;
  isImage: boolean;
  diff: string;
  lineCount: number;
  truncated: boolean;
}

export interface GitFileDiff {
  path: string;
  diff: string;
  isBinary: boolean;
  isImage: boolean;
  oldImageData: string | null;
  newImageData: string | null;
  oldImageMime: string | null;
  newImageMime: string | null;
  imageDataOmitted?: boolean;
}

export interface GitFileStatus {
  additions: number;
  deletions: number;
  path: string;
  status: string;
}

export interface GitHistoryCommit {
  sha: string;
  shortSha: string;
  summary: string;
  message: string;
  author: string;
  authorEmail: string;
  timestamp: number;
  parents: string[];
  refs: string[];
}

export interface GitHistoryResponse {
  snapshotId: string;
  total: number;
  offset: number;
  limit: number;
  hasMore: boolean;
  commits: GitHistoryCommit[];
}

export interface GitHubIssue {
  number: number;
  title: string;
  url: string;
  updatedAt: string;
}

export interface GitHubIssuesResponse {
  total: number;
  issues: GitHubIssue[];
}

export interface GitHubPullRequest {
  number: number;
  title: string;
  url: string;
  updatedAt: string;
  createdAt: string;
  body: string;
  headRefName: string;
  baseRefName: string;
  isDraft: boolean;
  author: GitHubPullRequestAuthor | null;
}

export interface GitHubPullRequestAuthor {
  login: string;
}

export interface GitHubPullRequestComment {
  id: number;
  body: string;
  createdAt: string;
  url: string;
  author: GitHubPullRequestAuthor | null;
}

export interface GitHubPullRequestDiff {
  path: string;
  status: string;
  diff: string;
}

export interface GitHubPullRequestsResponse {
  total: number;
  pullRequests: GitHubPullRequest[];
}

export interface GitLogEntry {
  sha: string;
  summary: string;
  author: string;
  timestamp: number;
}

export interface GitLogResponse {
  total: number;
  entries: GitLogEntry[];
  ahead: number;
  behind: number;
  aheadEntries: GitLogEntry[];
  behindEntries: GitLogEntry[];
  upstream: string | null;
  payloadBudget?: PayloadBudgetMetadata;
}

export interface GitPrExistingPullRequest {
  number: number;
  title: string;
  url: string;
  state: string;
  headRefName: string;
  baseRefName: string;
}

export interface GitPrWorkflowDefaults {
  upstreamRepo: string;
  baseBranch: string;
  headOwner: string;
  headBranch: string;
  title: string;
  body: string;
  commentBody: string;
  canCreate: boolean;
  disabledReason: string | null;
}

export interface GitPrWorkflowResult {
  ok: boolean;
  status: string;
  message: string;
  errorCategory: string | null;
  nextActionHint: string | null;
  prUrl: string | null;
  prNumber: number | null;
  existingPr: GitPrExistingPullRequest | null;
  retryCommand: string | null;
  stages: GitPrWorkflowStage[];
}

export interface GitPrWorkflowStage {
  key: string;
  status: string;
  detail: string;
  command: string | null;
  stdout: string | null;
  stderr: string | null;
}

export interface GitPushPreviewResponse {
  sourceBranch: string;
  targetRemote: string;
  targetBranch: string;
  targetRef: string;
  targetFound: boolean;
  hasMore: boolean;
  commits: GitHistoryCommit[];
}

export interface GitStatusSnapshot {
  branchName: string;
  files: GitFileStatus[];
  isGitRepository: boolean;
  linkedRuleFiles?: string[];
  stagedFiles: GitFileStatus[];
  totalAdditions: number;
  totalDeletions: number;
  unstagedFiles: GitFileStatus[];
}

export interface GlobalMcpServerEntry {
  name: string;
  enabled: boolean;
  transport: string | null;
  command: string | null;
  url: string | null;
  argsCount: number;
  source: string;
}

export type InboundCommandStatus =
  | "accepted"
  | "queued"
  | "running"
  | "done"
  | "needs_confirmation"
  | "duplicate"
  | "expired"
  | "rejected"
  | "ignored";

export interface InboundMailCommand {
  id: string;
  mailMessageId: string;
  inReplyTo: string | null;
  linkedOutgoingMailId: string;
  sessionId: string;
  workspaceId: string;
  threadId: string;
  turnId: string;
  replyTokenHash: string;
  fromHash: string;
  fromDisplay: string | null;
  receivedAt: string;
  action: EmailMailCommandAction;
  detail: string | null;
  bodyHash: string;
  status: InboundCommandStatus;
  rejectReason: string | null;
  subjectTag: string | null;
}

export interface InputHistoryDocument {
  counts: Record<string, number>;
  items: string[];
}

export interface LaunchProfilePreview {
  ok: boolean;
  scope: string;
  workspaceId: string | null;
  executableSource: string;
  argumentsSource: string;
  codexBin: string | null;
  codexArgs: string | null;
  resolvedExecutable: string;
  wrapperKind: string;
  userArguments: string[];
  injectedArguments: string[];
  launchArguments: string[];
  pathEnvUsed: string | null;
  warnings: string[];
  details: string | null;
  nextLaunchOnly: boolean;
}

export interface LaunchScriptEntry {
  id: string;
  script: string;
  icon: string;
  label: string | null;
}

export interface LaunchScriptEntryParams {
  id: string;
  script: string;
  icon: string;
  label?: string | null;
}

export interface LocalUsageDailyCodeChange {
  date: string;
  modifiedLines: number;
}

export interface LocalUsageDailyUsage {
  date: string;
  sessions: number;
  usage: LocalUsageUsageData;
  cost: number;
  modelsUsed: string[];
}

export interface LocalUsageDay {
  day: string;
  inputTokens: number;
  cachedInputTokens: number;
  outputTokens: number;
  totalTokens: number;
  agentTimeMs: number;
  agentRuns: number;
}

export interface LocalUsageEngineUsage {
  engine: string;
  count: number;
}

export interface LocalUsageModel {
  model: string;
  tokens: number;
  sharePercent: number;
}

export interface LocalUsageModelUsage {
  model: string;
  totalCost: number;
  totalTokens: number;
  inputTokens: number;
  outputTokens: number;
  cacheCreationTokens: number;
  cacheReadTokens: number;
  sessionCount: number;
}

export interface LocalUsageSessionSummary {
  sessionId: string;
  sessionIdAliases?: string[];
  timestamp: number;
  cwd: string | null;
  model: string;
  usage: LocalUsageUsageData;
  cost: number;
  summary: string | null;
  source: string | null;
  provider: string | null;
  providerProfileId?: string;
  providerProfileSource?: string;
  providerProfileName?: string;
  providerAvailability?: string;
  physicalPath?: string;
  fileSizeBytes?: number;
  modifiedLines: number;
  parentSessionId?: string;
}

export interface LocalUsageSnapshot {
  updatedAt: number;
  days: LocalUsageDay[];
  totals: LocalUsageTotals;
  topModels: LocalUsageModel[];
}

export interface LocalUsageStatistics {
  projectPath: string;
  projectName: string;
  totalSessions: number;
  totalUsage: LocalUsageUsageData;
  estimatedCost: number;
  sessions: LocalUsageSessionSummary[];
  dailyUsage: LocalUsageDailyUsage[];
  weeklyComparison: LocalUsageWeeklyComparison;
  byModel: LocalUsageModelUsage[];
  totalEngineUsageCount: number;
  engineUsage: LocalUsageEngineUsage[];
  aiCodeModifiedLines: number;
  dailyCodeChanges: LocalUsageDailyCodeChange[];
  lastUpdated: number;
}

export interface LocalUsageTotals {
  last7DaysTokens: number;
  last30DaysTokens: number;
  averageDailyTokens: number;
  cacheHitRatePercent: number;
  peakDay: string | null;
  peakDayTokens: number;
}

export interface LocalUsageTrends {
  sessions: number;
  cost: number;
  tokens: number;
}

export interface LocalUsageUsageData {
  inputTokens: number;
  outputTokens: number;
  cacheWriteTokens: number;
  cacheReadTokens: number;
  totalTokens: number;
}

export interface LocalUsageWeekData {
  sessions: number;
  cost: number;
  tokens: number;
}

export interface LocalUsageWeeklyComparison {
  currentWeek: LocalUsageWeekData;
  lastWeek: LocalUsageWeekData;
  trends: LocalUsageTrends;
}

export interface LoginCanceled {
  canceled: boolean;
}

export type MailSessionState = "enabled" | "paused" | "closed";

export interface McpServerRow {
  name: string;
  enabled: boolean;
  status: string | null;
  permissionHint: string | null;
}

export interface MenuAcceleratorUpdate {
  id: string;
  accelerator?: string | null;
}

export interface MenuLabelUpdate {
  id: string;
  text: string;
}

export interface ModelInfo {
  id: string;
  model: string;
  displayName: string;
  isDefault: boolean;
  description: string;
  source: string;
}

export interface MutateMailSessionRequest {
  sessionId: string;
  action: string;
  commandId?: string | null;
}

export interface NativeProcessFailureRecord {
  timestamp: number;
  kind: string;
  kindRaw: number;
  reasonRaw?: number;
  exitCode?: number;
  processDescription?: string;
  recoveryAction: string;
  recoveryAttempt: number;
  recoveryDelayMs: number;
}

export interface NetworkDiagnosis {
  category: string;
  proxy: unknown;
}

export interface NoteCardAttachment {
  id: string;
  fileName: string;
  contentType: string;
  relativePath: string;
  absolutePath: string;
  sizeBytes: number;
}

export interface NoteCardPreviewAttachment {
  id: string;
  fileName: string;
  contentType: string;
  absolutePath: string;
}

export interface OpenAppTarget {
  id: string;
  label: string;
  kind: string;
  appName: string | null;
  command: string | null;
  args: string[];
}

export interface OpenAppTargetParams {
  id: string;
  label: string;
  kind: string;
  appName?: string | null;
  command?: string | null;
  args?: string[];
}

export interface OpenCodeAgentEntry {
  id: string;
  description: string | null;
  isPrimary: boolean;
}

export interface OpenCodeCommandEntry {
  name: string;
  description: string | null;
  argumentHint: string | null;
}

export interface OpenCodeConnectStarted {
  command: string;
  providerId: string | null;
  started: boolean;
}

export interface OpenCodeDeletedSession {
  deleted: boolean;
  method: string;
}

export interface OpenCodeExportedSession {
  filePath: string;
  sessionId: string;
}

export interface OpenCodeImportedSession {
  output: string;
  sessionId: string | null;
  source: string;
}

export interface OpenCodeLspAnswer {
  character?: number;
  filePath?: string;
  fileUri?: string;
  includeDeclaration?: boolean;
  line?: number;
  query?: string;
  result: unknown;
}

export interface OpenCodeMcpStatus {
  text: string;
}

export interface OpenCodeMcpToggles {
  managedToggles: boolean;
  mcpEnabled: boolean;
  serverStates: Record<string, boolean>;
  workspaceId: string;
}

export interface OpenCodeProviderHealth {
  provider: string;
  connected: boolean;
  credentialCount: number;
  matched: boolean;
  authenticatedProviders: string[];
  error: string | null;
}

export interface OpenCodeProviderOption {
  id: string;
  label: string;
  description: string | null;
  category: string;
  recommended: boolean;
}

export interface OpenCodeSessionEntry {
  sessionId: string;
  title: string;
  updatedLabel: string;
  updatedAt: number | null;
}

export interface OpenCodeSharedSession {
  sessionId: string;
  url: string;
}

export interface OpenCodeStatusSnapshot {
  sessionId: string | null;
  model: string | null;
  agent: string | null;
  variant: string | null;
  provider: string | null;
  providerHealth: OpenCodeProviderHealth;
  mcpEnabled: boolean;
  mcpServers: McpServerRow[];
  mcpRaw: string;
  managedToggles: boolean;
  tokenUsage: unknown;
  contextWindow: unknown;
}

export interface OrgConfigFileResponse {
  exists: boolean;
  content: string;
}

export interface OsChildLiveness {
  evidenceClass: string;
  sampledAfterCloseMs: number;
  sampledOsChildCount: number | null;
  sampler: string | null;
  rationale: string;
}

export interface PayloadBudgetMetadata {
  command: string;
  surfaceId: string;
  itemCount: number;
  estimatedBytes: number;
  partial: boolean;
  truncated: boolean;
  cacheState: ScanCacheState;
  evidenceClass: string;
}

export interface PendingServerRequest {
  id: unknown;
  method: string;
  params: unknown;
}

export interface PrewarmAnswer {
  engine: string;
  prewarmedSessionId: string | null;
}

export interface ProjectCanvasCompactResponse {
  deletedDocuments: number;
  deletedTempFiles: number;
}

export interface ProjectCanvasFileResponse {
  content: string;
  truncated: boolean;
}

export interface ProjectMapReadResponse {
  storageKey: string;
  storageDir: string;
  exists: boolean;
  manifest: unknown;
  profile: unknown;
  lenses: unknown;
  lensNodes: unknown;
  viewState: unknown;
  settings: unknown;
  cursor: unknown;
  processed: unknown;
  candidates: unknown;
  evidence: unknown;
  runs: unknown;
  diagrams: unknown;
  relations: unknown;
}

export interface ProjectMapRelationshipReadError {
  path: string;
  message: string;
}

export interface ProjectMapRelationshipReadResponse {
  storageKey: string;
  storageDir: string;
  exists: boolean;
  manifest: unknown;
  profile: unknown;
  run: unknown;
  scan: unknown;
  filesManifest: unknown;
  files: unknown;
  relations: unknown;
  relationsByFile: unknown;
  relationsByType: unknown;
  symbols: unknown;
  modules: unknown;
  impact: unknown;
  contextPack: unknown;
  apiContracts: unknown;
  stale: unknown;
  repair: unknown;
  readErrors: ProjectMapRelationshipReadError[];
}

export interface ProjectMapRelationshipScanOptions {
  maxFiles?: number | null;
  includeIgnoredHints?: boolean | null;
  paths?: string[] | null;
  changedFiles?: string[] | null;
}

export interface ProjectMapRelationshipScanResponse {
  storageKey: string;
  storageDir: string;
  scanRunId: string;
  generatedAt: string;
  scannedRoot: string;
  fileCount: number;
  relationCount: number;
  apiEndpointCount: number;
  apiGroupCount: number;
  ignoredCount: number;
  repairIssueCount: number;
}

export interface ProjectMapRelationshipWriteFile {
  relativePath: string;
  content: string;
}

export interface ProjectMemoryBadFile {
  fileName: string;
  error: string;
}

export interface ProjectMemoryDiagnosticsResult {
  workspaceId: string;
  total: number;
  healthCounts: ProjectMemoryHealthCounts;
  duplicateTurnGroups: ProjectMemoryDuplicateTurnGroup[];
  badFiles: ProjectMemoryBadFile[];
}

export interface ProjectMemoryDuplicateTurnGroup {
  workspaceId: string;
  threadId: string;
  turnId: string;
  memoryIds: string[];
}

export interface ProjectMemoryHealthCounts {
  complete: number;
  inputOnly: number;
  assistantOnly: number;
  pendingFusion: number;
  captureFailed: number;
}

export interface ProjectMemoryItem {
  id: string;
  workspaceId: string;
  schemaVersion: number | null;
  recordKind: string | null;
  kind: string;
  title: string;
  summary: string;
  detail: string | null;
  rawText: string | null;
  cleanText: string;
  tags: string[];
  importance: string;
  threadId: string | null;
  turnId: string | null;
  messageId: string | null;
  assistantMessageId: string | null;
  userInput: string | null;
  assistantResponse: string | null;
  assistantThinkingSummary: string | null;
  reviewState: string | null;
  source: string;
  fingerprint: string;
  createdAt: number;
  updatedAt: number;
  deletedAt: number | null;
  workspaceName: string | null;
  workspacePath: string | null;
  engine: string | null;
}

export interface ProjectMemoryListResult {
  items: ProjectMemoryItem[];
  total: number;
}

export interface ProjectMemoryReconcileResult {
  workspaceId: string;
  dryRun: boolean;
  fixableCount: number;
  fixedCount: number;
  skippedCount: number;
  duplicateGroups: number;
  changedMemoryIds: string[];
}

export interface ProjectMemorySettings {
  autoEnabled: boolean;
  captureMode: string;
  dedupeEnabled: boolean;
  desensitizeEnabled: boolean;
  workspaceOverrides: Record<string, WorkspaceMemoryOverride>;
}

export interface ProjectMemorySettingsParams {
  autoEnabled: boolean;
  captureMode: string;
  dedupeEnabled: boolean;
  desensitizeEnabled: boolean;
  workspaceOverrides: Record<string, WorkspaceMemoryOverrideParams>;
}

export type ProjectionScopeKind = "project" | "worktree";

export interface ProviderConfig {
  id: string;
  name: string;
  remark?: string;
  websiteUrl?: string;
  category?: string;
  createdAt?: number;
  sortOrder?: number;
  isActive: boolean;
  source?: string;
  isLocalProvider?: boolean;
  settingsConfig?: unknown;
}

export interface ProviderConfigParams {
  id: string;
  name: string;
  remark?: string | null;
  websiteUrl?: string | null;
  category?: string | null;
  createdAt?: number | null;
  sortOrder?: number | null;
  isActive?: boolean;
  source?: string | null;
  isLocalProvider?: boolean | null;
  settingsConfig?: unknown;
}

export interface QueryTurnReconciliationStatusRequest {
  workspaceId: string;
  engine: string;
  threadId: string;
  turnId?: string | null;
  runtimeSessionId?: string | null;
  runtimeLeaseId?: string | null;
  requestSource: string;
  requestedAtMs: number;
}

export interface RegisteredProcess {
  pid: number;
  registeredAgeMs: number;
}

export interface RendererHeartbeatPressureSnapshot {
  activeEngineCount: number | null;
  activeStreamingTurnCount: number | null;
  helperProcessCount: number | null;
  memorySupportState: RendererSupportState;
  usedJsHeapSize: number | null;
  totalJsHeapSize: number | null;
  jsHeapSizeLimit: number | null;
  longTaskSupportState: RendererSupportState;
  recoveryAttemptCount: number;
}

export interface RendererHeartbeatRecord {
  appScope: string;
  rendererId: string;
  sequence: number;
  sentAt: number;
  receivedAt: number;
  platform: string;
  appVersion: string;
  workspaceId?: string;
  threadId?: string;
  visibilityState: string;
  documentReadyState: string;
  support: RendererHeartbeatSupportFlags;
  pressure: RendererHeartbeatPressureSnapshot;
}

export interface RendererHeartbeatStatus {
  appScope: string;
  classification: string;
  thresholdMs: number;
  missedByMs: number | null;
  latest: RendererHeartbeatRecord | null;
  nativeHookSupport: RendererPlatformHookSupport[];
}

export interface RendererHeartbeatSupportFlags {
  nativeProcessFailureHook: RendererSupportState;
  memory: RendererSupportState;
  longTask: RendererSupportState;
  processCount: RendererSupportState;
}

export interface RendererPlatformHookSupport {
  platform: string;
  webviewRuntime: string;
  state: RendererSupportState;
  reason: string;
}

export interface RendererStabilitySnapshot {
  statuses: RendererHeartbeatStatus[];
  watchdogDiagnostics: RendererWatchdogDiagnostic[];
  nativeProcessFailures: NativeProcessFailureRecord[];
  nativeHookSupport: RendererPlatformHookSupport[];
}

export type RendererSupportState = "supported" | "unsupported" | "not-implemented";

export interface RendererWatchdogDiagnostic {
  timestamp: number;
  appScope: string;
  label: string;
  missedByMs: number;
  thresholdMs: number;
}

export interface RewindExportFileEntry {
  path: string;
  status?: string | null;
}

export interface RewindExportResult {
  outputPath: string;
  filesPath: string;
  manifestPath: string;
  exportId: string;
  fileCount: number;
}

export interface RunMetadata {
  title: string;
  worktreeName: string;
}

export interface RunningTurn {
  engine: string;
  turnId: string;
  threadId: string;
  sessionId: string | null;
  prompt: string;
  messages: unknown[];
}

export interface RuntimeEngineObservability {
  engine: string;
  sessionCount: number;
  trackedRootProcesses: number;
  trackedTotalProcesses: number;
  trackedNodeProcesses: number;
  hostManagedRootProcesses: number;
  hostUnmanagedRootProcesses: number;
  externalRootProcesses: number;
  hostUnmanagedTotalProcesses: number;
  externalTotalProcesses: number;
}

export type RuntimeForegroundWorkState = "startup-pending" | "resume-pending";

export type RuntimeLifecycleState =
  | "idle"
  | "acquiring"
  | "active"
  | "replacing"
  | "stopping"
  | "recovering"
  | "quarantined"
  | "ended";

export type RuntimePoolAction = "close" | "releaseToCold" | "pin";

export interface RuntimePoolBudgetSnapshot {
  maxHotCodex: number;
  maxWarmCodex: number;
  warmTtlSeconds: number;
  restoreThreadsOnlyOnLaunch: boolean;
  forceCleanupOnExit: boolean;
  orphanSweepOnLaunch: boolean;
}

export interface RuntimePoolDiagnostics {
  orphanEntriesFound: number;
  orphanEntriesCleaned: number;
  orphanEntriesFailed: number;
  forceKillCount: number;
  leaseBlockedEvictionCount: number;
  coordinatorAbortCount: number;
  startupManagedNodeProcesses: number;
  startupResumeHelperNodeProcesses: number;
  startupOrphanResidueProcesses: number;
  lastOrphanSweepAtMs: number | null;
  lastShutdownAtMs: number | null;
  runtimeEndDiagnosticsRecorded: number;
  lastRuntimeEndReasonCode: string | null;
  lastRuntimeEndMessage: string | null;
  lastRuntimeEndAtMs: number | null;
  lastRuntimeEndWorkspaceId: string | null;
  lastRuntimeEndEngine: string | null;
  claudeAskUserQuestionResumeAttemptCount: number;
  claudeAskUserQuestionResumeSuccessCount: number;
  claudeAskUserQuestionResumeFailureCount: number;
  lastClaudeAskUserQuestionResumeAtMs: number | null;
  lastClaudeAskUserQuestionResumeWorkspaceId: string | null;
  lastClaudeAskUserQuestionResumeThreadId: string | null;
  lastClaudeAskUserQuestionResumeTurnId: string | null;
  lastClaudeAskUserQuestionResumeRequestId: string | null;
  lastClaudeAskUserQuestionResumeStatus: string | null;
  lastClaudeAskUserQuestionResumeError: string | null;
}

export interface RuntimePoolMutation {
  action: RuntimePoolAction;
  workspace_id: string;
  engine?: string | null;
  pinned?: boolean | null;
}

export interface RuntimePoolRow {
  workspaceId: string;
  workspaceName: string;
  workspacePath: string;
  engine: string;
  state: RuntimeState;
  lifecycleState: RuntimeLifecycleState;
  pid: number | null;
  runtimeGeneration: string | null;
  wrapperKind: string | null;
  resolvedBin: string | null;
  startedAtMs: number | null;
  lastUsedAtMs: number;
  pinned: boolean;
  turnLeaseCount: number;
  streamLeaseCount: number;
  leaseSources: string[];
  activeWorkProtected: boolean;
  activeWorkReason: string | null;
  activeWorkSinceMs: number | null;
  activeWorkLastRenewedAtMs: number | null;
  foregroundWorkState: RuntimeForegroundWorkState | null;
  foregroundWorkSource: string | null;
  foregroundWorkThreadId: string | null;
  foregroundWorkTurnId: string | null;
  foregroundWorkSinceMs: number | null;
  foregroundWorkTimeoutAtMs: number | null;
  foregroundWorkLastEventAtMs: number | null;
  foregroundWorkTimedOut: boolean;
  evictCandidate: boolean;
  evictionReason: string | null;
  error: string | null;
  lastExitReasonCode: string | null;
  lastExitMessage: string | null;
  lastExitAtMs: number | null;
  lastExitCode: number | null;
  lastExitSignal: string | null;
  lastExitPendingRequestCount: number;
  processDiagnostics: RuntimeProcessDiagnostics | null;
  startupState: RuntimeStartupState | null;
  lastRecoverySource: string | null;
  lastGuardState: string | null;
  lastReplaceReason: string | null;
  lastProbeFailure: string | null;
  lastProbeFailureSource: string | null;
  reasonCode: string | null;
  recoverySource: string | null;
  retryable: boolean;
  userAction: string | null;
  hasStoppingPredecessor: boolean;
  recentSpawnCount: number;
  recentReplaceCount: number;
  recentForceKillCount: number;
  processStartTicks?: number;
  runMarker?: string;
}

export interface RuntimePoolSnapshot {
  rows: RuntimePoolRow[];
  summary: RuntimePoolSummary;
  budgets: RuntimePoolBudgetSnapshot;
  diagnostics: RuntimePoolDiagnostics;
  engineObservability: RuntimeEngineObservability[];
}

export interface RuntimePoolSummary {
  totalRuntimes: number;
  acquiredRuntimes: number;
  streamingRuntimes: number;
  gracefulIdleRuntimes: number;
  evictableRuntimes: number;
  activeWorkProtectedRuntimes: number;
  pinnedRuntimes: number;
  codexRuntimes: number;
  claudeRuntimes: number;
}

export interface RuntimeProcessDiagnostics {
  rootProcesses: number;
  totalProcesses: number;
  nodeProcesses: number;
  rootCommand: string | null;
  managedRuntimeProcesses: number;
  resumeHelperProcesses: number;
  orphanResidueProcesses: number;
}

export interface RuntimeProfileDescriptor {
  id: string;
  defaultCommand: string;
  detectedStack: string;
}

export interface RuntimeSessionRecord {
  workspaceId: string;
  terminalId: string;
  status: string;
  commandPreview: string | null;
  profileId: string | null;
  detectedStack: string | null;
  startedAtMs: number | null;
  stoppedAtMs: number | null;
  exitCode: number | null;
  error: string | null;
}

export type RuntimeStartupState = "starting" | "ready" | "suspect-stale" | "cooldown" | "quarantined";

export type RuntimeState =
  | "starting"
  | "startup-pending"
  | "resume-pending"
  | "acquired"
  | "streaming"
  | "graceful-idle"
  | "evictable"
  | "stopping"
  | "failed"
  | "zombie-suspected";

export type ScanCacheState = "hit" | "miss" | "invalidated" | "unsupported";

export interface SecretStorage {
  file: string;
  remoteBackendToken: string | null;
  webServiceToken: string | null;
}

export interface SendConversationCompletionEmailRequest {
  workspaceId: string;
  workspaceName?: string | null;
  threadId: string;
  threadName?: string | null;
  turnId: string;
  subject: string;
  textBody: string;
  sessionId?: string | null;
  mailDrivenSessionEnabled?: boolean;
  summary?: string | null;
  nextRecommendations?: string[];
  recipient?: string | null;
}

export interface SendTestEmailRequest {
  recipient?: string | null;
}

export interface SessionDeleteResult {
  archivedBeforeDelete: boolean;
  deleted: boolean;
  deletedCount: number;
  error: string | null;
  method: string;
  sessionId: string;
}

export interface SessionDeleted {
  archivedBeforeDelete: boolean;
  deleted: boolean;
  deletedCount: number;
  method: string;
}

export interface SessionsDeleted {
  results: SessionDeleteResult[];
}

export type SetAsideReason = "malformed" | "unusable";

export interface SettingsFileNotice {
  file: string;
  problem: string | null;
}

export interface SharedEngineSelected {
  engineSource: EngineType;
  nativeThreadId: string;
  selectedEngine: EngineType;
  threadId: string;
  threadKind: string;
}

export interface SharedNativeBinding {
  engine: EngineType;
  nativeThreadId: string;
  threadId: string;
}

export interface SharedSendAnswer {
  engine: EngineType;
  nativeThreadId: string;
  response: unknown;
  result: unknown;
  selectedEngine: EngineType;
  sharedSessionId: string;
  threadId: string;
  threadKind: string;
  turn: unknown;
}

export interface SharedSessionDeleted {
  deleted: boolean;
  threadId: string;
}

export interface SharedSessionLoaded {
  engineSource: EngineType;
  id: string;
  items: unknown[];
  selectedEngine: EngineType;
  threadId: string;
  threadKind: string;
  title: string;
  updatedAt: number;
}

export interface SharedSessionSummary {
  engineSource: EngineType;
  id: string;
  nativeThreadIds: string[];
  selectedEngine: EngineType;
  selectedEngineLabel: string;
  threadId: string;
  threadKind: string;
  title: string;
  updatedAt: number;
}

export interface SharedSnapshotSynced {
  lastTurnSeq: number;
  threadId: string;
  updatedAt: number;
}

export interface SharedStartAnswer {
  result: SharedStartResult;
}

export interface SharedStartResult {
  thread: SharedThread;
}

export interface SharedThread {
  engineSource: EngineType;
  id: string;
  name: string;
  nativeThreadIds: string[];
  selectedEngine: EngineType;
  threadKind: string;
  updatedAt: number;
}

export type SourceCompleteness =
  | "complete"
  | "authoritative_empty"
  | "partial"
  | "degraded"
  | "uncertain_empty";

export interface StaleChildCandidate {
  workspaceId: string;
  engine: string;
  pid: number;
  registeredAgeMs: number;
  staleReason: string;
  progressEvidence: string;
}

export interface SyncAnswer {
  engine: string;
  sessionId?: string | null;
  text: string;
}

export interface TerminalExit {
  workspaceId: string;
  terminalId: string;
  sessionId?: string;
  reason: string;
  exitCode?: number;
}

export interface TerminalOutput {
  workspaceId: string;
  terminalId: string;
  data: string;
  seq?: number;
  sessionId?: string;
}

export interface TerminalSessionInfo {
  id: string;
}

export interface TextFileResponse {
  exists: boolean;
  content: string;
  truncated: boolean;
}

export type TurnReconciliationRuntimeStatus =
  | "completed"
  | "running"
  | "failed"
  | "stalled"
  | "runtime-ended"
  | "unknown"
  | "query-failed";

export interface TurnReconciliationStatusResponse {
  workspaceId: string;
  engine: string;
  threadId: string;
  turnId: string | null;
  runtimeSessionId: string | null;
  runtimeLeaseId: string | null;
  status: TurnReconciliationRuntimeStatus;
  statusSource: TurnReconciliationStatusSource;
  observedAtMs: number | null;
  boundedReason: string;
}

export type TurnReconciliationStatusSource =
  | "runtime"
  | "runtime-end-context"
  | "backend-cache"
  | "session-summary"
  | "recovery-state";

export interface UpdateBrowserSessionRequest {
  browserSessionId: string;
  workspaceId?: string | null;
  status?: BrowserSessionStatus | null;
  title?: string | null;
  url?: string | null;
  lastSnapshotId?: string | null;
  lastActionId?: string | null;
  errorCode?: string | null;
  diagnosticMessage?: string | null;
}

export interface UpdateEmailInboundSettingsRequest {
  settings: EmailInboundSettingsParams;
}

export interface UpdateEmailSenderSettingsRequest {
  settings: EmailSenderSettingsParams;
  secret?: string | null;
  clearSecret?: boolean;
}

export interface UpdateProjectMemoryInput {
  schemaVersion?: number | null;
  recordKind?: string | null;
  kind?: string | null;
  title?: string | null;
  summary?: string | null;
  detail?: string | null;
  tags?: string[] | null;
  importance?: string | null;
  threadId?: string | null;
  turnId?: string | null;
  messageId?: string | null;
  assistantMessageId?: string | null;
  userInput?: string | null;
  assistantResponse?: string | null;
  assistantThinkingSummary?: string | null;
  reviewState?: string | null;
  source?: string | null;
  workspaceName?: string | null;
  workspacePath?: string | null;
  engine?: string | null;
}

export interface UpdateWorkspaceNoteCardInput {
  workspaceName?: string | null;
  workspacePath?: string | null;
  title?: string | null;
  bodyMarkdown?: string | null;
  attachmentInputs?: string[] | null;
}

export interface VendorModelListResult {
  models: string[];
  endpoint: string;
}

export interface WebServerStatus {
  addresses?: string[];
  lastError?: string;
  rpcEndpoint?: string;
  running: boolean;
  tokenWarning?: string;
  webAccessToken: string | null;
  webPort?: number;
}

export interface WindowOpacityResult {
  requestedOpacity: number;
  appliedOpacity: number;
  applied: boolean;
  platform: string;
  reason: string | null;
}

export interface WorkspaceCommandResult {
  command: string[];
  exitCode: number;
  success: boolean;
  stdout: string;
  stderr: string;
}

export type WorkspaceDirectoryChildState = "unknown" | "loaded" | "empty" | "partial";

export interface WorkspaceDirectoryEntry {
  path: string;
  child_state: WorkspaceDirectoryChildState;
  special_kind?: WorkspaceDirectorySpecialKind;
  has_more: boolean;
}

export type WorkspaceDirectorySpecialKind = "dependency" | "build_artifact";

export type WorkspaceFileItemKind = "file" | "folder";

export interface WorkspaceFileListingBudgetMetadata {
  depth: number | null;
  maxEntries: number;
  returnedEntries: number;
  payloadBytes: number;
  sourceVersion: string;
  scanState: WorkspaceScanState;
  limitHit: boolean;
  cacheState: ScanCacheState;
  requestedPath: string | null;
  partial: boolean;
  pageCursor: string | null;
}

export interface WorkspaceFileOperationResult {
  path: string;
  kind: WorkspaceFileItemKind;
}

export interface WorkspaceFileResponse {
  content: string;
  truncated: boolean;
}

export interface WorkspaceFilesResponse {
  files: string[];
  directories: string[];
  gitignored_files: string[];
  gitignored_directories: string[];
  scan_state: WorkspaceScanState;
  limit_hit: boolean;
  directory_entries: WorkspaceDirectoryEntry[];
  listingBudget?: WorkspaceFileListingBudgetMetadata;
  sourceVersion?: string;
  payloadBudget?: PayloadBudgetMetadata;
}

export interface WorkspaceGroup {
  id: string;
  name: string;
  sortOrder: number | null;
  copiesFolder: string | null;
}

export interface WorkspaceGroupParams {
  id: string;
  name: string;
  sortOrder?: number | null;
  copiesFolder?: string | null;
}

export interface WorkspaceInfo {
  id: string;
  name: string;
  path: string;
  connected: boolean;
  codex_bin: string | null;
  kind: WorkspaceKind;
  parentId: string | null;
  worktree: WorktreeInfo | null;
  settings: WorkspaceSettings;
}

export type WorkspaceKind = "main" | "worktree";

export interface WorkspaceMemoryOverride {
  autoEnabled: boolean | null;
}

export interface WorkspaceMemoryOverrideParams {
  autoEnabled?: boolean | null;
}

export interface WorkspaceNoteCard {
  id: string;
  workspaceId: string;
  workspaceName: string | null;
  workspacePath: string | null;
  projectName: string;
  title: string;
  bodyMarkdown: string;
  plainTextExcerpt: string;
  attachments: NoteCardAttachment[];
  createdAt: number;
  updatedAt: number;
  archivedAt: number | null;
}

export interface WorkspaceNoteCardListResult {
  items: WorkspaceNoteCardSummary[];
  total: number;
}

export interface WorkspaceNoteCardSummary {
  id: string;
  title: string;
  plainTextExcerpt: string;
  bodyMarkdown: string;
  updatedAt: number;
  createdAt: number;
  archivedAt: number | null;
  archived: boolean;
  imageCount: number;
  previewAttachments: NoteCardPreviewAttachment[];
}

export interface WorkspacePreviewHandleResponse {
  absolutePath: string;
  byteLength: number;
  extension: string | null;
}

export type WorkspaceScanState = "complete" | "partial";

export interface WorkspaceSessionArchiveEvidence {
  archivedAtBySessionId: Record<string, number>;
  partialSource?: string;
  sourceStatuses?: WorkspaceSessionCatalogSourceStatus[];
}

export interface WorkspaceSessionAssignmentResponse {
  sessionId: string;
  folderId?: string;
}

export interface WorkspaceSessionBatchMutationResponse {
  results: WorkspaceSessionBatchMutationResult[];
}

export interface WorkspaceSessionBatchMutationResult {
  sessionId: string;
  stableSessionKey?: string;
  ownerWorkspaceId?: string;
  ok: boolean;
  archivedAt?: number;
  error?: string;
  code?: string;
  deletedFromDisk?: boolean;
  metadataCleaned?: boolean;
}

export interface WorkspaceSessionCatalogDiagnostic {
  engine: string;
  code: string;
  reason: string;
  sessionId?: string;
  physicalLocator?: string;
  cwd?: string;
  candidateCount?: number;
}

export interface WorkspaceSessionCatalogEntry {
  sessionId: string;
  stableSessionKey?: string;
  canonicalSessionId?: string;
  parentSessionId?: string;
  workspaceId: string;
  workspaceLabel?: string;
  engine: string;
  title: string;
  updatedAt: number;
  archivedAt?: number;
  threadKind: string;
  source?: string;
  sourceLabel?: string;
  providerProfileId?: string;
  providerProfileSource?: string;
  providerProfileName?: string;
  providerAvailability?: string;
  sourceCompleteness?: SourceCompleteness;
  sourceStatusReason?: string;
  sizeBytes?: number;
  cwd?: string;
  attributionStatus?: string;
  attributionReason?: string;
  attributionConfidence?: string;
  matchedWorkspaceId?: string;
  matchedWorkspaceLabel?: string;
  folderId?: string;
  autoSession?: AutoSessionMetadata;
  existsOnDisk: boolean;
  inconsistencyCode?: string;
  deleteMode?: string;
  physicalPath?: string;
  childrenCount?: number;
}

export interface WorkspaceSessionCatalogPage {
  data: WorkspaceSessionCatalogEntry[];
  nextCursor?: string;
  requestedLimit?: number;
  effectiveLimit: number;
  limitCapped: boolean;
  partialSource?: string;
  sourceStatuses?: WorkspaceSessionCatalogSourceStatus[];
}

export interface WorkspaceSessionCatalogQuery {
  keyword?: string | null;
  engine?: string | null;
  status?: string | null;
  folderId?: string | null;
  sessionAttributionMode?: unknown;
}

export interface WorkspaceSessionCatalogSourceStatus {
  engine: string;
  sourceKind?: string;
  completeness: SourceCompleteness;
  reason?: string;
  scannedCandidates?: number;
  skippedCandidates?: number;
  scanCapReached?: boolean;
  diagnostics?: WorkspaceSessionCatalogDiagnostic[];
  cache?: WorkspaceSessionSourceCacheMetrics;
}

export interface WorkspaceSessionFolder {
  id: string;
  workspaceId: string;
  parentId?: string;
  name: string;
  createdAt: number;
  updatedAt: number;
}

export interface WorkspaceSessionFolderMutation {
  folder: WorkspaceSessionFolder;
}

export interface WorkspaceSessionFolderTree {
  workspaceId: string;
  folders: WorkspaceSessionFolder[];
}

export interface WorkspaceSessionProjectionSummary {
  scopeKind: ProjectionScopeKind;
  ownerWorkspaceIds: string[];
  activeTotal: number;
  archivedTotal: number;
  allTotal: number;
  filteredTotal: number;
  folderCountsById?: Record<string, number>;
  unassignedFolderCount: number;
  partialSources?: string[];
  sourceStatuses?: WorkspaceSessionCatalogSourceStatus[];
}

export interface WorkspaceSessionSourceCacheMetrics {
  hits: number;
  misses: number;
  stale: number;
  rebuilds: number;
  failures: number;
}

export interface WorkspaceSettings {
  sidebarCollapsed: boolean;
  visibleThreadRootCount: number | null;
  sortOrder: number | null;
  groupId: string | null;
  projectAlias: string | null;
  gitRoot: string | null;
  codexHome: string | null;
  codexArgs: string | null;
  launchScript: string | null;
  launchScripts: LaunchScriptEntry[] | null;
  worktreeSetupScript: string | null;
  engineType: string | null;
}

export interface WorkspaceSettingsParams {
  sidebarCollapsed?: boolean;
  visibleThreadRootCount?: number | null;
  sortOrder?: number | null;
  groupId?: string | null;
  projectAlias?: string | null;
  gitRoot?: string | null;
  codexHome?: string | null;
  codexArgs?: string | null;
  launchScript?: string | null;
  launchScripts?: LaunchScriptEntryParams[] | null;
  worktreeSetupScript?: string | null;
  engineType?: string | null;
}

export interface WorkspaceTextSearchFileResult {
  path: string;
  match_count: number;
  matches: WorkspaceTextSearchMatch[];
}

export interface WorkspaceTextSearchMatch {
  line: number;
  column: number;
  end_column: number;
  preview: string;
}

export interface WorkspaceTextSearchResponse {
  files: WorkspaceTextSearchFileResult[];
  file_count: number;
  match_count: number;
  limit_hit: boolean;
}

export interface WorktreeInfo {
  branch: string;
  baseRef: string | null;
  baseCommit: string | null;
  tracking: string | null;
  publishError: string | null;
  publishRetryCommand: string | null;
}

export interface WorktreeSetupStatus {
  shouldRun: boolean;
  script: string | null;
}

// Every command the page may invoke: its parameters and its answer to the page.
export interface CommandMap {
  "account_rate_limits": { params: { workspaceId: string }; answer: unknown };
  "account_read": { params: { workspaceId: string }; answer: unknown };
  "add_clone": {
    params: {
      sourceWorkspaceId: string;
      copyName: string;
      copiesFolder: string;
    };
    answer: WorkspaceInfo;
  };
  "add_workspace": { params: { path: string; codexBin?: string | null }; answer: WorkspaceInfo };
  "add_worktree": {
    params: {
      parentId: string;
      branch: string;
      baseRef?: string | null;
      publishToOrigin?: boolean | null;
    };
    answer: WorkspaceInfo;
  };
  "agent_add": { params: { agent: AgentConfigParams }; answer: null };
  "agent_delete": { params: { id: string }; answer: boolean };
  "agent_export": { params: { agentIds: string[]; path: string }; answer: null };
  "agent_get_selected": { params: Record<string, never>; answer: AgentSelectedResponse };
  "agent_import_apply": {
    params: {
      agents: AgentConfigParams[];
      strategy: string;
    };
    answer: AgentImportApplyResult;
  };
  "agent_import_preview": { params: { path: string }; answer: AgentImportPreviewResult };
  "agent_list": { params: Record<string, never>; answer: AgentConfig[] };
  "agent_set_selected": { params: { agentId?: string | null }; answer: AgentSetSelectedResult };
  "agent_update": { params: { id: string; updates: unknown }; answer: null };
  "append_client_error_log": { params: { entry: ClientErrorLogEntry }; answer: ClientErrorLogAppendResult };
  "apply_worktree_changes": { params: { workspaceId: string }; answer: null };
  "archive_thread": { params: { workspaceId: string; threadId: string }; answer: unknown };
  "archive_workspace_sessions": {
    params: {
      workspaceId: string;
      sessionIds: string[];
    };
    answer: WorkspaceSessionBatchMutationResponse;
  };
  "assign_workspace_session_folder": {
    params: {
      workspaceId: string;
      sessionId: string;
      folderId?: string | null;
    };
    answer: WorkspaceSessionAssignmentResponse;
  };
  "assign_workspace_session_folders": {
    params: {
      workspaceId: string;
      sessionIds: string[];
      folderId?: string | null;
    };
    answer: WorkspaceSessionBatchMutationResponse;
  };
  "bootstrap_mark_renderer_ready": { params: Record<string, never>; answer: null };
  "capture_browser_agent_snapshot": { params: { browserSessionId: string }; answer: BrowserContextSnapshot };
  "capture_browser_agent_snapshot_v2": {
    params: {
      browserSessionId: string;
    };
    answer: BrowserContextSnapshot;
  };
  "check_email_inbox": { params: { request: CheckEmailInboxRequest }; answer: CheckEmailInboxResult };
  "checkout_git_branch": { params: { name: string; workspaceId: string }; answer: null };
  "cherry_pick_commit": { params: { workspaceId: string; commitHash: string }; answer: null };
  "claim_next_email_mail_command": { params: Record<string, never>; answer: ClaimMailCommandResult };
  "claude_commands_list": { params: { workspaceId?: string | null }; answer: ClaudeCommandEntry[] };
  "claude_doctor": { params: { claudeBin?: string | null }; answer: DoctorReport };
  "claude_session_last_usage": {
    params: {
      workspacePath: string;
      sessionId: string;
    };
    answer: ClaudeLastUsage | null;
  };
  "cleanup_browser_agent_evidence": { params: { now?: number | null }; answer: BrowserEvidenceCleanupResult };
  "cleanup_browser_agent_sessions": {
    params: {
      maxClosedAgeMs?: number | null;
    };
    answer: BrowserSessionCleanupResult;
  };
  "clear_detached_external_change_monitor": { params: { workspaceId: string }; answer: null };
  "cli_install_plan": {
    params: {
      engine: CliInstallEngine;
      action: CliInstallAction;
      strategy: CliInstallStrategy;
    };
    answer: CliInstallPlan;
  };
  "cli_install_run": {
    params: {
      engine: CliInstallEngine;
      action: CliInstallAction;
      strategy: CliInstallStrategy;
      runId?: string | null;
    };
    answer: CliInstallResult;
  };
  "client_panel_lock_password_read": { params: Record<string, never>; answer: string | null };
  "client_panel_lock_password_write": { params: { password: string }; answer: null };
  "client_store_patch": { params: { store: string; patch: unknown }; answer: null };
  "client_store_read": { params: { store: string }; answer: unknown };
  "client_store_write": { params: { store: string; data: unknown }; answer: null };
  "close_browser_agent_session": { params: { browserSessionId: string }; answer: BrowserSession };
  "code_intel_definition": {
    params: {
      workspaceId: string;
      filePath: string;
      line: number;
      character: number;
      includeDeclaration?: boolean | null;
    };
    answer: CodeIntelDefinitionResponse;
  };
  "code_intel_references": {
    params: {
      workspaceId: string;
      filePath: string;
      line: number;
      character: number;
      includeDeclaration?: boolean | null;
    };
    answer: CodeIntelReferencesResponse;
  };
  "codex_doctor": { params: { codexBin?: string | null; codexArgs?: string | null }; answer: DoctorReport };
  "codex_login": { params: { workspaceId: string }; answer: unknown };
  "codex_login_cancel": { params: { workspaceId: string }; answer: LoginCanceled };
  "codex_preview_launch_profile": {
    params: {
      codexBin?: string | null;
      codexArgs?: string | null;
      workspaceId?: string | null;
      useWorkspaceDraft?: boolean;
    };
    answer: LaunchProfilePreview;
  };
  "collaboration_mode_list": { params: { workspaceId: string }; answer: unknown };
  "commit_git": { params: { message: string; workspaceId: string }; answer: null };
  "complete_email_mail_command": {
    params: {
      request: CompleteMailCommandRequest;
    };
    answer: EmailMailSessionList;
  };
  "configure_detached_external_change_monitor": {
    params: {
      workspaceId: string;
      workspacePath: string;
      activeFilePath: string;
      watcherEnabled: boolean;
    };
    answer: DetachedExternalMonitorStatus;
  };
  "connect_workspace": { params: { id: string; recoverySource?: string | null }; answer: null };
  "conversation_rehome_workspace": { params: { workspaceId: string; newPath: string }; answer: null };
  "conversation_sync_configure": {
    params: {
      enabled: boolean;
      baseUrl?: string | null;
      token?: string | null;
    };
    answer: null;
  };
  "conversation_sync_wake": { params: Record<string, never>; answer: null };
  "conversation_workspace_path_missing": { params: { workspaceId: string }; answer: boolean };
  "copy_workspace_item": { params: { workspaceId: string; path: string }; answer: string };
  "create_browser_agent_session": {
    params: {
      request: CreateBrowserSessionRequest;
    };
    answer: BrowserSession;
  };
  "create_git_branch": { params: { name: string; workspaceId: string }; answer: null };
  "create_git_branch_from_branch": {
    params: {
      name: string;
      sourceBranch: string;
      workspaceId: string;
    };
    answer: null;
  };
  "create_git_branch_from_commit": {
    params: {
      name: string;
      commitHash: string;
      workspaceId: string;
    };
    answer: null;
  };
  "create_git_pr_workflow": {
    params: {
      upstreamRepo: string;
      baseBranch: string;
      headOwner: string;
      headBranch: string;
      title: string;
      body?: string | null;
      commentAfterCreate?: boolean | null;
      commentBody?: string | null;
      workspaceId: string;
    };
    answer: GitPrWorkflowResult;
  };
  "create_workspace_directory": { params: { workspaceId: string; path: string }; answer: null };
  "create_workspace_session_folder": {
    params: {
      workspaceId: string;
      name: string;
      parentId?: string | null;
    };
    answer: WorkspaceSessionFolderMutation;
  };
  "delete_claude_session": { params: { workspacePath: string; sessionId: string }; answer: null };
  "delete_codex_session": { params: { workspaceId: string; sessionId: string }; answer: SessionDeleted };
  "delete_codex_sessions": { params: { workspaceId: string; sessionIds: string[] }; answer: SessionsDeleted };
  "delete_gemini_session": { params: { workspacePath: string; sessionId: string }; answer: null };
  "delete_git_branch": {
    params: {
      name: string;
      force?: boolean | null;
      removeOccupiedWorktree?: boolean | null;
      workspaceId: string;
    };
    answer: null;
  };
  "delete_shared_session": {
    params: {
      workspaceId: string;
      threadId: string;
    };
    answer: SharedSessionDeleted;
  };
  "delete_workspace_session_folder": { params: { workspaceId: string; folderId: string }; answer: null };
  "delete_workspace_sessions": {
    params: {
      workspaceId: string;
      sessionIds: string[];
    };
    answer: WorkspaceSessionBatchMutationResponse;
  };
  "detect_engines": { params: Record<string, never>; answer: EngineStatus[] };
  "dictation_cancel": { params: Record<string, never>; answer: DictationSessionState };
  "dictation_cancel_download": { params: { modelId?: string | null }; answer: DictationModelStatus };
  "dictation_download_model": { params: { modelId?: string | null }; answer: DictationModelStatus };
  "dictation_model_status": { params: { modelId?: string | null }; answer: DictationModelStatus };
  "dictation_remove_model": { params: { modelId?: string | null }; answer: DictationModelStatus };
  "dictation_request_permission": { params: Record<string, never>; answer: boolean };
  "dictation_start": { params: { preferredLanguage?: string | null }; answer: DictationSessionState };
  "dictation_stop": { params: Record<string, never>; answer: DictationSessionState };
  "duplicate_workspace_item": {
    params: {
      workspaceId: string;
      path: string;
    };
    answer: WorkspaceFileOperationResult;
  };
  "engine_interrupt": { params: { workspaceId: string }; answer: null };
  "engine_interrupt_turn": {
    params: {
      workspaceId: string;
      turnId: string;
      engine?: unknown;
    };
    answer: null;
  };
  "engine_prewarm": {
    params: {
      workspaceId: string;
      model?: string | null;
      effort?: string | null;
      disableThinking?: boolean | null;
      accessMode?: string | null;
      customSpecRoot?: string | null;
      continueSession?: boolean | null;
      sessionId?: string | null;
    };
    answer: PrewarmAnswer;
  };
  "engine_send_message": {
    params: {
      workspaceId: string;
      text: string;
      engine?: unknown;
      model?: string | null;
      effort?: string | null;
      disableThinking?: boolean;
      accessMode?: string | null;
      images?: string[] | null;
      continueSession?: boolean | null;
      sessionId?: string | null;
      forkSessionId?: string | null;
      agent?: string | null;
      variant?: string | null;
      customSpecRoot?: string | null;
      autoSession?: unknown;
      threadId?: string | null;
    };
    answer: EngineSendAnswer;
  };
  "engine_send_message_sync": {
    params: {
      workspaceId: string;
      text: string;
      engine?: unknown;
      model?: string | null;
      effort?: string | null;
      disableThinking?: boolean;
      accessMode?: string | null;
      images?: string[] | null;
      continueSession?: boolean | null;
      sessionId?: string | null;
      forkSessionId?: string | null;
      agent?: string | null;
      variant?: string | null;
      customSpecRoot?: string | null;
      autoSession?: unknown;
    };
    answer: SyncAnswer;
  };
  "engine_task_output_read_artifact": {
    params: {
      workspaceId: string;
      path: string;
    };
    answer: EngineTaskOutputArtifactTailResponse;
  };
  "ensure_runtime_ready": { params: { workspaceId: string }; answer: null };
  "ensure_workspace_path_dir": { params: { path: string }; answer: null };
  "export_diagnostics_bundle": { params: Record<string, never>; answer: DiagnosticsBundleExportResult };
  "export_rewind_files": {
    params: {
      workspaceId: string;
      engine: string;
      sessionId: string;
      targetMessageId: string;
      conversationLabel: string;
      files: RewindExportFileEntry[];
    };
    answer: RewindExportResult;
  };
  "file_read": {
    params: {
      scope: FileScope;
      kind: FileKind;
      workspaceId?: string | null;
    };
    answer: TextFileResponse;
  };
  "file_write": {
    params: {
      scope: FileScope;
      kind: FileKind;
      workspaceId?: string | null;
      content: string;
    };
    answer: null;
  };
  "fork_claude_session": { params: { workspacePath: string; sessionId: string }; answer: ClaudeForkResult };
  "fork_claude_session_from_message": {
    params: {
      workspacePath: string;
      sessionId: string;
      messageId: string;
    };
    answer: ClaudeForkResult;
  };
  "fork_thread": {
    params: {
      workspaceId: string;
      threadId: string;
      messageId?: string | null;
      providerProfileId?: string | null;
      targetUserTurnIndex?: number | null;
      targetUserMessageText?: string | null;
      targetUserMessageOccurrence?: number | null;
      localUserMessageCount?: number | null;
    };
    answer: unknown;
  };
  "generate_browser_agent_code_candidates": {
    params: {
      snapshot: BrowserContextSnapshotParams;
    };
    answer: BrowserCodeCandidate[];
  };
  "generate_commit_message": {
    params: {
      workspaceId: string;
      language?: string | null;
      selectedPaths?: string[] | null;
    };
    answer: string;
  };
  "generate_run_metadata": { params: { workspaceId: string; prompt: string }; answer: RunMetadata };
  "generate_thread_title": {
    params: {
      workspaceId: string;
      threadId: string;
      userMessage: string;
      preferredLanguage?: string | null;
    };
    answer: string;
  };
  "get_active_engine": { params: Record<string, never>; answer: EngineType };
  "get_all_engine_statuses": { params: Record<string, never>; answer: EngineStatus[] };
  "get_app_settings": { params: Record<string, never>; answer: AppSettings };
  "get_available_engines": { params: Record<string, never>; answer: EngineType[] };
  "get_browser_agent_platform_capability": { params: Record<string, never>; answer: BrowserPlatformCapability };
  "get_browser_agent_settings": { params: Record<string, never>; answer: BrowserAgentSettings };
  "get_browser_agent_status": { params: Record<string, never>; answer: BrowserAgentStatus };
  "get_codex_config_path": { params: Record<string, never>; answer: string };
  "get_codex_unified_exec_external_status": { params: Record<string, never>; answer: CodexUnifiedExecExternalStatus };
  "get_commit_message_prompt": {
    params: {
      workspaceId: string;
      language?: string | null;
      selectedPaths?: string[] | null;
    };
    answer: string;
  };
  "get_computer_use_bridge_status": { params: Record<string, never>; answer: ComputerUseBridgeStatus };
  "get_config_model": { params: { workspaceId: string }; answer: ConfigModelAnswer };
  "get_daemon_status": { params: Record<string, never>; answer: DaemonControlStatus };
  "get_email_inbound_listener_status": { params: Record<string, never>; answer: EmailInboundListenerStatus };
  "get_email_inbound_settings": { params: Record<string, never>; answer: EmailInboundSettingsView };
  "get_email_sender_settings": { params: Record<string, never>; answer: EmailSenderSettingsView };
  "get_engine_active_process_diagnostics": { params: Record<string, never>; answer: ActiveProcessDiagnostics };
  "get_engine_config": { params: { engineType: unknown }; answer: EngineConfig | null };
  "get_engine_models": { params: { engineType: unknown; forceRefresh?: boolean }; answer: ModelInfo[] };
  "get_engine_status": { params: { engineType: unknown }; answer: EngineStatus | null };
  "get_git_branch_compare_commits": {
    params: {
      targetBranch: string;
      currentBranch: string;
      limit?: number | null;
      workspaceId: string;
    };
    answer: GitBranchCompareCommitSets;
  };
  "get_git_branch_diff_between_branches": {
    params: {
      workspaceId: string;
      fromBranch: string;
      toBranch: string;
    };
    answer: GitCommitDiff[];
  };
  "get_git_branch_file_diff_between_branches": {
    params: {
      workspaceId: string;
      fromBranch: string;
      toBranch: string;
      path: string;
    };
    answer: GitCommitDiff;
  };
  "get_git_commit_details": {
    params: {
      commitHash: string;
      maxDiffLines?: number | null;
      workspaceId: string;
    };
    answer: GitCommitDetails;
  };
  "get_git_commit_diff": {
    params: {
      sha: string;
      path?: string | null;
      contextLines?: number | null;
      workspaceId: string;
    };
    answer: GitCommitDiff[];
  };
  "get_git_commit_history": {
    params: {
      branch?: string | null;
      query?: string | null;
      author?: string | null;
      dateFrom?: number | null;
      dateTo?: number | null;
      snapshotId?: string | null;
      offset?: number | null;
      limit?: number | null;
      workspaceId: string;
    };
    answer: GitHistoryResponse;
  };
  "get_git_diffs": { params: { workspaceId: string }; answer: GitFileDiff[] };
  "get_git_file_full_diff": { params: { path: string; workspaceId: string }; answer: string };
  "get_git_log": { params: { limit?: number | null; workspaceId: string }; answer: GitLogResponse };
  "get_git_pr_workflow_defaults": { params: { workspaceId: string }; answer: GitPrWorkflowDefaults };
  "get_git_push_preview": {
    params: {
      remote: string;
      branch: string;
      limit?: number | null;
      workspaceId: string;
    };
    answer: GitPushPreviewResponse;
  };
  "get_git_remote": { params: { workspaceId: string }; answer: string | null };
  "get_git_status": { params: { workspaceId: string }; answer: GitStatusSnapshot };
  "get_git_worktree_diff_against_branch": {
    params: {
      workspaceId: string;
      branch: string;
    };
    answer: GitCommitDiff[];
  };
  "get_git_worktree_file_diff_against_branch": {
    params: {
      workspaceId: string;
      branch: string;
      path: string;
    };
    answer: GitCommitDiff;
  };
  "get_github_issues": { params: { workspaceId: string }; answer: GitHubIssuesResponse };
  "get_github_pull_request_comments": {
    params: {
      prNumber: number;
      workspaceId: string;
    };
    answer: GitHubPullRequestComment[];
  };
  "get_github_pull_request_diff": {
    params: {
      prNumber: number;
      workspaceId: string;
    };
    answer: GitHubPullRequestDiff[];
  };
  "get_github_pull_requests": { params: { workspaceId: string }; answer: GitHubPullRequestsResponse };
  "get_open_app_icon": { params: { appName: string }; answer: string | null };
  "get_pending_open_paths": { params: Record<string, never>; answer: string[] };
  "get_renderer_platform_hook_support": { params: Record<string, never>; answer: RendererPlatformHookSupport[] };
  "get_renderer_stability_snapshot": { params: Record<string, never>; answer: RendererStabilitySnapshot };
  "get_runtime_pool_snapshot": { params: Record<string, never>; answer: RuntimePoolSnapshot };
  "get_secret_storage": { params: Record<string, never>; answer: SecretStorage };
  "get_settings_file_notice": { params: Record<string, never>; answer: SettingsFileNotice };
  "get_web_server_status": { params: Record<string, never>; answer: WebServerStatus };
  "get_workspace_session_projection_summary": {
    params: {
      workspaceId: string;
      query?: WorkspaceSessionCatalogQuery | null;
    };
    answer: WorkspaceSessionProjectionSummary;
  };
  "git_fetch": { params: { remote?: string | null; workspaceId: string }; answer: null };
  "git_pull": { params: { workspaceId: string }; answer: null };
  "git_push": { params: { workspaceId: string }; answer: null };
  "git_sync": { params: { workspaceId: string }; answer: null };
  "hide_browser_agent_webview": { params: { browserSessionId: string }; answer: null };
  "hydrate_claude_deferred_image": {
    params: {
      workspacePath: string;
      locator: unknown;
    };
    answer: ClaudeHydratedImage;
  };
  "input_history_clear": { params: Record<string, never>; answer: null };
  "input_history_delete": { params: { item: string }; answer: InputHistoryDocument };
  "input_history_read": { params: Record<string, never>; answer: InputHistoryDocument };
  "input_history_record": { params: { fragments: string[] }; answer: InputHistoryDocument };
  "is_engine_available": { params: { engineType: unknown }; answer: boolean };
  "is_workspace_path_dir": { params: { path: string }; answer: boolean };
  "list_browser_agent_evidence": { params: { workspaceId?: string | null }; answer: BrowserEvidenceRecord[] };
  "list_browser_agent_sessions": { params: { workspaceId?: string | null }; answer: BrowserSession[] };
  "list_claude_sessions": {
    params: {
      workspacePath: string;
      limit?: number | null;
    };
    answer: ClaudeSessionSummary[];
  };
  "list_codex_session_summaries": {
    params: {
      workspaceId: string;
      limit?: number | null;
    };
    answer: LocalUsageSessionSummary[];
  };
  "list_email_mail_sessions": { params: Record<string, never>; answer: EmailMailSessionList };
  "list_external_absolute_directory_children": {
    params: {
      workspaceId: string;
      path: string;
    };
    answer: WorkspaceFilesResponse;
  };
  "list_external_spec_tree": {
    params: {
      workspaceId: string;
      specRoot: string;
    };
    answer: WorkspaceFilesResponse;
  };
  "list_gemini_sessions": {
    params: {
      workspacePath: string;
      limit?: number | null;
    };
    answer: GeminiSessionSummary[];
  };
  "list_git_branches": { params: { workspaceId: string }; answer: GitBranchListResponse };
  "list_git_roots": { params: { depth?: number | null; workspaceId: string }; answer: string[] };
  "list_global_codex_sessions": {
    params: {
      query?: WorkspaceSessionCatalogQuery | null;
      cursor?: string | null;
      limit?: number | null;
    };
    answer: WorkspaceSessionCatalogPage;
  };
  "list_global_mcp_servers": { params: Record<string, never>; answer: GlobalMcpServerEntry[] };
  "list_mcp_server_status": {
    params: {
      workspaceId: string;
      cursor?: string | null;
      limit?: number | null;
    };
    answer: unknown;
  };
  "list_pending_server_requests": { params: { workspaceId: string }; answer: PendingServerRequest[] };
  "list_project_related_codex_sessions": {
    params: {
      workspaceId: string;
      query?: WorkspaceSessionCatalogQuery | null;
      cursor?: string | null;
      limit?: number | null;
    };
    answer: WorkspaceSessionCatalogPage;
  };
  "list_project_related_sessions": {
    params: {
      workspaceId: string;
      query?: WorkspaceSessionCatalogQuery | null;
      cursor?: string | null;
      limit?: number | null;
    };
    answer: WorkspaceSessionCatalogPage;
  };
  "list_running_turns": { params: { workspaceId: string }; answer: RunningTurn[] };
  "list_shared_sessions": { params: { workspaceId: string }; answer: SharedSessionSummary[] };
  "list_thread_titles": { params: { workspaceId: string }; answer: Record<string, string> };
  "list_threads": {
    params: {
      workspaceId: string;
      cursor?: string | null;
      limit?: number | null;
    };
    answer: unknown;
  };
  "list_workspace_directory_children": {
    params: {
      workspaceId: string;
      path: string;
      forceRefresh?: boolean | null;
    };
    answer: WorkspaceFilesResponse;
  };
  "list_workspace_files": {
    params: {
      workspaceId: string;
      forceRefresh?: boolean | null;
    };
    answer: WorkspaceFilesResponse;
  };
  "list_workspace_session_archive_evidence": {
    params: {
      workspaceId: string;
    };
    answer: WorkspaceSessionArchiveEvidence;
  };
  "list_workspace_session_folders": { params: { workspaceId: string }; answer: WorkspaceSessionFolderTree };
  "list_workspace_sessions": {
    params: {
      workspaceId: string;
      query?: WorkspaceSessionCatalogQuery | null;
      cursor?: string | null;
      limit?: number | null;
    };
    answer: WorkspaceSessionCatalogPage;
  };
  "list_workspaces": { params: Record<string, never>; answer: WorkspaceInfo[] };
  "load_claude_session": {
    params: {
      workspacePath: string;
      sessionId: string;
    };
    answer: ClaudeSessionLoadResult;
  };
  "load_codex_session": { params: { workspaceId: string; sessionId: string }; answer: CodexSessionLoaded };
  "load_gemini_session": {
    params: {
      workspacePath: string;
      sessionId: string;
    };
    answer: GeminiSessionLoadResult;
  };
  "load_shared_session": { params: { workspaceId: string; threadId: string }; answer: SharedSessionLoaded };
  "local_usage_snapshot": {
    params: {
      days?: number | null;
      workspacePath?: string | null;
    };
    answer: LocalUsageSnapshot;
  };
  "local_usage_statistics": {
    params: {
      scope?: string | null;
      provider?: string | null;
      dateRange?: string | null;
      workspacePath?: string | null;
    };
    answer: LocalUsageStatistics;
  };
  "menu_set_accelerators": { params: { updates: MenuAcceleratorUpdate[] }; answer: null };
  "menu_update_labels": { params: { updates: MenuLabelUpdate[] }; answer: null };
  "merge_git_branch": { params: { name: string; workspaceId: string }; answer: null };
  "model_list": { params: { workspaceId: string }; answer: unknown };
  "mount_browser_agent_webview": { params: { request: BrowserWebviewMountRequest }; answer: BrowserSession };
  "move_workspace_session_folder": {
    params: {
      workspaceId: string;
      folderId: string;
      parentId?: string | null;
    };
    answer: WorkspaceSessionFolderMutation;
  };
  "mutate_email_mail_session": {
    params: {
      request: MutateMailSessionRequest;
    };
    answer: EmailMailSessionList;
  };
  "mutate_runtime_pool": { params: { mutation: RuntimePoolMutation }; answer: RuntimePoolSnapshot };
  "note_card_archive": {
    params: {
      noteId: string;
      workspaceId: string;
      workspaceName?: string | null;
      workspacePath?: string | null;
    };
    answer: WorkspaceNoteCard;
  };
  "note_card_create": { params: { input: CreateWorkspaceNoteCardInput }; answer: WorkspaceNoteCard };
  "note_card_delete": {
    params: {
      noteId: string;
      workspaceId: string;
      workspaceName?: string | null;
      workspacePath?: string | null;
    };
    answer: null;
  };
  "note_card_get": {
    params: {
      noteId: string;
      workspaceId: string;
      workspaceName?: string | null;
      workspacePath?: string | null;
    };
    answer: WorkspaceNoteCard | null;
  };
  "note_card_list": {
    params: {
      workspaceId: string;
      workspaceName?: string | null;
      workspacePath?: string | null;
      archived: boolean;
      query?: string | null;
      page?: number | null;
      pageSize?: number | null;
    };
    answer: WorkspaceNoteCardListResult;
  };
  "note_card_restore": {
    params: {
      noteId: string;
      workspaceId: string;
      workspaceName?: string | null;
      workspacePath?: string | null;
    };
    answer: WorkspaceNoteCard;
  };
  "note_card_update": {
    params: {
      noteId: string;
      workspaceId: string;
      patch: UpdateWorkspaceNoteCardInput;
    };
    answer: WorkspaceNoteCard;
  };
  "note_web_service_reconnected": { params: { workspaceId: string }; answer: RuntimePoolSnapshot };
  "open_browser_agent_window": {
    params: {
      browserSessionId: string;
      locale?: string | null;
    };
    answer: BrowserSession;
  };
  "open_new_window": { params: { path?: string | null }; answer: null };
  "open_workspace_in": {
    params: {
      path: string;
      app?: string | null;
      args: string[];
      command?: string | null;
    };
    answer: null;
  };
  "opencode_agents_list": { params: { refresh?: boolean }; answer: OpenCodeAgentEntry[] };
  "opencode_commands_list": { params: { refresh?: boolean }; answer: OpenCodeCommandEntry[] };
  "opencode_delete_session": {
    params: {
      workspaceId: string;
      sessionId: string;
    };
    answer: OpenCodeDeletedSession;
  };
  "opencode_export_session": {
    params: {
      workspaceId: string;
      sessionId: string;
      outputPath?: string | null;
    };
    answer: OpenCodeExportedSession;
  };
  "opencode_import_session": {
    params: {
      workspaceId: string;
      source: string;
    };
    answer: OpenCodeImportedSession;
  };
  "opencode_load_session": { params: { workspaceId: string; sessionId: string }; answer: unknown };
  "opencode_lsp_definition": {
    params: {
      workspaceId: string;
      fileUri?: string | null;
      filePath?: string | null;
      query?: string | null;
      line?: number | null;
      character?: number | null;
      includeDeclaration?: boolean | null;
    };
    answer: OpenCodeLspAnswer;
  };
  "opencode_lsp_diagnostics": {
    params: {
      workspaceId: string;
      fileUri?: string | null;
      filePath?: string | null;
      query?: string | null;
      line?: number | null;
      character?: number | null;
      includeDeclaration?: boolean | null;
    };
    answer: OpenCodeLspAnswer;
  };
  "opencode_lsp_document_symbols": {
    params: {
      workspaceId: string;
      fileUri?: string | null;
      filePath?: string | null;
      query?: string | null;
      line?: number | null;
      character?: number | null;
      includeDeclaration?: boolean | null;
    };
    answer: OpenCodeLspAnswer;
  };
  "opencode_lsp_references": {
    params: {
      workspaceId: string;
      fileUri?: string | null;
      filePath?: string | null;
      query?: string | null;
      line?: number | null;
      character?: number | null;
      includeDeclaration?: boolean | null;
    };
    answer: OpenCodeLspAnswer;
  };
  "opencode_lsp_symbols": {
    params: {
      workspaceId: string;
      fileUri?: string | null;
      filePath?: string | null;
      query?: string | null;
      line?: number | null;
      character?: number | null;
      includeDeclaration?: boolean | null;
    };
    answer: OpenCodeLspAnswer;
  };
  "opencode_mcp_status": { params: { workspaceId: string }; answer: OpenCodeMcpStatus };
  "opencode_mcp_toggle": {
    params: {
      workspaceId: string;
      serverName?: string | null;
      enabled?: boolean | null;
      globalEnabled?: boolean | null;
    };
    answer: OpenCodeMcpToggles;
  };
  "opencode_provider_catalog": { params: { workspaceId: string }; answer: OpenCodeProviderOption[] };
  "opencode_provider_connect": {
    params: {
      workspaceId: string;
      providerId?: string | null;
    };
    answer: OpenCodeConnectStarted;
  };
  "opencode_provider_health": {
    params: {
      workspaceId: string;
      provider?: string | null;
    };
    answer: OpenCodeProviderHealth;
  };
  "opencode_session_list": { params: { workspaceId: string }; answer: OpenCodeSessionEntry[] };
  "opencode_share_session": {
    params: {
      workspaceId: string;
      sessionId: string;
    };
    answer: OpenCodeSharedSession;
  };
  "opencode_stats": { params: { workspaceId: string; days?: number | null }; answer: string };
  "opencode_status_snapshot": {
    params: {
      workspaceId: string;
      threadId?: string | null;
      model?: string | null;
      agent?: string | null;
      variant?: string | null;
    };
    answer: OpenCodeStatusSnapshot;
  };
  "org_config_file_read": { params: { kind: string }; answer: OrgConfigFileResponse };
  "org_config_file_write": { params: { kind: string; content: string }; answer: null };
  "paste_external_workspace_items": {
    params: {
      workspaceId: string;
      sourcePaths: string[];
      targetDirectory: string;
    };
    answer: null;
  };
  "paste_workspace_item": {
    params: {
      workspaceId: string;
      sourcePath: string;
      targetDirectory: string;
    };
    answer: WorkspaceFileOperationResult;
  };
  "pet_focus_main": { params: Record<string, never>; answer: null };
  "pet_window_hide": { params: Record<string, never>; answer: null };
  "pet_window_show": { params: Record<string, never>; answer: null };
  "pet_window_toggle": { params: Record<string, never>; answer: boolean };
  "project_canvas_compact_files": { params: { workspaceId: string }; answer: ProjectCanvasCompactResponse };
  "project_canvas_read_file": {
    params: {
      workspaceId: string;
      path: string;
    };
    answer: ProjectCanvasFileResponse;
  };
  "project_canvas_trash_file": { params: { workspaceId: string; path: string }; answer: null };
  "project_canvas_write_file": {
    params: {
      workspaceId: string;
      path: string;
      content: string;
    };
    answer: null;
  };
  "project_map_read": {
    params: {
      workspaceId: string;
      storageMode?: string | null;
    };
    answer: ProjectMapReadResponse;
  };
  "project_map_relationship_clear": {
    params: {
      workspaceId: string;
      storageMode?: string | null;
    };
    answer: null;
  };
  "project_map_relationship_read": {
    params: {
      workspaceId: string;
      storageMode?: string | null;
    };
    answer: ProjectMapRelationshipReadResponse;
  };
  "project_map_relationship_scan": {
    params: {
      workspaceId: string;
      storageMode?: string | null;
      options?: ProjectMapRelationshipScanOptions | null;
    };
    answer: ProjectMapRelationshipScanResponse;
  };
  "project_map_relationship_write_snapshot": {
    params: {
      workspaceId: string;
      files: ProjectMapRelationshipWriteFile[];
      createBackup?: boolean | null;
      storageMode?: string | null;
    };
    answer: null;
  };
  "project_map_write_snapshot": {
    params: {
      workspaceId: string;
      files: unknown;
      createBackup?: boolean | null;
      storageMode?: string | null;
    };
    answer: null;
  };
  "project_memory_capture_auto": { params: { input: AutoCaptureInput }; answer: ProjectMemoryItem | null };
  "project_memory_create": { params: { input: CreateProjectMemoryInput }; answer: ProjectMemoryItem };
  "project_memory_delete": { params: { workspaceId: string; memoryId: string }; answer: null };
  "project_memory_diagnostics": { params: { workspaceId: string }; answer: ProjectMemoryDiagnosticsResult };
  "project_memory_get": {
    params: {
      workspaceId: string;
      memoryId: string;
    };
    answer: ProjectMemoryItem | null;
  };
  "project_memory_get_settings": { params: Record<string, never>; answer: ProjectMemorySettings };
  "project_memory_list": {
    params: {
      workspaceId: string;
      query?: string | null;
      kind?: string | null;
      importance?: string | null;
      tag?: string | null;
      page?: number | null;
      pageSize?: number | null;
    };
    answer: ProjectMemoryListResult;
  };
  "project_memory_reconcile": {
    params: {
      workspaceId: string;
      dryRun: boolean;
    };
    answer: ProjectMemoryReconcileResult;
  };
  "project_memory_update": {
    params: {
      workspaceId: string;
      memoryId: string;
      patch: UpdateProjectMemoryInput;
    };
    answer: ProjectMemoryItem;
  };
  "project_memory_update_settings": {
    params: {
      settings: ProjectMemorySettingsParams;
    };
    answer: ProjectMemorySettings;
  };
  "prompts_create": {
    params: {
      workspaceId: string;
      scope: string;
      name: string;
      description?: string | null;
      argumentHint?: string | null;
      content: string;
    };
    answer: CustomPromptEntry;
  };
  "prompts_delete": { params: { workspaceId: string; path: string }; answer: null };
  "prompts_global_dir": { params: { workspaceId: string }; answer: string };
  "prompts_list": { params: { workspaceId: string }; answer: CustomPromptEntry[] };
  "prompts_move": { params: { workspaceId: string; path: string; scope: string }; answer: CustomPromptEntry };
  "prompts_update": {
    params: {
      workspaceId: string;
      path: string;
      name: string;
      description?: string | null;
      argumentHint?: string | null;
      content: string;
    };
    answer: CustomPromptEntry;
  };
  "prompts_workspace_dir": { params: { workspaceId: string }; answer: string };
  "pull_git": {
    params: {
      remote?: string | null;
      branch?: string | null;
      strategy?: string | null;
      noCommit?: boolean | null;
      noVerify?: boolean | null;
      workspaceId: string;
    };
    answer: null;
  };
  "push_git": {
    params: {
      remote?: string | null;
      branch?: string | null;
      forceWithLease?: boolean | null;
      pushTags?: boolean | null;
      runHooks?: boolean | null;
      pushToGerrit?: boolean | null;
      topic?: string | null;
      reviewers?: string | null;
      cc?: string | null;
      workspaceId: string;
    };
    answer: null;
  };
  "query_turn_reconciliation_status": {
    params: {
      request: QueryTurnReconciliationStatusRequest;
    };
    answer: TurnReconciliationStatusResponse;
  };
  "read_external_absolute_file": {
    params: {
      workspaceId: string;
      path: string;
    };
    answer: WorkspaceFileResponse;
  };
  "read_external_spec_file": {
    params: {
      workspaceId: string;
      specRoot: string;
      path: string;
    };
    answer: ExternalSpecFileResponse;
  };
  "read_local_image_data_url": { params: { workspaceId: string; path: string }; answer: string };
  "read_workspace_file": { params: { workspaceId: string; path: string }; answer: WorkspaceFileResponse };
  "read_workspace_file_preview": {
    params: {
      workspaceId: string;
      path: string;
    };
    answer: WorkspaceFileResponse;
  };
  "rebase_git_branch": { params: { ontoBranch: string; workspaceId: string }; answer: null };
  "record_auto_session_metadata": {
    params: {
      workspaceId: string;
      sessionId: string;
      metadata: AutoSessionMetadataParams;
    };
    answer: null;
  };
  "record_renderer_heartbeat": { params: { input: unknown }; answer: RendererHeartbeatStatus };
  "refresh_browser_agent_snapshot": { params: { browserSessionId: string }; answer: BrowserContextSnapshot };
  "reload_codex_runtime_config": { params: Record<string, never>; answer: CodexRuntimeReloadResult };
  "remember_approval_rule": {
    params: {
      workspaceId: string;
      command: string[];
    };
    answer: ApprovalRuleAnswer;
  };
  "remove_workspace": { params: { id: string }; answer: null };
  "remove_worktree": { params: { id: string }; answer: null };
  "rename_git_branch": { params: { oldName: string; newName: string; workspaceId: string }; answer: null };
  "rename_thread_title_key": {
    params: {
      workspaceId: string;
      oldThreadId: string;
      newThreadId: string;
    };
    answer: null;
  };
  "rename_workspace_item": {
    params: {
      workspaceId: string;
      path: string;
      newName: string;
    };
    answer: WorkspaceFileOperationResult;
  };
  "rename_workspace_session_folder": {
    params: {
      workspaceId: string;
      folderId: string;
      name: string;
    };
    answer: WorkspaceSessionFolderMutation;
  };
  "rename_worktree": { params: { id: string; branch: string }; answer: WorkspaceInfo };
  "rename_worktree_upstream": { params: { id: string; oldBranch: string; newBranch: string }; answer: null };
  "reset_git_commit": { params: { mode: string; commitHash: string; workspaceId: string }; answer: null };
  "resolve_file_preview_handle": {
    params: {
      workspaceId: string;
      domain: string;
      path: string;
      specRoot?: string | null;
    };
    answer: WorkspacePreviewHandleResponse;
  };
  "resolve_git_commit_ref": { params: { target: string; workspaceId: string }; answer: string };
  "respond_to_server_request": {
    params: {
      workspaceId: string;
      requestId: unknown;
      result: unknown;
      threadId?: string | null;
      turnId?: string | null;
    };
    answer: null;
  };
  "restore_codex_unified_exec_official_default": { params: Record<string, never>; answer: CodexUnifiedExecExternalStatus };
  "resume_thread": { params: { workspaceId: string; threadId: string }; answer: unknown };
  "revert_commit": { params: { workspaceId: string; commitHash: string }; answer: null };
  "revert_git_all": { params: { workspaceId: string }; answer: null };
  "revert_git_file": { params: { path: string; workspaceId: string }; answer: null };
  "rewind_codex_thread": {
    params: {
      workspaceId: string;
      threadId: string;
      messageId?: string | null;
      targetUserTurnIndex: number;
      targetUserMessageText?: string | null;
      targetUserMessageOccurrence?: number | null;
      localUserMessageCount?: number | null;
    };
    answer: unknown;
  };
  "route_browser_agent_provider": {
    params: {
      requestedCapability: string;
      userOverride: boolean;
    };
    answer: BrowserProviderRouteDecision;
  };
  "run_browser_agent_action": { params: { request: BrowserActionRequest }; answer: BrowserActionResult };
  "run_computer_use_activation_probe": { params: Record<string, never>; answer: ComputerUseActivationResult };
  "run_computer_use_codex_broker": {
    params: {
      request: ComputerUseBrokerRequest;
    };
    answer: ComputerUseBrokerResult;
  };
  "run_computer_use_host_contract_diagnostics": { params: Record<string, never>; answer: ComputerUseHostContractDiagnosticsResult };
  "run_spec_command": {
    params: {
      workspaceId: string;
      command: string[];
      customSpecRoot?: string | null;
      timeoutMs?: number | null;
    };
    answer: WorkspaceCommandResult;
  };
  "run_workspace_command": {
    params: {
      workspaceId: string;
      command: string[];
      timeoutMs?: number | null;
    };
    answer: WorkspaceCommandResult;
  };
  "runtime_log_detect_profiles": { params: { workspaceId: string }; answer: RuntimeProfileDescriptor[] };
  "runtime_log_get_session": { params: { workspaceId: string }; answer: RuntimeSessionRecord | null };
  "runtime_log_mark_exit": {
    params: {
      workspaceId: string;
      exitCode: number;
      startedAtMs?: number | null;
    };
    answer: RuntimeSessionRecord;
  };
  "runtime_log_start": {
    params: {
      workspaceId: string;
      profileId?: string | null;
      commandOverride?: string | null;
    };
    answer: RuntimeSessionRecord;
  };
  "runtime_log_stop": { params: { workspaceId: string }; answer: RuntimeSessionRecord };
  "search_workspace_text": {
    params: {
      workspaceId: string;
      query: string;
      caseSensitive: boolean;
      wholeWord: boolean;
      isRegex: boolean;
      includePattern?: string | null;
      excludePattern?: string | null;
    };
    answer: WorkspaceTextSearchResponse;
  };
  "send_conversation_completion_email": {
    params: {
      request: SendConversationCompletionEmailRequest;
    };
    answer: EmailSendResult;
  };
  "send_shared_session_message": {
    params: {
      workspaceId: string;
      threadId: string;
      engine: EngineType;
      text: string;
      model?: string | null;
      effort?: string | null;
      disableThinking?: boolean | null;
      accessMode?: string | null;
      images?: string[] | null;
      collaborationMode?: unknown;
      preferredLanguage?: string | null;
      customSpecRoot?: string | null;
    };
    answer: SharedSendAnswer;
  };
  "send_test_email": { params: { request: SendTestEmailRequest }; answer: EmailSendResult };
  "send_user_message": {
    params: {
      workspaceId: string;
      threadId: string;
      text: string;
      model?: string | null;
      effort?: string | null;
      accessMode?: string | null;
      images?: string[] | null;
      collaborationMode?: unknown;
      preferredLanguage?: string | null;
      customSpecRoot?: string | null;
      resumeSource?: string | null;
      resumeTurnId?: string | null;
    };
    answer: unknown;
  };
  "set_active_vantiro_account": { params: { accountId?: string | null }; answer: boolean };
  "set_codex_unified_exec_official_override": {
    params: {
      enabled: boolean;
    };
    answer: CodexUnifiedExecExternalStatus;
  };
  "set_engine_config": { params: { engineType: unknown; config: EngineConfigParams }; answer: null };
  "set_main_window_opacity": { params: { opacity: number }; answer: WindowOpacityResult };
  "set_shared_session_selected_engine": {
    params: {
      workspaceId: string;
      threadId: string;
      selectedEngine: EngineType;
    };
    answer: SharedEngineSelected;
  };
  "set_thread_title": { params: { workspaceId: string; threadId: string; title: string }; answer: string };
  "skills_list": { params: { workspaceId: string; customSkillRoots?: string[] | null }; answer: unknown };
  "stage_git_all": { params: { workspaceId: string }; answer: null };
  "stage_git_file": { params: { path: string; workspaceId: string }; answer: null };
  "start_daemon": { params: Record<string, never>; answer: DaemonControlStatus };
  "start_review": {
    params: {
      workspaceId: string;
      threadId: string;
      target: unknown;
      delivery?: string | null;
    };
    answer: unknown;
  };
  "start_shared_session": {
    params: {
      workspaceId: string;
      selectedEngine?: EngineType | null;
    };
    answer: SharedStartAnswer;
  };
  "start_thread": {
    params: {
      workspaceId: string;
      autoSession?: unknown;
      providerProfileId?: string | null;
    };
    answer: unknown;
  };
  "start_web_server": { params: { port?: number | null; token?: string | null }; answer: WebServerStatus };
  "stop_daemon": { params: Record<string, never>; answer: DaemonControlStatus };
  "stop_web_server": { params: Record<string, never>; answer: WebServerStatus };
  "switch_engine": { params: { engineType: unknown }; answer: null };
  "sync_browser_agent_webview_bounds": {
    params: {
      browserSessionId: string;
      bounds: BrowserWebviewBounds;
    };
    answer: null;
  };
  "sync_git": { params: { workspaceId: string }; answer: null };
  "sync_shared_session_snapshot": {
    params: {
      workspaceId: string;
      threadId: string;
      items: unknown[];
      selectedEngine: EngineType;
    };
    answer: SharedSnapshotSynced;
  };
  "terminal_close": { params: { workspaceId: string; terminalId: string }; answer: null };
  "terminal_open": {
    params: {
      workspaceId: string;
      terminalId: string;
      cols: number;
      rows: number;
      kind?: string | null;
      model?: string | null;
    };
    answer: TerminalSessionInfo;
  };
  "terminal_resize": {
    params: {
      workspaceId: string;
      terminalId: string;
      cols: number;
      rows: number;
    };
    answer: null;
  };
  "terminal_write": { params: { workspaceId: string; terminalId: string; data: string }; answer: null };
  "thread_compact": { params: { workspaceId: string; threadId: string }; answer: unknown };
  "trash_workspace_item": { params: { workspaceId: string; path: string }; answer: null };
  "turn_interrupt": { params: { workspaceId: string; threadId: string; turnId: string }; answer: unknown };
  "unarchive_workspace_sessions": {
    params: {
      workspaceId: string;
      sessionIds: string[];
    };
    answer: WorkspaceSessionBatchMutationResponse;
  };
  "unstage_git_file": { params: { path: string; workspaceId: string }; answer: null };
  "update_app_settings": {
    params: {
      settings: AppSettingsParams;
      base?: AppSettingsParams | null;
    };
    answer: AppSettings;
  };
  "update_browser_agent_session": {
    params: {
      request: UpdateBrowserSessionRequest;
    };
    answer: BrowserSession;
  };
  "update_email_inbound_settings": {
    params: {
      request: UpdateEmailInboundSettingsRequest;
    };
    answer: EmailInboundSettingsView;
  };
  "update_email_sender_settings": {
    params: {
      request: UpdateEmailSenderSettingsRequest;
    };
    answer: EmailSenderSettingsView;
  };
  "update_git_branch": { params: { branchName: string; workspaceId: string }; answer: GitBranchUpdateResult };
  "update_shared_session_native_binding": {
    params: {
      workspaceId: string;
      threadId: string;
      engine: EngineType;
      oldNativeThreadId?: string | null;
      newNativeThreadId: string;
    };
    answer: SharedNativeBinding;
  };
  "update_workspace_codex_bin": { params: { id: string; codexBin?: string | null }; answer: WorkspaceInfo };
  "update_workspace_settings": {
    params: {
      id: string;
      settings: WorkspaceSettingsParams;
      base?: WorkspaceSettingsParams | null;
    };
    answer: WorkspaceInfo;
  };
  "validate_browser_agent_url": {
    params: {
      url: string;
      workspaceId?: string | null;
    };
    answer: BrowserUrlValidationResult;
  };
  "vantiro_chat_cancel": { params: { requestId: string }; answer: null };
  "vantiro_chat_stream": {
    params: {
      requestId: string;
      token: string;
      baseUrl: string;
      api: string;
      model: string;
      maxTokens: number;
      system?: string | null;
      temperature?: number | null;
      topP?: number | null;
      messages: ChatMessageIn[];
      files?: unknown;
    };
    answer: null;
  };
  "vantiro_mount_folder": { params: { path: string }; answer: string };
  "vantiro_owui_chat_archive": {
    params: {
      owuiToken: string;
      owuiBase: string;
      id: string;
    };
    answer: unknown;
  };
  "vantiro_owui_chat_clone": { params: { owuiToken: string; owuiBase: string; id: string }; answer: unknown };
  "vantiro_owui_chat_create": {
    params: {
      owuiToken: string;
      owuiBase: string;
      chat: unknown;
    };
    answer: unknown;
  };
  "vantiro_owui_chat_delete": {
    params: {
      owuiToken: string;
      owuiBase: string;
      id: string;
    };
    answer: unknown;
  };
  "vantiro_owui_chat_get": { params: { owuiToken: string; owuiBase: string; id: string }; answer: unknown };
  "vantiro_owui_chat_pin": { params: { owuiToken: string; owuiBase: string; id: string }; answer: unknown };
  "vantiro_owui_chat_share": { params: { owuiToken: string; owuiBase: string; id: string }; answer: unknown };
  "vantiro_owui_chat_update": {
    params: {
      owuiToken: string;
      owuiBase: string;
      id: string;
      chat: unknown;
    };
    answer: unknown;
  };
  "vantiro_owui_chats_archived": { params: { owuiToken: string; owuiBase: string }; answer: unknown };
  "vantiro_owui_chats_import": {
    params: {
      owuiToken: string;
      owuiBase: string;
      chats: unknown;
    };
    answer: unknown;
  };
  "vantiro_owui_chats_list": { params: { owuiToken: string; owuiBase: string }; answer: unknown };
  "vantiro_owui_chats_pinned": { params: { owuiToken: string; owuiBase: string }; answer: unknown };
  "vantiro_owui_file_upload": {
    params: {
      owuiToken: string;
      owuiBase: string;
      path: string;
    };
    answer: string;
  };
  "vantiro_owui_models": { params: { owuiToken: string; owuiBase: string }; answer: unknown };
  "vantiro_read_text_file": { params: { path: string }; answer: string };
  "vantiro_write_text_file": { params: { path: string; content: string }; answer: null };
  "vendor_add_claude_provider": { params: { provider: ProviderConfigParams }; answer: null };
  "vendor_add_codex_provider": { params: { provider: CodexProviderConfigParams }; answer: null };
  "vendor_delete_claude_provider": { params: { id: string }; answer: null };
  "vendor_delete_codex_provider": { params: { id: string }; answer: null };
  "vendor_fetch_claude_models": {
    params: {
      baseUrl: string;
      apiKey: string;
    };
    answer: VendorModelListResult;
  };
  "vendor_gemini_preflight": { params: Record<string, never>; answer: GeminiVendorPreflightResult };
  "vendor_get_claude_always_thinking_enabled": { params: Record<string, never>; answer: boolean };
  "vendor_get_claude_providers": { params: Record<string, never>; answer: ProviderConfig[] };
  "vendor_get_codex_providers": { params: Record<string, never>; answer: CodexProviderConfig[] };
  "vendor_get_current_claude_config": { params: Record<string, never>; answer: ClaudeCurrentConfig };
  "vendor_get_gemini_settings": { params: Record<string, never>; answer: GeminiVendorSettings };
  "vendor_reorder_claude_providers": { params: { orderedIds: string[] }; answer: null };
  "vendor_save_gemini_settings": { params: { settings: GeminiVendorSettingsParams }; answer: null };
  "vendor_set_claude_always_thinking_enabled": { params: { enabled: boolean }; answer: null };
  "vendor_switch_claude_provider": { params: { id: string }; answer: null };
  "vendor_switch_codex_provider": { params: { id: string }; answer: null };
  "vendor_update_claude_provider": { params: { id: string; updates: ProviderConfigParams }; answer: null };
  "vendor_update_codex_provider": {
    params: {
      id: string;
      updates: CodexProviderConfigParams;
    };
    answer: null;
  };
  "worktree_setup_mark_ran": { params: { workspaceId: string }; answer: null };
  "worktree_setup_status": { params: { workspaceId: string }; answer: WorktreeSetupStatus };
  "write_external_absolute_file": {
    params: {
      workspaceId: string;
      path: string;
      content: string;
    };
    answer: null;
  };
  "write_external_spec_file": {
    params: {
      workspaceId: string;
      specRoot: string;
      path: string;
      content: string;
    };
    answer: null;
  };
  "write_workspace_file": { params: { workspaceId: string; path: string; content: string }; answer: null };
}

export type CommandName = keyof CommandMap;

// daemon: the daemon serves it (a browser may call it); sync: it answers inside the dispatch call;
// ok: it answers nothing but success, null in the window and {"ok":true} from the daemon.
export const COMMAND_INFO: {
  readonly [K in CommandName]: { readonly daemon: boolean; readonly sync: boolean; readonly ok: boolean };
} = {
  "account_rate_limits": { daemon: true, sync: false, ok: false },
  "account_read": { daemon: true, sync: false, ok: false },
  "add_clone": { daemon: false, sync: false, ok: false },
  "add_workspace": { daemon: true, sync: false, ok: false },
  "add_worktree": { daemon: true, sync: false, ok: false },
  "agent_add": { daemon: false, sync: true, ok: false },
  "agent_delete": { daemon: false, sync: true, ok: false },
  "agent_export": { daemon: false, sync: true, ok: false },
  "agent_get_selected": { daemon: false, sync: true, ok: false },
  "agent_import_apply": { daemon: false, sync: true, ok: false },
  "agent_import_preview": { daemon: false, sync: true, ok: false },
  "agent_list": { daemon: false, sync: true, ok: false },
  "agent_set_selected": { daemon: false, sync: true, ok: false },
  "agent_update": { daemon: false, sync: true, ok: false },
  "append_client_error_log": { daemon: false, sync: true, ok: false },
  "apply_worktree_changes": { daemon: false, sync: false, ok: false },
  "archive_thread": { daemon: true, sync: false, ok: false },
  "archive_workspace_sessions": { daemon: true, sync: false, ok: false },
  "assign_workspace_session_folder": { daemon: true, sync: false, ok: false },
  "assign_workspace_session_folders": { daemon: true, sync: false, ok: false },
  "bootstrap_mark_renderer_ready": { daemon: false, sync: true, ok: false },
  "capture_browser_agent_snapshot": { daemon: false, sync: false, ok: false },
  "capture_browser_agent_snapshot_v2": { daemon: false, sync: false, ok: false },
  "check_email_inbox": { daemon: false, sync: false, ok: false },
  "checkout_git_branch": { daemon: true, sync: false, ok: true },
  "cherry_pick_commit": { daemon: true, sync: false, ok: true },
  "claim_next_email_mail_command": { daemon: false, sync: false, ok: false },
  "claude_commands_list": { daemon: false, sync: false, ok: false },
  "claude_doctor": { daemon: true, sync: false, ok: false },
  "claude_session_last_usage": { daemon: false, sync: false, ok: false },
  "cleanup_browser_agent_evidence": { daemon: false, sync: false, ok: false },
  "cleanup_browser_agent_sessions": { daemon: false, sync: false, ok: false },
  "clear_detached_external_change_monitor": { daemon: false, sync: false, ok: true },
  "cli_install_plan": { daemon: true, sync: false, ok: false },
  "cli_install_run": { daemon: true, sync: false, ok: false },
  "client_panel_lock_password_read": { daemon: false, sync: true, ok: false },
  "client_panel_lock_password_write": { daemon: false, sync: true, ok: false },
  "client_store_patch": { daemon: true, sync: true, ok: false },
  "client_store_read": { daemon: true, sync: true, ok: false },
  "client_store_write": { daemon: true, sync: true, ok: false },
  "close_browser_agent_session": { daemon: false, sync: false, ok: false },
  "code_intel_definition": { daemon: false, sync: false, ok: false },
  "code_intel_references": { daemon: false, sync: false, ok: false },
  "codex_doctor": { daemon: true, sync: false, ok: false },
  "codex_login": { daemon: true, sync: false, ok: false },
  "codex_login_cancel": { daemon: true, sync: false, ok: false },
  "codex_preview_launch_profile": { daemon: true, sync: false, ok: false },
  "collaboration_mode_list": { daemon: true, sync: false, ok: false },
  "commit_git": { daemon: true, sync: false, ok: true },
  "complete_email_mail_command": { daemon: false, sync: false, ok: false },
  "configure_detached_external_change_monitor": { daemon: false, sync: false, ok: false },
  "connect_workspace": { daemon: true, sync: false, ok: true },
  "conversation_rehome_workspace": { daemon: false, sync: false, ok: true },
  "conversation_sync_configure": { daemon: false, sync: false, ok: true },
  "conversation_sync_wake": { daemon: false, sync: false, ok: true },
  "conversation_workspace_path_missing": { daemon: false, sync: false, ok: false },
  "copy_workspace_item": { daemon: true, sync: false, ok: false },
  "create_browser_agent_session": { daemon: false, sync: false, ok: false },
  "create_git_branch": { daemon: true, sync: false, ok: true },
  "create_git_branch_from_branch": { daemon: true, sync: false, ok: true },
  "create_git_branch_from_commit": { daemon: true, sync: false, ok: true },
  "create_git_pr_workflow": { daemon: true, sync: false, ok: false },
  "create_workspace_directory": { daemon: false, sync: false, ok: true },
  "create_workspace_session_folder": { daemon: true, sync: false, ok: false },
  "delete_claude_session": { daemon: true, sync: false, ok: true },
  "delete_codex_session": { daemon: true, sync: false, ok: false },
  "delete_codex_sessions": { daemon: true, sync: false, ok: false },
  "delete_gemini_session": { daemon: true, sync: false, ok: true },
  "delete_git_branch": { daemon: true, sync: false, ok: true },
  "delete_shared_session": { daemon: false, sync: false, ok: false },
  "delete_workspace_session_folder": { daemon: true, sync: false, ok: true },
  "delete_workspace_sessions": { daemon: true, sync: false, ok: false },
  "detect_engines": { daemon: true, sync: false, ok: false },
  "dictation_cancel": { daemon: false, sync: false, ok: false },
  "dictation_cancel_download": { daemon: false, sync: false, ok: false },
  "dictation_download_model": { daemon: false, sync: false, ok: false },
  "dictation_model_status": { daemon: false, sync: false, ok: false },
  "dictation_remove_model": { daemon: false, sync: false, ok: false },
  "dictation_request_permission": { daemon: false, sync: false, ok: false },
  "dictation_start": { daemon: false, sync: false, ok: false },
  "dictation_stop": { daemon: false, sync: false, ok: false },
  "duplicate_workspace_item": { daemon: false, sync: false, ok: false },
  "engine_interrupt": { daemon: true, sync: false, ok: true },
  "engine_interrupt_turn": { daemon: true, sync: false, ok: true },
  "engine_prewarm": { daemon: true, sync: false, ok: false },
  "engine_send_message": { daemon: true, sync: false, ok: false },
  "engine_send_message_sync": { daemon: true, sync: false, ok: false },
  "engine_task_output_read_artifact": { daemon: true, sync: false, ok: false },
  "ensure_runtime_ready": { daemon: false, sync: false, ok: false },
  "ensure_workspace_path_dir": { daemon: true, sync: false, ok: true },
  "export_diagnostics_bundle": { daemon: false, sync: false, ok: false },
  "export_rewind_files": { daemon: false, sync: false, ok: false },
  "file_read": { daemon: true, sync: false, ok: false },
  "file_write": { daemon: true, sync: false, ok: true },
  "fork_claude_session": { daemon: true, sync: false, ok: false },
  "fork_claude_session_from_message": { daemon: true, sync: false, ok: false },
  "fork_thread": { daemon: true, sync: false, ok: false },
  "generate_browser_agent_code_candidates": { daemon: false, sync: false, ok: false },
  "generate_commit_message": { daemon: false, sync: false, ok: false },
  "generate_run_metadata": { daemon: false, sync: false, ok: false },
  "generate_thread_title": { daemon: true, sync: false, ok: false },
  "get_active_engine": { daemon: true, sync: false, ok: false },
  "get_all_engine_statuses": { daemon: false, sync: false, ok: false },
  "get_app_settings": { daemon: true, sync: false, ok: false },
  "get_available_engines": { daemon: false, sync: false, ok: false },
  "get_browser_agent_platform_capability": { daemon: false, sync: false, ok: false },
  "get_browser_agent_settings": { daemon: false, sync: false, ok: false },
  "get_browser_agent_status": { daemon: false, sync: false, ok: false },
  "get_codex_config_path": { daemon: true, sync: false, ok: false },
  "get_codex_unified_exec_external_status": { daemon: true, sync: false, ok: false },
  "get_commit_message_prompt": { daemon: false, sync: false, ok: false },
  "get_computer_use_bridge_status": { daemon: false, sync: false, ok: false },
  "get_config_model": { daemon: true, sync: false, ok: false },
  "get_daemon_status": { daemon: false, sync: false, ok: false },
  "get_email_inbound_listener_status": { daemon: false, sync: false, ok: false },
  "get_email_inbound_settings": { daemon: false, sync: false, ok: false },
  "get_email_sender_settings": { daemon: false, sync: false, ok: false },
  "get_engine_active_process_diagnostics": { daemon: false, sync: false, ok: false },
  "get_engine_config": { daemon: false, sync: false, ok: false },
  "get_engine_models": { daemon: true, sync: false, ok: false },
  "get_engine_status": { daemon: true, sync: false, ok: false },
  "get_git_branch_compare_commits": { daemon: true, sync: false, ok: false },
  "get_git_branch_diff_between_branches": { daemon: true, sync: false, ok: false },
  "get_git_branch_file_diff_between_branches": { daemon: true, sync: false, ok: false },
  "get_git_commit_details": { daemon: true, sync: false, ok: false },
  "get_git_commit_diff": { daemon: true, sync: false, ok: false },
  "get_git_commit_history": { daemon: true, sync: false, ok: false },
  "get_git_diffs": { daemon: true, sync: false, ok: false },
  "get_git_file_full_diff": { daemon: true, sync: false, ok: false },
  "get_git_log": { daemon: true, sync: false, ok: false },
  "get_git_pr_workflow_defaults": { daemon: true, sync: false, ok: false },
  "get_git_push_preview": { daemon: true, sync: false, ok: false },
  "get_git_remote": { daemon: true, sync: false, ok: false },
  "get_git_status": { daemon: true, sync: false, ok: false },
  "get_git_worktree_diff_against_branch": { daemon: true, sync: false, ok: false },
  "get_git_worktree_file_diff_against_branch": { daemon: true, sync: false, ok: false },
  "get_github_issues": { daemon: true, sync: false, ok: false },
  "get_github_pull_request_comments": { daemon: true, sync: false, ok: false },
  "get_github_pull_request_diff": { daemon: true, sync: false, ok: false },
  "get_github_pull_requests": { daemon: true, sync: false, ok: false },
  "get_open_app_icon": { daemon: false, sync: false, ok: false },
  "get_pending_open_paths": { daemon: false, sync: true, ok: false },
  "get_renderer_platform_hook_support": { daemon: false, sync: true, ok: false },
  "get_renderer_stability_snapshot": { daemon: false, sync: false, ok: false },
  "get_runtime_pool_snapshot": { daemon: false, sync: false, ok: false },
  "get_secret_storage": { daemon: false, sync: false, ok: false },
  "get_settings_file_notice": { daemon: true, sync: false, ok: false },
  "get_web_server_status": { daemon: true, sync: false, ok: false },
  "get_workspace_session_projection_summary": { daemon: true, sync: false, ok: false },
  "git_fetch": { daemon: true, sync: false, ok: true },
  "git_pull": { daemon: true, sync: false, ok: true },
  "git_push": { daemon: true, sync: false, ok: true },
  "git_sync": { daemon: true, sync: false, ok: true },
  "hide_browser_agent_webview": { daemon: false, sync: false, ok: true },
  "hydrate_claude_deferred_image": { daemon: true, sync: false, ok: false },
  "input_history_clear": { daemon: false, sync: true, ok: false },
  "input_history_delete": { daemon: false, sync: true, ok: false },
  "input_history_read": { daemon: false, sync: true, ok: false },
  "input_history_record": { daemon: false, sync: true, ok: false },
  "is_engine_available": { daemon: false, sync: false, ok: false },
  "is_workspace_path_dir": { daemon: true, sync: false, ok: false },
  "list_browser_agent_evidence": { daemon: false, sync: false, ok: false },
  "list_browser_agent_sessions": { daemon: false, sync: false, ok: false },
  "list_claude_sessions": { daemon: true, sync: false, ok: false },
  "list_codex_session_summaries": { daemon: false, sync: false, ok: false },
  "list_email_mail_sessions": { daemon: false, sync: false, ok: false },
  "list_external_absolute_directory_children": { daemon: true, sync: false, ok: false },
  "list_external_spec_tree": { daemon: true, sync: false, ok: false },
  "list_gemini_sessions": { daemon: true, sync: false, ok: false },
  "list_git_branches": { daemon: true, sync: false, ok: false },
  "list_git_roots": { daemon: true, sync: false, ok: false },
  "list_global_codex_sessions": { daemon: true, sync: false, ok: false },
  "list_global_mcp_servers": { daemon: false, sync: false, ok: false },
  "list_mcp_server_status": { daemon: true, sync: false, ok: false },
  "list_pending_server_requests": { daemon: true, sync: false, ok: false },
  "list_project_related_codex_sessions": { daemon: true, sync: false, ok: false },
  "list_project_related_sessions": { daemon: true, sync: false, ok: false },
  "list_running_turns": { daemon: true, sync: false, ok: false },
  "list_shared_sessions": { daemon: false, sync: false, ok: false },
  "list_thread_titles": { daemon: true, sync: false, ok: false },
  "list_threads": { daemon: true, sync: false, ok: false },
  "list_workspace_directory_children": { daemon: true, sync: false, ok: false },
  "list_workspace_files": { daemon: true, sync: false, ok: false },
  "list_workspace_session_archive_evidence": { daemon: true, sync: false, ok: false },
  "list_workspace_session_folders": { daemon: true, sync: false, ok: false },
  "list_workspace_sessions": { daemon: true, sync: false, ok: false },
  "list_workspaces": { daemon: true, sync: false, ok: false },
  "load_claude_session": { daemon: true, sync: false, ok: false },
  "load_codex_session": { daemon: true, sync: false, ok: false },
  "load_gemini_session": { daemon: true, sync: false, ok: false },
  "load_shared_session": { daemon: false, sync: false, ok: false },
  "local_usage_snapshot": { daemon: false, sync: false, ok: false },
  "local_usage_statistics": { daemon: false, sync: false, ok: false },
  "menu_set_accelerators": { daemon: false, sync: true, ok: false },
  "menu_update_labels": { daemon: false, sync: true, ok: false },
  "merge_git_branch": { daemon: true, sync: false, ok: true },
  "model_list": { daemon: true, sync: false, ok: false },
  "mount_browser_agent_webview": { daemon: false, sync: false, ok: false },
  "move_workspace_session_folder": { daemon: true, sync: false, ok: false },
  "mutate_email_mail_session": { daemon: false, sync: false, ok: false },
  "mutate_runtime_pool": { daemon: false, sync: false, ok: false },
  "note_card_archive": { daemon: false, sync: true, ok: false },
  "note_card_create": { daemon: false, sync: true, ok: false },
  "note_card_delete": { daemon: false, sync: true, ok: false },
  "note_card_get": { daemon: false, sync: true, ok: false },
  "note_card_list": { daemon: false, sync: true, ok: false },
  "note_card_restore": { daemon: false, sync: true, ok: false },
  "note_card_update": { daemon: false, sync: true, ok: false },
  "note_web_service_reconnected": { daemon: false, sync: false, ok: false },
  "open_browser_agent_window": { daemon: false, sync: false, ok: false },
  "open_new_window": { daemon: false, sync: false, ok: false },
  "open_workspace_in": { daemon: false, sync: false, ok: true },
  "opencode_agents_list": { daemon: false, sync: false, ok: false },
  "opencode_commands_list": { daemon: false, sync: false, ok: false },
  "opencode_delete_session": { daemon: false, sync: false, ok: false },
  "opencode_export_session": { daemon: false, sync: false, ok: false },
  "opencode_import_session": { daemon: false, sync: false, ok: false },
  "opencode_load_session": { daemon: true, sync: false, ok: false },
  "opencode_lsp_definition": { daemon: false, sync: false, ok: false },
  "opencode_lsp_diagnostics": { daemon: false, sync: false, ok: false },
  "opencode_lsp_document_symbols": { daemon: false, sync: false, ok: false },
  "opencode_lsp_references": { daemon: false, sync: false, ok: false },
  "opencode_lsp_symbols": { daemon: false, sync: false, ok: false },
  "opencode_mcp_status": { daemon: false, sync: false, ok: false },
  "opencode_mcp_toggle": { daemon: false, sync: false, ok: false },
  "opencode_provider_catalog": { daemon: false, sync: false, ok: false },
  "opencode_provider_connect": { daemon: false, sync: false, ok: false },
  "opencode_provider_health": { daemon: false, sync: false, ok: false },
  "opencode_session_list": { daemon: true, sync: false, ok: false },
  "opencode_share_session": { daemon: false, sync: false, ok: false },
  "opencode_stats": { daemon: false, sync: false, ok: false },
  "opencode_status_snapshot": { daemon: false, sync: false, ok: false },
  "org_config_file_read": { daemon: false, sync: false, ok: false },
  "org_config_file_write": { daemon: false, sync: false, ok: false },
  "paste_external_workspace_items": { daemon: false, sync: false, ok: true },
  "paste_workspace_item": { daemon: false, sync: false, ok: false },
  "pet_focus_main": { daemon: false, sync: false, ok: false },
  "pet_window_hide": { daemon: false, sync: false, ok: false },
  "pet_window_show": { daemon: false, sync: false, ok: false },
  "pet_window_toggle": { daemon: false, sync: false, ok: false },
  "project_canvas_compact_files": { daemon: false, sync: false, ok: false },
  "project_canvas_read_file": { daemon: false, sync: false, ok: false },
  "project_canvas_trash_file": { daemon: false, sync: false, ok: false },
  "project_canvas_write_file": { daemon: false, sync: false, ok: false },
  "project_map_read": { daemon: false, sync: false, ok: false },
  "project_map_relationship_clear": { daemon: false, sync: false, ok: false },
  "project_map_relationship_read": { daemon: false, sync: false, ok: false },
  "project_map_relationship_scan": { daemon: false, sync: false, ok: false },
  "project_map_relationship_write_snapshot": { daemon: false, sync: false, ok: false },
  "project_map_write_snapshot": { daemon: false, sync: false, ok: false },
  "project_memory_capture_auto": { daemon: false, sync: false, ok: false },
  "project_memory_create": { daemon: false, sync: false, ok: false },
  "project_memory_delete": { daemon: false, sync: false, ok: false },
  "project_memory_diagnostics": { daemon: false, sync: false, ok: false },
  "project_memory_get": { daemon: false, sync: false, ok: false },
  "project_memory_get_settings": { daemon: false, sync: false, ok: false },
  "project_memory_list": { daemon: false, sync: false, ok: false },
  "project_memory_reconcile": { daemon: false, sync: false, ok: false },
  "project_memory_update": { daemon: false, sync: false, ok: false },
  "project_memory_update_settings": { daemon: false, sync: false, ok: false },
  "prompts_create": { daemon: false, sync: false, ok: false },
  "prompts_delete": { daemon: false, sync: false, ok: false },
  "prompts_global_dir": { daemon: false, sync: false, ok: false },
  "prompts_list": { daemon: false, sync: false, ok: false },
  "prompts_move": { daemon: false, sync: false, ok: false },
  "prompts_update": { daemon: false, sync: false, ok: false },
  "prompts_workspace_dir": { daemon: false, sync: false, ok: false },
  "pull_git": { daemon: true, sync: false, ok: true },
  "push_git": { daemon: true, sync: false, ok: true },
  "query_turn_reconciliation_status": { daemon: false, sync: false, ok: false },
  "read_external_absolute_file": { daemon: true, sync: false, ok: false },
  "read_external_spec_file": { daemon: true, sync: false, ok: false },
  "read_local_image_data_url": { daemon: false, sync: false, ok: false },
  "read_workspace_file": { daemon: true, sync: false, ok: false },
  "read_workspace_file_preview": { daemon: true, sync: false, ok: false },
  "rebase_git_branch": { daemon: true, sync: false, ok: true },
  "record_auto_session_metadata": { daemon: false, sync: false, ok: false },
  "record_renderer_heartbeat": { daemon: false, sync: false, ok: false },
  "refresh_browser_agent_snapshot": { daemon: false, sync: false, ok: false },
  "reload_codex_runtime_config": { daemon: true, sync: false, ok: false },
  "remember_approval_rule": { daemon: true, sync: false, ok: false },
  "remove_workspace": { daemon: true, sync: false, ok: true },
  "remove_worktree": { daemon: true, sync: false, ok: true },
  "rename_git_branch": { daemon: true, sync: false, ok: true },
  "rename_thread_title_key": { daemon: true, sync: false, ok: true },
  "rename_workspace_item": { daemon: false, sync: false, ok: false },
  "rename_workspace_session_folder": { daemon: true, sync: false, ok: false },
  "rename_worktree": { daemon: true, sync: false, ok: false },
  "rename_worktree_upstream": { daemon: true, sync: false, ok: true },
  "reset_git_commit": { daemon: true, sync: false, ok: true },
  "resolve_file_preview_handle": { daemon: true, sync: false, ok: false },
  "resolve_git_commit_ref": { daemon: true, sync: false, ok: false },
  "respond_to_server_request": { daemon: true, sync: false, ok: true },
  "restore_codex_unified_exec_official_default": { daemon: true, sync: false, ok: false },
  "resume_thread": { daemon: true, sync: false, ok: false },
  "revert_commit": { daemon: true, sync: false, ok: true },
  "revert_git_all": { daemon: true, sync: false, ok: true },
  "revert_git_file": { daemon: true, sync: false, ok: true },
  "rewind_codex_thread": { daemon: true, sync: false, ok: false },
  "route_browser_agent_provider": { daemon: false, sync: false, ok: false },
  "run_browser_agent_action": { daemon: false, sync: false, ok: false },
  "run_computer_use_activation_probe": { daemon: false, sync: false, ok: false },
  "run_computer_use_codex_broker": { daemon: false, sync: false, ok: false },
  "run_computer_use_host_contract_diagnostics": { daemon: false, sync: false, ok: false },
  "run_spec_command": { daemon: false, sync: false, ok: false },
  "run_workspace_command": { daemon: false, sync: false, ok: false },
  "runtime_log_detect_profiles": { daemon: false, sync: false, ok: false },
  "runtime_log_get_session": { daemon: false, sync: false, ok: false },
  "runtime_log_mark_exit": { daemon: false, sync: false, ok: false },
  "runtime_log_start": { daemon: false, sync: false, ok: false },
  "runtime_log_stop": { daemon: false, sync: false, ok: false },
  "search_workspace_text": { daemon: true, sync: false, ok: false },
  "send_conversation_completion_email": { daemon: false, sync: false, ok: false },
  "send_shared_session_message": { daemon: false, sync: false, ok: false },
  "send_test_email": { daemon: false, sync: false, ok: false },
  "send_user_message": { daemon: true, sync: false, ok: false },
  "set_active_vantiro_account": { daemon: false, sync: false, ok: false },
  "set_codex_unified_exec_official_override": { daemon: true, sync: false, ok: false },
  "set_engine_config": { daemon: false, sync: false, ok: false },
  "set_main_window_opacity": { daemon: false, sync: true, ok: false },
  "set_shared_session_selected_engine": { daemon: false, sync: false, ok: false },
  "set_thread_title": { daemon: true, sync: false, ok: false },
  "skills_list": { daemon: true, sync: false, ok: false },
  "stage_git_all": { daemon: true, sync: false, ok: true },
  "stage_git_file": { daemon: true, sync: false, ok: true },
  "start_daemon": { daemon: false, sync: false, ok: false },
  "start_review": { daemon: true, sync: false, ok: false },
  "start_shared_session": { daemon: false, sync: false, ok: false },
  "start_thread": { daemon: true, sync: false, ok: false },
  "start_web_server": { daemon: true, sync: false, ok: false },
  "stop_daemon": { daemon: false, sync: false, ok: false },
  "stop_web_server": { daemon: true, sync: false, ok: false },
  "switch_engine": { daemon: true, sync: false, ok: true },
  "sync_browser_agent_webview_bounds": { daemon: false, sync: false, ok: true },
  "sync_git": { daemon: true, sync: false, ok: true },
  "sync_shared_session_snapshot": { daemon: false, sync: false, ok: false },
  "terminal_close": { daemon: false, sync: false, ok: false },
  "terminal_open": { daemon: false, sync: false, ok: false },
  "terminal_resize": { daemon: false, sync: false, ok: false },
  "terminal_write": { daemon: false, sync: false, ok: false },
  "thread_compact": { daemon: true, sync: false, ok: false },
  "trash_workspace_item": { daemon: true, sync: false, ok: true },
  "turn_interrupt": { daemon: true, sync: false, ok: false },
  "unarchive_workspace_sessions": { daemon: true, sync: false, ok: false },
  "unstage_git_file": { daemon: true, sync: false, ok: true },
  "update_app_settings": { daemon: true, sync: false, ok: false },
  "update_browser_agent_session": { daemon: false, sync: false, ok: false },
  "update_email_inbound_settings": { daemon: false, sync: false, ok: false },
  "update_email_sender_settings": { daemon: false, sync: false, ok: false },
  "update_git_branch": { daemon: true, sync: false, ok: false },
  "update_shared_session_native_binding": { daemon: false, sync: false, ok: false },
  "update_workspace_codex_bin": { daemon: true, sync: false, ok: false },
  "update_workspace_settings": { daemon: true, sync: false, ok: false },
  "validate_browser_agent_url": { daemon: false, sync: false, ok: false },
  "vantiro_chat_cancel": { daemon: false, sync: false, ok: false },
  "vantiro_chat_stream": { daemon: false, sync: false, ok: true },
  "vantiro_mount_folder": { daemon: false, sync: true, ok: false },
  "vantiro_owui_chat_archive": { daemon: false, sync: false, ok: false },
  "vantiro_owui_chat_clone": { daemon: false, sync: false, ok: false },
  "vantiro_owui_chat_create": { daemon: false, sync: false, ok: false },
  "vantiro_owui_chat_delete": { daemon: false, sync: false, ok: false },
  "vantiro_owui_chat_get": { daemon: false, sync: false, ok: false },
  "vantiro_owui_chat_pin": { daemon: false, sync: false, ok: false },
  "vantiro_owui_chat_share": { daemon: false, sync: false, ok: false },
  "vantiro_owui_chat_update": { daemon: false, sync: false, ok: false },
  "vantiro_owui_chats_archived": { daemon: false, sync: false, ok: false },
  "vantiro_owui_chats_import": { daemon: false, sync: false, ok: false },
  "vantiro_owui_chats_list": { daemon: false, sync: false, ok: false },
  "vantiro_owui_chats_pinned": { daemon: false, sync: false, ok: false },
  "vantiro_owui_file_upload": { daemon: false, sync: false, ok: false },
  "vantiro_owui_models": { daemon: false, sync: false, ok: false },
  "vantiro_read_text_file": { daemon: false, sync: true, ok: false },
  "vantiro_write_text_file": { daemon: false, sync: true, ok: false },
  "vendor_add_claude_provider": { daemon: false, sync: false, ok: false },
  "vendor_add_codex_provider": { daemon: false, sync: false, ok: false },
  "vendor_delete_claude_provider": { daemon: false, sync: false, ok: false },
  "vendor_delete_codex_provider": { daemon: false, sync: false, ok: false },
  "vendor_fetch_claude_models": { daemon: false, sync: false, ok: false },
  "vendor_gemini_preflight": { daemon: false, sync: false, ok: false },
  "vendor_get_claude_always_thinking_enabled": { daemon: false, sync: false, ok: false },
  "vendor_get_claude_providers": { daemon: false, sync: false, ok: false },
  "vendor_get_codex_providers": { daemon: false, sync: false, ok: false },
  "vendor_get_current_claude_config": { daemon: false, sync: false, ok: false },
  "vendor_get_gemini_settings": { daemon: false, sync: false, ok: false },
  "vendor_reorder_claude_providers": { daemon: false, sync: false, ok: false },
  "vendor_save_gemini_settings": { daemon: false, sync: false, ok: false },
  "vendor_set_claude_always_thinking_enabled": { daemon: false, sync: false, ok: false },
  "vendor_switch_claude_provider": { daemon: false, sync: false, ok: false },
  "vendor_switch_codex_provider": { daemon: false, sync: false, ok: false },
  "vendor_update_claude_provider": { daemon: false, sync: false, ok: false },
  "vendor_update_codex_provider": { daemon: false, sync: false, ok: false },
  "worktree_setup_mark_ran": { daemon: true, sync: false, ok: true },
  "worktree_setup_status": { daemon: true, sync: false, ok: false },
  "write_external_absolute_file": { daemon: true, sync: false, ok: true },
  "write_external_spec_file": { daemon: true, sync: false, ok: true },
  "write_workspace_file": { daemon: true, sync: false, ok: true },
};

// Every event the native side sends to the page, with its payload.
export interface EventMap {
  "app-server-event": AppServerEvent;
  "app-server-event-batch": AppServerEvent[];
  "app-settings-changed": null;
  "browser-agent://attach-current-context": AttachContextEvent;
  "browser-agent://webview-event": BrowserWebviewEvent;
  "cli-installer-event": CliInstallProgressEvent;
  "detached-external-file-change-batch": DetachedExternalFileChangeEvent[];
  "dictation-download": DictationModelStatus;
  "dictation-event": DictationEvent;
  "main-window://drag-drop": DragDropPayload;
  "menu-add-workspace": null;
  "menu-composer-cycle-access": null;
  "menu-composer-cycle-collaboration": null;
  "menu-composer-cycle-model": null;
  "menu-composer-cycle-reasoning": null;
  "menu-new-agent": null;
  "menu-new-clone-agent": null;
  "menu-new-window": null;
  "menu-new-worktree-agent": null;
  "menu-next-agent": null;
  "menu-next-workspace": null;
  "menu-open-documentation": null;
  "menu-open-release-notes": null;
  "menu-open-settings": null;
  "menu-prev-agent": null;
  "menu-prev-workspace": null;
  "menu-toggle-debug-panel": null;
  "menu-toggle-git-sidebar": null;
  "menu-toggle-global-search": null;
  "menu-toggle-projects-sidebar": null;
  "menu-toggle-terminal": null;
  "open-paths": string[];
  "runtime-log:line-appended": TerminalOutput;
  "runtime-log:session-exited": RuntimeSessionRecord;
  "runtime-log:status-changed": RuntimeSessionRecord;
  "settings-file-notice": SettingsFileNotice;
  "storage-file-set-aside": FileSetAside;
  "terminal-exit": TerminalExit;
  "terminal-output": TerminalOutput;
  "updater-check": null;
  "vantiro-chat-stream": ChatStreamEvent;
  "workspaces-changed": null;
}

export type EventName = keyof EventMap;

export const EVENT_NAMES: readonly EventName[] = [
  "app-server-event",
  "app-server-event-batch",
  "app-settings-changed",
  "browser-agent://attach-current-context",
  "browser-agent://webview-event",
  "cli-installer-event",
  "detached-external-file-change-batch",
  "dictation-download",
  "dictation-event",
  "main-window://drag-drop",
  "menu-add-workspace",
  "menu-composer-cycle-access",
  "menu-composer-cycle-collaboration",
  "menu-composer-cycle-model",
  "menu-composer-cycle-reasoning",
  "menu-new-agent",
  "menu-new-clone-agent",
  "menu-new-window",
  "menu-new-worktree-agent",
  "menu-next-agent",
  "menu-next-workspace",
  "menu-open-documentation",
  "menu-open-release-notes",
  "menu-open-settings",
  "menu-prev-agent",
  "menu-prev-workspace",
  "menu-toggle-debug-panel",
  "menu-toggle-git-sidebar",
  "menu-toggle-global-search",
  "menu-toggle-projects-sidebar",
  "menu-toggle-terminal",
  "open-paths",
  "runtime-log:line-appended",
  "runtime-log:session-exited",
  "runtime-log:status-changed",
  "settings-file-notice",
  "storage-file-set-aside",
  "terminal-exit",
  "terminal-output",
  "updater-check",
  "vantiro-chat-stream",
  "workspaces-changed",
];

// The shell's own commands the window capability grants to the page.
export const PLUGIN_COMMANDS: readonly string[] = [
  "plugin:app|bundle_type",
  "plugin:app|identifier",
  "plugin:app|name",
  "plugin:app|register_listener",
  "plugin:app|remove_listener",
  "plugin:app|shell_version",
  "plugin:app|version",
  "plugin:dialog|ask",
  "plugin:dialog|confirm",
  "plugin:dialog|message",
  "plugin:dialog|open",
  "plugin:dialog|save",
  "plugin:event|emit",
  "plugin:event|emit_to",
  "plugin:event|listen",
  "plugin:event|unlisten",
  "plugin:image|from_bytes",
  "plugin:image|from_path",
  "plugin:image|new",
  "plugin:image|rgba",
  "plugin:image|size",
  "plugin:menu|append",
  "plugin:menu|create_default",
  "plugin:menu|get",
  "plugin:menu|insert",
  "plugin:menu|is_checked",
  "plugin:menu|is_enabled",
  "plugin:menu|items",
  "plugin:menu|new",
  "plugin:menu|popup",
  "plugin:menu|prepend",
  "plugin:menu|remove",
  "plugin:menu|remove_at",
  "plugin:menu|set_accelerator",
  "plugin:menu|set_as_app_menu",
  "plugin:menu|set_as_help_menu_for_nsapp",
  "plugin:menu|set_as_window_menu",
  "plugin:menu|set_as_windows_menu_for_nsapp",
  "plugin:menu|set_checked",
  "plugin:menu|set_enabled",
  "plugin:menu|set_icon",
  "plugin:menu|set_text",
  "plugin:menu|text",
  "plugin:notification|batch",
  "plugin:notification|cancel",
  "plugin:notification|check_permissions",
  "plugin:notification|create_channel",
  "plugin:notification|delete_channel",
  "plugin:notification|get_active",
  "plugin:notification|get_pending",
  "plugin:notification|is_permission_granted",
  "plugin:notification|list_channels",
  "plugin:notification|notify",
  "plugin:notification|permission_state",
  "plugin:notification|register_action_types",
  "plugin:notification|register_listener",
  "plugin:notification|remove_active",
  "plugin:notification|request_permission",
  "plugin:notification|show",
  "plugin:opener|open_url",
  "plugin:opener|reveal_item_in_dir",
  "plugin:path|basename",
  "plugin:path|dirname",
  "plugin:path|extname",
  "plugin:path|is_absolute",
  "plugin:path|join",
  "plugin:path|normalize",
  "plugin:path|resolve",
  "plugin:path|resolve_directory",
  "plugin:process|exit",
  "plugin:process|restart",
  "plugin:resources|close",
  "plugin:tray|get_by_id",
  "plugin:tray|new",
  "plugin:tray|remove_by_id",
  "plugin:tray|set_icon",
  "plugin:tray|set_icon_as_template",
  "plugin:tray|set_menu",
  "plugin:tray|set_show_menu_on_left_click",
  "plugin:tray|set_temp_dir_path",
  "plugin:tray|set_title",
  "plugin:tray|set_tooltip",
  "plugin:tray|set_visible",
  "plugin:updater|check",
  "plugin:updater|download",
  "plugin:updater|download_and_install",
  "plugin:updater|install",
  "plugin:webview|create_webview_window",
  "plugin:webview|get_all_webviews",
  "plugin:webview|internal_toggle_devtools",
  "plugin:webview|set_webview_zoom",
  "plugin:webview|webview_position",
  "plugin:webview|webview_size",
  "plugin:window-state|filename",
  "plugin:window-state|restore_state",
  "plugin:window-state|save_window_state",
  "plugin:window|available_monitors",
  "plugin:window|close",
  "plugin:window|create",
  "plugin:window|current_monitor",
  "plugin:window|cursor_position",
  "plugin:window|get_all_windows",
  "plugin:window|inner_position",
  "plugin:window|inner_size",
  "plugin:window|internal_toggle_maximize",
  "plugin:window|is_always_on_top",
  "plugin:window|is_closable",
  "plugin:window|is_decorated",
  "plugin:window|is_enabled",
  "plugin:window|is_focused",
  "plugin:window|is_fullscreen",
  "plugin:window|is_maximizable",
  "plugin:window|is_maximized",
  "plugin:window|is_minimizable",
  "plugin:window|is_minimized",
  "plugin:window|is_resizable",
  "plugin:window|is_visible",
  "plugin:window|minimize",
  "plugin:window|monitor_from_point",
  "plugin:window|outer_position",
  "plugin:window|outer_size",
  "plugin:window|primary_monitor",
  "plugin:window|scale_factor",
  "plugin:window|set_decorations",
  "plugin:window|set_effects",
  "plugin:window|set_focus",
  "plugin:window|set_title",
  "plugin:window|show",
  "plugin:window|start_dragging",
  "plugin:window|theme",
  "plugin:window|title",
  "plugin:window|toggle_maximize",
];

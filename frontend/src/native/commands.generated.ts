// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
// Regenerate with `cmake --build build-asan --target frontend_types`.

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

// Readers of the answers: every key is checked; one missing or of another type
// reads as the native record's default.
type Fields = Record<string, unknown>;
export function isFields(value: unknown): value is Fields {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}
export function fieldsOf(value: unknown): Fields {
  return isFields(value) ? value : {};
}
export function readStringOr<D>(value: unknown, fallback: D): string | D {
  return typeof value === "string" ? value : fallback;
}
export function readNumberOr<D>(value: unknown, fallback: D): number | D {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}
export function readBooleanOr<D>(value: unknown, fallback: D): boolean | D {
  return typeof value === "boolean" ? value : fallback;
}
export function readListOr<T, D>(value: unknown, read: (x: unknown) => T, fallback: D): T[] | D {
  return Array.isArray(value) ? value.map((x: unknown) => read(x)) : fallback;
}
export function readMapOr<T, D>(value: unknown, read: (x: unknown) => T, fallback: D): Record<string, T> | D {
  if (!isFields(value)) return fallback;
  // Defined, never assigned: a key "__proto__" stays a key.
  return Object.fromEntries(Object.entries(value).map(([key, x]) => [key, read(x)]));
}

const autoSessionCreatedByValues: ReadonlySet<unknown> = new Set(["system", "user"]);
const autoSessionVisibilityValues: ReadonlySet<unknown> = new Set(["hidden", "system-auto", "user-visible"]);
const backendModeValues: ReadonlySet<unknown> = new Set(["local", "remote"]);
const browserAgentFeaturePhaseValues: ReadonlySet<unknown> = new Set(["disabled", "read_only_snapshot", "safe_navigation", "targeted_element_actions", "form_submit", "full_agent"]);
const browserCapabilityStateValues: ReadonlySet<unknown> = new Set(["supported", "degraded", "unsupported"]);
const browserPageTypeValues: ReadonlySet<unknown> = new Set(["article", "issue", "docs", "form", "dashboard", "spa", "unknown"]);
const browserPlatformValues: ReadonlySet<unknown> = new Set(["macos", "windows", "linux", "unsupported"]);
const browserSessionStatusValues: ReadonlySet<unknown> = new Set(["idle", "loading", "ready", "blocked", "failed", "closed", "unsupported"]);
const browserSnapshotFreshnessValues: ReadonlySet<unknown> = new Set(["fresh", "stale", "expired", "degraded"]);
const browserWebviewRuntimeValues: ReadonlySet<unknown> = new Set(["wkwebview", "webview2", "webkitgtk", "unknown"]);
const cliInstallActionValues: ReadonlySet<unknown> = new Set(["installLatest", "updateLatest"]);
const cliInstallBackendValues: ReadonlySet<unknown> = new Set(["local", "remote"]);
const cliInstallEngineValues: ReadonlySet<unknown> = new Set(["codex", "claude"]);
const cliInstallOutputStreamValues: ReadonlySet<unknown> = new Set(["stdout", "stderr"]);
const cliInstallPlatformValues: ReadonlySet<unknown> = new Set(["macos", "windows", "linux", "unknown"]);
const cliInstallProgressPhaseValues: ReadonlySet<unknown> = new Set(["started", "stdout", "stderr", "finished", "error"]);
const cliInstallStrategyValues: ReadonlySet<unknown> = new Set(["npmGlobal", "cliSelfUpdate"]);
const codexUnifiedExecPolicyValues: ReadonlySet<unknown> = new Set(["inherit", "forceEnabled", "forceDisabled"]);
const computerUseActivationFailureKindValues: ReadonlySet<unknown> = new Set(["activation_disabled", "unsupported_platform", "ineligible_host", "host_incompatible", "already_running", "remaining_blockers", "timeout", "launch_failed", "non_zero_exit", "unknown"]);
const computerUseActivationOutcomeValues: ReadonlySet<unknown> = new Set(["verified", "blocked", "failed"]);
const computerUseAuthorizationContinuityKindValues: ReadonlySet<unknown> = new Set(["unknown", "no_successful_host", "matching_host", "host_drift_detected", "unsupported_context"]);
const computerUseAuthorizationHostRoleValues: ReadonlySet<unknown> = new Set(["foreground_app", "daemon", "debug_binary", "unknown"]);
const computerUseAuthorizationLaunchModeValues: ReadonlySet<unknown> = new Set(["packaged_app", "daemon", "debug", "unknown"]);
const computerUseAvailabilityStatusValues: ReadonlySet<unknown> = new Set(["ready", "blocked", "unavailable", "unsupported"]);
const computerUseBlockedReasonValues: ReadonlySet<unknown> = new Set(["platform_unsupported", "codex_app_missing", "plugin_missing", "plugin_disabled", "helper_missing", "helper_bridge_unverified", "permission_required", "approval_required", "unknown_prerequisite"]);
const computerUseBrokerFailureKindValues: ReadonlySet<unknown> = new Set(["unsupported_platform", "bridge_unavailable", "bridge_blocked", "authorization_continuity_blocked", "workspace_missing", "codex_runtime_unavailable", "already_running", "invalid_instruction", "permission_required", "timeout", "codex_error", "unknown"]);
const computerUseBrokerOutcomeValues: ReadonlySet<unknown> = new Set(["completed", "blocked", "failed"]);
const computerUseGuidanceCodeValues: ReadonlySet<unknown> = new Set(["unsupported_platform", "install_codex_app", "install_official_plugin", "enable_official_plugin", "verify_helper_installation", "verify_helper_bridge", "grant_system_permissions", "review_allowed_apps", "inspect_official_codex_setup"]);
const computerUseHostContractDiagnosticsKindValues: ReadonlySet<unknown> = new Set(["requires_official_parent", "handoff_unavailable", "handoff_verified", "manual_permission_required", "unknown"]);
const computerUseOfficialParentHandoffKindValues: ReadonlySet<unknown> = new Set(["handoff_candidate_found", "handoff_unavailable", "requires_official_parent", "unknown"]);
const dictationModelStateValues: ReadonlySet<unknown> = new Set(["missing", "downloading", "ready", "error"]);
const dictationSessionStateValues: ReadonlySet<unknown> = new Set(["idle", "listening", "processing"]);
const emailInboundSecurityValues: ReadonlySet<unknown> = new Set(["ssl_tls", "start_tls", "none"]);
const emailMailCommandActionValues: ReadonlySet<unknown> = new Set(["next", "change", "pause", "stop", "status"]);
const emailSenderProviderValues: ReadonlySet<unknown> = new Set(["126", "163", "qq", "custom"]);
const emailSenderSecurityValues: ReadonlySet<unknown> = new Set(["ssl_tls", "start_tls", "none"]);
const engineTypeValues: ReadonlySet<unknown> = new Set(["claude", "codex", "gemini", "opencode"]);
const inboundCommandStatusValues: ReadonlySet<unknown> = new Set(["accepted", "queued", "running", "done", "needs_confirmation", "duplicate", "expired", "rejected", "ignored"]);
const mailSessionStateValues: ReadonlySet<unknown> = new Set(["enabled", "paused", "closed"]);
const projectionScopeKindValues: ReadonlySet<unknown> = new Set(["project", "worktree"]);
const rendererSupportStateValues: ReadonlySet<unknown> = new Set(["supported", "unsupported", "not-implemented"]);
const runtimeForegroundWorkStateValues: ReadonlySet<unknown> = new Set(["startup-pending", "resume-pending"]);
const runtimeLifecycleStateValues: ReadonlySet<unknown> = new Set(["idle", "acquiring", "active", "replacing", "stopping", "recovering", "quarantined", "ended"]);
const runtimeStartupStateValues: ReadonlySet<unknown> = new Set(["starting", "ready", "suspect-stale", "cooldown", "quarantined"]);
const runtimeStateValues: ReadonlySet<unknown> = new Set(["starting", "startup-pending", "resume-pending", "acquired", "streaming", "graceful-idle", "evictable", "stopping", "failed", "zombie-suspected"]);
const scanCacheStateValues: ReadonlySet<unknown> = new Set(["hit", "miss", "invalidated", "unsupported"]);
const sourceCompletenessValues: ReadonlySet<unknown> = new Set(["complete", "authoritative_empty", "partial", "degraded", "uncertain_empty"]);
const turnReconciliationRuntimeStatusValues: ReadonlySet<unknown> = new Set(["completed", "running", "failed", "stalled", "runtime-ended", "unknown", "query-failed"]);
const turnReconciliationStatusSourceValues: ReadonlySet<unknown> = new Set(["runtime", "runtime-end-context", "backend-cache", "session-summary", "recovery-state"]);
const workspaceDirectoryChildStateValues: ReadonlySet<unknown> = new Set(["unknown", "loaded", "empty", "partial"]);
const workspaceDirectorySpecialKindValues: ReadonlySet<unknown> = new Set(["dependency", "build_artifact"]);
const workspaceFileItemKindValues: ReadonlySet<unknown> = new Set(["file", "folder"]);
const workspaceKindValues: ReadonlySet<unknown> = new Set(["main", "worktree"]);
const workspaceScanStateValues: ReadonlySet<unknown> = new Set(["complete", "partial"]);

export function readActiveProcessDiagnostics(value: unknown): ActiveProcessDiagnostics {
  const o = fieldsOf(value);
  return {
    measured: readBooleanOr(o.measured, false),
    sampledAtMs: readNumberOr(o.sampledAtMs, 0),
    totalActiveProcessCount: readNumberOr(o.totalActiveProcessCount, 0),
    workspaces: readListOr(o.workspaces, (x) => readActiveProcessWorkspace(x), []),
    unsupportedReason: readStringOr(o.unsupportedReason, null),
    osChildLiveness: readOsChildLiveness(o.osChildLiveness),
    staleChildCandidates: readListOr(o.staleChildCandidates, (x) => readStaleChildCandidate(x), []),
  };
}

export function readActiveProcessWorkspace(value: unknown): ActiveProcessWorkspace {
  const o = fieldsOf(value);
  return {
    workspaceId: readStringOr(o.workspaceId, ""),
    engine: readStringOr(o.engine, ""),
    activeProcessIds: readListOr(o.activeProcessIds, (x) => readNumberOr(x, 0), []),
    registeredActiveProcesses: readListOr(o.registeredActiveProcesses, (x) => readRegisteredProcess(x), []),
  };
}

export function readAgentConfig(value: unknown): AgentConfig {
  const o = fieldsOf(value);
  return {
    ...o,
    id: readStringOr(o.id, ""),
    name: readStringOr(o.name, ""),
    prompt: readStringOr(o.prompt, null),
    createdAt: readNumberOr(o.createdAt, null),
  };
}

export function readAgentImportApplyResult(value: unknown): AgentImportApplyResult {
  const o = fieldsOf(value);
  return {
    success: readBooleanOr(o.success, true),
    imported: readNumberOr(o.imported, 0),
    updated: readNumberOr(o.updated, 0),
    skipped: readNumberOr(o.skipped, 0),
    errors: readListOr(o.errors, (x) => readStringOr(x, ""), []),
  };
}

export function readAgentImportPreviewItem(value: unknown): AgentImportPreviewItem {
  const o = fieldsOf(value);
  return {
    data: readAgentConfig(o.data),
    status: readStringOr(o.status, ""),
    conflict: readBooleanOr(o.conflict, false),
  };
}

export function readAgentImportPreviewResult(value: unknown): AgentImportPreviewResult {
  const o = fieldsOf(value);
  return {
    items: readListOr(o.items, (x) => readAgentImportPreviewItem(x), []),
    summary: readAgentImportPreviewSummary(o.summary),
  };
}

export function readAgentImportPreviewSummary(value: unknown): AgentImportPreviewSummary {
  const o = fieldsOf(value);
  return {
    total: readNumberOr(o.total, 0),
    newCount: readNumberOr(o.newCount, 0),
    updateCount: readNumberOr(o.updateCount, 0),
  };
}

export function readAgentSelectedResponse(value: unknown): AgentSelectedResponse {
  const o = fieldsOf(value);
  return {
    selectedAgentId: readStringOr(o.selectedAgentId, null),
    agent: (isFields(o.agent) ? readAgentConfig(o.agent) : null),
  };
}

export function readAgentSetSelectedResult(value: unknown): AgentSetSelectedResult {
  const o = fieldsOf(value);
  return {
    success: readBooleanOr(o.success, true),
    agent: (isFields(o.agent) ? readAgentConfig(o.agent) : null),
  };
}

export function readAppServerEvent(value: unknown): AppServerEvent {
  const o = fieldsOf(value);
  return {
    workspace_id: readStringOr(o.workspace_id, ""),
    message: o.message,
  };
}

export function readAppSettings(value: unknown): AppSettings {
  const o = fieldsOf(value);
  return {
    codexBin: readStringOr(o.codexBin, null),
    claudeBin: readStringOr(o.claudeBin, null),
    codexArgs: readStringOr(o.codexArgs, null),
    terminalShellPath: readStringOr(o.terminalShellPath, null),
    geminiEnabled: readBooleanOr(o.geminiEnabled, true),
    opencodeEnabled: readBooleanOr(o.opencodeEnabled, false),
    sessionAttributionMode: (o.sessionAttributionMode === undefined ? "related" : o.sessionAttributionMode),
    backendMode: (backendModeValues.has(o.backendMode) ? (o.backendMode as BackendMode) : "local"),
    remoteBackendHost: readStringOr(o.remoteBackendHost, "127.0.0.1:4732"),
    remoteBackendToken: readStringOr(o.remoteBackendToken, null),
    webServicePort: readNumberOr(o.webServicePort, 3080),
    webServiceToken: readStringOr(o.webServiceToken, null),
    systemProxyEnabled: readBooleanOr(o.systemProxyEnabled, false),
    systemProxyUrl: readStringOr(o.systemProxyUrl, null),
    defaultAccessMode: readStringOr(o.defaultAccessMode, "full-access"),
    composerModelShortcut: (o.composerModelShortcut === undefined ? "cmd+shift+m" : readStringOr(o.composerModelShortcut, null)),
    composerAccessShortcut: (o.composerAccessShortcut === undefined ? "cmd+shift+a" : readStringOr(o.composerAccessShortcut, null)),
    composerReasoningShortcut: (o.composerReasoningShortcut === undefined ? "cmd+shift+r" : readStringOr(o.composerReasoningShortcut, null)),
    interruptShortcut: (o.interruptShortcut === undefined ? "ctrl+c" : readStringOr(o.interruptShortcut, null)),
    composerCollaborationShortcut: (o.composerCollaborationShortcut === undefined ? "shift+tab" : readStringOr(o.composerCollaborationShortcut, null)),
    newAgentShortcut: (o.newAgentShortcut === undefined ? "cmd+n" : readStringOr(o.newAgentShortcut, null)),
    newWorktreeAgentShortcut: (o.newWorktreeAgentShortcut === undefined ? "cmd+shift+n" : readStringOr(o.newWorktreeAgentShortcut, null)),
    newCloneAgentShortcut: (o.newCloneAgentShortcut === undefined ? "cmd+alt+n" : readStringOr(o.newCloneAgentShortcut, null)),
    archiveThreadShortcut: (o.archiveThreadShortcut === undefined ? "cmd+ctrl+a" : readStringOr(o.archiveThreadShortcut, null)),
    closeCurrentSessionShortcut: (o.closeCurrentSessionShortcut === undefined ? "cmd+w" : readStringOr(o.closeCurrentSessionShortcut, null)),
    toggleProjectsSidebarShortcut: (o.toggleProjectsSidebarShortcut === undefined ? "cmd+shift+p" : readStringOr(o.toggleProjectsSidebarShortcut, null)),
    toggleGitSidebarShortcut: (o.toggleGitSidebarShortcut === undefined ? "cmd+shift+g" : readStringOr(o.toggleGitSidebarShortcut, null)),
    toggleGlobalSearchShortcut: (o.toggleGlobalSearchShortcut === undefined ? "cmd+o" : readStringOr(o.toggleGlobalSearchShortcut, null)),
    toggleDebugPanelShortcut: (o.toggleDebugPanelShortcut === undefined ? "cmd+shift+d" : readStringOr(o.toggleDebugPanelShortcut, null)),
    toggleTerminalShortcut: (o.toggleTerminalShortcut === undefined ? "cmd+shift+t" : readStringOr(o.toggleTerminalShortcut, null)),
    cycleAgentNextShortcut: (o.cycleAgentNextShortcut === undefined ? "cmd+ctrl+down" : readStringOr(o.cycleAgentNextShortcut, null)),
    cycleAgentPrevShortcut: (o.cycleAgentPrevShortcut === undefined ? "cmd+ctrl+up" : readStringOr(o.cycleAgentPrevShortcut, null)),
    cycleWorkspaceNextShortcut: (o.cycleWorkspaceNextShortcut === undefined ? "cmd+shift+down" : readStringOr(o.cycleWorkspaceNextShortcut, null)),
    cycleWorkspacePrevShortcut: (o.cycleWorkspacePrevShortcut === undefined ? "cmd+shift+up" : readStringOr(o.cycleWorkspacePrevShortcut, null)),
    lastComposerModelId: readStringOr(o.lastComposerModelId, null),
    lastComposerReasoningEffort: readStringOr(o.lastComposerReasoningEffort, null),
    uiScale: readNumberOr(o.uiScale, 1.0),
    theme: readStringOr(o.theme, "system"),
    lightThemePresetId: readStringOr(o.lightThemePresetId, "vscode-light-modern"),
    darkThemePresetId: readStringOr(o.darkThemePresetId, "vscode-dark-modern"),
    customThemePresetId: readStringOr(o.customThemePresetId, "vscode-dark-modern"),
    customSkillDirectories: readListOr(o.customSkillDirectories, (x) => readStringOr(x, ""), []),
    userMsgColor: readStringOr(o.userMsgColor, ""),
    usageShowRemaining: readBooleanOr(o.usageShowRemaining, false),
    showMessageAnchors: readBooleanOr(o.showMessageAnchors, true),
    showSidebarProviderLabels: readBooleanOr(o.showSidebarProviderLabels, false),
    performanceCompatibilityModeEnabled: readBooleanOr(o.performanceCompatibilityModeEnabled, false),
    canvasWidthMode: readStringOr(o.canvasWidthMode, "narrow"),
    layoutMode: readStringOr(o.layoutMode, "default"),
    uiFontFamily: readStringOr(o.uiFontFamily, "Monaco, \"SF Pro Text\", \"SF Pro Display\", -apple-system, \"Helvetica Neue\", sans-serif"),
    codeFontFamily: readStringOr(o.codeFontFamily, "Monaco, \"SF Mono\", \"SFMono-Regular\", Menlo, monospace"),
    codeFontSize: readNumberOr(o.codeFontSize, 11),
    notificationSoundsEnabled: readBooleanOr(o.notificationSoundsEnabled, true),
    notificationSoundId: readStringOr(o.notificationSoundId, "default"),
    notificationSoundCustomPath: readStringOr(o.notificationSoundCustomPath, ""),
    systemNotificationEnabled: readBooleanOr(o.systemNotificationEnabled, true),
    emailSender: readEmailSenderSettings(o.emailSender),
    emailInbound: readEmailInboundSettings(o.emailInbound),
    preloadGitDiffs: readBooleanOr(o.preloadGitDiffs, true),
    detachedExternalChangeAwarenessEnabled: readBooleanOr(o.detachedExternalChangeAwarenessEnabled, true),
    detachedExternalChangeWatcherEnabled: readBooleanOr(o.detachedExternalChangeWatcherEnabled, true),
    experimentalCollabEnabled: readBooleanOr(o.experimentalCollabEnabled, false),
    experimentalCollaborationModesEnabled: readBooleanOr(o.experimentalCollaborationModesEnabled, false),
    codexModeEnforcementEnabled: readBooleanOr(o.codexModeEnforcementEnabled, true),
    experimentalSteerEnabled: readBooleanOr(o.experimentalSteerEnabled, false),
    petEnabled: readBooleanOr(o.petEnabled, false),
    codexUnifiedExecPolicy: (codexUnifiedExecPolicyValues.has(o.codexUnifiedExecPolicy) ? (o.codexUnifiedExecPolicy as CodexUnifiedExecPolicy) : "inherit"),
    chatCanvasUseNormalizedRealtime: readBooleanOr(o.chatCanvasUseNormalizedRealtime, false),
    chatCanvasUseUnifiedHistoryLoader: readBooleanOr(o.chatCanvasUseUnifiedHistoryLoader, false),
    chatCanvasUsePresentationProfile: readBooleanOr(o.chatCanvasUsePresentationProfile, false),
    dictationEnabled: readBooleanOr(o.dictationEnabled, false),
    dictationModelId: readStringOr(o.dictationModelId, "base"),
    dictationPreferredLanguage: readStringOr(o.dictationPreferredLanguage, null),
    dictationHoldKey: readStringOr(o.dictationHoldKey, "alt"),
    composerEditorPreset: readStringOr(o.composerEditorPreset, "default"),
    composerSendShortcut: readStringOr(o.composerSendShortcut, "enter"),
    composerFenceExpandOnSpace: readBooleanOr(o.composerFenceExpandOnSpace, false),
    composerFenceExpandOnEnter: readBooleanOr(o.composerFenceExpandOnEnter, false),
    composerFenceLanguageTags: readBooleanOr(o.composerFenceLanguageTags, false),
    composerFenceWrapSelection: readBooleanOr(o.composerFenceWrapSelection, false),
    composerFenceAutoWrapPasteMultiline: readBooleanOr(o.composerFenceAutoWrapPasteMultiline, false),
    composerFenceAutoWrapPasteCodeLike: readBooleanOr(o.composerFenceAutoWrapPasteCodeLike, false),
    composerListContinuation: readBooleanOr(o.composerListContinuation, false),
    composerCodeBlockCopyUseModifier: readBooleanOr(o.composerCodeBlockCopyUseModifier, false),
    workspaceGroups: readListOr(o.workspaceGroups, (x) => readWorkspaceGroup(x), []),
    openAppTargets: readListOr(o.openAppTargets, (x) => readOpenAppTarget(x), [{"id":"vscode","label":"VS Code","kind":"app","appName":"Visual Studio Code","command":null,"args":[]},{"id":"cursor","label":"Cursor","kind":"app","appName":"Cursor","command":null,"args":[]},{"id":"zed","label":"Zed","kind":"app","appName":"Zed","command":null,"args":[]},{"id":"ghostty","label":"Ghostty","kind":"app","appName":"Ghostty","command":null,"args":[]},{"id":"antigravity","label":"Antigravity","kind":"app","appName":"Antigravity","command":null,"args":[]},{"id":"finder","label":"Finder","kind":"finder","appName":null,"command":null,"args":[]}]),
    selectedOpenAppId: readStringOr(o.selectedOpenAppId, "vscode"),
    runtimeRestoreThreadsOnlyOnLaunch: readBooleanOr(o.runtimeRestoreThreadsOnlyOnLaunch, true),
    runtimeForceCleanupOnExit: readBooleanOr(o.runtimeForceCleanupOnExit, true),
    runtimeOrphanSweepOnLaunch: readBooleanOr(o.runtimeOrphanSweepOnLaunch, true),
    codexMaxHotRuntimes: readNumberOr(o.codexMaxHotRuntimes, 1),
    codexMaxWarmRuntimes: readNumberOr(o.codexMaxWarmRuntimes, 2),
    codexWarmTtlSeconds: readNumberOr(o.codexWarmTtlSeconds, 7200),
    codexAutoCompactionThresholdPercent: readNumberOr(o.codexAutoCompactionThresholdPercent, 92),
    codexAutoCompactionEnabled: readBooleanOr(o.codexAutoCompactionEnabled, true),
    browserAgentEnabled: readBooleanOr(o.browserAgentEnabled, true),
    browserAgentPreferBuiltIn: readBooleanOr(o.browserAgentPreferBuiltIn, true),
    browserAgentAllowExternalProviderFallback: readBooleanOr(o.browserAgentAllowExternalProviderFallback, true),
    defaultEngine: readStringOr(o.defaultEngine, null),
  };
}

export function readApprovalRuleAnswer(value: unknown): ApprovalRuleAnswer {
  const o = fieldsOf(value);
  return {
    ok: readBooleanOr(o.ok, true),
    rulesPath: readStringOr(o.rulesPath, ""),
  };
}

export function readAttachContextEvent(value: unknown): AttachContextEvent {
  const o = fieldsOf(value);
  return {
    browserSessionId: readStringOr(o.browserSessionId, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
  };
}

export function readAutoSessionMetadata(value: unknown): AutoSessionMetadata {
  const o = fieldsOf(value);
  const out: AutoSessionMetadata = {
    sessionPurpose: readStringOr(o.sessionPurpose, ""),
    visibility: (autoSessionVisibilityValues.has(o.visibility) ? (o.visibility as AutoSessionVisibility) : "user-visible"),
    ownerFeature: readStringOr(o.ownerFeature, ""),
    createdBy: (autoSessionCreatedByValues.has(o.createdBy) ? (o.createdBy as AutoSessionCreatedBy) : "user"),
  };
  {
    const x = readBooleanOr(o.autoArchive, undefined);
    if (x !== undefined && x !== null) out.autoArchive = x;
  }
  return out;
}

export function readBranchInfo(value: unknown): BranchInfo {
  const o = fieldsOf(value);
  return {
    last_commit: readNumberOr(o.last_commit, 0),
    name: readStringOr(o.name, ""),
  };
}

export function readBrowserActionAuditEntry(value: unknown): BrowserActionAuditEntry {
  const o = fieldsOf(value);
  return {
    actionId: readStringOr(o.actionId, ""),
    browserSessionId: readStringOr(o.browserSessionId, ""),
    requestedAt: readNumberOr(o.requestedAt, 0),
    completedAt: readNumberOr(o.completedAt, null),
    action: readStringOr(o.action, ""),
    targetDescription: readStringOr(o.targetDescription, null),
    outcome: readStringOr(o.outcome, ""),
    diagnosticMessage: readStringOr(o.diagnosticMessage, null),
    beforeSnapshotId: readStringOr(o.beforeSnapshotId, null),
    afterSnapshotId: readStringOr(o.afterSnapshotId, null),
    comparison: (isFields(o.comparison) ? readBrowserActionSnapshotComparison(o.comparison) : null),
  };
}

export function readBrowserActionGateResolution(value: unknown): BrowserActionGateResolution {
  const o = fieldsOf(value);
  return {
    allowed: readBooleanOr(o.allowed, false),
    blockedReasons: readListOr(o.blockedReasons, (x) => readStringOr(x, ""), []),
  };
}

export function readBrowserActionPreview(value: unknown): BrowserActionPreview {
  const o = fieldsOf(value);
  return {
    actionId: readStringOr(o.actionId, ""),
    browserSessionId: readStringOr(o.browserSessionId, ""),
    action: readStringOr(o.action, ""),
    targetId: readStringOr(o.targetId, null),
    targetDescription: readStringOr(o.targetDescription, null),
    valuePreview: readStringOr(o.valuePreview, null),
    reason: readStringOr(o.reason, ""),
    riskLevel: readStringOr(o.riskLevel, ""),
    requiresUserConfirmation: readBooleanOr(o.requiresUserConfirmation, true),
    blockedByDefault: readBooleanOr(o.blockedByDefault, true),
    beforeSnapshotId: readStringOr(o.beforeSnapshotId, null),
    afterSnapshotId: readStringOr(o.afterSnapshotId, null),
    expectedEffect: readStringOr(o.expectedEffect, ""),
    privacyNotice: readStringOr(o.privacyNotice, ""),
    gate: readBrowserActionGateResolution(o.gate),
  };
}

export function readBrowserActionResult(value: unknown): BrowserActionResult {
  const o = fieldsOf(value);
  return {
    outcome: readStringOr(o.outcome, ""),
    auditEntry: readBrowserActionAuditEntry(o.auditEntry),
    preview: (isFields(o.preview) ? readBrowserActionPreview(o.preview) : null),
  };
}

export function readBrowserActionSnapshotComparison(value: unknown): BrowserActionSnapshotComparison {
  const o = fieldsOf(value);
  return {
    beforeSnapshotId: readStringOr(o.beforeSnapshotId, null),
    afterSnapshotId: readStringOr(o.afterSnapshotId, null),
    state: readStringOr(o.state, ""),
    diagnostics: readListOr(o.diagnostics, (x) => readStringOr(x, ""), []),
  };
}

export function readBrowserActionTarget(value: unknown): BrowserActionTarget {
  const o = fieldsOf(value);
  return {
    targetId: readStringOr(o.targetId, ""),
    kind: readStringOr(o.kind, ""),
    label: readStringOr(o.label, ""),
    accessibleName: readStringOr(o.accessibleName, null),
    text: readStringOr(o.text, null),
    href: readStringOr(o.href, null),
    placeholder: readStringOr(o.placeholder, null),
    valuePreview: readStringOr(o.valuePreview, null),
    disabled: readBooleanOr(o.disabled, false),
    visible: readBooleanOr(o.visible, false),
    sensitive: readBooleanOr(o.sensitive, false),
    bounds: (isFields(o.bounds) ? readBrowserElementBounds(o.bounds) : null),
  };
}

export function readBrowserAgentSettings(value: unknown): BrowserAgentSettings {
  const o = fieldsOf(value);
  return {
    enabled: readBooleanOr(o.enabled, true),
    preferForAiBrowserOperations: readBooleanOr(o.preferForAiBrowserOperations, true),
    allowReadOnlySnapshots: readBooleanOr(o.allowReadOnlySnapshots, true),
    allowNavigationActions: readBooleanOr(o.allowNavigationActions, false),
    allowElementActions: readBooleanOr(o.allowElementActions, false),
    allowFormSubmitActions: readBooleanOr(o.allowFormSubmitActions, false),
    allowExternalProviderFallback: readBooleanOr(o.allowExternalProviderFallback, true),
    defaultSnapshotBudgetChars: readNumberOr(o.defaultSnapshotBudgetChars, 12000),
    evidenceRetentionDays: readNumberOr(o.evidenceRetentionDays, 7),
    platformWarningsAcknowledged: readMapOr(o.platformWarningsAcknowledged, (x) => readBooleanOr(x, false), {}),
  };
}

export function readBrowserAgentStatus(value: unknown): BrowserAgentStatus {
  const o = fieldsOf(value);
  return {
    settings: readBrowserAgentSettings(o.settings),
    featurePhase: (browserAgentFeaturePhaseValues.has(o.featurePhase) ? (o.featurePhase as BrowserAgentFeaturePhase) : "disabled"),
    platformCapability: readBrowserPlatformCapability(o.platformCapability),
    providerPreference: readBrowserProviderRouteDecision(o.providerPreference),
  };
}

export function readBrowserCodeCandidate(value: unknown): BrowserCodeCandidate {
  const o = fieldsOf(value);
  return {
    candidateId: readStringOr(o.candidateId, ""),
    filePath: readStringOr(o.filePath, ""),
    symbolName: readStringOr(o.symbolName, null),
    reason: readStringOr(o.reason, ""),
    confidence: readStringOr(o.confidence, ""),
    matchedText: readStringOr(o.matchedText, null),
  };
}

export function readBrowserContentRegion(value: unknown): BrowserContentRegion {
  const o = fieldsOf(value);
  return {
    regionId: readStringOr(o.regionId, ""),
    role: readStringOr(o.role, ""),
    label: readStringOr(o.label, ""),
    textPreview: readStringOr(o.textPreview, ""),
    truncated: readBooleanOr(o.truncated, false),
  };
}

export function readBrowserContextSnapshot(value: unknown): BrowserContextSnapshot {
  const o = fieldsOf(value);
  return {
    snapshotId: readStringOr(o.snapshotId, ""),
    browserSessionId: readStringOr(o.browserSessionId, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
    capturedAt: readNumberOr(o.capturedAt, 0),
    freshness: (browserSnapshotFreshnessValues.has(o.freshness) ? (o.freshness as BrowserSnapshotFreshness) : "fresh"),
    source: readBrowserSnapshotSource(o.source),
    viewport: readBrowserViewportState(o.viewport),
    page: readBrowserContextSnapshotPage(o.page),
    codeCandidates: readListOr(o.codeCandidates, (x) => readBrowserCodeCandidate(x), []),
    diagnostics: readBrowserContextSnapshotDiagnostics(o.diagnostics),
    evidence: readBrowserContextSnapshotEvidence(o.evidence),
    omittedCapabilities: readListOr(o.omittedCapabilities, (x) => readStringOr(x, ""), []),
    privacy: readBrowserPrivacyReport(o.privacy),
    budget: readBrowserSnapshotBudget(o.budget),
    availability: readStringOr(o.availability, ""),
  };
}

export function readBrowserContextSnapshotDiagnostics(value: unknown): BrowserContextSnapshotDiagnostics {
  const o = fieldsOf(value);
  return {
    console: readListOr(o.console, (x) => readBrowserDiagnostic(x), []),
    network: (isFields(o.network) ? readBrowserNetworkSummary(o.network) : null),
    captureWarnings: readListOr(o.captureWarnings, (x) => readBrowserDiagnostic(x), []),
  };
}

export function readBrowserContextSnapshotEvidence(value: unknown): BrowserContextSnapshotEvidence {
  const o = fieldsOf(value);
  return {
    screenshotRef: readStringOr(o.screenshotRef, null),
    htmlExcerptRef: readStringOr(o.htmlExcerptRef, null),
  };
}

export function readBrowserContextSnapshotPage(value: unknown): BrowserContextSnapshotPage {
  const o = fieldsOf(value);
  return {
    visibleText: readStringOr(o.visibleText, ""),
    pageType: (browserPageTypeValues.has(o.pageType) ? (o.pageType as BrowserPageType) : "unknown"),
    primaryContent: (isFields(o.primaryContent) ? readBrowserPrimaryContent(o.primaryContent) : null),
    readableBlocks: readListOr(o.readableBlocks, (x) => readBrowserReadableBlock(x), []),
    noiseDiagnostics: readListOr(o.noiseDiagnostics, (x) => readBrowserNoiseDiagnostic(x), []),
    visualEvidence: readListOr(o.visualEvidence, (x) => readBrowserVisualEvidence(x), []),
    textTruncated: readBooleanOr(o.textTruncated, false),
    headings: readListOr(o.headings, (x) => readBrowserTextNode(x), []),
    landmarks: readListOr(o.landmarks, (x) => readBrowserLandmark(x), []),
    elementLandmarks: readListOr(o.elementLandmarks, (x) => readBrowserElementLandmark(x), []),
    contentRegions: readListOr(o.contentRegions, (x) => readBrowserContentRegion(x), []),
    links: readListOr(o.links, (x) => readBrowserActionTarget(x), []),
    buttons: readListOr(o.buttons, (x) => readBrowserActionTarget(x), []),
    forms: readListOr(o.forms, (x) => readBrowserFormSummary(x), []),
    selectedText: readStringOr(o.selectedText, null),
    languageHint: readStringOr(o.languageHint, null),
  };
}

export function readBrowserDiagnostic(value: unknown): BrowserDiagnostic {
  const o = fieldsOf(value);
  return {
    diagnosticId: readStringOr(o.diagnosticId, ""),
    kind: readStringOr(o.kind, ""),
    severity: readStringOr(o.severity, ""),
    message: readStringOr(o.message, ""),
    source: readStringOr(o.source, null),
    redacted: readBooleanOr(o.redacted, false),
  };
}

export function readBrowserElementBounds(value: unknown): BrowserElementBounds {
  const o = fieldsOf(value);
  return {
    x: readNumberOr(o.x, 0.0),
    y: readNumberOr(o.y, 0.0),
    width: readNumberOr(o.width, 0.0),
    height: readNumberOr(o.height, 0.0),
  };
}

export function readBrowserElementLandmark(value: unknown): BrowserElementLandmark {
  const o = fieldsOf(value);
  return {
    landmarkId: readStringOr(o.landmarkId, ""),
    role: readStringOr(o.role, ""),
    label: readStringOr(o.label, ""),
    textPreview: readStringOr(o.textPreview, null),
    selectorHint: readStringOr(o.selectorHint, null),
    href: readStringOr(o.href, null),
    placeholder: readStringOr(o.placeholder, null),
    enabled: readBooleanOr(o.enabled, false),
    visible: readBooleanOr(o.visible, false),
    sensitive: readBooleanOr(o.sensitive, false),
    bounds: (isFields(o.bounds) ? readBrowserElementBounds(o.bounds) : null),
  };
}

export function readBrowserEvidenceCleanupResult(value: unknown): BrowserEvidenceCleanupResult {
  const o = fieldsOf(value);
  return {
    removedEvidenceIds: readListOr(o.removedEvidenceIds, (x) => readStringOr(x, ""), []),
    retainedEvidenceCount: readNumberOr(o.retainedEvidenceCount, 0),
  };
}

export function readBrowserEvidenceRecord(value: unknown): BrowserEvidenceRecord {
  const o = fieldsOf(value);
  return {
    evidenceId: readStringOr(o.evidenceId, ""),
    browserSessionId: readStringOr(o.browserSessionId, ""),
    snapshotId: readStringOr(o.snapshotId, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
    url: readStringOr(o.url, ""),
    title: readStringOr(o.title, null),
    capturedAt: readNumberOr(o.capturedAt, 0),
    expiresAt: readNumberOr(o.expiresAt, 0),
    state: readStringOr(o.state, ""),
    summary: readStringOr(o.summary, ""),
    privacy: readBrowserPrivacyReport(o.privacy),
    freshness: (browserSnapshotFreshnessValues.has(o.freshness) ? (o.freshness as BrowserSnapshotFreshness) : "fresh"),
    diagnostics: readListOr(o.diagnostics, (x) => readBrowserDiagnostic(x), []),
    codeCandidates: readListOr(o.codeCandidates, (x) => readBrowserCodeCandidate(x), []),
  };
}

export function readBrowserFormSummary(value: unknown): BrowserFormSummary {
  const o = fieldsOf(value);
  return {
    formId: readStringOr(o.formId, ""),
    label: readStringOr(o.label, ""),
    method: readStringOr(o.method, null),
    actionOrigin: readStringOr(o.actionOrigin, null),
    fields: readListOr(o.fields, (x) => readBrowserActionTarget(x), []),
    submitTargets: readListOr(o.submitTargets, (x) => readBrowserActionTarget(x), []),
    sensitive: readBooleanOr(o.sensitive, false),
  };
}

export function readBrowserLandmark(value: unknown): BrowserLandmark {
  const o = fieldsOf(value);
  return {
    targetId: readStringOr(o.targetId, ""),
    role: readStringOr(o.role, ""),
    label: readStringOr(o.label, ""),
    textPreview: readStringOr(o.textPreview, null),
  };
}

export function readBrowserNetworkSummary(value: unknown): BrowserNetworkSummary {
  const o = fieldsOf(value);
  return {
    requestCount: readNumberOr(o.requestCount, 0),
    failedRequestCount: readNumberOr(o.failedRequestCount, 0),
    blockedRequestCount: readNumberOr(o.blockedRequestCount, 0),
    mainDocumentStatus: readNumberOr(o.mainDocumentStatus, null),
    slowRequestCount: readNumberOr(o.slowRequestCount, null),
    redacted: readBooleanOr(o.redacted, false),
  };
}

export function readBrowserNoiseDiagnostic(value: unknown): BrowserNoiseDiagnostic {
  const o = fieldsOf(value);
  return {
    diagnosticId: readStringOr(o.diagnosticId, ""),
    kind: readStringOr(o.kind, ""),
    severity: readStringOr(o.severity, ""),
    message: readStringOr(o.message, ""),
    score: readNumberOr(o.score, 0),
  };
}

export function readBrowserPlatformCapability(value: unknown): BrowserPlatformCapability {
  const o = fieldsOf(value);
  return {
    platform: (browserPlatformValues.has(o.platform) ? (o.platform as BrowserPlatform) : "unsupported"),
    webviewRuntime: (browserWebviewRuntimeValues.has(o.webviewRuntime) ? (o.webviewRuntime as BrowserWebviewRuntime) : "unknown"),
    browserDock: (browserCapabilityStateValues.has(o.browserDock) ? (o.browserDock as BrowserCapabilityState) : "unsupported"),
    snapshotCapture: (browserCapabilityStateValues.has(o.snapshotCapture) ? (o.snapshotCapture as BrowserCapabilityState) : "unsupported"),
    screenshotCapture: (browserCapabilityStateValues.has(o.screenshotCapture) ? (o.screenshotCapture as BrowserCapabilityState) : "unsupported"),
    navigationActions: (browserCapabilityStateValues.has(o.navigationActions) ? (o.navigationActions as BrowserCapabilityState) : "unsupported"),
    elementActions: (browserCapabilityStateValues.has(o.elementActions) ? (o.elementActions as BrowserCapabilityState) : "unsupported"),
    formSubmitActions: (browserCapabilityStateValues.has(o.formSubmitActions) ? (o.formSubmitActions as BrowserCapabilityState) : "unsupported"),
    diagnosticsCapture: (browserCapabilityStateValues.has(o.diagnosticsCapture) ? (o.diagnosticsCapture as BrowserCapabilityState) : "unsupported"),
    unsupportedReasons: readListOr(o.unsupportedReasons, (x) => readStringOr(x, ""), []),
    degradedReasons: readListOr(o.degradedReasons, (x) => readStringOr(x, ""), []),
  };
}

export function readBrowserPrimaryContent(value: unknown): BrowserPrimaryContent {
  const o = fieldsOf(value);
  return {
    text: readStringOr(o.text, ""),
    source: readStringOr(o.source, ""),
    score: readNumberOr(o.score, 0),
    truncated: readBooleanOr(o.truncated, false),
  };
}

export function readBrowserPrivacyReport(value: unknown): BrowserPrivacyReport {
  const o = fieldsOf(value);
  return {
    redactionApplied: readBooleanOr(o.redactionApplied, false),
    redactedKinds: readListOr(o.redactedKinds, (x) => readStringOr(x, ""), []),
    omittedKinds: readListOr(o.omittedKinds, (x) => readStringOr(x, ""), []),
  };
}

export function readBrowserProviderRouteDecision(value: unknown): BrowserProviderRouteDecision {
  const o = fieldsOf(value);
  return {
    requestedCapability: readStringOr(o.requestedCapability, ""),
    selectedProvider: readStringOr(o.selectedProvider, ""),
    reason: readStringOr(o.reason, ""),
    userOverride: readBooleanOr(o.userOverride, false),
    fallbackUsed: readBooleanOr(o.fallbackUsed, false),
    fallbackReason: readStringOr(o.fallbackReason, null),
  };
}

export function readBrowserReadableBlock(value: unknown): BrowserReadableBlock {
  const o = fieldsOf(value);
  return {
    blockId: readStringOr(o.blockId, ""),
    role: readStringOr(o.role, ""),
    text: readStringOr(o.text, ""),
    score: readNumberOr(o.score, 0),
    truncated: readBooleanOr(o.truncated, false),
  };
}

export function readBrowserSession(value: unknown): BrowserSession {
  const o = fieldsOf(value);
  return {
    browserSessionId: readStringOr(o.browserSessionId, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
    label: readStringOr(o.label, ""),
    url: readStringOr(o.url, ""),
    normalizedUrl: readStringOr(o.normalizedUrl, ""),
    origin: readStringOr(o.origin, null),
    title: readStringOr(o.title, null),
    faviconRef: readStringOr(o.faviconRef, null),
    status: (browserSessionStatusValues.has(o.status) ? (o.status as BrowserSessionStatus) : "loading"),
    featurePhase: (browserAgentFeaturePhaseValues.has(o.featurePhase) ? (o.featurePhase as BrowserAgentFeaturePhase) : "read_only_snapshot"),
    platformCapability: readBrowserPlatformCapability(o.platformCapability),
    linkedThreadId: readStringOr(o.linkedThreadId, null),
    linkedTaskRunId: readStringOr(o.linkedTaskRunId, null),
    linkedOrchestrationTaskId: readStringOr(o.linkedOrchestrationTaskId, null),
    lastSnapshotId: readStringOr(o.lastSnapshotId, null),
    lastActionId: readStringOr(o.lastActionId, null),
    errorCode: readStringOr(o.errorCode, null),
    diagnosticMessage: readStringOr(o.diagnosticMessage, null),
    createdAt: readNumberOr(o.createdAt, 0),
    updatedAt: readNumberOr(o.updatedAt, 0),
    lastActivatedAt: readNumberOr(o.lastActivatedAt, 0),
    closedAt: readNumberOr(o.closedAt, null),
  };
}

export function readBrowserSessionCleanupResult(value: unknown): BrowserSessionCleanupResult {
  const o = fieldsOf(value);
  return {
    removedSessionIds: readListOr(o.removedSessionIds, (x) => readStringOr(x, ""), []),
    retainedSessionCount: readNumberOr(o.retainedSessionCount, 0),
  };
}

export function readBrowserSnapshotBudget(value: unknown): BrowserSnapshotBudget {
  const o = fieldsOf(value);
  return {
    charLimit: readNumberOr(o.charLimit, 0),
    visibleTextLimit: readNumberOr(o.visibleTextLimit, 0),
    elementLimit: readNumberOr(o.elementLimit, 0),
    formFieldLimit: readNumberOr(o.formFieldLimit, 0),
    diagnosticLimit: readNumberOr(o.diagnosticLimit, 0),
    tokenEstimate: readNumberOr(o.tokenEstimate, null),
    truncated: readBooleanOr(o.truncated, false),
    omittedElementCount: readNumberOr(o.omittedElementCount, 0),
  };
}

export function readBrowserSnapshotSource(value: unknown): BrowserSnapshotSource {
  const o = fieldsOf(value);
  return {
    url: readStringOr(o.url, ""),
    normalizedUrl: readStringOr(o.normalizedUrl, ""),
    origin: readStringOr(o.origin, null),
    title: readStringOr(o.title, null),
    tabLabel: readStringOr(o.tabLabel, ""),
    captureReason: readStringOr(o.captureReason, ""),
    workspaceLocalAllowed: readBooleanOr(o.workspaceLocalAllowed, false),
  };
}

export function readBrowserTextNode(value: unknown): BrowserTextNode {
  const o = fieldsOf(value);
  return {
    targetId: readStringOr(o.targetId, ""),
    role: readStringOr(o.role, ""),
    level: readNumberOr(o.level, null),
    text: readStringOr(o.text, ""),
    truncated: readBooleanOr(o.truncated, false),
  };
}

export function readBrowserUrlValidationResult(value: unknown): BrowserUrlValidationResult {
  const o = fieldsOf(value);
  return {
    rawUrl: readStringOr(o.rawUrl, ""),
    normalizedUrl: readStringOr(o.normalizedUrl, null),
    allowed: readBooleanOr(o.allowed, false),
    blockedReason: readStringOr(o.blockedReason, null),
    diagnostic: (isFields(o.diagnostic) ? readBrowserDiagnostic(o.diagnostic) : null),
    workspaceLocalAllowed: readBooleanOr(o.workspaceLocalAllowed, false),
  };
}

export function readBrowserViewportState(value: unknown): BrowserViewportState {
  const o = fieldsOf(value);
  return {
    width: readNumberOr(o.width, null),
    height: readNumberOr(o.height, null),
    scrollX: readNumberOr(o.scrollX, null),
    scrollY: readNumberOr(o.scrollY, null),
    scrollHeight: readNumberOr(o.scrollHeight, null),
    scrollWidth: readNumberOr(o.scrollWidth, null),
    devicePixelRatio: readNumberOr(o.devicePixelRatio, null),
  };
}

export function readBrowserVisualEvidence(value: unknown): BrowserVisualEvidence {
  const o = fieldsOf(value);
  return {
    evidenceId: readStringOr(o.evidenceId, ""),
    kind: readStringOr(o.kind, ""),
    label: readStringOr(o.label, ""),
    altText: readStringOr(o.altText, null),
    srcOrigin: readStringOr(o.srcOrigin, null),
    nearbyText: readStringOr(o.nearbyText, null),
    visible: readBooleanOr(o.visible, false),
    sensitive: readBooleanOr(o.sensitive, false),
  };
}

export function readBrowserWebviewEvent(value: unknown): BrowserWebviewEvent {
  const o = fieldsOf(value);
  return {
    browserSessionId: readStringOr(o.browserSessionId, ""),
    label: readStringOr(o.label, ""),
    url: readStringOr(o.url, null),
    title: readStringOr(o.title, null),
    status: (browserSessionStatusValues.has(o.status) ? (o.status as BrowserSessionStatus) : "idle"),
    occurredAt: readNumberOr(o.occurredAt, 0),
    errorCode: readStringOr(o.errorCode, null),
    diagnosticMessage: readStringOr(o.diagnosticMessage, null),
  };
}

export function readChatStreamEvent(value: unknown): ChatStreamEvent {
  const o = fieldsOf(value);
  const out: ChatStreamEvent = {
    id: readStringOr(o.id, ""),
    kind: readStringOr(o.kind, ""),
  };
  {
    const x = readStringOr(o.text, undefined);
    if (x !== undefined && x !== null) out.text = x;
  }
  return out;
}

export function readCheckEmailInboxResult(value: unknown): CheckEmailInboxResult {
  const o = fieldsOf(value);
  return {
    checkedAt: readStringOr(o.checkedAt, ""),
    readOnly: readBooleanOr(o.readOnly, true),
    scannedCount: readNumberOr(o.scannedCount, 0),
    acceptedCount: readNumberOr(o.acceptedCount, 0),
    queuedCount: readNumberOr(o.queuedCount, 0),
    needsConfirmationCount: readNumberOr(o.needsConfirmationCount, 0),
    rejectedCount: readNumberOr(o.rejectedCount, 0),
    ignoredCount: readNumberOr(o.ignoredCount, 0),
    duplicateCount: readNumberOr(o.duplicateCount, 0),
  };
}

export function readClaimMailCommandResult(value: unknown): ClaimMailCommandResult {
  const o = fieldsOf(value);
  return {
    command: (isFields(o.command) ? readInboundMailCommand(o.command) : null),
  };
}

export function readClaudeCommandEntry(value: unknown): ClaudeCommandEntry {
  const o = fieldsOf(value);
  return {
    name: readStringOr(o.name, ""),
    path: readStringOr(o.path, ""),
    source: readStringOr(o.source, ""),
    description: readStringOr(o.description, null),
    argumentHint: readStringOr(o.argumentHint, null),
    content: readStringOr(o.content, ""),
  };
}

export function readClaudeCurrentConfig(value: unknown): ClaudeCurrentConfig {
  const o = fieldsOf(value);
  const out: ClaudeCurrentConfig = {
    apiKey: readStringOr(o.apiKey, ""),
    baseUrl: readStringOr(o.baseUrl, ""),
    authType: readStringOr(o.authType, ""),
  };
  {
    const x = readStringOr(o.providerId, undefined);
    if (x !== undefined && x !== null) out.providerId = x;
  }
  {
    const x = readStringOr(o.providerName, undefined);
    if (x !== undefined && x !== null) out.providerName = x;
  }
  return out;
}

export function readClaudeDeferredImage(value: unknown): ClaudeDeferredImage {
  const o = fieldsOf(value);
  return {
    locator: readClaudeDeferredImageLocator(o.locator),
    mediaType: readStringOr(o.mediaType, ""),
    estimatedByteSize: readNumberOr(o.estimatedByteSize, 0),
    reason: readStringOr(o.reason, ""),
  };
}

export function readClaudeDeferredImageLocator(value: unknown): ClaudeDeferredImageLocator {
  const o = fieldsOf(value);
  const out: ClaudeDeferredImageLocator = {
    sessionId: readStringOr(o.sessionId, ""),
    lineIndex: readNumberOr(o.lineIndex, 0),
    blockIndex: readNumberOr(o.blockIndex, 0),
    mediaType: readStringOr(o.mediaType, ""),
  };
  {
    const x = readStringOr(o.messageId, undefined);
    if (x !== undefined && x !== null) out.messageId = x;
  }
  return out;
}

export function readClaudeForkResult(value: unknown): ClaudeForkResult {
  const o = fieldsOf(value);
  return {
    thread: readClaudeForkThread(o.thread),
    sessionId: readStringOr(o.sessionId, ""),
  };
}

export function readClaudeForkThread(value: unknown): ClaudeForkThread {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
  };
}

export function readClaudeHydratedImage(value: unknown): ClaudeHydratedImage {
  const o = fieldsOf(value);
  return {
    locator: readClaudeDeferredImageLocator(o.locator),
    src: readStringOr(o.src, ""),
    mediaType: readStringOr(o.mediaType, ""),
    byteSize: readNumberOr(o.byteSize, 0),
  };
}

export function readClaudeLastUsage(value: unknown): ClaudeLastUsage {
  const o = fieldsOf(value);
  return {
    cache_creation_input_tokens: readNumberOr(o.cache_creation_input_tokens, 0),
    cache_read_input_tokens: readNumberOr(o.cache_read_input_tokens, 0),
    input_tokens: readNumberOr(o.input_tokens, 0),
    model: readStringOr(o.model, ""),
    output_tokens: readNumberOr(o.output_tokens, 0),
  };
}

export function readClaudeModelResolution(value: unknown): ClaudeModelResolution {
  const o = fieldsOf(value);
  return {
    fallbackReason: readStringOr(o.fallbackReason, null),
    requestedModel: readStringOr(o.requestedModel, null),
    runtimeModel: readStringOr(o.runtimeModel, null),
    willPassToCli: readBooleanOr(o.willPassToCli, false),
  };
}

export function readClaudeSessionLoadResult(value: unknown): ClaudeSessionLoadResult {
  const o = fieldsOf(value);
  const out: ClaudeSessionLoadResult = {
    messages: readListOr(o.messages, (x) => readClaudeSessionMessage(x), []),
  };
  {
    const x = (isFields(o.usage) ? readClaudeSessionUsage(o.usage) : undefined);
    if (x !== undefined && x !== null) out.usage = x;
  }
  return out;
}

export function readClaudeSessionMessage(value: unknown): ClaudeSessionMessage {
  const o = fieldsOf(value);
  const out: ClaudeSessionMessage = {
    id: readStringOr(o.id, ""),
    role: readStringOr(o.role, ""),
    text: readStringOr(o.text, ""),
    kind: readStringOr(o.kind, ""),
  };
  {
    const x = readListOr(o.images, (x) => readStringOr(x, ""), undefined);
    if (x !== undefined && x !== null) out.images = x;
  }
  {
    const x = readListOr(o.deferredImages, (x) => readClaudeDeferredImage(x), undefined);
    if (x !== undefined && x !== null) out.deferredImages = x;
  }
  {
    const x = readStringOr(o.timestamp, undefined);
    if (x !== undefined && x !== null) out.timestamp = x;
  }
  {
    const x = readStringOr(o.toolType, undefined);
    if (x !== undefined && x !== null) out.toolType = x;
  }
  {
    const x = readStringOr(o.title, undefined);
    if (x !== undefined && x !== null) out.title = x;
  }
  {
    const x = (o.toolInput === undefined ? undefined : o.toolInput);
    if (x !== undefined && x !== null) out.toolInput = x;
  }
  {
    const x = (o.toolOutput === undefined ? undefined : o.toolOutput);
    if (x !== undefined && x !== null) out.toolOutput = x;
  }
  {
    const x = readStringOr(o.status, undefined);
    if (x !== undefined && x !== null) out.status = x;
  }
  return out;
}

export function readClaudeSessionSummary(value: unknown): ClaudeSessionSummary {
  const o = fieldsOf(value);
  const out: ClaudeSessionSummary = {
    sessionId: readStringOr(o.sessionId, ""),
    firstMessage: readStringOr(o.firstMessage, ""),
    updatedAt: readNumberOr(o.updatedAt, 0),
    createdAt: readNumberOr(o.createdAt, 0),
    messageCount: readNumberOr(o.messageCount, 0),
  };
  {
    const x = readNumberOr(o.fileSizeBytes, undefined);
    if (x !== undefined && x !== null) out.fileSizeBytes = x;
  }
  {
    const x = readStringOr(o.cwd, undefined);
    if (x !== undefined && x !== null) out.cwd = x;
  }
  {
    const x = readStringOr(o.attributionStatus, undefined);
    if (x !== undefined && x !== null) out.attributionStatus = x;
  }
  {
    const x = readStringOr(o.attributionReason, undefined);
    if (x !== undefined && x !== null) out.attributionReason = x;
  }
  {
    const x = readStringOr(o.parentSessionId, undefined);
    if (x !== undefined && x !== null) out.parentSessionId = x;
  }
  {
    const x = readStringOr(o.subagentType, undefined);
    if (x !== undefined && x !== null) out.subagentType = x;
  }
  return out;
}

export function readClaudeSessionUsage(value: unknown): ClaudeSessionUsage {
  const o = fieldsOf(value);
  return {
    inputTokens: readNumberOr(o.inputTokens, null),
    outputTokens: readNumberOr(o.outputTokens, null),
    cacheCreationInputTokens: readNumberOr(o.cacheCreationInputTokens, null),
    cacheReadInputTokens: readNumberOr(o.cacheReadInputTokens, null),
  };
}

export function readCliInstallPlan(value: unknown): CliInstallPlan {
  const o = fieldsOf(value);
  return {
    engine: (cliInstallEngineValues.has(o.engine) ? (o.engine as CliInstallEngine) : "codex"),
    action: (cliInstallActionValues.has(o.action) ? (o.action as CliInstallAction) : "installLatest"),
    strategy: (cliInstallStrategyValues.has(o.strategy) ? (o.strategy as CliInstallStrategy) : "npmGlobal"),
    backend: (cliInstallBackendValues.has(o.backend) ? (o.backend as CliInstallBackend) : "local"),
    platform: (cliInstallPlatformValues.has(o.platform) ? (o.platform as CliInstallPlatform) : "linux"),
    commandPreview: readListOr(o.commandPreview, (x) => readStringOr(x, ""), []),
    canRun: readBooleanOr(o.canRun, false),
    blockers: readListOr(o.blockers, (x) => readStringOr(x, ""), []),
    warnings: readListOr(o.warnings, (x) => readStringOr(x, ""), []),
    manualFallback: readStringOr(o.manualFallback, null),
  };
}

export function readCliInstallProgressEvent(value: unknown): CliInstallProgressEvent {
  const o = fieldsOf(value);
  return {
    runId: readStringOr(o.runId, ""),
    engine: (cliInstallEngineValues.has(o.engine) ? (o.engine as CliInstallEngine) : "codex"),
    action: (cliInstallActionValues.has(o.action) ? (o.action as CliInstallAction) : "installLatest"),
    strategy: (cliInstallStrategyValues.has(o.strategy) ? (o.strategy as CliInstallStrategy) : "npmGlobal"),
    backend: (cliInstallBackendValues.has(o.backend) ? (o.backend as CliInstallBackend) : "local"),
    phase: (cliInstallProgressPhaseValues.has(o.phase) ? (o.phase as CliInstallProgressPhase) : "started"),
    stream: (cliInstallOutputStreamValues.has(o.stream) ? (o.stream as CliInstallOutputStream) : null),
    message: readStringOr(o.message, null),
    exitCode: readNumberOr(o.exitCode, null),
    durationMs: readNumberOr(o.durationMs, null),
  };
}

export function readCliInstallResult(value: unknown): CliInstallResult {
  const o = fieldsOf(value);
  return {
    ok: readBooleanOr(o.ok, false),
    engine: (cliInstallEngineValues.has(o.engine) ? (o.engine as CliInstallEngine) : "codex"),
    action: (cliInstallActionValues.has(o.action) ? (o.action as CliInstallAction) : "installLatest"),
    strategy: (cliInstallStrategyValues.has(o.strategy) ? (o.strategy as CliInstallStrategy) : "npmGlobal"),
    backend: (cliInstallBackendValues.has(o.backend) ? (o.backend as CliInstallBackend) : "local"),
    exitCode: readNumberOr(o.exitCode, null),
    stdoutSummary: readStringOr(o.stdoutSummary, null),
    stderrSummary: readStringOr(o.stderrSummary, null),
    details: readStringOr(o.details, null),
    durationMs: readNumberOr(o.durationMs, 0),
    doctorResult: (isFields(o.doctorResult) ? readDoctorReport(o.doctorResult) : null),
  };
}

export function readClientErrorLogAppendResult(value: unknown): ClientErrorLogAppendResult {
  const o = fieldsOf(value);
  return {
    filePath: readStringOr(o.filePath, ""),
  };
}

export function readCodeIntelDefinitionResponse(value: unknown): CodeIntelDefinitionResponse {
  const o = fieldsOf(value);
  return {
    filePath: readStringOr(o.filePath, ""),
    line: readNumberOr(o.line, 0),
    character: readNumberOr(o.character, 0),
    language: readStringOr(o.language, ""),
    result: readListOr(o.result, (x) => readCodeIntelLocation(x), []),
  };
}

export function readCodeIntelLocation(value: unknown): CodeIntelLocation {
  const o = fieldsOf(value);
  return {
    uri: readStringOr(o.uri, ""),
    path: readStringOr(o.path, ""),
    range: readCodeIntelRange(o.range),
  };
}

export function readCodeIntelPosition(value: unknown): CodeIntelPosition {
  const o = fieldsOf(value);
  return {
    line: readNumberOr(o.line, 0),
    character: readNumberOr(o.character, 0),
  };
}

export function readCodeIntelRange(value: unknown): CodeIntelRange {
  const o = fieldsOf(value);
  return {
    start: readCodeIntelPosition(o.start),
    end: readCodeIntelPosition(o.end),
  };
}

export function readCodeIntelReferencesResponse(value: unknown): CodeIntelReferencesResponse {
  const o = fieldsOf(value);
  return {
    filePath: readStringOr(o.filePath, ""),
    line: readNumberOr(o.line, 0),
    character: readNumberOr(o.character, 0),
    includeDeclaration: readBooleanOr(o.includeDeclaration, false),
    language: readStringOr(o.language, ""),
    result: readListOr(o.result, (x) => readCodeIntelLocation(x), []),
  };
}

export function readCodexCustomModel(value: unknown): CodexCustomModel {
  const o = fieldsOf(value);
  const out: CodexCustomModel = {
    id: readStringOr(o.id, ""),
    label: readStringOr(o.label, ""),
  };
  {
    const x = readStringOr(o.description, undefined);
    if (x !== undefined && x !== null) out.description = x;
  }
  return out;
}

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

export function readCodexRuntimeReloadResult(value: unknown): CodexRuntimeReloadResult {
  const o = fieldsOf(value);
  return {
    status: readStringOr(o.status, "applied"),
    stage: readStringOr(o.stage, ""),
    restartedSessions: readNumberOr(o.restartedSessions, 0),
    message: readStringOr(o.message, null),
  };
}

export function readCodexSessionLoaded(value: unknown): CodexSessionLoaded {
  const o = fieldsOf(value);
  return {
    entries: readListOr(o.entries, (x) => x, []),
    sessionId: readStringOr(o.sessionId, ""),
  };
}

export function readCodexUnifiedExecExternalStatus(value: unknown): CodexUnifiedExecExternalStatus {
  const o = fieldsOf(value);
  return {
    configPath: readStringOr(o.configPath, null),
    hasExplicitUnifiedExec: readBooleanOr(o.hasExplicitUnifiedExec, false),
    explicitUnifiedExecValue: readBooleanOr(o.explicitUnifiedExecValue, null),
    officialDefaultEnabled: readBooleanOr(o.officialDefaultEnabled, false),
  };
}

export function readComputerUseActivationResult(value: unknown): ComputerUseActivationResult {
  const o = fieldsOf(value);
  return {
    outcome: (computerUseActivationOutcomeValues.has(o.outcome) ? (o.outcome as ComputerUseActivationOutcome) : "failed"),
    failureKind: (computerUseActivationFailureKindValues.has(o.failureKind) ? (o.failureKind as ComputerUseActivationFailureKind) : null),
    bridgeStatus: readComputerUseBridgeStatus(o.bridgeStatus),
    durationMs: readNumberOr(o.durationMs, 0),
    diagnosticMessage: readStringOr(o.diagnosticMessage, null),
    stderrSnippet: readStringOr(o.stderrSnippet, null),
    exitCode: readNumberOr(o.exitCode, null),
  };
}

export function readComputerUseAuthorizationContinuityStatus(value: unknown): ComputerUseAuthorizationContinuityStatus {
  const o = fieldsOf(value);
  return {
    kind: (computerUseAuthorizationContinuityKindValues.has(o.kind) ? (o.kind as ComputerUseAuthorizationContinuityKind) : "unknown"),
    diagnosticMessage: readStringOr(o.diagnosticMessage, null),
    currentHost: (isFields(o.currentHost) ? readComputerUseAuthorizationHostSnapshot(o.currentHost) : null),
    lastSuccessfulHost: (isFields(o.lastSuccessfulHost) ? readComputerUseAuthorizationHostSnapshot(o.lastSuccessfulHost) : null),
    driftFields: readListOr(o.driftFields, (x) => readStringOr(x, ""), []),
  };
}

export function readComputerUseAuthorizationHostSnapshot(value: unknown): ComputerUseAuthorizationHostSnapshot {
  const o = fieldsOf(value);
  return {
    displayName: readStringOr(o.displayName, ""),
    executablePath: readStringOr(o.executablePath, ""),
    identifier: readStringOr(o.identifier, null),
    teamIdentifier: readStringOr(o.teamIdentifier, null),
    backendMode: (backendModeValues.has(o.backendMode) ? (o.backendMode as BackendMode) : "local"),
    hostRole: (computerUseAuthorizationHostRoleValues.has(o.hostRole) ? (o.hostRole as ComputerUseAuthorizationHostRole) : "unknown"),
    launchMode: (computerUseAuthorizationLaunchModeValues.has(o.launchMode) ? (o.launchMode as ComputerUseAuthorizationLaunchMode) : "unknown"),
    signingSummary: readStringOr(o.signingSummary, null),
  };
}

export function readComputerUseBridgeStatus(value: unknown): ComputerUseBridgeStatus {
  const o = fieldsOf(value);
  return {
    featureEnabled: readBooleanOr(o.featureEnabled, true),
    activationEnabled: readBooleanOr(o.activationEnabled, true),
    status: (computerUseAvailabilityStatusValues.has(o.status) ? (o.status as ComputerUseAvailabilityStatus) : "unsupported"),
    platform: readStringOr(o.platform, ""),
    codexAppDetected: readBooleanOr(o.codexAppDetected, false),
    pluginDetected: readBooleanOr(o.pluginDetected, false),
    pluginEnabled: readBooleanOr(o.pluginEnabled, false),
    blockedReasons: readListOr(o.blockedReasons, (x) => (computerUseBlockedReasonValues.has(x) ? (x as ComputerUseBlockedReason) : "platform_unsupported"), []),
    guidanceCodes: readListOr(o.guidanceCodes, (x) => (computerUseGuidanceCodeValues.has(x) ? (x as ComputerUseGuidanceCode) : "unsupported_platform"), []),
    codexConfigPath: readStringOr(o.codexConfigPath, null),
    pluginManifestPath: readStringOr(o.pluginManifestPath, null),
    helperPath: readStringOr(o.helperPath, null),
    helperDescriptorPath: readStringOr(o.helperDescriptorPath, null),
    marketplacePath: readStringOr(o.marketplacePath, null),
    diagnosticMessage: readStringOr(o.diagnosticMessage, null),
    authorizationContinuity: readComputerUseAuthorizationContinuityStatus(o.authorizationContinuity),
  };
}

export function readComputerUseBrokerResult(value: unknown): ComputerUseBrokerResult {
  const o = fieldsOf(value);
  return {
    outcome: (computerUseBrokerOutcomeValues.has(o.outcome) ? (o.outcome as ComputerUseBrokerOutcome) : "failed"),
    failureKind: (computerUseBrokerFailureKindValues.has(o.failureKind) ? (o.failureKind as ComputerUseBrokerFailureKind) : null),
    bridgeStatus: readComputerUseBridgeStatus(o.bridgeStatus),
    text: readStringOr(o.text, null),
    diagnosticMessage: readStringOr(o.diagnosticMessage, null),
    durationMs: readNumberOr(o.durationMs, 0),
  };
}

export function readComputerUseHostContractDiagnosticsResult(value: unknown): ComputerUseHostContractDiagnosticsResult {
  const o = fieldsOf(value);
  return {
    kind: (computerUseHostContractDiagnosticsKindValues.has(o.kind) ? (o.kind as ComputerUseHostContractDiagnosticsKind) : "unknown"),
    bridgeStatus: readComputerUseBridgeStatus(o.bridgeStatus),
    evidence: readComputerUseHostContractEvidence(o.evidence),
    durationMs: readNumberOr(o.durationMs, 0),
    diagnosticMessage: readStringOr(o.diagnosticMessage, ""),
  };
}

export function readComputerUseHostContractEvidence(value: unknown): ComputerUseHostContractEvidence {
  const o = fieldsOf(value);
  return {
    helperPath: readStringOr(o.helperPath, null),
    helperDescriptorPath: readStringOr(o.helperDescriptorPath, null),
    currentHostPath: readStringOr(o.currentHostPath, null),
    handoffMethod: readStringOr(o.handoffMethod, ""),
    codesignSummary: readStringOr(o.codesignSummary, null),
    spctlSummary: readStringOr(o.spctlSummary, null),
    durationMs: readNumberOr(o.durationMs, 0),
    stdoutSnippet: readStringOr(o.stdoutSnippet, null),
    stderrSnippet: readStringOr(o.stderrSnippet, null),
    officialParentHandoff: readComputerUseOfficialParentHandoffDiscovery(o.officialParentHandoff),
  };
}

export function readComputerUseOfficialParentHandoffDiscovery(value: unknown): ComputerUseOfficialParentHandoffDiscovery {
  const o = fieldsOf(value);
  return {
    kind: (computerUseOfficialParentHandoffKindValues.has(o.kind) ? (o.kind as ComputerUseOfficialParentHandoffKind) : "unknown"),
    methods: readListOr(o.methods, (x) => readComputerUseOfficialParentHandoffMethod(x), []),
    evidence: readComputerUseOfficialParentHandoffEvidence(o.evidence),
    durationMs: readNumberOr(o.durationMs, 0),
    diagnosticMessage: readStringOr(o.diagnosticMessage, ""),
  };
}

export function readComputerUseOfficialParentHandoffEvidence(value: unknown): ComputerUseOfficialParentHandoffEvidence {
  const o = fieldsOf(value);
  return {
    codexInfoPlistPath: readStringOr(o.codexInfoPlistPath, null),
    serviceInfoPlistPath: readStringOr(o.serviceInfoPlistPath, null),
    helperInfoPlistPath: readStringOr(o.helperInfoPlistPath, null),
    parentCodeRequirementPath: readStringOr(o.parentCodeRequirementPath, null),
    pluginManifestPath: readStringOr(o.pluginManifestPath, null),
    mcpDescriptorPath: readStringOr(o.mcpDescriptorPath, null),
    codexUrlSchemes: readListOr(o.codexUrlSchemes, (x) => readStringOr(x, ""), []),
    serviceBundleIdentifier: readStringOr(o.serviceBundleIdentifier, null),
    helperBundleIdentifier: readStringOr(o.helperBundleIdentifier, null),
    parentTeamIdentifier: readStringOr(o.parentTeamIdentifier, null),
    applicationGroups: readListOr(o.applicationGroups, (x) => readStringOr(x, ""), []),
    xpcServiceIdentifiers: readListOr(o.xpcServiceIdentifiers, (x) => readStringOr(x, ""), []),
    durationMs: readNumberOr(o.durationMs, 0),
    stdoutSnippet: readStringOr(o.stdoutSnippet, null),
    stderrSnippet: readStringOr(o.stderrSnippet, null),
  };
}

export function readComputerUseOfficialParentHandoffMethod(value: unknown): ComputerUseOfficialParentHandoffMethod {
  const o = fieldsOf(value);
  return {
    method: readStringOr(o.method, ""),
    sourcePath: readStringOr(o.sourcePath, null),
    identifier: readStringOr(o.identifier, ""),
    confidence: readStringOr(o.confidence, ""),
    notes: readStringOr(o.notes, ""),
  };
}

export function readConfigModelAnswer(value: unknown): ConfigModelAnswer {
  const o = fieldsOf(value);
  return {
    model: readStringOr(o.model, null),
  };
}

export function readCustomPromptEntry(value: unknown): CustomPromptEntry {
  const o = fieldsOf(value);
  const out: CustomPromptEntry = {
    name: readStringOr(o.name, ""),
    path: readStringOr(o.path, ""),
    description: readStringOr(o.description, null),
    argumentHint: readStringOr(o.argumentHint, null),
    content: readStringOr(o.content, ""),
  };
  {
    const x = readStringOr(o.scope, undefined);
    if (x !== undefined && x !== null) out.scope = x;
  }
  return out;
}

export function readDaemonControlStatus(value: unknown): DaemonControlStatus {
  const o = fieldsOf(value);
  const out: DaemonControlStatus = {
    running: readBooleanOr(o.running, false),
    host: readStringOr(o.host, ""),
  };
  {
    const x = readStringOr(o.lastError, undefined);
    if (x !== undefined && x !== null) out.lastError = x;
  }
  return out;
}

export function readDetachedExternalFileChangeEvent(value: unknown): DetachedExternalFileChangeEvent {
  const o = fieldsOf(value);
  return {
    workspaceId: readStringOr(o.workspaceId, ""),
    normalizedPath: readStringOr(o.normalizedPath, ""),
    mtimeMs: readNumberOr(o.mtimeMs, null),
    size: readNumberOr(o.size, null),
    detectedAtMs: readNumberOr(o.detectedAtMs, 0),
    source: readStringOr(o.source, ""),
    eventKind: readStringOr(o.eventKind, ""),
    platform: readStringOr(o.platform, ""),
    fallbackReason: readStringOr(o.fallbackReason, null),
  };
}

export function readDetachedExternalMonitorStatus(value: unknown): DetachedExternalMonitorStatus {
  const o = fieldsOf(value);
  return {
    mode: readStringOr(o.mode, ""),
    fallbackReason: readStringOr(o.fallbackReason, null),
  };
}

export function readDiagnosticsBundleExportResult(value: unknown): DiagnosticsBundleExportResult {
  const o = fieldsOf(value);
  return {
    filePath: readStringOr(o.filePath, ""),
    generatedAt: readStringOr(o.generatedAt, ""),
  };
}

export function readDictationDownloadProgress(value: unknown): DictationDownloadProgress {
  const o = fieldsOf(value);
  return {
    downloadedBytes: readNumberOr(o.downloadedBytes, 0),
    totalBytes: readNumberOr(o.totalBytes, null),
  };
}

export function readDictationEvent(value: unknown): DictationEvent {
  const o = fieldsOf(value);
  const out: DictationEvent = {
    type: readStringOr(o.type, ""),
  };
  {
    const x = (dictationSessionStateValues.has(o.state) ? (o.state as DictationSessionState) : undefined);
    if (x !== undefined && x !== null) out.state = x;
  }
  {
    const x = readNumberOr(o.value, undefined);
    if (x !== undefined && x !== null) out.value = x;
  }
  {
    const x = readStringOr(o.text, undefined);
    if (x !== undefined && x !== null) out.text = x;
  }
  {
    const x = readStringOr(o.message, undefined);
    if (x !== undefined && x !== null) out.message = x;
  }
  return out;
}

export function readDictationModelStatus(value: unknown): DictationModelStatus {
  const o = fieldsOf(value);
  return {
    state: (dictationModelStateValues.has(o.state) ? (o.state as DictationModelState) : "missing"),
    modelId: readStringOr(o.modelId, ""),
    progress: (isFields(o.progress) ? readDictationDownloadProgress(o.progress) : null),
    error: readStringOr(o.error, null),
    path: readStringOr(o.path, null),
  };
}

export function readDoctorReport(value: unknown): DoctorReport {
  const o = fieldsOf(value);
  return {
    appServerOk: readBooleanOr(o.appServerOk, false),
    appServerProbeStatus: readStringOr(o.appServerProbeStatus, null),
    codexBin: readStringOr(o.codexBin, null),
    debug: o.debug,
    details: readStringOr(o.details, null),
    environmentDiagnosis: o.environmentDiagnosis,
    fallbackRetried: readBooleanOr(o.fallbackRetried, false),
    networkDiagnosis: (isFields(o.networkDiagnosis) ? readNetworkDiagnosis(o.networkDiagnosis) : null),
    nodeDetails: readStringOr(o.nodeDetails, null),
    nodeOk: readBooleanOr(o.nodeOk, false),
    nodeVersion: readStringOr(o.nodeVersion, null),
    ok: readBooleanOr(o.ok, false),
    path: readStringOr(o.path, null),
    pathEnvUsed: readStringOr(o.pathEnvUsed, null),
    proxyDiagnosis: o.proxyDiagnosis,
    proxyEnvSnapshot: o.proxyEnvSnapshot,
    resolvedBinaryPath: readStringOr(o.resolvedBinaryPath, ""),
    version: readStringOr(o.version, null),
    wrapperKind: readStringOr(o.wrapperKind, ""),
  };
}

export function readDragDropPayload(value: unknown): DragDropPayload {
  const o = fieldsOf(value);
  return {
    type: readStringOr(o.type, ""),
    position: readDragDropPosition(o.position),
    paths: readListOr(o.paths, (x) => readStringOr(x, ""), null),
  };
}

export function readDragDropPosition(value: unknown): DragDropPosition {
  const o = fieldsOf(value);
  return {
    x: readNumberOr(o.x, 0.0),
    y: readNumberOr(o.y, 0.0),
  };
}

export function readEmailInboundListenerStatus(value: unknown): EmailInboundListenerStatus {
  const o = fieldsOf(value);
  return {
    enabled: readBooleanOr(o.enabled, false),
    readOnly: readBooleanOr(o.readOnly, true),
    connectionState: readStringOr(o.connectionState, ""),
    lastCheckedAt: readStringOr(o.lastCheckedAt, null),
    nextCheckAt: readStringOr(o.nextCheckAt, null),
    acceptedCount: readNumberOr(o.acceptedCount, 0),
    queuedCount: readNumberOr(o.queuedCount, 0),
    needsConfirmationCount: readNumberOr(o.needsConfirmationCount, 0),
    rejectedCount: readNumberOr(o.rejectedCount, 0),
    ignoredCount: readNumberOr(o.ignoredCount, 0),
    pollingIntervalSeconds: readNumberOr(o.pollingIntervalSeconds, 300),
  };
}

export function readEmailInboundSettings(value: unknown): EmailInboundSettings {
  const o = fieldsOf(value);
  return {
    enabled: readBooleanOr(o.enabled, false),
    provider: (emailSenderProviderValues.has(o.provider) ? (o.provider as EmailSenderProvider) : "custom"),
    imapHost: readStringOr(o.imapHost, ""),
    imapPort: readNumberOr(o.imapPort, 993),
    security: (emailInboundSecurityValues.has(o.security) ? (o.security as EmailInboundSecurity) : "ssl_tls"),
    username: readStringOr(o.username, ""),
    mailboxFolder: readStringOr(o.mailboxFolder, "INBOX"),
    allowedSenders: readListOr(o.allowedSenders, (x) => readStringOr(x, ""), []),
    pollIntervalSeconds: readNumberOr(o.pollIntervalSeconds, 300),
    readOnlyMode: readBooleanOr(o.readOnlyMode, true),
    actionWindowHours: readNumberOr(o.actionWindowHours, 24),
    debugStorageEnabled: readBooleanOr(o.debugStorageEnabled, false),
  };
}

export function readEmailInboundSettingsView(value: unknown): EmailInboundSettingsView {
  const o = fieldsOf(value);
  return {
    settings: readEmailInboundSettings(o.settings),
    readOnlyEffective: readBooleanOr(o.readOnlyEffective, true),
  };
}

export function readEmailMailSessionList(value: unknown): EmailMailSessionList {
  const o = fieldsOf(value);
  return {
    listener: readEmailInboundListenerStatus(o.listener),
    sessions: readListOr(o.sessions, (x) => readEmailMailSessionRow(x), []),
    timeline: readListOr(o.timeline, (x) => readEmailMailTimelineEvent(x), []),
  };
}

export function readEmailMailSessionRow(value: unknown): EmailMailSessionRow {
  const o = fieldsOf(value);
  return {
    sessionId: readStringOr(o.sessionId, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
    threadId: readStringOr(o.threadId, ""),
    turnId: readStringOr(o.turnId, ""),
    workspaceName: readStringOr(o.workspaceName, null),
    threadName: readStringOr(o.threadName, null),
    state: (mailSessionStateValues.has(o.state) ? (o.state as MailSessionState) : "enabled"),
    lastEventAt: readStringOr(o.lastEventAt, ""),
    latestAction: (emailMailCommandActionValues.has(o.latestAction) ? (o.latestAction as EmailMailCommandAction) : null),
    latestStatus: (inboundCommandStatusValues.has(o.latestStatus) ? (o.latestStatus as InboundCommandStatus) : null),
    latestRejectReason: readStringOr(o.latestRejectReason, null),
    outboundCount: readNumberOr(o.outboundCount, 0),
    inboundCount: readNumberOr(o.inboundCount, 0),
    queuedCount: readNumberOr(o.queuedCount, 0),
    needsConfirmationCount: readNumberOr(o.needsConfirmationCount, 0),
    latestSummary: readStringOr(o.latestSummary, null),
  };
}

export function readEmailMailTimelineEvent(value: unknown): EmailMailTimelineEvent {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    sessionId: readStringOr(o.sessionId, ""),
    direction: readStringOr(o.direction, ""),
    action: (emailMailCommandActionValues.has(o.action) ? (o.action as EmailMailCommandAction) : null),
    status: readStringOr(o.status, ""),
    subject: readStringOr(o.subject, null),
    detail: readStringOr(o.detail, null),
    rejectReason: readStringOr(o.rejectReason, null),
    occurredAt: readStringOr(o.occurredAt, ""),
  };
}

export function readEmailSendResult(value: unknown): EmailSendResult {
  const o = fieldsOf(value);
  return {
    provider: (emailSenderProviderValues.has(o.provider) ? (o.provider as EmailSenderProvider) : "custom"),
    acceptedRecipients: readListOr(o.acceptedRecipients, (x) => readStringOr(x, ""), []),
    durationMs: readNumberOr(o.durationMs, 0),
  };
}

export function readEmailSenderSettings(value: unknown): EmailSenderSettings {
  const o = fieldsOf(value);
  return {
    enabled: readBooleanOr(o.enabled, false),
    provider: (emailSenderProviderValues.has(o.provider) ? (o.provider as EmailSenderProvider) : "custom"),
    senderEmail: readStringOr(o.senderEmail, ""),
    senderName: readStringOr(o.senderName, ""),
    smtpHost: readStringOr(o.smtpHost, ""),
    smtpPort: readNumberOr(o.smtpPort, 465),
    security: (emailSenderSecurityValues.has(o.security) ? (o.security as EmailSenderSecurity) : "ssl_tls"),
    username: readStringOr(o.username, ""),
    recipientEmail: readStringOr(o.recipientEmail, ""),
  };
}

export function readEmailSenderSettingsView(value: unknown): EmailSenderSettingsView {
  const o = fieldsOf(value);
  return {
    settings: readEmailSenderSettings(o.settings),
    secretConfigured: readBooleanOr(o.secretConfigured, false),
  };
}

export function readEngineConfig(value: unknown): EngineConfig {
  const o = fieldsOf(value);
  return {
    binPath: readStringOr(o.binPath, null),
    homeDir: readStringOr(o.homeDir, null),
    customArgs: readStringOr(o.customArgs, null),
    defaultModel: readStringOr(o.defaultModel, null),
  };
}

export function readEngineFeatures(value: unknown): EngineFeatures {
  const o = fieldsOf(value);
  return {
    reasoningEffort: readBooleanOr(o.reasoningEffort, false),
    collaborationMode: readBooleanOr(o.collaborationMode, false),
    imageInput: readBooleanOr(o.imageInput, false),
    sessionResume: readBooleanOr(o.sessionResume, false),
    toolsControl: readBooleanOr(o.toolsControl, false),
    streaming: readBooleanOr(o.streaming, false),
    mcp: readBooleanOr(o.mcp, false),
  };
}

export function readEngineSendAnswer(value: unknown): EngineSendAnswer {
  const o = fieldsOf(value);
  const out: EngineSendAnswer = {
    engine: readStringOr(o.engine, ""),
  };
  {
    const x = readStringOr(o.delegateTo, undefined);
    if (x !== undefined && x !== null) out.delegateTo = x;
  }
  {
    const x = (isFields(o.modelResolution) ? readClaudeModelResolution(o.modelResolution) : undefined);
    if (x !== undefined && x !== null) out.modelResolution = x;
  }
  {
    const x = (isFields(o.result) ? readEngineSendResult(o.result) : undefined);
    if (x !== undefined && x !== null) out.result = x;
  }
  {
    const x = (o.sessionId === undefined ? undefined : readStringOr(o.sessionId, null));
    if (x !== undefined && x !== null) out.sessionId = x;
  }
  {
    const x = (isFields(o.turn) ? readEngineStartedTurn(o.turn) : undefined);
    if (x !== undefined && x !== null) out.turn = x;
  }
  return out;
}

export function readEngineSendResult(value: unknown): EngineSendResult {
  const o = fieldsOf(value);
  const out: EngineSendResult = {
    turn: readEngineStartedTurn(o.turn),
  };
  {
    const x = (isFields(o.modelResolution) ? readClaudeModelResolution(o.modelResolution) : undefined);
    if (x !== undefined && x !== null) out.modelResolution = x;
  }
  {
    const x = (o.sessionId === undefined ? undefined : readStringOr(o.sessionId, null));
    if (x !== undefined && x !== null) out.sessionId = x;
  }
  return out;
}

export function readEngineStartedTurn(value: unknown): EngineStartedTurn {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    status: readStringOr(o.status, "started"),
  };
}

export function readEngineStatus(value: unknown): EngineStatus {
  const o = fieldsOf(value);
  return {
    engineType: (engineTypeValues.has(o.engineType) ? (o.engineType as EngineType) : "claude"),
    installed: readBooleanOr(o.installed, false),
    version: readStringOr(o.version, null),
    binPath: readStringOr(o.binPath, null),
    homeDir: readStringOr(o.homeDir, null),
    models: readListOr(o.models, (x) => readModelInfo(x), []),
    defaultModel: readStringOr(o.defaultModel, null),
    features: readEngineFeatures(o.features),
    error: readStringOr(o.error, null),
  };
}

export function readEngineTaskOutputArtifactTailResponse(value: unknown): EngineTaskOutputArtifactTailResponse {
  const o = fieldsOf(value);
  return {
    exists: readBooleanOr(o.exists, false),
    content: readStringOr(o.content, ""),
    truncated: readBooleanOr(o.truncated, false),
    byteLength: readNumberOr(o.byteLength, 0),
  };
}

export function readExternalSpecFileResponse(value: unknown): ExternalSpecFileResponse {
  const o = fieldsOf(value);
  return {
    exists: readBooleanOr(o.exists, false),
    content: readStringOr(o.content, ""),
    truncated: readBooleanOr(o.truncated, false),
  };
}

export function readFileSetAside(value: unknown): FileSetAside {
  const o = fieldsOf(value);
  return {
    file: readStringOr(o.file, ""),
    keptAs: readStringOr(o.keptAs, ""),
  };
}

export function readGeminiSessionLoadResult(value: unknown): GeminiSessionLoadResult {
  const o = fieldsOf(value);
  const out: GeminiSessionLoadResult = {
    messages: readListOr(o.messages, (x) => readGeminiSessionMessage(x), []),
  };
  {
    const x = (isFields(o.usage) ? readGeminiSessionUsage(o.usage) : undefined);
    if (x !== undefined && x !== null) out.usage = x;
  }
  return out;
}

export function readGeminiSessionMessage(value: unknown): GeminiSessionMessage {
  const o = fieldsOf(value);
  const out: GeminiSessionMessage = {
    id: readStringOr(o.id, ""),
    role: readStringOr(o.role, ""),
    text: readStringOr(o.text, ""),
    kind: readStringOr(o.kind, ""),
  };
  {
    const x = readListOr(o.images, (x) => readStringOr(x, ""), undefined);
    if (x !== undefined && x !== null) out.images = x;
  }
  {
    const x = readStringOr(o.timestamp, undefined);
    if (x !== undefined && x !== null) out.timestamp = x;
  }
  {
    const x = readStringOr(o.toolType, undefined);
    if (x !== undefined && x !== null) out.toolType = x;
  }
  {
    const x = readStringOr(o.title, undefined);
    if (x !== undefined && x !== null) out.title = x;
  }
  {
    const x = (o.toolInput === undefined ? undefined : o.toolInput);
    if (x !== undefined && x !== null) out.toolInput = x;
  }
  {
    const x = (o.toolOutput === undefined ? undefined : o.toolOutput);
    if (x !== undefined && x !== null) out.toolOutput = x;
  }
  return out;
}

export function readGeminiSessionSummary(value: unknown): GeminiSessionSummary {
  const o = fieldsOf(value);
  const out: GeminiSessionSummary = {
    sessionId: readStringOr(o.sessionId, ""),
    firstMessage: readStringOr(o.firstMessage, ""),
    updatedAt: readNumberOr(o.updatedAt, 0),
    createdAt: readNumberOr(o.createdAt, 0),
    messageCount: readNumberOr(o.messageCount, 0),
  };
  {
    const x = readNumberOr(o.fileSizeBytes, undefined);
    if (x !== undefined && x !== null) out.fileSizeBytes = x;
  }
  {
    const x = readStringOr(o.engine, undefined);
    if (x !== undefined && x !== null) out.engine = x;
  }
  {
    const x = readStringOr(o.canonicalSessionId, undefined);
    if (x !== undefined && x !== null) out.canonicalSessionId = x;
  }
  {
    const x = readStringOr(o.attributionStatus, undefined);
    if (x !== undefined && x !== null) out.attributionStatus = x;
  }
  return out;
}

export function readGeminiSessionUsage(value: unknown): GeminiSessionUsage {
  const o = fieldsOf(value);
  return {
    inputTokens: readNumberOr(o.inputTokens, null),
    outputTokens: readNumberOr(o.outputTokens, null),
    cacheCreationInputTokens: readNumberOr(o.cacheCreationInputTokens, null),
    cacheReadInputTokens: readNumberOr(o.cacheReadInputTokens, null),
  };
}

export function readGeminiVendorPreflightCheck(value: unknown): GeminiVendorPreflightCheck {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    label: readStringOr(o.label, ""),
    status: readStringOr(o.status, ""),
    message: readStringOr(o.message, ""),
  };
}

export function readGeminiVendorPreflightResult(value: unknown): GeminiVendorPreflightResult {
  const o = fieldsOf(value);
  return {
    checks: readListOr(o.checks, (x) => readGeminiVendorPreflightCheck(x), []),
  };
}

export function readGeminiVendorSettings(value: unknown): GeminiVendorSettings {
  const o = fieldsOf(value);
  return {
    enabled: readBooleanOr(o.enabled, true),
    env: readMapOr(o.env, (x) => readStringOr(x, ""), {}),
    authMode: readStringOr(o.authMode, "login_google"),
  };
}

export function readGitBranchCompareCommitSets(value: unknown): GitBranchCompareCommitSets {
  const o = fieldsOf(value);
  return {
    targetOnlyCommits: readListOr(o.targetOnlyCommits, (x) => readGitHistoryCommit(x), []),
    currentOnlyCommits: readListOr(o.currentOnlyCommits, (x) => readGitHistoryCommit(x), []),
  };
}

export function readGitBranchListDiagnostic(value: unknown): GitBranchListDiagnostic {
  const o = fieldsOf(value);
  return {
    kind: readStringOr(o.kind, ""),
    pathKind: readStringOr(o.pathKind, ""),
    reason: readStringOr(o.reason, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
  };
}

export function readGitBranchListItem(value: unknown): GitBranchListItem {
  const o = fieldsOf(value);
  return {
    ahead: readNumberOr(o.ahead, 0),
    behind: readNumberOr(o.behind, 0),
    headSha: readStringOr(o.headSha, null),
    isCurrent: readBooleanOr(o.isCurrent, false),
    isRemote: readBooleanOr(o.isRemote, false),
    lastCommit: readNumberOr(o.lastCommit, 0),
    name: readStringOr(o.name, ""),
    remote: readStringOr(o.remote, null),
    upstream: readStringOr(o.upstream, null),
  };
}

export function readGitBranchListResponse(value: unknown): GitBranchListResponse {
  const o = fieldsOf(value);
  const out: GitBranchListResponse = {
    branches: readListOr(o.branches, (x) => readBranchInfo(x), []),
    currentBranch: readStringOr(o.currentBranch, null),
    localBranches: readListOr(o.localBranches, (x) => readGitBranchListItem(x), []),
    remoteBranches: readListOr(o.remoteBranches, (x) => readGitBranchListItem(x), []),
    repositoryState: readStringOr(o.repositoryState, ""),
  };
  {
    const x = (isFields(o.diagnostic) ? readGitBranchListDiagnostic(o.diagnostic) : undefined);
    if (x !== undefined && x !== null) out.diagnostic = x;
  }
  return out;
}

export function readGitBranchUpdateResult(value: unknown): GitBranchUpdateResult {
  const o = fieldsOf(value);
  return {
    branch: readStringOr(o.branch, ""),
    status: readStringOr(o.status, ""),
    reason: readStringOr(o.reason, null),
    message: readStringOr(o.message, ""),
    worktreePath: readStringOr(o.worktreePath, null),
  };
}

export function readGitCommitDetails(value: unknown): GitCommitDetails {
  const o = fieldsOf(value);
  return {
    sha: readStringOr(o.sha, ""),
    summary: readStringOr(o.summary, ""),
    message: readStringOr(o.message, ""),
    author: readStringOr(o.author, ""),
    authorEmail: readStringOr(o.authorEmail, ""),
    committer: readStringOr(o.committer, ""),
    committerEmail: readStringOr(o.committerEmail, ""),
    authorTime: readNumberOr(o.authorTime, 0),
    commitTime: readNumberOr(o.commitTime, 0),
    parents: readListOr(o.parents, (x) => readStringOr(x, ""), []),
    files: readListOr(o.files, (x) => readGitCommitFileChange(x), []),
    totalAdditions: readNumberOr(o.totalAdditions, 0),
    totalDeletions: readNumberOr(o.totalDeletions, 0),
  };
}

export function readGitCommitDiff(value: unknown): GitCommitDiff {
  const o = fieldsOf(value);
  return {
    path: readStringOr(o.path, ""),
    status: readStringOr(o.status, ""),
    diff: readStringOr(o.diff, ""),
    isBinary: readBooleanOr(o.isBinary, false),
    isImage: readBooleanOr(o.isImage, false),
    oldImageData: readStringOr(o.oldImageData, null),
    newImageData: readStringOr(o.newImageData, null),
    oldImageMime: readStringOr(o.oldImageMime, null),
    newImageMime: readStringOr(o.newImageMime, null),
  };
}

export function readGitCommitFileChange(value: unknown): GitCommitFileChange {
  const o = fieldsOf(value);
  return {
    path: readStringOr(o.path, ""),
    oldPath: readStringOr(o.oldPath, null),
    status: readStringOr(o.status, ""),
    additions: readNumberOr(o.additions, 0),
    deletions: readNumberOr(o.deletions, 0),
    isBinary: readBooleanOr(o.isBinary, false),
    isImage: readBooleanOr(o.isImage, false),
    diff: readStringOr(o.diff, ""),
    lineCount: readNumberOr(o.lineCount, 0),
    truncated: readBooleanOr(o.truncated, false),
  };
}

export function readGitFileDiff(value: unknown): GitFileDiff {
  const o = fieldsOf(value);
  const out: GitFileDiff = {
    path: readStringOr(o.path, ""),
    diff: readStringOr(o.diff, ""),
    isBinary: readBooleanOr(o.isBinary, false),
    isImage: readBooleanOr(o.isImage, false),
    oldImageData: readStringOr(o.oldImageData, null),
    newImageData: readStringOr(o.newImageData, null),
    oldImageMime: readStringOr(o.oldImageMime, null),
    newImageMime: readStringOr(o.newImageMime, null),
  };
  {
    const x = readBooleanOr(o.imageDataOmitted, undefined);
    if (x !== undefined && x !== null) out.imageDataOmitted = x;
  }
  return out;
}

export function readGitFileStatus(value: unknown): GitFileStatus {
  const o = fieldsOf(value);
  return {
    additions: readNumberOr(o.additions, 0),
    deletions: readNumberOr(o.deletions, 0),
    path: readStringOr(o.path, ""),
    status: readStringOr(o.status, ""),
  };
}

export function readGitHistoryCommit(value: unknown): GitHistoryCommit {
  const o = fieldsOf(value);
  return {
    sha: readStringOr(o.sha, ""),
    shortSha: readStringOr(o.shortSha, ""),
    summary: readStringOr(o.summary, ""),
    message: readStringOr(o.message, ""),
    author: readStringOr(o.author, ""),
    authorEmail: readStringOr(o.authorEmail, ""),
    timestamp: readNumberOr(o.timestamp, 0),
    parents: readListOr(o.parents, (x) => readStringOr(x, ""), []),
    refs: readListOr(o.refs, (x) => readStringOr(x, ""), []),
  };
}

export function readGitHistoryResponse(value: unknown): GitHistoryResponse {
  const o = fieldsOf(value);
  return {
    snapshotId: readStringOr(o.snapshotId, ""),
    total: readNumberOr(o.total, 0),
    offset: readNumberOr(o.offset, 0),
    limit: readNumberOr(o.limit, 0),
    hasMore: readBooleanOr(o.hasMore, false),
    commits: readListOr(o.commits, (x) => readGitHistoryCommit(x), []),
  };
}

export function readGitHubIssue(value: unknown): GitHubIssue {
  const o = fieldsOf(value);
  return {
    number: readNumberOr(o.number, 0),
    title: readStringOr(o.title, ""),
    url: readStringOr(o.url, ""),
    updatedAt: readStringOr(o.updatedAt, ""),
  };
}

export function readGitHubIssuesResponse(value: unknown): GitHubIssuesResponse {
  const o = fieldsOf(value);
  return {
    total: readNumberOr(o.total, 0),
    issues: readListOr(o.issues, (x) => readGitHubIssue(x), []),
  };
}

export function readGitHubPullRequest(value: unknown): GitHubPullRequest {
  const o = fieldsOf(value);
  return {
    number: readNumberOr(o.number, 0),
    title: readStringOr(o.title, ""),
    url: readStringOr(o.url, ""),
    updatedAt: readStringOr(o.updatedAt, ""),
    createdAt: readStringOr(o.createdAt, ""),
    body: readStringOr(o.body, ""),
    headRefName: readStringOr(o.headRefName, ""),
    baseRefName: readStringOr(o.baseRefName, ""),
    isDraft: readBooleanOr(o.isDraft, false),
    author: (isFields(o.author) ? readGitHubPullRequestAuthor(o.author) : null),
  };
}

export function readGitHubPullRequestAuthor(value: unknown): GitHubPullRequestAuthor {
  const o = fieldsOf(value);
  return {
    login: readStringOr(o.login, ""),
  };
}

export function readGitHubPullRequestComment(value: unknown): GitHubPullRequestComment {
  const o = fieldsOf(value);
  return {
    id: readNumberOr(o.id, 0),
    body: readStringOr(o.body, ""),
    createdAt: readStringOr(o.createdAt, ""),
    url: readStringOr(o.url, ""),
    author: (isFields(o.author) ? readGitHubPullRequestAuthor(o.author) : null),
  };
}

export function readGitHubPullRequestDiff(value: unknown): GitHubPullRequestDiff {
  const o = fieldsOf(value);
  return {
    path: readStringOr(o.path, ""),
    status: readStringOr(o.status, ""),
    diff: readStringOr(o.diff, ""),
  };
}

export function readGitHubPullRequestsResponse(value: unknown): GitHubPullRequestsResponse {
  const o = fieldsOf(value);
  return {
    total: readNumberOr(o.total, 0),
    pullRequests: readListOr(o.pullRequests, (x) => readGitHubPullRequest(x), []),
  };
}

export function readGitLogEntry(value: unknown): GitLogEntry {
  const o = fieldsOf(value);
  return {
    sha: readStringOr(o.sha, ""),
    summary: readStringOr(o.summary, ""),
    author: readStringOr(o.author, ""),
    timestamp: readNumberOr(o.timestamp, 0),
  };
}

export function readGitLogResponse(value: unknown): GitLogResponse {
  const o = fieldsOf(value);
  const out: GitLogResponse = {
    total: readNumberOr(o.total, 0),
    entries: readListOr(o.entries, (x) => readGitLogEntry(x), []),
    ahead: readNumberOr(o.ahead, 0),
    behind: readNumberOr(o.behind, 0),
    aheadEntries: readListOr(o.aheadEntries, (x) => readGitLogEntry(x), []),
    behindEntries: readListOr(o.behindEntries, (x) => readGitLogEntry(x), []),
    upstream: readStringOr(o.upstream, null),
  };
  {
    const x = (isFields(o.payloadBudget) ? readPayloadBudgetMetadata(o.payloadBudget) : undefined);
    if (x !== undefined && x !== null) out.payloadBudget = x;
  }
  return out;
}

export function readGitPrExistingPullRequest(value: unknown): GitPrExistingPullRequest {
  const o = fieldsOf(value);
  return {
    number: readNumberOr(o.number, 0),
    title: readStringOr(o.title, ""),
    url: readStringOr(o.url, ""),
    state: readStringOr(o.state, ""),
    headRefName: readStringOr(o.headRefName, ""),
    baseRefName: readStringOr(o.baseRefName, ""),
  };
}

export function readGitPrWorkflowDefaults(value: unknown): GitPrWorkflowDefaults {
  const o = fieldsOf(value);
  return {
    upstreamRepo: readStringOr(o.upstreamRepo, ""),
    baseBranch: readStringOr(o.baseBranch, ""),
    headOwner: readStringOr(o.headOwner, ""),
    headBranch: readStringOr(o.headBranch, ""),
    title: readStringOr(o.title, ""),
    body: readStringOr(o.body, ""),
    commentBody: readStringOr(o.commentBody, ""),
    canCreate: readBooleanOr(o.canCreate, false),
    disabledReason: readStringOr(o.disabledReason, null),
  };
}

export function readGitPrWorkflowResult(value: unknown): GitPrWorkflowResult {
  const o = fieldsOf(value);
  return {
    ok: readBooleanOr(o.ok, false),
    status: readStringOr(o.status, ""),
    message: readStringOr(o.message, ""),
    errorCategory: readStringOr(o.errorCategory, null),
    nextActionHint: readStringOr(o.nextActionHint, null),
    prUrl: readStringOr(o.prUrl, null),
    prNumber: readNumberOr(o.prNumber, null),
    existingPr: (isFields(o.existingPr) ? readGitPrExistingPullRequest(o.existingPr) : null),
    retryCommand: readStringOr(o.retryCommand, null),
    stages: readListOr(o.stages, (x) => readGitPrWorkflowStage(x), []),
  };
}

export function readGitPrWorkflowStage(value: unknown): GitPrWorkflowStage {
  const o = fieldsOf(value);
  return {
    key: readStringOr(o.key, ""),
    status: readStringOr(o.status, ""),
    detail: readStringOr(o.detail, ""),
    command: readStringOr(o.command, null),
    stdout: readStringOr(o.stdout, null),
    stderr: readStringOr(o.stderr, null),
  };
}

export function readGitPushPreviewResponse(value: unknown): GitPushPreviewResponse {
  const o = fieldsOf(value);
  return {
    sourceBranch: readStringOr(o.sourceBranch, ""),
    targetRemote: readStringOr(o.targetRemote, ""),
    targetBranch: readStringOr(o.targetBranch, ""),
    targetRef: readStringOr(o.targetRef, ""),
    targetFound: readBooleanOr(o.targetFound, false),
    hasMore: readBooleanOr(o.hasMore, false),
    commits: readListOr(o.commits, (x) => readGitHistoryCommit(x), []),
  };
}

export function readGitStatusSnapshot(value: unknown): GitStatusSnapshot {
  const o = fieldsOf(value);
  return {
    branchName: readStringOr(o.branchName, ""),
    files: readListOr(o.files, (x) => readGitFileStatus(x), []),
    isGitRepository: readBooleanOr(o.isGitRepository, false),
    stagedFiles: readListOr(o.stagedFiles, (x) => readGitFileStatus(x), []),
    totalAdditions: readNumberOr(o.totalAdditions, 0),
    totalDeletions: readNumberOr(o.totalDeletions, 0),
    unstagedFiles: readListOr(o.unstagedFiles, (x) => readGitFileStatus(x), []),
  };
}

export function readGlobalMcpServerEntry(value: unknown): GlobalMcpServerEntry {
  const o = fieldsOf(value);
  return {
    name: readStringOr(o.name, ""),
    enabled: readBooleanOr(o.enabled, true),
    transport: readStringOr(o.transport, null),
    command: readStringOr(o.command, null),
    url: readStringOr(o.url, null),
    argsCount: readNumberOr(o.argsCount, 0),
    source: readStringOr(o.source, ""),
  };
}

export function readInboundMailCommand(value: unknown): InboundMailCommand {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    mailMessageId: readStringOr(o.mailMessageId, ""),
    inReplyTo: readStringOr(o.inReplyTo, null),
    linkedOutgoingMailId: readStringOr(o.linkedOutgoingMailId, ""),
    sessionId: readStringOr(o.sessionId, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
    threadId: readStringOr(o.threadId, ""),
    turnId: readStringOr(o.turnId, ""),
    replyTokenHash: readStringOr(o.replyTokenHash, ""),
    fromHash: readStringOr(o.fromHash, ""),
    fromDisplay: readStringOr(o.fromDisplay, null),
    receivedAt: readStringOr(o.receivedAt, ""),
    action: (emailMailCommandActionValues.has(o.action) ? (o.action as EmailMailCommandAction) : "status"),
    detail: readStringOr(o.detail, null),
    bodyHash: readStringOr(o.bodyHash, ""),
    status: (inboundCommandStatusValues.has(o.status) ? (o.status as InboundCommandStatus) : "queued"),
    rejectReason: readStringOr(o.rejectReason, null),
    subjectTag: readStringOr(o.subjectTag, null),
  };
}

export function readInputHistoryDocument(value: unknown): InputHistoryDocument {
  const o = fieldsOf(value);
  return {
    counts: readMapOr(o.counts, (x) => readNumberOr(x, 0), {}),
    items: readListOr(o.items, (x) => readStringOr(x, ""), []),
  };
}

export function readLaunchProfilePreview(value: unknown): LaunchProfilePreview {
  const o = fieldsOf(value);
  return {
    ok: readBooleanOr(o.ok, false),
    scope: readStringOr(o.scope, ""),
    workspaceId: readStringOr(o.workspaceId, null),
    executableSource: readStringOr(o.executableSource, ""),
    argumentsSource: readStringOr(o.argumentsSource, ""),
    codexBin: readStringOr(o.codexBin, null),
    codexArgs: readStringOr(o.codexArgs, null),
    resolvedExecutable: readStringOr(o.resolvedExecutable, ""),
    wrapperKind: readStringOr(o.wrapperKind, ""),
    userArguments: readListOr(o.userArguments, (x) => readStringOr(x, ""), []),
    injectedArguments: readListOr(o.injectedArguments, (x) => readStringOr(x, ""), []),
    launchArguments: readListOr(o.launchArguments, (x) => readStringOr(x, ""), []),
    pathEnvUsed: readStringOr(o.pathEnvUsed, null),
    warnings: readListOr(o.warnings, (x) => readStringOr(x, ""), []),
    details: readStringOr(o.details, null),
    nextLaunchOnly: readBooleanOr(o.nextLaunchOnly, true),
  };
}

export function readLaunchScriptEntry(value: unknown): LaunchScriptEntry {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    script: readStringOr(o.script, ""),
    icon: readStringOr(o.icon, ""),
    label: readStringOr(o.label, null),
  };
}

export function readLocalUsageDailyCodeChange(value: unknown): LocalUsageDailyCodeChange {
  const o = fieldsOf(value);
  return {
    date: readStringOr(o.date, ""),
    modifiedLines: readNumberOr(o.modifiedLines, 0),
  };
}

export function readLocalUsageDailyUsage(value: unknown): LocalUsageDailyUsage {
  const o = fieldsOf(value);
  return {
    date: readStringOr(o.date, ""),
    sessions: readNumberOr(o.sessions, 0),
    usage: readLocalUsageUsageData(o.usage),
    cost: readNumberOr(o.cost, 0.0),
    modelsUsed: readListOr(o.modelsUsed, (x) => readStringOr(x, ""), []),
  };
}

export function readLocalUsageDay(value: unknown): LocalUsageDay {
  const o = fieldsOf(value);
  return {
    day: readStringOr(o.day, ""),
    inputTokens: readNumberOr(o.inputTokens, 0),
    cachedInputTokens: readNumberOr(o.cachedInputTokens, 0),
    outputTokens: readNumberOr(o.outputTokens, 0),
    totalTokens: readNumberOr(o.totalTokens, 0),
    agentTimeMs: readNumberOr(o.agentTimeMs, 0),
    agentRuns: readNumberOr(o.agentRuns, 0),
  };
}

export function readLocalUsageEngineUsage(value: unknown): LocalUsageEngineUsage {
  const o = fieldsOf(value);
  return {
    engine: readStringOr(o.engine, ""),
    count: readNumberOr(o.count, 0),
  };
}

export function readLocalUsageModel(value: unknown): LocalUsageModel {
  const o = fieldsOf(value);
  return {
    model: readStringOr(o.model, ""),
    tokens: readNumberOr(o.tokens, 0),
    sharePercent: readNumberOr(o.sharePercent, 0.0),
  };
}

export function readLocalUsageModelUsage(value: unknown): LocalUsageModelUsage {
  const o = fieldsOf(value);
  return {
    model: readStringOr(o.model, ""),
    totalCost: readNumberOr(o.totalCost, 0.0),
    totalTokens: readNumberOr(o.totalTokens, 0),
    inputTokens: readNumberOr(o.inputTokens, 0),
    outputTokens: readNumberOr(o.outputTokens, 0),
    cacheCreationTokens: readNumberOr(o.cacheCreationTokens, 0),
    cacheReadTokens: readNumberOr(o.cacheReadTokens, 0),
    sessionCount: readNumberOr(o.sessionCount, 0),
  };
}

export function readLocalUsageSessionSummary(value: unknown): LocalUsageSessionSummary {
  const o = fieldsOf(value);
  const out: LocalUsageSessionSummary = {
    sessionId: readStringOr(o.sessionId, ""),
    timestamp: readNumberOr(o.timestamp, 0),
    cwd: readStringOr(o.cwd, null),
    model: readStringOr(o.model, ""),
    usage: readLocalUsageUsageData(o.usage),
    cost: readNumberOr(o.cost, 0.0),
    summary: readStringOr(o.summary, null),
    source: readStringOr(o.source, null),
    provider: readStringOr(o.provider, null),
    modifiedLines: readNumberOr(o.modifiedLines, 0),
  };
  {
    const x = readListOr(o.sessionIdAliases, (x) => readStringOr(x, ""), undefined);
    if (x !== undefined && x !== null) out.sessionIdAliases = x;
  }
  {
    const x = readStringOr(o.providerProfileId, undefined);
    if (x !== undefined && x !== null) out.providerProfileId = x;
  }
  {
    const x = readStringOr(o.providerProfileSource, undefined);
    if (x !== undefined && x !== null) out.providerProfileSource = x;
  }
  {
    const x = readStringOr(o.providerProfileName, undefined);
    if (x !== undefined && x !== null) out.providerProfileName = x;
  }
  {
    const x = readStringOr(o.providerAvailability, undefined);
    if (x !== undefined && x !== null) out.providerAvailability = x;
  }
  {
    const x = readStringOr(o.physicalPath, undefined);
    if (x !== undefined && x !== null) out.physicalPath = x;
  }
  {
    const x = readNumberOr(o.fileSizeBytes, undefined);
    if (x !== undefined && x !== null) out.fileSizeBytes = x;
  }
  {
    const x = readStringOr(o.parentSessionId, undefined);
    if (x !== undefined && x !== null) out.parentSessionId = x;
  }
  return out;
}

export function readLocalUsageSnapshot(value: unknown): LocalUsageSnapshot {
  const o = fieldsOf(value);
  return {
    updatedAt: readNumberOr(o.updatedAt, 0),
    days: readListOr(o.days, (x) => readLocalUsageDay(x), []),
    totals: readLocalUsageTotals(o.totals),
    topModels: readListOr(o.topModels, (x) => readLocalUsageModel(x), []),
  };
}

export function readLocalUsageStatistics(value: unknown): LocalUsageStatistics {
  const o = fieldsOf(value);
  return {
    projectPath: readStringOr(o.projectPath, ""),
    projectName: readStringOr(o.projectName, ""),
    totalSessions: readNumberOr(o.totalSessions, 0),
    totalUsage: readLocalUsageUsageData(o.totalUsage),
    estimatedCost: readNumberOr(o.estimatedCost, 0.0),
    sessions: readListOr(o.sessions, (x) => readLocalUsageSessionSummary(x), []),
    dailyUsage: readListOr(o.dailyUsage, (x) => readLocalUsageDailyUsage(x), []),
    weeklyComparison: readLocalUsageWeeklyComparison(o.weeklyComparison),
    byModel: readListOr(o.byModel, (x) => readLocalUsageModelUsage(x), []),
    totalEngineUsageCount: readNumberOr(o.totalEngineUsageCount, 0),
    engineUsage: readListOr(o.engineUsage, (x) => readLocalUsageEngineUsage(x), []),
    aiCodeModifiedLines: readNumberOr(o.aiCodeModifiedLines, 0),
    dailyCodeChanges: readListOr(o.dailyCodeChanges, (x) => readLocalUsageDailyCodeChange(x), []),
    lastUpdated: readNumberOr(o.lastUpdated, 0),
  };
}

export function readLocalUsageTotals(value: unknown): LocalUsageTotals {
  const o = fieldsOf(value);
  return {
    last7DaysTokens: readNumberOr(o.last7DaysTokens, 0),
    last30DaysTokens: readNumberOr(o.last30DaysTokens, 0),
    averageDailyTokens: readNumberOr(o.averageDailyTokens, 0),
    cacheHitRatePercent: readNumberOr(o.cacheHitRatePercent, 0.0),
    peakDay: readStringOr(o.peakDay, null),
    peakDayTokens: readNumberOr(o.peakDayTokens, 0),
  };
}

export function readLocalUsageTrends(value: unknown): LocalUsageTrends {
  const o = fieldsOf(value);
  return {
    sessions: readNumberOr(o.sessions, 0.0),
    cost: readNumberOr(o.cost, 0.0),
    tokens: readNumberOr(o.tokens, 0.0),
  };
}

export function readLocalUsageUsageData(value: unknown): LocalUsageUsageData {
  const o = fieldsOf(value);
  return {
    inputTokens: readNumberOr(o.inputTokens, 0),
    outputTokens: readNumberOr(o.outputTokens, 0),
    cacheWriteTokens: readNumberOr(o.cacheWriteTokens, 0),
    cacheReadTokens: readNumberOr(o.cacheReadTokens, 0),
    totalTokens: readNumberOr(o.totalTokens, 0),
  };
}

export function readLocalUsageWeekData(value: unknown): LocalUsageWeekData {
  const o = fieldsOf(value);
  return {
    sessions: readNumberOr(o.sessions, 0),
    cost: readNumberOr(o.cost, 0.0),
    tokens: readNumberOr(o.tokens, 0),
  };
}

export function readLocalUsageWeeklyComparison(value: unknown): LocalUsageWeeklyComparison {
  const o = fieldsOf(value);
  return {
    currentWeek: readLocalUsageWeekData(o.currentWeek),
    lastWeek: readLocalUsageWeekData(o.lastWeek),
    trends: readLocalUsageTrends(o.trends),
  };
}

export function readLoginCanceled(value: unknown): LoginCanceled {
  const o = fieldsOf(value);
  return {
    canceled: readBooleanOr(o.canceled, false),
  };
}

export function readMcpServerRow(value: unknown): McpServerRow {
  const o = fieldsOf(value);
  return {
    name: readStringOr(o.name, ""),
    enabled: readBooleanOr(o.enabled, false),
    status: readStringOr(o.status, null),
    permissionHint: readStringOr(o.permissionHint, null),
  };
}

export function readModelInfo(value: unknown): ModelInfo {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    model: readStringOr(o.model, ""),
    displayName: readStringOr(o.displayName, ""),
    isDefault: readBooleanOr(o.isDefault, false),
    description: readStringOr(o.description, ""),
    source: readStringOr(o.source, "unknown"),
  };
}

export function readNativeProcessFailureRecord(value: unknown): NativeProcessFailureRecord {
  const o = fieldsOf(value);
  const out: NativeProcessFailureRecord = {
    timestamp: readNumberOr(o.timestamp, 0),
    kind: readStringOr(o.kind, ""),
    kindRaw: readNumberOr(o.kindRaw, 0),
    recoveryAction: readStringOr(o.recoveryAction, ""),
    recoveryAttempt: readNumberOr(o.recoveryAttempt, 0),
    recoveryDelayMs: readNumberOr(o.recoveryDelayMs, 0),
  };
  {
    const x = readNumberOr(o.reasonRaw, undefined);
    if (x !== undefined && x !== null) out.reasonRaw = x;
  }
  {
    const x = readNumberOr(o.exitCode, undefined);
    if (x !== undefined && x !== null) out.exitCode = x;
  }
  {
    const x = readStringOr(o.processDescription, undefined);
    if (x !== undefined && x !== null) out.processDescription = x;
  }
  return out;
}

export function readNetworkDiagnosis(value: unknown): NetworkDiagnosis {
  const o = fieldsOf(value);
  return {
    category: readStringOr(o.category, ""),
    proxy: o.proxy,
  };
}

export function readNoteCardAttachment(value: unknown): NoteCardAttachment {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    fileName: readStringOr(o.fileName, ""),
    contentType: readStringOr(o.contentType, ""),
    relativePath: readStringOr(o.relativePath, ""),
    absolutePath: readStringOr(o.absolutePath, ""),
    sizeBytes: readNumberOr(o.sizeBytes, 0),
  };
}

export function readNoteCardPreviewAttachment(value: unknown): NoteCardPreviewAttachment {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    fileName: readStringOr(o.fileName, ""),
    contentType: readStringOr(o.contentType, ""),
    absolutePath: readStringOr(o.absolutePath, ""),
  };
}

export function readOpenAppTarget(value: unknown): OpenAppTarget {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    label: readStringOr(o.label, ""),
    kind: readStringOr(o.kind, ""),
    appName: readStringOr(o.appName, null),
    command: readStringOr(o.command, null),
    args: readListOr(o.args, (x) => readStringOr(x, ""), []),
  };
}

export function readOpenCodeAgentEntry(value: unknown): OpenCodeAgentEntry {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    description: readStringOr(o.description, null),
    isPrimary: readBooleanOr(o.isPrimary, false),
  };
}

export function readOpenCodeCommandEntry(value: unknown): OpenCodeCommandEntry {
  const o = fieldsOf(value);
  return {
    name: readStringOr(o.name, ""),
    description: readStringOr(o.description, null),
    argumentHint: readStringOr(o.argumentHint, null),
  };
}

export function readOpenCodeConnectStarted(value: unknown): OpenCodeConnectStarted {
  const o = fieldsOf(value);
  return {
    command: readStringOr(o.command, ""),
    providerId: readStringOr(o.providerId, null),
    started: readBooleanOr(o.started, true),
  };
}

export function readOpenCodeDeletedSession(value: unknown): OpenCodeDeletedSession {
  const o = fieldsOf(value);
  return {
    deleted: readBooleanOr(o.deleted, true),
    method: readStringOr(o.method, ""),
  };
}

export function readOpenCodeExportedSession(value: unknown): OpenCodeExportedSession {
  const o = fieldsOf(value);
  return {
    filePath: readStringOr(o.filePath, ""),
    sessionId: readStringOr(o.sessionId, ""),
  };
}

export function readOpenCodeImportedSession(value: unknown): OpenCodeImportedSession {
  const o = fieldsOf(value);
  return {
    output: readStringOr(o.output, ""),
    sessionId: readStringOr(o.sessionId, null),
    source: readStringOr(o.source, ""),
  };
}

export function readOpenCodeLspAnswer(value: unknown): OpenCodeLspAnswer {
  const o = fieldsOf(value);
  const out: OpenCodeLspAnswer = {
    result: o.result,
  };
  {
    const x = readNumberOr(o.character, undefined);
    if (x !== undefined && x !== null) out.character = x;
  }
  {
    const x = readStringOr(o.filePath, undefined);
    if (x !== undefined && x !== null) out.filePath = x;
  }
  {
    const x = readStringOr(o.fileUri, undefined);
    if (x !== undefined && x !== null) out.fileUri = x;
  }
  {
    const x = readBooleanOr(o.includeDeclaration, undefined);
    if (x !== undefined && x !== null) out.includeDeclaration = x;
  }
  {
    const x = readNumberOr(o.line, undefined);
    if (x !== undefined && x !== null) out.line = x;
  }
  {
    const x = readStringOr(o.query, undefined);
    if (x !== undefined && x !== null) out.query = x;
  }
  return out;
}

export function readOpenCodeMcpStatus(value: unknown): OpenCodeMcpStatus {
  const o = fieldsOf(value);
  return {
    text: readStringOr(o.text, ""),
  };
}

export function readOpenCodeMcpToggles(value: unknown): OpenCodeMcpToggles {
  const o = fieldsOf(value);
  return {
    managedToggles: readBooleanOr(o.managedToggles, true),
    mcpEnabled: readBooleanOr(o.mcpEnabled, true),
    serverStates: readMapOr(o.serverStates, (x) => readBooleanOr(x, false), {}),
    workspaceId: readStringOr(o.workspaceId, ""),
  };
}

export function readOpenCodeProviderHealth(value: unknown): OpenCodeProviderHealth {
  const o = fieldsOf(value);
  return {
    provider: readStringOr(o.provider, ""),
    connected: readBooleanOr(o.connected, false),
    credentialCount: readNumberOr(o.credentialCount, 0),
    matched: readBooleanOr(o.matched, false),
    authenticatedProviders: readListOr(o.authenticatedProviders, (x) => readStringOr(x, ""), []),
    error: readStringOr(o.error, null),
  };
}

export function readOpenCodeProviderOption(value: unknown): OpenCodeProviderOption {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    label: readStringOr(o.label, ""),
    description: readStringOr(o.description, null),
    category: readStringOr(o.category, "popular"),
    recommended: readBooleanOr(o.recommended, false),
  };
}

export function readOpenCodeSessionEntry(value: unknown): OpenCodeSessionEntry {
  const o = fieldsOf(value);
  return {
    sessionId: readStringOr(o.sessionId, ""),
    title: readStringOr(o.title, ""),
    updatedLabel: readStringOr(o.updatedLabel, ""),
    updatedAt: readNumberOr(o.updatedAt, null),
  };
}

export function readOpenCodeSharedSession(value: unknown): OpenCodeSharedSession {
  const o = fieldsOf(value);
  return {
    sessionId: readStringOr(o.sessionId, ""),
    url: readStringOr(o.url, ""),
  };
}

export function readOpenCodeStatusSnapshot(value: unknown): OpenCodeStatusSnapshot {
  const o = fieldsOf(value);
  return {
    sessionId: readStringOr(o.sessionId, null),
    model: readStringOr(o.model, null),
    agent: readStringOr(o.agent, null),
    variant: readStringOr(o.variant, null),
    provider: readStringOr(o.provider, null),
    providerHealth: readOpenCodeProviderHealth(o.providerHealth),
    mcpEnabled: readBooleanOr(o.mcpEnabled, true),
    mcpServers: readListOr(o.mcpServers, (x) => readMcpServerRow(x), []),
    mcpRaw: readStringOr(o.mcpRaw, ""),
    managedToggles: readBooleanOr(o.managedToggles, true),
    tokenUsage: o.tokenUsage,
    contextWindow: o.contextWindow,
  };
}

export function readOrgConfigFileResponse(value: unknown): OrgConfigFileResponse {
  const o = fieldsOf(value);
  return {
    exists: readBooleanOr(o.exists, false),
    content: readStringOr(o.content, ""),
  };
}

export function readOsChildLiveness(value: unknown): OsChildLiveness {
  const o = fieldsOf(value);
  return {
    evidenceClass: readStringOr(o.evidenceClass, "unsupported"),
    sampledAfterCloseMs: readNumberOr(o.sampledAfterCloseMs, 0),
    sampledOsChildCount: readNumberOr(o.sampledOsChildCount, null),
    sampler: readStringOr(o.sampler, null),
    rationale: readStringOr(o.rationale, ""),
  };
}

export function readPayloadBudgetMetadata(value: unknown): PayloadBudgetMetadata {
  const o = fieldsOf(value);
  return {
    command: readStringOr(o.command, ""),
    surfaceId: readStringOr(o.surfaceId, ""),
    itemCount: readNumberOr(o.itemCount, 0),
    estimatedBytes: readNumberOr(o.estimatedBytes, 0),
    partial: readBooleanOr(o.partial, false),
    truncated: readBooleanOr(o.truncated, false),
    cacheState: (scanCacheStateValues.has(o.cacheState) ? (o.cacheState as ScanCacheState) : "unsupported"),
    evidenceClass: readStringOr(o.evidenceClass, ""),
  };
}

export function readPrewarmAnswer(value: unknown): PrewarmAnswer {
  const o = fieldsOf(value);
  return {
    engine: readStringOr(o.engine, "claude"),
    prewarmedSessionId: readStringOr(o.prewarmedSessionId, null),
  };
}

export function readProjectCanvasCompactResponse(value: unknown): ProjectCanvasCompactResponse {
  const o = fieldsOf(value);
  return {
    deletedDocuments: readNumberOr(o.deletedDocuments, 0),
    deletedTempFiles: readNumberOr(o.deletedTempFiles, 0),
  };
}

export function readProjectCanvasFileResponse(value: unknown): ProjectCanvasFileResponse {
  const o = fieldsOf(value);
  return {
    content: readStringOr(o.content, ""),
    truncated: readBooleanOr(o.truncated, false),
  };
}

export function readProjectMapReadResponse(value: unknown): ProjectMapReadResponse {
  const o = fieldsOf(value);
  return {
    storageKey: readStringOr(o.storageKey, ""),
    storageDir: readStringOr(o.storageDir, ""),
    exists: readBooleanOr(o.exists, false),
    manifest: o.manifest,
    profile: o.profile,
    lenses: o.lenses,
    lensNodes: (o.lensNodes === undefined ? {} : o.lensNodes),
    viewState: o.viewState,
    settings: o.settings,
    cursor: o.cursor,
    processed: o.processed,
    candidates: (o.candidates === undefined ? {} : o.candidates),
    evidence: (o.evidence === undefined ? {} : o.evidence),
    runs: (o.runs === undefined ? {} : o.runs),
    diagrams: o.diagrams,
    relations: o.relations,
  };
}

export function readProjectMapRelationshipReadError(value: unknown): ProjectMapRelationshipReadError {
  const o = fieldsOf(value);
  return {
    path: readStringOr(o.path, ""),
    message: readStringOr(o.message, ""),
  };
}

export function readProjectMapRelationshipReadResponse(value: unknown): ProjectMapRelationshipReadResponse {
  const o = fieldsOf(value);
  return {
    storageKey: readStringOr(o.storageKey, ""),
    storageDir: readStringOr(o.storageDir, ""),
    exists: readBooleanOr(o.exists, false),
    manifest: o.manifest,
    profile: o.profile,
    run: o.run,
    scan: o.scan,
    filesManifest: o.filesManifest,
    files: o.files,
    relations: o.relations,
    relationsByFile: o.relationsByFile,
    relationsByType: o.relationsByType,
    symbols: o.symbols,
    modules: o.modules,
    impact: o.impact,
    contextPack: o.contextPack,
    apiContracts: o.apiContracts,
    stale: o.stale,
    repair: o.repair,
    readErrors: readListOr(o.readErrors, (x) => readProjectMapRelationshipReadError(x), []),
  };
}

export function readProjectMapRelationshipScanResponse(value: unknown): ProjectMapRelationshipScanResponse {
  const o = fieldsOf(value);
  return {
    storageKey: readStringOr(o.storageKey, ""),
    storageDir: readStringOr(o.storageDir, ""),
    scanRunId: readStringOr(o.scanRunId, ""),
    generatedAt: readStringOr(o.generatedAt, ""),
    scannedRoot: readStringOr(o.scannedRoot, ""),
    fileCount: readNumberOr(o.fileCount, 0),
    relationCount: readNumberOr(o.relationCount, 0),
    apiEndpointCount: readNumberOr(o.apiEndpointCount, 0),
    apiGroupCount: readNumberOr(o.apiGroupCount, 0),
    ignoredCount: readNumberOr(o.ignoredCount, 0),
    repairIssueCount: readNumberOr(o.repairIssueCount, 0),
  };
}

export function readProjectMemoryBadFile(value: unknown): ProjectMemoryBadFile {
  const o = fieldsOf(value);
  return {
    fileName: readStringOr(o.fileName, ""),
    error: readStringOr(o.error, ""),
  };
}

export function readProjectMemoryDiagnosticsResult(value: unknown): ProjectMemoryDiagnosticsResult {
  const o = fieldsOf(value);
  return {
    workspaceId: readStringOr(o.workspaceId, ""),
    total: readNumberOr(o.total, 0),
    healthCounts: readProjectMemoryHealthCounts(o.healthCounts),
    duplicateTurnGroups: readListOr(o.duplicateTurnGroups, (x) => readProjectMemoryDuplicateTurnGroup(x), []),
    badFiles: readListOr(o.badFiles, (x) => readProjectMemoryBadFile(x), []),
  };
}

export function readProjectMemoryDuplicateTurnGroup(value: unknown): ProjectMemoryDuplicateTurnGroup {
  const o = fieldsOf(value);
  return {
    workspaceId: readStringOr(o.workspaceId, ""),
    threadId: readStringOr(o.threadId, ""),
    turnId: readStringOr(o.turnId, ""),
    memoryIds: readListOr(o.memoryIds, (x) => readStringOr(x, ""), []),
  };
}

export function readProjectMemoryHealthCounts(value: unknown): ProjectMemoryHealthCounts {
  const o = fieldsOf(value);
  return {
    complete: readNumberOr(o.complete, 0),
    inputOnly: readNumberOr(o.inputOnly, 0),
    assistantOnly: readNumberOr(o.assistantOnly, 0),
    pendingFusion: readNumberOr(o.pendingFusion, 0),
    captureFailed: readNumberOr(o.captureFailed, 0),
  };
}

export function readProjectMemoryItem(value: unknown): ProjectMemoryItem {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
    schemaVersion: readNumberOr(o.schemaVersion, null),
    recordKind: readStringOr(o.recordKind, null),
    kind: readStringOr(o.kind, ""),
    title: readStringOr(o.title, ""),
    summary: readStringOr(o.summary, ""),
    detail: readStringOr(o.detail, null),
    rawText: readStringOr(o.rawText, null),
    cleanText: readStringOr(o.cleanText, ""),
    tags: readListOr(o.tags, (x) => readStringOr(x, ""), []),
    importance: readStringOr(o.importance, ""),
    threadId: readStringOr(o.threadId, null),
    turnId: readStringOr(o.turnId, null),
    messageId: readStringOr(o.messageId, null),
    assistantMessageId: readStringOr(o.assistantMessageId, null),
    userInput: readStringOr(o.userInput, null),
    assistantResponse: readStringOr(o.assistantResponse, null),
    assistantThinkingSummary: readStringOr(o.assistantThinkingSummary, null),
    reviewState: readStringOr(o.reviewState, null),
    source: readStringOr(o.source, ""),
    fingerprint: readStringOr(o.fingerprint, ""),
    createdAt: readNumberOr(o.createdAt, 0),
    updatedAt: readNumberOr(o.updatedAt, 0),
    deletedAt: readNumberOr(o.deletedAt, null),
    workspaceName: readStringOr(o.workspaceName, null),
    workspacePath: readStringOr(o.workspacePath, null),
    engine: readStringOr(o.engine, null),
  };
}

export function readProjectMemoryListResult(value: unknown): ProjectMemoryListResult {
  const o = fieldsOf(value);
  return {
    items: readListOr(o.items, (x) => readProjectMemoryItem(x), []),
    total: readNumberOr(o.total, 0),
  };
}

export function readProjectMemoryReconcileResult(value: unknown): ProjectMemoryReconcileResult {
  const o = fieldsOf(value);
  return {
    workspaceId: readStringOr(o.workspaceId, ""),
    dryRun: readBooleanOr(o.dryRun, false),
    fixableCount: readNumberOr(o.fixableCount, 0),
    fixedCount: readNumberOr(o.fixedCount, 0),
    skippedCount: readNumberOr(o.skippedCount, 0),
    duplicateGroups: readNumberOr(o.duplicateGroups, 0),
    changedMemoryIds: readListOr(o.changedMemoryIds, (x) => readStringOr(x, ""), []),
  };
}

export function readProjectMemorySettings(value: unknown): ProjectMemorySettings {
  const o = fieldsOf(value);
  return {
    autoEnabled: readBooleanOr(o.autoEnabled, true),
    captureMode: readStringOr(o.captureMode, "balanced"),
    dedupeEnabled: readBooleanOr(o.dedupeEnabled, true),
    desensitizeEnabled: readBooleanOr(o.desensitizeEnabled, true),
    workspaceOverrides: readMapOr(o.workspaceOverrides, (x) => readWorkspaceMemoryOverride(x), {}),
  };
}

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

export function readRegisteredProcess(value: unknown): RegisteredProcess {
  const o = fieldsOf(value);
  return {
    pid: readNumberOr(o.pid, 0),
    registeredAgeMs: readNumberOr(o.registeredAgeMs, 0),
  };
}

export function readRendererHeartbeatPressureSnapshot(value: unknown): RendererHeartbeatPressureSnapshot {
  const o = fieldsOf(value);
  return {
    activeEngineCount: readNumberOr(o.activeEngineCount, null),
    activeStreamingTurnCount: readNumberOr(o.activeStreamingTurnCount, null),
    helperProcessCount: readNumberOr(o.helperProcessCount, null),
    memorySupportState: (rendererSupportStateValues.has(o.memorySupportState) ? (o.memorySupportState as RendererSupportState) : "unsupported"),
    usedJsHeapSize: readNumberOr(o.usedJsHeapSize, null),
    totalJsHeapSize: readNumberOr(o.totalJsHeapSize, null),
    jsHeapSizeLimit: readNumberOr(o.jsHeapSizeLimit, null),
    longTaskSupportState: (rendererSupportStateValues.has(o.longTaskSupportState) ? (o.longTaskSupportState as RendererSupportState) : "unsupported"),
    recoveryAttemptCount: readNumberOr(o.recoveryAttemptCount, 0),
  };
}

export function readRendererHeartbeatRecord(value: unknown): RendererHeartbeatRecord {
  const o = fieldsOf(value);
  const out: RendererHeartbeatRecord = {
    appScope: readStringOr(o.appScope, ""),
    rendererId: readStringOr(o.rendererId, ""),
    sequence: readNumberOr(o.sequence, 0),
    sentAt: readNumberOr(o.sentAt, 0),
    receivedAt: readNumberOr(o.receivedAt, 0),
    platform: readStringOr(o.platform, ""),
    appVersion: readStringOr(o.appVersion, ""),
    visibilityState: readStringOr(o.visibilityState, ""),
    documentReadyState: readStringOr(o.documentReadyState, ""),
    support: readRendererHeartbeatSupportFlags(o.support),
    pressure: readRendererHeartbeatPressureSnapshot(o.pressure),
  };
  {
    const x = readStringOr(o.workspaceId, undefined);
    if (x !== undefined && x !== null) out.workspaceId = x;
  }
  {
    const x = readStringOr(o.threadId, undefined);
    if (x !== undefined && x !== null) out.threadId = x;
  }
  return out;
}

export function readRendererHeartbeatStatus(value: unknown): RendererHeartbeatStatus {
  const o = fieldsOf(value);
  return {
    appScope: readStringOr(o.appScope, ""),
    classification: readStringOr(o.classification, ""),
    thresholdMs: readNumberOr(o.thresholdMs, 45000),
    missedByMs: readNumberOr(o.missedByMs, null),
    latest: (isFields(o.latest) ? readRendererHeartbeatRecord(o.latest) : null),
    nativeHookSupport: readListOr(o.nativeHookSupport, (x) => readRendererPlatformHookSupport(x), []),
  };
}

export function readRendererHeartbeatSupportFlags(value: unknown): RendererHeartbeatSupportFlags {
  const o = fieldsOf(value);
  return {
    nativeProcessFailureHook: (rendererSupportStateValues.has(o.nativeProcessFailureHook) ? (o.nativeProcessFailureHook as RendererSupportState) : "unsupported"),
    memory: (rendererSupportStateValues.has(o.memory) ? (o.memory as RendererSupportState) : "unsupported"),
    longTask: (rendererSupportStateValues.has(o.longTask) ? (o.longTask as RendererSupportState) : "unsupported"),
    processCount: (rendererSupportStateValues.has(o.processCount) ? (o.processCount as RendererSupportState) : "unsupported"),
  };
}

export function readRendererPlatformHookSupport(value: unknown): RendererPlatformHookSupport {
  const o = fieldsOf(value);
  return {
    platform: readStringOr(o.platform, ""),
    webviewRuntime: readStringOr(o.webviewRuntime, ""),
    state: (rendererSupportStateValues.has(o.state) ? (o.state as RendererSupportState) : "unsupported"),
    reason: readStringOr(o.reason, ""),
  };
}

export function readRendererStabilitySnapshot(value: unknown): RendererStabilitySnapshot {
  const o = fieldsOf(value);
  return {
    statuses: readListOr(o.statuses, (x) => readRendererHeartbeatStatus(x), []),
    watchdogDiagnostics: readListOr(o.watchdogDiagnostics, (x) => readRendererWatchdogDiagnostic(x), []),
    nativeProcessFailures: readListOr(o.nativeProcessFailures, (x) => readNativeProcessFailureRecord(x), []),
    nativeHookSupport: readListOr(o.nativeHookSupport, (x) => readRendererPlatformHookSupport(x), []),
  };
}

export function readRendererWatchdogDiagnostic(value: unknown): RendererWatchdogDiagnostic {
  const o = fieldsOf(value);
  return {
    timestamp: readNumberOr(o.timestamp, 0),
    appScope: readStringOr(o.appScope, ""),
    label: readStringOr(o.label, ""),
    missedByMs: readNumberOr(o.missedByMs, 0),
    thresholdMs: readNumberOr(o.thresholdMs, 45000),
  };
}

export function readRewindExportResult(value: unknown): RewindExportResult {
  const o = fieldsOf(value);
  return {
    outputPath: readStringOr(o.outputPath, ""),
    filesPath: readStringOr(o.filesPath, ""),
    manifestPath: readStringOr(o.manifestPath, ""),
    exportId: readStringOr(o.exportId, ""),
    fileCount: readNumberOr(o.fileCount, 0),
  };
}

export function readRunMetadata(value: unknown): RunMetadata {
  const o = fieldsOf(value);
  return {
    title: readStringOr(o.title, ""),
    worktreeName: readStringOr(o.worktreeName, ""),
  };
}

export function readRuntimeEngineObservability(value: unknown): RuntimeEngineObservability {
  const o = fieldsOf(value);
  return {
    engine: readStringOr(o.engine, ""),
    sessionCount: readNumberOr(o.sessionCount, 0),
    trackedRootProcesses: readNumberOr(o.trackedRootProcesses, 0),
    trackedTotalProcesses: readNumberOr(o.trackedTotalProcesses, 0),
    trackedNodeProcesses: readNumberOr(o.trackedNodeProcesses, 0),
    hostManagedRootProcesses: readNumberOr(o.hostManagedRootProcesses, 0),
    hostUnmanagedRootProcesses: readNumberOr(o.hostUnmanagedRootProcesses, 0),
    externalRootProcesses: readNumberOr(o.externalRootProcesses, 0),
    hostUnmanagedTotalProcesses: readNumberOr(o.hostUnmanagedTotalProcesses, 0),
    externalTotalProcesses: readNumberOr(o.externalTotalProcesses, 0),
  };
}

export function readRuntimePoolBudgetSnapshot(value: unknown): RuntimePoolBudgetSnapshot {
  const o = fieldsOf(value);
  return {
    maxHotCodex: readNumberOr(o.maxHotCodex, 1),
    maxWarmCodex: readNumberOr(o.maxWarmCodex, 2),
    warmTtlSeconds: readNumberOr(o.warmTtlSeconds, 7200),
    restoreThreadsOnlyOnLaunch: readBooleanOr(o.restoreThreadsOnlyOnLaunch, true),
    forceCleanupOnExit: readBooleanOr(o.forceCleanupOnExit, true),
    orphanSweepOnLaunch: readBooleanOr(o.orphanSweepOnLaunch, true),
  };
}

export function readRuntimePoolDiagnostics(value: unknown): RuntimePoolDiagnostics {
  const o = fieldsOf(value);
  return {
    orphanEntriesFound: readNumberOr(o.orphanEntriesFound, 0),
    orphanEntriesCleaned: readNumberOr(o.orphanEntriesCleaned, 0),
    orphanEntriesFailed: readNumberOr(o.orphanEntriesFailed, 0),
    forceKillCount: readNumberOr(o.forceKillCount, 0),
    leaseBlockedEvictionCount: readNumberOr(o.leaseBlockedEvictionCount, 0),
    coordinatorAbortCount: readNumberOr(o.coordinatorAbortCount, 0),
    startupManagedNodeProcesses: readNumberOr(o.startupManagedNodeProcesses, 0),
    startupResumeHelperNodeProcesses: readNumberOr(o.startupResumeHelperNodeProcesses, 0),
    startupOrphanResidueProcesses: readNumberOr(o.startupOrphanResidueProcesses, 0),
    lastOrphanSweepAtMs: readNumberOr(o.lastOrphanSweepAtMs, null),
    lastShutdownAtMs: readNumberOr(o.lastShutdownAtMs, null),
    runtimeEndDiagnosticsRecorded: readNumberOr(o.runtimeEndDiagnosticsRecorded, 0),
    lastRuntimeEndReasonCode: readStringOr(o.lastRuntimeEndReasonCode, null),
    lastRuntimeEndMessage: readStringOr(o.lastRuntimeEndMessage, null),
    lastRuntimeEndAtMs: readNumberOr(o.lastRuntimeEndAtMs, null),
    lastRuntimeEndWorkspaceId: readStringOr(o.lastRuntimeEndWorkspaceId, null),
    lastRuntimeEndEngine: readStringOr(o.lastRuntimeEndEngine, null),
    claudeAskUserQuestionResumeAttemptCount: readNumberOr(o.claudeAskUserQuestionResumeAttemptCount, 0),
    claudeAskUserQuestionResumeSuccessCount: readNumberOr(o.claudeAskUserQuestionResumeSuccessCount, 0),
    claudeAskUserQuestionResumeFailureCount: readNumberOr(o.claudeAskUserQuestionResumeFailureCount, 0),
    lastClaudeAskUserQuestionResumeAtMs: readNumberOr(o.lastClaudeAskUserQuestionResumeAtMs, null),
    lastClaudeAskUserQuestionResumeWorkspaceId: readStringOr(o.lastClaudeAskUserQuestionResumeWorkspaceId, null),
    lastClaudeAskUserQuestionResumeThreadId: readStringOr(o.lastClaudeAskUserQuestionResumeThreadId, null),
    lastClaudeAskUserQuestionResumeTurnId: readStringOr(o.lastClaudeAskUserQuestionResumeTurnId, null),
    lastClaudeAskUserQuestionResumeRequestId: readStringOr(o.lastClaudeAskUserQuestionResumeRequestId, null),
    lastClaudeAskUserQuestionResumeStatus: readStringOr(o.lastClaudeAskUserQuestionResumeStatus, null),
    lastClaudeAskUserQuestionResumeError: readStringOr(o.lastClaudeAskUserQuestionResumeError, null),
  };
}

export function readRuntimePoolRow(value: unknown): RuntimePoolRow {
  const o = fieldsOf(value);
  const out: RuntimePoolRow = {
    workspaceId: readStringOr(o.workspaceId, ""),
    workspaceName: readStringOr(o.workspaceName, ""),
    workspacePath: readStringOr(o.workspacePath, ""),
    engine: readStringOr(o.engine, ""),
    state: (runtimeStateValues.has(o.state) ? (o.state as RuntimeState) : "graceful-idle"),
    lifecycleState: (runtimeLifecycleStateValues.has(o.lifecycleState) ? (o.lifecycleState as RuntimeLifecycleState) : "idle"),
    pid: readNumberOr(o.pid, null),
    runtimeGeneration: readStringOr(o.runtimeGeneration, null),
    wrapperKind: readStringOr(o.wrapperKind, null),
    resolvedBin: readStringOr(o.resolvedBin, null),
    startedAtMs: readNumberOr(o.startedAtMs, null),
    lastUsedAtMs: readNumberOr(o.lastUsedAtMs, 0),
    pinned: readBooleanOr(o.pinned, false),
    turnLeaseCount: readNumberOr(o.turnLeaseCount, 0),
    streamLeaseCount: readNumberOr(o.streamLeaseCount, 0),
    leaseSources: readListOr(o.leaseSources, (x) => readStringOr(x, ""), []),
    activeWorkProtected: readBooleanOr(o.activeWorkProtected, false),
    activeWorkReason: readStringOr(o.activeWorkReason, null),
    activeWorkSinceMs: readNumberOr(o.activeWorkSinceMs, null),
    activeWorkLastRenewedAtMs: readNumberOr(o.activeWorkLastRenewedAtMs, null),
    foregroundWorkState: (runtimeForegroundWorkStateValues.has(o.foregroundWorkState) ? (o.foregroundWorkState as RuntimeForegroundWorkState) : null),
    foregroundWorkSource: readStringOr(o.foregroundWorkSource, null),
    foregroundWorkThreadId: readStringOr(o.foregroundWorkThreadId, null),
    foregroundWorkTurnId: readStringOr(o.foregroundWorkTurnId, null),
    foregroundWorkSinceMs: readNumberOr(o.foregroundWorkSinceMs, null),
    foregroundWorkTimeoutAtMs: readNumberOr(o.foregroundWorkTimeoutAtMs, null),
    foregroundWorkLastEventAtMs: readNumberOr(o.foregroundWorkLastEventAtMs, null),
    foregroundWorkTimedOut: readBooleanOr(o.foregroundWorkTimedOut, false),
    evictCandidate: readBooleanOr(o.evictCandidate, false),
    evictionReason: readStringOr(o.evictionReason, null),
    error: readStringOr(o.error, null),
    lastExitReasonCode: readStringOr(o.lastExitReasonCode, null),
    lastExitMessage: readStringOr(o.lastExitMessage, null),
    lastExitAtMs: readNumberOr(o.lastExitAtMs, null),
    lastExitCode: readNumberOr(o.lastExitCode, null),
    lastExitSignal: readStringOr(o.lastExitSignal, null),
    lastExitPendingRequestCount: readNumberOr(o.lastExitPendingRequestCount, 0),
    processDiagnostics: (isFields(o.processDiagnostics) ? readRuntimeProcessDiagnostics(o.processDiagnostics) : null),
    startupState: (runtimeStartupStateValues.has(o.startupState) ? (o.startupState as RuntimeStartupState) : null),
    lastRecoverySource: readStringOr(o.lastRecoverySource, null),
    lastGuardState: readStringOr(o.lastGuardState, null),
    lastReplaceReason: readStringOr(o.lastReplaceReason, null),
    lastProbeFailure: readStringOr(o.lastProbeFailure, null),
    lastProbeFailureSource: readStringOr(o.lastProbeFailureSource, null),
    reasonCode: readStringOr(o.reasonCode, null),
    recoverySource: readStringOr(o.recoverySource, null),
    retryable: readBooleanOr(o.retryable, false),
    userAction: readStringOr(o.userAction, null),
    hasStoppingPredecessor: readBooleanOr(o.hasStoppingPredecessor, false),
    recentSpawnCount: readNumberOr(o.recentSpawnCount, 0),
    recentReplaceCount: readNumberOr(o.recentReplaceCount, 0),
    recentForceKillCount: readNumberOr(o.recentForceKillCount, 0),
  };
  {
    const x = readNumberOr(o.processStartTicks, undefined);
    if (x !== undefined && x !== null) out.processStartTicks = x;
  }
  {
    const x = readStringOr(o.runMarker, undefined);
    if (x !== undefined && x !== null) out.runMarker = x;
  }
  return out;
}

export function readRuntimePoolSnapshot(value: unknown): RuntimePoolSnapshot {
  const o = fieldsOf(value);
  return {
    rows: readListOr(o.rows, (x) => readRuntimePoolRow(x), []),
    summary: readRuntimePoolSummary(o.summary),
    budgets: readRuntimePoolBudgetSnapshot(o.budgets),
    diagnostics: readRuntimePoolDiagnostics(o.diagnostics),
    engineObservability: readListOr(o.engineObservability, (x) => readRuntimeEngineObservability(x), []),
  };
}

export function readRuntimePoolSummary(value: unknown): RuntimePoolSummary {
  const o = fieldsOf(value);
  return {
    totalRuntimes: readNumberOr(o.totalRuntimes, 0),
    acquiredRuntimes: readNumberOr(o.acquiredRuntimes, 0),
    streamingRuntimes: readNumberOr(o.streamingRuntimes, 0),
    gracefulIdleRuntimes: readNumberOr(o.gracefulIdleRuntimes, 0),
    evictableRuntimes: readNumberOr(o.evictableRuntimes, 0),
    activeWorkProtectedRuntimes: readNumberOr(o.activeWorkProtectedRuntimes, 0),
    pinnedRuntimes: readNumberOr(o.pinnedRuntimes, 0),
    codexRuntimes: readNumberOr(o.codexRuntimes, 0),
    claudeRuntimes: readNumberOr(o.claudeRuntimes, 0),
  };
}

export function readRuntimeProcessDiagnostics(value: unknown): RuntimeProcessDiagnostics {
  const o = fieldsOf(value);
  return {
    rootProcesses: readNumberOr(o.rootProcesses, 0),
    totalProcesses: readNumberOr(o.totalProcesses, 0),
    nodeProcesses: readNumberOr(o.nodeProcesses, 0),
    rootCommand: readStringOr(o.rootCommand, null),
    managedRuntimeProcesses: readNumberOr(o.managedRuntimeProcesses, 0),
    resumeHelperProcesses: readNumberOr(o.resumeHelperProcesses, 0),
    orphanResidueProcesses: readNumberOr(o.orphanResidueProcesses, 0),
  };
}

export function readRuntimeProfileDescriptor(value: unknown): RuntimeProfileDescriptor {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    defaultCommand: readStringOr(o.defaultCommand, ""),
    detectedStack: readStringOr(o.detectedStack, ""),
  };
}

export function readRuntimeSessionRecord(value: unknown): RuntimeSessionRecord {
  const o = fieldsOf(value);
  return {
    workspaceId: readStringOr(o.workspaceId, ""),
    terminalId: readStringOr(o.terminalId, ""),
    status: readStringOr(o.status, ""),
    commandPreview: readStringOr(o.commandPreview, null),
    profileId: readStringOr(o.profileId, null),
    detectedStack: readStringOr(o.detectedStack, null),
    startedAtMs: readNumberOr(o.startedAtMs, null),
    stoppedAtMs: readNumberOr(o.stoppedAtMs, null),
    exitCode: readNumberOr(o.exitCode, null),
    error: readStringOr(o.error, null),
  };
}

export function readSecretStorage(value: unknown): SecretStorage {
  const o = fieldsOf(value);
  return {
    file: readStringOr(o.file, ""),
    remoteBackendToken: readStringOr(o.remoteBackendToken, null),
    webServiceToken: readStringOr(o.webServiceToken, null),
  };
}

export function readSessionDeleteResult(value: unknown): SessionDeleteResult {
  const o = fieldsOf(value);
  return {
    archivedBeforeDelete: readBooleanOr(o.archivedBeforeDelete, false),
    deleted: readBooleanOr(o.deleted, false),
    deletedCount: readNumberOr(o.deletedCount, 0),
    error: readStringOr(o.error, null),
    method: readStringOr(o.method, "filesystem"),
    sessionId: readStringOr(o.sessionId, ""),
  };
}

export function readSessionDeleted(value: unknown): SessionDeleted {
  const o = fieldsOf(value);
  return {
    archivedBeforeDelete: readBooleanOr(o.archivedBeforeDelete, false),
    deleted: readBooleanOr(o.deleted, false),
    deletedCount: readNumberOr(o.deletedCount, 0),
    method: readStringOr(o.method, "filesystem"),
  };
}

export function readSessionsDeleted(value: unknown): SessionsDeleted {
  const o = fieldsOf(value);
  return {
    results: readListOr(o.results, (x) => readSessionDeleteResult(x), []),
  };
}

export function readSharedEngineSelected(value: unknown): SharedEngineSelected {
  const o = fieldsOf(value);
  return {
    engineSource: (engineTypeValues.has(o.engineSource) ? (o.engineSource as EngineType) : "claude"),
    nativeThreadId: readStringOr(o.nativeThreadId, ""),
    selectedEngine: (engineTypeValues.has(o.selectedEngine) ? (o.selectedEngine as EngineType) : "claude"),
    threadId: readStringOr(o.threadId, ""),
    threadKind: readStringOr(o.threadKind, "shared"),
  };
}

export function readSharedNativeBinding(value: unknown): SharedNativeBinding {
  const o = fieldsOf(value);
  return {
    engine: (engineTypeValues.has(o.engine) ? (o.engine as EngineType) : "claude"),
    nativeThreadId: readStringOr(o.nativeThreadId, ""),
    threadId: readStringOr(o.threadId, ""),
  };
}

export function readSharedSendAnswer(value: unknown): SharedSendAnswer {
  const o = fieldsOf(value);
  return {
    engine: (engineTypeValues.has(o.engine) ? (o.engine as EngineType) : "claude"),
    nativeThreadId: readStringOr(o.nativeThreadId, ""),
    response: o.response,
    result: o.result,
    selectedEngine: (engineTypeValues.has(o.selectedEngine) ? (o.selectedEngine as EngineType) : "claude"),
    sharedSessionId: readStringOr(o.sharedSessionId, ""),
    threadId: readStringOr(o.threadId, ""),
    threadKind: readStringOr(o.threadKind, "shared"),
    turn: o.turn,
  };
}

export function readSharedSessionDeleted(value: unknown): SharedSessionDeleted {
  const o = fieldsOf(value);
  return {
    deleted: readBooleanOr(o.deleted, false),
    threadId: readStringOr(o.threadId, ""),
  };
}

export function readSharedSessionLoaded(value: unknown): SharedSessionLoaded {
  const o = fieldsOf(value);
  return {
    engineSource: (engineTypeValues.has(o.engineSource) ? (o.engineSource as EngineType) : "claude"),
    id: readStringOr(o.id, ""),
    items: readListOr(o.items, (x) => x, []),
    selectedEngine: (engineTypeValues.has(o.selectedEngine) ? (o.selectedEngine as EngineType) : "claude"),
    threadId: readStringOr(o.threadId, ""),
    threadKind: readStringOr(o.threadKind, "shared"),
    title: readStringOr(o.title, ""),
    updatedAt: readNumberOr(o.updatedAt, 0),
  };
}

export function readSharedSessionSummary(value: unknown): SharedSessionSummary {
  const o = fieldsOf(value);
  return {
    engineSource: (engineTypeValues.has(o.engineSource) ? (o.engineSource as EngineType) : "claude"),
    id: readStringOr(o.id, ""),
    nativeThreadIds: readListOr(o.nativeThreadIds, (x) => readStringOr(x, ""), []),
    selectedEngine: (engineTypeValues.has(o.selectedEngine) ? (o.selectedEngine as EngineType) : "claude"),
    selectedEngineLabel: readStringOr(o.selectedEngineLabel, ""),
    threadId: readStringOr(o.threadId, ""),
    threadKind: readStringOr(o.threadKind, "shared"),
    title: readStringOr(o.title, ""),
    updatedAt: readNumberOr(o.updatedAt, 0),
  };
}

export function readSharedSnapshotSynced(value: unknown): SharedSnapshotSynced {
  const o = fieldsOf(value);
  return {
    lastTurnSeq: readNumberOr(o.lastTurnSeq, 0),
    threadId: readStringOr(o.threadId, ""),
    updatedAt: readNumberOr(o.updatedAt, 0),
  };
}

export function readSharedStartAnswer(value: unknown): SharedStartAnswer {
  const o = fieldsOf(value);
  return {
    result: readSharedStartResult(o.result),
  };
}

export function readSharedStartResult(value: unknown): SharedStartResult {
  const o = fieldsOf(value);
  return {
    thread: readSharedThread(o.thread),
  };
}

export function readSharedThread(value: unknown): SharedThread {
  const o = fieldsOf(value);
  return {
    engineSource: (engineTypeValues.has(o.engineSource) ? (o.engineSource as EngineType) : "claude"),
    id: readStringOr(o.id, ""),
    name: readStringOr(o.name, ""),
    nativeThreadIds: readListOr(o.nativeThreadIds, (x) => readStringOr(x, ""), []),
    selectedEngine: (engineTypeValues.has(o.selectedEngine) ? (o.selectedEngine as EngineType) : "claude"),
    threadKind: readStringOr(o.threadKind, "shared"),
    updatedAt: readNumberOr(o.updatedAt, 0),
  };
}

export function readStaleChildCandidate(value: unknown): StaleChildCandidate {
  const o = fieldsOf(value);
  return {
    workspaceId: readStringOr(o.workspaceId, ""),
    engine: readStringOr(o.engine, ""),
    pid: readNumberOr(o.pid, 0),
    registeredAgeMs: readNumberOr(o.registeredAgeMs, 0),
    staleReason: readStringOr(o.staleReason, "diagnostics-only-candidate"),
    progressEvidence: readStringOr(o.progressEvidence, "unsupported"),
  };
}

export function readSyncAnswer(value: unknown): SyncAnswer {
  const o = fieldsOf(value);
  const out: SyncAnswer = {
    engine: readStringOr(o.engine, ""),
    text: readStringOr(o.text, ""),
  };
  {
    const x = (o.sessionId === undefined ? undefined : readStringOr(o.sessionId, null));
    if (x !== undefined && x !== null) out.sessionId = x;
  }
  return out;
}

export function readTerminalExit(value: unknown): TerminalExit {
  const o = fieldsOf(value);
  const out: TerminalExit = {
    workspaceId: readStringOr(o.workspaceId, ""),
    terminalId: readStringOr(o.terminalId, ""),
    reason: readStringOr(o.reason, ""),
  };
  {
    const x = readStringOr(o.sessionId, undefined);
    if (x !== undefined && x !== null) out.sessionId = x;
  }
  {
    const x = readNumberOr(o.exitCode, undefined);
    if (x !== undefined && x !== null) out.exitCode = x;
  }
  return out;
}

export function readTerminalOutput(value: unknown): TerminalOutput {
  const o = fieldsOf(value);
  const out: TerminalOutput = {
    workspaceId: readStringOr(o.workspaceId, ""),
    terminalId: readStringOr(o.terminalId, ""),
    data: readStringOr(o.data, ""),
  };
  {
    const x = readNumberOr(o.seq, undefined);
    if (x !== undefined && x !== null) out.seq = x;
  }
  {
    const x = readStringOr(o.sessionId, undefined);
    if (x !== undefined && x !== null) out.sessionId = x;
  }
  return out;
}

export function readTerminalSessionInfo(value: unknown): TerminalSessionInfo {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
  };
}

export function readTextFileResponse(value: unknown): TextFileResponse {
  const o = fieldsOf(value);
  return {
    exists: readBooleanOr(o.exists, false),
    content: readStringOr(o.content, ""),
    truncated: readBooleanOr(o.truncated, false),
  };
}

export function readTurnReconciliationStatusResponse(value: unknown): TurnReconciliationStatusResponse {
  const o = fieldsOf(value);
  return {
    workspaceId: readStringOr(o.workspaceId, ""),
    engine: readStringOr(o.engine, ""),
    threadId: readStringOr(o.threadId, ""),
    turnId: readStringOr(o.turnId, null),
    runtimeSessionId: readStringOr(o.runtimeSessionId, null),
    runtimeLeaseId: readStringOr(o.runtimeLeaseId, null),
    status: (turnReconciliationRuntimeStatusValues.has(o.status) ? (o.status as TurnReconciliationRuntimeStatus) : "unknown"),
    statusSource: (turnReconciliationStatusSourceValues.has(o.statusSource) ? (o.statusSource as TurnReconciliationStatusSource) : "runtime"),
    observedAtMs: readNumberOr(o.observedAtMs, null),
    boundedReason: readStringOr(o.boundedReason, ""),
  };
}

export function readVendorModelListResult(value: unknown): VendorModelListResult {
  const o = fieldsOf(value);
  return {
    models: readListOr(o.models, (x) => readStringOr(x, ""), []),
    endpoint: readStringOr(o.endpoint, ""),
  };
}

export function readWebServerStatus(value: unknown): WebServerStatus {
  const o = fieldsOf(value);
  const out: WebServerStatus = {
    running: readBooleanOr(o.running, false),
    webAccessToken: readStringOr(o.webAccessToken, null),
  };
  {
    const x = readListOr(o.addresses, (x) => readStringOr(x, ""), undefined);
    if (x !== undefined && x !== null) out.addresses = x;
  }
  {
    const x = readStringOr(o.lastError, undefined);
    if (x !== undefined && x !== null) out.lastError = x;
  }
  {
    const x = readStringOr(o.rpcEndpoint, undefined);
    if (x !== undefined && x !== null) out.rpcEndpoint = x;
  }
  {
    const x = readStringOr(o.tokenWarning, undefined);
    if (x !== undefined && x !== null) out.tokenWarning = x;
  }
  {
    const x = readNumberOr(o.webPort, undefined);
    if (x !== undefined && x !== null) out.webPort = x;
  }
  return out;
}

export function readWindowOpacityResult(value: unknown): WindowOpacityResult {
  const o = fieldsOf(value);
  return {
    requestedOpacity: readNumberOr(o.requestedOpacity, 1.0),
    appliedOpacity: readNumberOr(o.appliedOpacity, 1.0),
    applied: readBooleanOr(o.applied, false),
    platform: readStringOr(o.platform, ""),
    reason: readStringOr(o.reason, null),
  };
}

export function readWorkspaceCommandResult(value: unknown): WorkspaceCommandResult {
  const o = fieldsOf(value);
  return {
    command: readListOr(o.command, (x) => readStringOr(x, ""), []),
    exitCode: readNumberOr(o.exitCode, -1),
    success: readBooleanOr(o.success, false),
    stdout: readStringOr(o.stdout, ""),
    stderr: readStringOr(o.stderr, ""),
  };
}

export function readWorkspaceDirectoryEntry(value: unknown): WorkspaceDirectoryEntry {
  const o = fieldsOf(value);
  const out: WorkspaceDirectoryEntry = {
    path: readStringOr(o.path, ""),
    child_state: (workspaceDirectoryChildStateValues.has(o.child_state) ? (o.child_state as WorkspaceDirectoryChildState) : "unknown"),
    has_more: readBooleanOr(o.has_more, false),
  };
  {
    const x = (workspaceDirectorySpecialKindValues.has(o.special_kind) ? (o.special_kind as WorkspaceDirectorySpecialKind) : undefined);
    if (x !== undefined && x !== null) out.special_kind = x;
  }
  return out;
}

export function readWorkspaceFileListingBudgetMetadata(value: unknown): WorkspaceFileListingBudgetMetadata {
  const o = fieldsOf(value);
  return {
    depth: readNumberOr(o.depth, null),
    maxEntries: readNumberOr(o.maxEntries, 0),
    returnedEntries: readNumberOr(o.returnedEntries, 0),
    payloadBytes: readNumberOr(o.payloadBytes, 0),
    sourceVersion: readStringOr(o.sourceVersion, ""),
    scanState: (workspaceScanStateValues.has(o.scanState) ? (o.scanState as WorkspaceScanState) : "complete"),
    limitHit: readBooleanOr(o.limitHit, false),
    cacheState: (scanCacheStateValues.has(o.cacheState) ? (o.cacheState as ScanCacheState) : "unsupported"),
    requestedPath: readStringOr(o.requestedPath, null),
    partial: readBooleanOr(o.partial, false),
    pageCursor: readStringOr(o.pageCursor, null),
  };
}

export function readWorkspaceFileOperationResult(value: unknown): WorkspaceFileOperationResult {
  const o = fieldsOf(value);
  return {
    path: readStringOr(o.path, ""),
    kind: (workspaceFileItemKindValues.has(o.kind) ? (o.kind as WorkspaceFileItemKind) : "file"),
  };
}

export function readWorkspaceFileResponse(value: unknown): WorkspaceFileResponse {
  const o = fieldsOf(value);
  return {
    content: readStringOr(o.content, ""),
    truncated: readBooleanOr(o.truncated, false),
  };
}

export function readWorkspaceFilesResponse(value: unknown): WorkspaceFilesResponse {
  const o = fieldsOf(value);
  const out: WorkspaceFilesResponse = {
    files: readListOr(o.files, (x) => readStringOr(x, ""), []),
    directories: readListOr(o.directories, (x) => readStringOr(x, ""), []),
    gitignored_files: readListOr(o.gitignored_files, (x) => readStringOr(x, ""), []),
    gitignored_directories: readListOr(o.gitignored_directories, (x) => readStringOr(x, ""), []),
    scan_state: (workspaceScanStateValues.has(o.scan_state) ? (o.scan_state as WorkspaceScanState) : "complete"),
    limit_hit: readBooleanOr(o.limit_hit, false),
    directory_entries: readListOr(o.directory_entries, (x) => readWorkspaceDirectoryEntry(x), []),
  };
  {
    const x = (isFields(o.listingBudget) ? readWorkspaceFileListingBudgetMetadata(o.listingBudget) : undefined);
    if (x !== undefined && x !== null) out.listingBudget = x;
  }
  {
    const x = readStringOr(o.sourceVersion, undefined);
    if (x !== undefined && x !== null) out.sourceVersion = x;
  }
  {
    const x = (isFields(o.payloadBudget) ? readPayloadBudgetMetadata(o.payloadBudget) : undefined);
    if (x !== undefined && x !== null) out.payloadBudget = x;
  }
  return out;
}

export function readWorkspaceGroup(value: unknown): WorkspaceGroup {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    name: readStringOr(o.name, ""),
    sortOrder: readNumberOr(o.sortOrder, null),
    copiesFolder: readStringOr(o.copiesFolder, null),
  };
}

export function readWorkspaceInfo(value: unknown): WorkspaceInfo {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    name: readStringOr(o.name, ""),
    path: readStringOr(o.path, ""),
    connected: readBooleanOr(o.connected, false),
    codex_bin: readStringOr(o.codex_bin, null),
    kind: (workspaceKindValues.has(o.kind) ? (o.kind as WorkspaceKind) : "main"),
    parentId: readStringOr(o.parentId, null),
    worktree: (isFields(o.worktree) ? readWorktreeInfo(o.worktree) : null),
    settings: readWorkspaceSettings(o.settings),
  };
}

export function readWorkspaceMemoryOverride(value: unknown): WorkspaceMemoryOverride {
  const o = fieldsOf(value);
  return {
    autoEnabled: readBooleanOr(o.autoEnabled, null),
  };
}

export function readWorkspaceNoteCard(value: unknown): WorkspaceNoteCard {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
    workspaceName: readStringOr(o.workspaceName, null),
    workspacePath: readStringOr(o.workspacePath, null),
    projectName: readStringOr(o.projectName, ""),
    title: readStringOr(o.title, ""),
    bodyMarkdown: readStringOr(o.bodyMarkdown, ""),
    plainTextExcerpt: readStringOr(o.plainTextExcerpt, ""),
    attachments: readListOr(o.attachments, (x) => readNoteCardAttachment(x), []),
    createdAt: readNumberOr(o.createdAt, 0),
    updatedAt: readNumberOr(o.updatedAt, 0),
    archivedAt: readNumberOr(o.archivedAt, null),
  };
}

export function readWorkspaceNoteCardListResult(value: unknown): WorkspaceNoteCardListResult {
  const o = fieldsOf(value);
  return {
    items: readListOr(o.items, (x) => readWorkspaceNoteCardSummary(x), []),
    total: readNumberOr(o.total, 0),
  };
}

export function readWorkspaceNoteCardSummary(value: unknown): WorkspaceNoteCardSummary {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    title: readStringOr(o.title, ""),
    plainTextExcerpt: readStringOr(o.plainTextExcerpt, ""),
    bodyMarkdown: readStringOr(o.bodyMarkdown, ""),
    updatedAt: readNumberOr(o.updatedAt, 0),
    createdAt: readNumberOr(o.createdAt, 0),
    archivedAt: readNumberOr(o.archivedAt, null),
    archived: readBooleanOr(o.archived, false),
    imageCount: readNumberOr(o.imageCount, 0),
    previewAttachments: readListOr(o.previewAttachments, (x) => readNoteCardPreviewAttachment(x), []),
  };
}

export function readWorkspacePreviewHandleResponse(value: unknown): WorkspacePreviewHandleResponse {
  const o = fieldsOf(value);
  return {
    absolutePath: readStringOr(o.absolutePath, ""),
    byteLength: readNumberOr(o.byteLength, 0),
    extension: readStringOr(o.extension, null),
  };
}

export function readWorkspaceSessionArchiveEvidence(value: unknown): WorkspaceSessionArchiveEvidence {
  const o = fieldsOf(value);
  const out: WorkspaceSessionArchiveEvidence = {
    archivedAtBySessionId: readMapOr(o.archivedAtBySessionId, (x) => readNumberOr(x, 0), {}),
  };
  {
    const x = readStringOr(o.partialSource, undefined);
    if (x !== undefined && x !== null) out.partialSource = x;
  }
  {
    const x = readListOr(o.sourceStatuses, (x) => readWorkspaceSessionCatalogSourceStatus(x), undefined);
    if (x !== undefined && x !== null) out.sourceStatuses = x;
  }
  return out;
}

export function readWorkspaceSessionAssignmentResponse(value: unknown): WorkspaceSessionAssignmentResponse {
  const o = fieldsOf(value);
  const out: WorkspaceSessionAssignmentResponse = {
    sessionId: readStringOr(o.sessionId, ""),
  };
  {
    const x = readStringOr(o.folderId, undefined);
    if (x !== undefined && x !== null) out.folderId = x;
  }
  return out;
}

export function readWorkspaceSessionBatchMutationResponse(value: unknown): WorkspaceSessionBatchMutationResponse {
  const o = fieldsOf(value);
  return {
    results: readListOr(o.results, (x) => readWorkspaceSessionBatchMutationResult(x), []),
  };
}

export function readWorkspaceSessionBatchMutationResult(value: unknown): WorkspaceSessionBatchMutationResult {
  const o = fieldsOf(value);
  const out: WorkspaceSessionBatchMutationResult = {
    sessionId: readStringOr(o.sessionId, ""),
    ok: readBooleanOr(o.ok, false),
  };
  {
    const x = readStringOr(o.stableSessionKey, undefined);
    if (x !== undefined && x !== null) out.stableSessionKey = x;
  }
  {
    const x = readStringOr(o.ownerWorkspaceId, undefined);
    if (x !== undefined && x !== null) out.ownerWorkspaceId = x;
  }
  {
    const x = readNumberOr(o.archivedAt, undefined);
    if (x !== undefined && x !== null) out.archivedAt = x;
  }
  {
    const x = readStringOr(o.error, undefined);
    if (x !== undefined && x !== null) out.error = x;
  }
  {
    const x = readStringOr(o.code, undefined);
    if (x !== undefined && x !== null) out.code = x;
  }
  {
    const x = readBooleanOr(o.deletedFromDisk, undefined);
    if (x !== undefined && x !== null) out.deletedFromDisk = x;
  }
  {
    const x = readBooleanOr(o.metadataCleaned, undefined);
    if (x !== undefined && x !== null) out.metadataCleaned = x;
  }
  return out;
}

export function readWorkspaceSessionCatalogDiagnostic(value: unknown): WorkspaceSessionCatalogDiagnostic {
  const o = fieldsOf(value);
  const out: WorkspaceSessionCatalogDiagnostic = {
    engine: readStringOr(o.engine, ""),
    code: readStringOr(o.code, ""),
    reason: readStringOr(o.reason, ""),
  };
  {
    const x = readStringOr(o.sessionId, undefined);
    if (x !== undefined && x !== null) out.sessionId = x;
  }
  {
    const x = readStringOr(o.physicalLocator, undefined);
    if (x !== undefined && x !== null) out.physicalLocator = x;
  }
  {
    const x = readStringOr(o.cwd, undefined);
    if (x !== undefined && x !== null) out.cwd = x;
  }
  {
    const x = readNumberOr(o.candidateCount, undefined);
    if (x !== undefined && x !== null) out.candidateCount = x;
  }
  return out;
}

export function readWorkspaceSessionCatalogEntry(value: unknown): WorkspaceSessionCatalogEntry {
  const o = fieldsOf(value);
  const out: WorkspaceSessionCatalogEntry = {
    sessionId: readStringOr(o.sessionId, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
    engine: readStringOr(o.engine, ""),
    title: readStringOr(o.title, ""),
    updatedAt: readNumberOr(o.updatedAt, 0),
    threadKind: readStringOr(o.threadKind, "native"),
    existsOnDisk: readBooleanOr(o.existsOnDisk, false),
  };
  {
    const x = readStringOr(o.stableSessionKey, undefined);
    if (x !== undefined && x !== null) out.stableSessionKey = x;
  }
  {
    const x = readStringOr(o.canonicalSessionId, undefined);
    if (x !== undefined && x !== null) out.canonicalSessionId = x;
  }
  {
    const x = readStringOr(o.parentSessionId, undefined);
    if (x !== undefined && x !== null) out.parentSessionId = x;
  }
  {
    const x = readStringOr(o.workspaceLabel, undefined);
    if (x !== undefined && x !== null) out.workspaceLabel = x;
  }
  {
    const x = readNumberOr(o.archivedAt, undefined);
    if (x !== undefined && x !== null) out.archivedAt = x;
  }
  {
    const x = readStringOr(o.source, undefined);
    if (x !== undefined && x !== null) out.source = x;
  }
  {
    const x = readStringOr(o.sourceLabel, undefined);
    if (x !== undefined && x !== null) out.sourceLabel = x;
  }
  {
    const x = readStringOr(o.providerProfileId, undefined);
    if (x !== undefined && x !== null) out.providerProfileId = x;
  }
  {
    const x = readStringOr(o.providerProfileSource, undefined);
    if (x !== undefined && x !== null) out.providerProfileSource = x;
  }
  {
    const x = readStringOr(o.providerProfileName, undefined);
    if (x !== undefined && x !== null) out.providerProfileName = x;
  }
  {
    const x = readStringOr(o.providerAvailability, undefined);
    if (x !== undefined && x !== null) out.providerAvailability = x;
  }
  {
    const x = (sourceCompletenessValues.has(o.sourceCompleteness) ? (o.sourceCompleteness as SourceCompleteness) : undefined);
    if (x !== undefined && x !== null) out.sourceCompleteness = x;
  }
  {
    const x = readStringOr(o.sourceStatusReason, undefined);
    if (x !== undefined && x !== null) out.sourceStatusReason = x;
  }
  {
    const x = readNumberOr(o.sizeBytes, undefined);
    if (x !== undefined && x !== null) out.sizeBytes = x;
  }
  {
    const x = readStringOr(o.cwd, undefined);
    if (x !== undefined && x !== null) out.cwd = x;
  }
  {
    const x = readStringOr(o.attributionStatus, undefined);
    if (x !== undefined && x !== null) out.attributionStatus = x;
  }
  {
    const x = readStringOr(o.attributionReason, undefined);
    if (x !== undefined && x !== null) out.attributionReason = x;
  }
  {
    const x = readStringOr(o.attributionConfidence, undefined);
    if (x !== undefined && x !== null) out.attributionConfidence = x;
  }
  {
    const x = readStringOr(o.matchedWorkspaceId, undefined);
    if (x !== undefined && x !== null) out.matchedWorkspaceId = x;
  }
  {
    const x = readStringOr(o.matchedWorkspaceLabel, undefined);
    if (x !== undefined && x !== null) out.matchedWorkspaceLabel = x;
  }
  {
    const x = readStringOr(o.folderId, undefined);
    if (x !== undefined && x !== null) out.folderId = x;
  }
  {
    const x = (isFields(o.autoSession) ? readAutoSessionMetadata(o.autoSession) : undefined);
    if (x !== undefined && x !== null) out.autoSession = x;
  }
  {
    const x = readStringOr(o.inconsistencyCode, undefined);
    if (x !== undefined && x !== null) out.inconsistencyCode = x;
  }
  {
    const x = readStringOr(o.deleteMode, undefined);
    if (x !== undefined && x !== null) out.deleteMode = x;
  }
  {
    const x = readStringOr(o.physicalPath, undefined);
    if (x !== undefined && x !== null) out.physicalPath = x;
  }
  {
    const x = readNumberOr(o.childrenCount, undefined);
    if (x !== undefined && x !== null) out.childrenCount = x;
  }
  return out;
}

export function readWorkspaceSessionCatalogPage(value: unknown): WorkspaceSessionCatalogPage {
  const o = fieldsOf(value);
  const out: WorkspaceSessionCatalogPage = {
    data: readListOr(o.data, (x) => readWorkspaceSessionCatalogEntry(x), []),
    effectiveLimit: readNumberOr(o.effectiveLimit, 50),
    limitCapped: readBooleanOr(o.limitCapped, false),
  };
  {
    const x = readStringOr(o.nextCursor, undefined);
    if (x !== undefined && x !== null) out.nextCursor = x;
  }
  {
    const x = readNumberOr(o.requestedLimit, undefined);
    if (x !== undefined && x !== null) out.requestedLimit = x;
  }
  {
    const x = readStringOr(o.partialSource, undefined);
    if (x !== undefined && x !== null) out.partialSource = x;
  }
  {
    const x = readListOr(o.sourceStatuses, (x) => readWorkspaceSessionCatalogSourceStatus(x), undefined);
    if (x !== undefined && x !== null) out.sourceStatuses = x;
  }
  return out;
}

export function readWorkspaceSessionCatalogSourceStatus(value: unknown): WorkspaceSessionCatalogSourceStatus {
  const o = fieldsOf(value);
  const out: WorkspaceSessionCatalogSourceStatus = {
    engine: readStringOr(o.engine, ""),
    completeness: (sourceCompletenessValues.has(o.completeness) ? (o.completeness as SourceCompleteness) : "complete"),
  };
  {
    const x = readStringOr(o.sourceKind, undefined);
    if (x !== undefined && x !== null) out.sourceKind = x;
  }
  {
    const x = readStringOr(o.reason, undefined);
    if (x !== undefined && x !== null) out.reason = x;
  }
  {
    const x = readNumberOr(o.scannedCandidates, undefined);
    if (x !== undefined && x !== null) out.scannedCandidates = x;
  }
  {
    const x = readNumberOr(o.skippedCandidates, undefined);
    if (x !== undefined && x !== null) out.skippedCandidates = x;
  }
  {
    const x = readBooleanOr(o.scanCapReached, undefined);
    if (x !== undefined && x !== null) out.scanCapReached = x;
  }
  {
    const x = readListOr(o.diagnostics, (x) => readWorkspaceSessionCatalogDiagnostic(x), undefined);
    if (x !== undefined && x !== null) out.diagnostics = x;
  }
  {
    const x = (isFields(o.cache) ? readWorkspaceSessionSourceCacheMetrics(o.cache) : undefined);
    if (x !== undefined && x !== null) out.cache = x;
  }
  return out;
}

export function readWorkspaceSessionFolder(value: unknown): WorkspaceSessionFolder {
  const o = fieldsOf(value);
  const out: WorkspaceSessionFolder = {
    id: readStringOr(o.id, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
    name: readStringOr(o.name, ""),
    createdAt: readNumberOr(o.createdAt, 0),
    updatedAt: readNumberOr(o.updatedAt, 0),
  };
  {
    const x = readStringOr(o.parentId, undefined);
    if (x !== undefined && x !== null) out.parentId = x;
  }
  return out;
}

export function readWorkspaceSessionFolderMutation(value: unknown): WorkspaceSessionFolderMutation {
  const o = fieldsOf(value);
  return {
    folder: readWorkspaceSessionFolder(o.folder),
  };
}

export function readWorkspaceSessionFolderTree(value: unknown): WorkspaceSessionFolderTree {
  const o = fieldsOf(value);
  return {
    workspaceId: readStringOr(o.workspaceId, ""),
    folders: readListOr(o.folders, (x) => readWorkspaceSessionFolder(x), []),
  };
}

export function readWorkspaceSessionProjectionSummary(value: unknown): WorkspaceSessionProjectionSummary {
  const o = fieldsOf(value);
  const out: WorkspaceSessionProjectionSummary = {
    scopeKind: (projectionScopeKindValues.has(o.scopeKind) ? (o.scopeKind as ProjectionScopeKind) : "project"),
    ownerWorkspaceIds: readListOr(o.ownerWorkspaceIds, (x) => readStringOr(x, ""), []),
    activeTotal: readNumberOr(o.activeTotal, 0),
    archivedTotal: readNumberOr(o.archivedTotal, 0),
    allTotal: readNumberOr(o.allTotal, 0),
    filteredTotal: readNumberOr(o.filteredTotal, 0),
    unassignedFolderCount: readNumberOr(o.unassignedFolderCount, 0),
  };
  {
    const x = readMapOr(o.folderCountsById, (x) => readNumberOr(x, 0), undefined);
    if (x !== undefined && x !== null) out.folderCountsById = x;
  }
  {
    const x = readListOr(o.partialSources, (x) => readStringOr(x, ""), undefined);
    if (x !== undefined && x !== null) out.partialSources = x;
  }
  {
    const x = readListOr(o.sourceStatuses, (x) => readWorkspaceSessionCatalogSourceStatus(x), undefined);
    if (x !== undefined && x !== null) out.sourceStatuses = x;
  }
  return out;
}

export function readWorkspaceSessionSourceCacheMetrics(value: unknown): WorkspaceSessionSourceCacheMetrics {
  const o = fieldsOf(value);
  return {
    hits: readNumberOr(o.hits, 0),
    misses: readNumberOr(o.misses, 0),
    stale: readNumberOr(o.stale, 0),
    rebuilds: readNumberOr(o.rebuilds, 0),
    failures: readNumberOr(o.failures, 0),
  };
}

export function readWorkspaceSettings(value: unknown): WorkspaceSettings {
  const o = fieldsOf(value);
  return {
    sidebarCollapsed: readBooleanOr(o.sidebarCollapsed, false),
    visibleThreadRootCount: readNumberOr(o.visibleThreadRootCount, null),
    sortOrder: readNumberOr(o.sortOrder, null),
    groupId: readStringOr(o.groupId, null),
    projectAlias: readStringOr(o.projectAlias, null),
    gitRoot: readStringOr(o.gitRoot, null),
    codexHome: readStringOr(o.codexHome, null),
    codexArgs: readStringOr(o.codexArgs, null),
    launchScript: readStringOr(o.launchScript, null),
    launchScripts: readListOr(o.launchScripts, (x) => readLaunchScriptEntry(x), null),
    worktreeSetupScript: readStringOr(o.worktreeSetupScript, null),
    engineType: readStringOr(o.engineType, null),
  };
}

export function readWorkspaceTextSearchFileResult(value: unknown): WorkspaceTextSearchFileResult {
  const o = fieldsOf(value);
  return {
    path: readStringOr(o.path, ""),
    match_count: readNumberOr(o.match_count, 0),
    matches: readListOr(o.matches, (x) => readWorkspaceTextSearchMatch(x), []),
  };
}

export function readWorkspaceTextSearchMatch(value: unknown): WorkspaceTextSearchMatch {
  const o = fieldsOf(value);
  return {
    line: readNumberOr(o.line, 0),
    column: readNumberOr(o.column, 0),
    end_column: readNumberOr(o.end_column, 0),
    preview: readStringOr(o.preview, ""),
  };
}

export function readWorkspaceTextSearchResponse(value: unknown): WorkspaceTextSearchResponse {
  const o = fieldsOf(value);
  return {
    files: readListOr(o.files, (x) => readWorkspaceTextSearchFileResult(x), []),
    file_count: readNumberOr(o.file_count, 0),
    match_count: readNumberOr(o.match_count, 0),
    limit_hit: readBooleanOr(o.limit_hit, false),
  };
}

export function readWorktreeInfo(value: unknown): WorktreeInfo {
  const o = fieldsOf(value);
  return {
    branch: readStringOr(o.branch, ""),
    baseRef: readStringOr(o.baseRef, null),
    baseCommit: readStringOr(o.baseCommit, null),
    tracking: readStringOr(o.tracking, null),
    publishError: readStringOr(o.publishError, null),
    publishRetryCommand: readStringOr(o.publishRetryCommand, null),
  };
}

export function readWorktreeSetupStatus(value: unknown): WorktreeSetupStatus {
  const o = fieldsOf(value);
  return {
    shouldRun: readBooleanOr(o.shouldRun, false),
    script: readStringOr(o.script, null),
  };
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
      continueSession: boolean;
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
      continueSession: boolean;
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
  "update_app_settings": { params: { settings: AppSettingsParams }; answer: AppSettings };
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
  "client_store_patch": { daemon: false, sync: true, ok: false },
  "client_store_read": { daemon: false, sync: true, ok: false },
  "client_store_write": { daemon: false, sync: true, ok: false },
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
  "list_project_related_codex_sessions": { daemon: true, sync: false, ok: false },
  "list_project_related_sessions": { daemon: true, sync: false, ok: false },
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
  "load_codex_session": { daemon: false, sync: false, ok: false },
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
  "storage-file-set-aside": FileSetAside;
  "terminal-exit": TerminalExit;
  "terminal-output": TerminalOutput;
  "updater-check": null;
  "vantiro-chat-stream": ChatStreamEvent;
}

export type EventName = keyof EventMap;

export const EVENT_NAMES: readonly EventName[] = [
  "app-server-event",
  "app-server-event-batch",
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
  "storage-file-set-aside",
  "terminal-exit",
  "terminal-output",
  "updater-check",
  "vantiro-chat-stream",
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

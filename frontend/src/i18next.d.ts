// The type of `t`: the texts of every namespace (the shell's, and each table
// a view registers), so that a key its namespace does not hold fails the
// type check. A view that registers a new table lists it here.
import type en from "./i18n/en";
import type { strings as nativeErrorTexts } from "./i18n/nativeErrorStrings";
import type { strings as agentSettingsTexts } from "./views/SettingsView/agentStrings";
import type { strings as openTargetsTexts } from "./views/SettingsView/OpenAppTargets";
import type { strings as browserAgentSettingsTexts } from "./views/SettingsView/browserAgentStrings";
import type { strings as computerUseTexts } from "./views/SettingsView/computerUseStrings";
import type { strings as diffTexts } from "./components/diff/strings";
import type { strings as companionTexts } from "./stores/companion/strings";
import type { strings as opencodeTexts } from "./stores/agents/opencodeStrings";
import type { strings as browserDockTexts } from "./views/BrowserDock/strings";
import type { strings as docsTexts } from "./views/ClientDocumentationWindow/strings";
import type { strings as conversationTexts } from "./views/ConversationView/strings";
import type { strings as browserWindowTexts } from "./views/DetachedBrowserAgentWindow/strings";
import type { strings as dictationTexts } from "./views/DictationButton/strings";
import type { strings as filesTexts } from "./views/FilesView/strings";
import type { strings as fileRefusalTexts } from "./stores/files/refusals";
import type { strings as gitTexts } from "./views/GitDiffPanel/strings";
import type { strings as historyTexts } from "./views/GitHistoryPanel/strings";
import type { strings as githubTexts } from "./views/GitHubPanelData/strings";
import type { strings as canvasTexts } from "./views/IntentCanvasManager/strings";
import type { strings as kanbanTexts } from "./views/KanbanView/strings";
import type { strings as mailTexts } from "./views/MailSessionsPanel/strings";
import type { strings as notesTexts } from "./views/NoteCardsPanel/strings";
import type { strings as petTexts } from "./views/PetApp/strings";
import type { strings as projectMapTexts } from "./views/ProjectMapPanel/strings";
import type { strings as memoryTexts } from "./views/ProjectMemoryPanel/strings";
import type { strings as renameThreadTexts } from "./views/RenameThreadPrompt/strings";
import type { strings as runtimeTexts } from "./views/RuntimeConsole/strings";
import type { strings as searchTexts } from "./views/SearchPalette/strings";
import type { strings as settingsTexts } from "./views/SettingsView/strings";
import type { strings as specTexts } from "./views/SpecHub/strings";
import type { strings as terminalTexts } from "./views/TerminalView/strings";
import type { strings as chatTexts } from "./views/VantiroChatView/strings";
import type { strings as homeTexts } from "./views/WorkspaceHome/strings";

declare module "i18next" {
  interface CustomTypeOptions {
    defaultNS: "translation";
    resources: {
      translation: typeof en;
      agentSettings: typeof agentSettingsTexts.en;
      browserAgentSettings: typeof browserAgentSettingsTexts.en;
      browserDock: typeof browserDockTexts.en;
      browserWindow: typeof browserWindowTexts.en;
      canvas: typeof canvasTexts.en;
      computerUse: typeof computerUseTexts.en;
      chat: typeof chatTexts.en;
      companion: typeof companionTexts.en;
      conversation: typeof conversationTexts.en;
      dictation: typeof dictationTexts.en;
      diff: typeof diffTexts.en;
      docs: typeof docsTexts.en;
      files: typeof filesTexts.en;
      fileRefusals: typeof fileRefusalTexts.en;
      git: typeof gitTexts.en;
      github: typeof githubTexts.en;
      history: typeof historyTexts.en;
      home: typeof homeTexts.en;
      kanban: typeof kanbanTexts.en;
      mail: typeof mailTexts.en;
      nativeErrors: typeof nativeErrorTexts.en;
      openTargets: typeof openTargetsTexts.en;
      memory: typeof memoryTexts.en;
      notes: typeof notesTexts.en;
      opencode: typeof opencodeTexts.en;
      pet: typeof petTexts.en;
      projectMap: typeof projectMapTexts.en;
      renameThread: typeof renameThreadTexts.en;
      runtime: typeof runtimeTexts.en;
      search: typeof searchTexts.en;
      settings: typeof settingsTexts.en;
      spec: typeof specTexts.en;
      terminal: typeof terminalTexts.en;
    };
  }
}

// The composer's toolbar: the agent, model, access, effort and mode pickers,
// the accessories other views put in it (dictation), and stop, steer and
// send; and the window menu's commands that cycle those choices.
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { EngineSelect } from "../../components/EngineSelect";
import { engineName, type TextKey } from "../../i18n";
import {
  onMenuComposerCycleAccess,
  onMenuComposerCycleCollaboration,
  onMenuComposerCycleModel,
  onMenuComposerCycleReasoning,
} from "../../stores/conversations/composerMenu";
import { useComposerBridge } from "../../stores/conversations/composerBridge";
import {
  ACCESS_MODES,
  chooseRemembered,
  COLLABORATION_MODES,
  cycleChoice,
  cycleComposerMode,
  EFFORTS,
  setChoice,
  setEngine,
  stopTurn,
  useConversations,
  useKeyedChoices,
  type Conversation,
  type Engine,
} from "../../stores/conversations";
import { loadCollaborationModes, loadCodexConfigModel, loadEngineModels, modelCycle, modelsKey, useCodexChoices, useEngineModels, withConfiguredDefault } from "../../stores/conversations/models";
import { ENGINES } from "../../stores/conversations/reducer";
import { afterOpen } from "../../stores/opening";
import { useSettings } from "../../stores/settings";
import { ModelPicker } from "./ModelPicker";
import { OpenCodeAgentPicker } from "./OpenCodeAgentPicker";

// The engines a shared session passes between.
const SHARED_ENGINES = ["claude", "codex"] as const;

const ACCESS_LABELS: Record<(typeof ACCESS_MODES)[number], TextKey<"conversation">> = { current: "accessCurrent", default: "accessDefault", "read-only": "accessReadOnly", "full-access": "accessFull" };
const EFFORT_LABELS: Record<NonNullable<(typeof EFFORTS)[number]> | "", TextKey<"conversation">> = { "": "effortDefault", low: "effortLow", medium: "effortMedium", high: "effortHigh" };

// The window menu's cycles of the shown conversation's choices, with the
// model list at hand for the model's.
export function useMenuCycles(active: boolean, conversationKey: string, workspaceId: string, engine: Engine): void {
  useEffect(() => {
    if (!active) return;
    const stops = [
      onMenuComposerCycleAccess(() => cycleChoice(conversationKey, "access")),
      onMenuComposerCycleReasoning(() => cycleChoice(conversationKey, "reasoning")),
      onMenuComposerCycleCollaboration(() => cycleComposerMode(conversationKey)),
      // The menu's list as the picker would show it now: asked for first when
      // the key comes before the list did.
      onMenuComposerCycleModel(() => {
        const engine = useConversations.getState().byKey[conversationKey]?.engine;
        if (!engine) return;
        void Promise.all([loadEngineModels(engine, workspaceId), engine === "codex" ? loadCodexConfigModel(workspaceId) : null]).then(() => {
          const now = useConversations.getState().byKey[conversationKey];
          if (!now || now.engine !== engine) return;
          const configured = engine === "codex" ? useCodexChoices.getState().configModel[workspaceId] : null;
          const offered = withConfiguredDefault(useEngineModels.getState().lists[modelsKey(engine, workspaceId)] ?? [], configured);
          // Codex runs its configured model when the field is empty: the first step goes on from it.
          cycleChoice(conversationKey, "model", modelCycle(offered), configured ?? null);
        });
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [active, conversationKey, workspaceId]);
  // A stored session being opened is painted before its list is asked for.
  useEffect(() => {
    if (active) return afterOpen(() => void loadEngineModels(engine, workspaceId));
  }, [active, engine, workspaceId]);
}

interface ComposerToolbarProps {
  conversationKey: string;
  workspaceId: string;
  c: Conversation;
  // A turn runs (or a message is on its way): the agent stays, stop is offered.
  running: boolean;
  canSend: boolean;
  onSend: (steer: boolean) => void;
  // Puts text into the message where its caret is.
  insert: (value: string) => void;
}

export function ComposerToolbar({ conversationKey, workspaceId, c, running, canSend, onSend, insert }: ComposerToolbarProps) {
  const { t } = useTranslation("conversation");
  const accessories = useComposerBridge((s) => s.accessories);
  const steerOn = useSettings((st) => st.settings?.experimentalSteerEnabled === true);
  const collaborationOn = useSettings((st) => st.settings?.experimentalCollaborationModesEnabled === true);
  // Codex's own modes once its app-server runs for the workspace.
  const codexModes = useCodexChoices((st) => st.modes[workspaceId]);
  useEffect(() => {
    if (c.engine === "codex" && c.threadId && collaborationOn) void loadCollaborationModes(workspaceId);
  }, [c.engine, c.threadId, workspaceId, collaborationOn]);
  // Its models too: a list taken from detection before it ran gives way to
  // its own once a turn has shown it running.
  useEffect(() => {
    if (c.engine === "codex" && c.threadId) void loadEngineModels("codex", workspaceId);
  }, [c.engine, c.threadId, c.view.turnsEnded, workspaceId]);
  return (
    <div className="composer-toolbar">
      <EngineSelect
        label={t("agent")}
        value={c.engine}
        onChange={(engine) => setEngine(conversationKey, engine as Engine)}
        engines={c.shared ? SHARED_ENGINES : ENGINES}
        disabled={running}
      />
      <ModelPicker engine={c.engine} workspaceId={workspaceId} value={c.choice.model} onChange={(model) => void chooseRemembered(conversationKey, { model })} />
      {c.engine === "opencode" && !c.shared && <OpenCodeAgentPicker conversationKey={conversationKey} disabled={running} />}
      <select aria-label={t("access")} value={c.choice.accessMode} onChange={(e) => setChoice(conversationKey, { accessMode: e.target.value })}>
        {ACCESS_MODES.map((mode) => (
          <option key={mode} value={mode}>
            {t(ACCESS_LABELS[mode])}
          </option>
        ))}
      </select>
      <select aria-label={t("effort")} value={c.choice.effort ?? ""} onChange={(e) => void chooseRemembered(conversationKey, { effort: e.target.value || null })}>
        {EFFORTS.map((effort) => (
          <option key={effort ?? ""} value={effort ?? ""}>
            {t(EFFORT_LABELS[effort ?? ""])}
          </option>
        ))}
      </select>
      {c.engine === "codex" && collaborationOn && (
        <select aria-label={t("collaboration")} value={c.choice.collaboration} onChange={(e) => setChoice(conversationKey, { collaboration: e.target.value })}>
          {(codexModes ?? COLLABORATION_MODES.map((mode) => ({ mode, label: mode }))).map(({ mode, label }) => (
            <option key={mode} value={mode}>
              {mode === "plan" ? t("collabPlan") : mode === "default" ? t("collabDefault") : label}
            </option>
          ))}
        </select>
      )}
      <KeyedChoiceSaid conversationKey={conversationKey} engine={c.engine} />
      {accessories.map(({ id, component: Accessory }) => (
        <Accessory key={id} workspaceId={workspaceId} insert={insert} />
      ))}
      <span className="spacer" />
      {running && (
        <button type="button" className="danger" onClick={() => void stopTurn(conversationKey)}>
          {t("stop")}
        </button>
      )}
      {running && steerOn && (
        <button type="button" onClick={() => onSend(true)} disabled={!canSend} title={t("steerHint")}>
          {t("steer")}
        </button>
      )}
      <button type="button" className="primary" onClick={() => onSend(false)} disabled={!canSend}>
        {t("send")}
      </button>
    </div>
  );
}

// What the last key changed (Ctrl+Shift+A, Shift+Tab, …), shown beside the
// choices and read out by a screen reader: a mode that changes what the
// agent may do never changes without a word.
function KeyedChoiceSaid({ conversationKey, engine }: { conversationKey: string; engine: Engine }) {
  const { t } = useTranslation("conversation");
  const said = useKeyedChoices((s) => s.byKey[conversationKey]);
  let text = "";
  if (said?.unchanged) text = t("keyedNoModel", { engine: engineName(engine) });
  else if (said) {
    const value =
      said.what === "access"
        ? t(ACCESS_LABELS[said.value as (typeof ACCESS_MODES)[number]] ?? "accessDefault")
        : said.what === "reasoning"
          ? t(EFFORT_LABELS[(said.value ?? "") as keyof typeof EFFORT_LABELS] ?? "effortDefault")
          : said.what === "collaboration"
            ? said.value === "plan" ? t("collabPlan") : t("collabDefault")
            : said.value || t("modelDefault");
    const what = t(said.what === "access" ? "access" : said.what === "reasoning" ? "effort" : said.what === "collaboration" ? "collaboration" : "model");
    text = t("keyedChoice", { what, value });
  }
  return (
    <span className="composer-keyed muted" role="status" aria-live="polite">
      {text}
    </span>
  );
}

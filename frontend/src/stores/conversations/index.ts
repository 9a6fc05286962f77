// The open conversations: one per conversation tab, each with the view its
// thread's events fold into, the messages waiting for the turn to end, and
// the unread mark. This is the store's public face; its parts are:
//   record.ts      a conversation's record and side record, and how they change
//   lifecycle.ts   opening (a past session's history, a shared snapshot), closing
//   routing.ts     events reaching their conversations, folded once per frame
//   turnEnd.ts     what a turn's end sets off (unread mark, notification, queue)
//   sending.ts     sending, queueing, steering, stopping, reviews, answers
//   choices.ts     the composer's choices, kept per session and engine; prewarm
//   gone.ts        a session deleted in another page or window
//   elsewhere.ts   the turns of conversations other pages run
//   titles.ts, rewind.ts, shared.ts, contextMeter.ts   as named
export type { Engine } from "./reducer";
export type { ComposerChoice, ContextMeter, Conversation, QueuedMessage } from "./record";
export { conversation } from "./record";
export { useConversations, conversationsOfSession } from "./state";
export {
  ACCESS_MODES,
  COLLABORATION_MODES,
  DEFAULT_CHOICE,
  EFFORTS,
  chooseRemembered,
  cycleChoice,
  cycleComposerMode,
  useKeyedChoices,
  inheritChoice,
  initialChoice,
  keptChoice,
  modelToSend,
  prewarmConversation,
  setChoice,
} from "./choices";
export { FOLLOW_MS, followKeptChoices, installChoiceFollowing } from "./choiceFollow";
export { contextMeterOf } from "./contextMeter";
export { lookWhetherGone, sessionStillThere } from "./gone";
export { closeConversation, engineTurnedOff, ensureConversation, reloadHistory, saysEngineOff, setEngine, type OpenOptions } from "./lifecycle";
export { flushEvents, routeEvent, useHiddenThreads } from "./routing";
export { markRead, onTurnEnd, setNotificationText, setSeenCheck, setTurnEndSound, type TurnEndListener } from "./turnEnd";
export {
  alwaysAllow,
  alwaysAllowAvailable,
  answerRequest,
  sendMessage,
  startReview,
  steerMessage,
  stopTurn,
  takeImagesBack,
  unqueue,
  type Decision,
  type ReviewTarget,
  type SendInput,
} from "./sending";
export { renameConversation, setConversationTitle, titleThreadId } from "./titles";
export { compactConversation, rewindConversation, rewindPoint, rewindSupported, type RewindPoint } from "./rewind";
export { startSharedSession } from "./shared";

// The menu's composer items, each cycling one of the composer's choices.
import { listenTo } from "../../native";

export const onMenuComposerCycleAccess = listenTo("menu-composer-cycle-access");
export const onMenuComposerCycleReasoning = listenTo("menu-composer-cycle-reasoning");
export const onMenuComposerCycleCollaboration = listenTo("menu-composer-cycle-collaboration");
export const onMenuComposerCycleModel = listenTo("menu-composer-cycle-model");

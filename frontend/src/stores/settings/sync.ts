// Conversation sync's settings.
import { command, isAvailable } from "../../native";

export const conversationSyncConfigure = command("conversation_sync_configure");
export const conversationSyncWake = command("conversation_sync_wake");
export const conversationSyncConfigureAvailable = () => isAvailable("conversation_sync_configure");
export const conversationSyncWakeAvailable = () => isAvailable("conversation_sync_wake");

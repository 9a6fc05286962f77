// The chat service's commands: its stored chats, the folder it mounts, the
// streamed answer and its events.
import { command, isAvailable, listenTo } from "../../native";

export const vantiroOwuiChatsPinned = command("vantiro_owui_chats_pinned");
export const vantiroOwuiChatsArchived = command("vantiro_owui_chats_archived");
export const vantiroOwuiChatsList = command("vantiro_owui_chats_list");
export const vantiroOwuiChatUpdate = command("vantiro_owui_chat_update");
export const vantiroOwuiChatCreate = command("vantiro_owui_chat_create");
export const vantiroOwuiChatPin = command("vantiro_owui_chat_pin");
export const vantiroOwuiChatArchive = command("vantiro_owui_chat_archive");
export const vantiroOwuiChatGet = command("vantiro_owui_chat_get");
export const vantiroOwuiChatClone = command("vantiro_owui_chat_clone");
export const vantiroOwuiChatShare = command("vantiro_owui_chat_share");
export const vantiroReadTextFile = command("vantiro_read_text_file");
export const vantiroOwuiChatsImport = command("vantiro_owui_chats_import");
export const vantiroWriteTextFile = command("vantiro_write_text_file");
export const vantiroOwuiFileUpload = command("vantiro_owui_file_upload");
export const vantiroOwuiChatDelete = command("vantiro_owui_chat_delete");

export const vantiroChatStream = command("vantiro_chat_stream");
export const vantiroMountFolder = command("vantiro_mount_folder");
export const vantiroChatCancel = command("vantiro_chat_cancel");
export const vantiroOwuiModels = command("vantiro_owui_models");
export const vantiroChatStreamAvailable = () => isAvailable("vantiro_chat_stream");
export const vantiroOwuiChatsListAvailable = () => isAvailable("vantiro_owui_chats_list");
export const vantiroReadTextFileAvailable = () => isAvailable("vantiro_read_text_file");
export const vantiroMountFolderAvailable = () => isAvailable("vantiro_mount_folder");
export const vantiroOwuiModelsAvailable = () => isAvailable("vantiro_owui_models");
export const onVantiroChatStream = listenTo("vantiro-chat-stream");

// Dictation: the speech model's status and download, a dictation session and
// its events.
import { command, isAvailable, listenTo } from "../../native";

export const dictationModelStatus = command("dictation_model_status");
export const dictationCancel = command("dictation_cancel");
export const dictationStart = command("dictation_start");
export const dictationStop = command("dictation_stop");
export const dictationModelStatusAvailable = () => isAvailable("dictation_model_status");
export const dictationStartAvailable = () => isAvailable("dictation_start");
export const onDictationDownload = listenTo("dictation-download");
export const onDictationEvent = listenTo("dictation-event");
export const dictationDownloadModel = command("dictation_download_model");
export const dictationCancelDownload = command("dictation_cancel_download");
export const dictationRemoveModel = command("dictation_remove_model");
export const dictationRequestPermission = command("dictation_request_permission");
export const dictationRequestPermissionAvailable = () => isAvailable("dictation_request_permission");

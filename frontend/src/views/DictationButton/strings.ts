import { defineStrings } from "../../i18n";

export const strings = defineStrings({
  en: {
    download: "Download dictation model",
    downloading: "Downloading the dictation model",
    cancelDownload: "Cancel download",
    dictate: "Dictate",
    stop: "Stop dictation",
    cancel: "Cancel dictation",
    level: "Microphone level",
    transcribing: "Transcribing…",
    listening: "Listening…",
    failed: "Dictation: {{message}}",
    progress: "{{done}} of {{total}} MB",
    progressUnknown: "{{done}} MB",
    verified: "Model checksum verified; ready to dictate.",
  },
  zh: {
    download: "下载听写模型",
    downloading: "正在下载听写模型",
    cancelDownload: "取消下载",
    dictate: "听写",
    stop: "停止听写",
    cancel: "取消听写",
    level: "麦克风音量",
    transcribing: "正在转写…",
    listening: "正在聆听…",
    failed: "听写：{{message}}",
    progress: "{{done}} / {{total}} MB",
    progressUnknown: "{{done}} MB",
    verified: "模型校验和已验证，可以听写。",
  },
});

// One streamed answer at a time: its request id while it runs, and its
// events ("vantiro-chat-stream") applied to the chat it answers.
import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { onVantiroChatStream, vantiroChatStream } from "../../stores/companion/chat";
import { patchClientStore } from "../../stores/clientStore";
import { applyStreamEvent, newId, type ChatThread } from "./model";

type StreamRequest = Omit<Parameters<typeof vantiroChatStream>[0], "requestId">;

export function useChatStream(setThreads: Dispatch<SetStateAction<ChatThread[]>>) {
  const [streaming, setStreaming] = useState<string | null>(null);
  const streamThread = useRef<string | null>(null);
  // The running request, read by the one subscription (events may come before a re-render).
  const streamId = useRef<string | null>(null);

  useEffect(
    () =>
      onVantiroChatStream((event) => {
        if (event.id !== streamId.current) return;
        const threadId = streamThread.current;
        setThreads((list) => {
          const next = list.map((th) => (th.id === threadId ? { ...th, turns: applyStreamEvent(th.turns, event.kind, event.text), updatedAt: Date.now() } : th));
          if (event.kind === "done" || event.kind === "error") patchClientStore("app", { vantiroChats: next });
          return next;
        });
        if (event.kind === "done" || event.kind === "error") {
          streamId.current = null;
          setStreaming(null);
        }
      }),
    [setThreads],
  );

  // Starts the answer to the chat; a request the service refused ends the
  // stream here and is thrown to the caller.
  const start = async (threadId: string, request: StreamRequest) => {
    const requestId = newId();
    streamThread.current = threadId;
    streamId.current = requestId;
    setStreaming(requestId);
    try {
      await vantiroChatStream({ requestId, ...request });
    } catch (e) {
      if (streamId.current === requestId) {
        streamId.current = null;
        setStreaming(null);
      }
      throw e;
    }
  };

  return { streaming, start };
}

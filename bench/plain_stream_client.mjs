// A plain JSON-lines client of the daemon in a thread of its own: it signs
// in, then parses every line the daemon sends and counts the agent message
// deltas among its notifications, so the stream bench has the daemon's own
// rate beside the page's without the bench's other work slowing it.
import { connect } from "node:net";
import { parentPort, workerData } from "node:worker_threads";

const { port, token } = workerData;
const counts = { n: 0, first: 0, last: 0 };
const delta = (message) => {
  if (message?.message?.method !== "item/agentMessage/delta") return;
  counts.last = performance.now() + performance.timeOrigin;
  if (!counts.first) counts.first = counts.last;
  counts.n++;
};
const socket = connect(port, "127.0.0.1", () => socket.write(JSON.stringify({ id: 1, method: "auth", params: { token } }) + "\n"));
let tail = "";
socket.setEncoding("utf8");
socket.on("data", (chunk) => {
  const lines = (tail + chunk).split("\n");
  tail = lines.pop();
  for (const line of lines) {
    if (!line) continue;
    const value = JSON.parse(line);
    if (value.id === 1) parentPort.postMessage({ ready: true, error: value.error ?? null });
    else if (value.method === "app-server-event") delta(value.params);
    else if (value.method === "app-server-event-batch" && Array.isArray(value.params)) value.params.forEach(delta);
  }
});
parentPort.on("message", (asked) => {
  if (asked === "reset") Object.assign(counts, { n: 0, first: 0, last: 0 });
  else if (asked === "read") parentPort.postMessage({ counts: { ...counts } });
  else if (asked === "close") socket.destroy(), parentPort.close();
});

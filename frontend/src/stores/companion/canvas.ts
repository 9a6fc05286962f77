// The intent canvas files of a project.
import { command, isAvailable } from "../../native";

export const projectCanvasReadFile = command("project_canvas_read_file");
export const projectCanvasWriteFile = command("project_canvas_write_file");
export const projectCanvasTrashFile = command("project_canvas_trash_file");
export const projectCanvasCompactFiles = command("project_canvas_compact_files");
export const projectCanvasReadFileAvailable = () => isAvailable("project_canvas_read_file");

// A workspace's canvas files are read and written one step at a time, in the
// order asked: two saves of a board in flight at once could land out of
// order and keep the older one, and an index built while another save runs
// would miss that save's entry.
const turns = new Map<string, Promise<unknown>>();
export function inCanvasTurn<T>(workspaceId: string, step: () => Promise<T>): Promise<T> {
  const before = turns.get(workspaceId) ?? Promise.resolve();
  const mine = before.then(step, step);
  turns.set(workspaceId, mine);
  const done = () => {
    if (turns.get(workspaceId) === mine) turns.delete(workspaceId);
  };
  mine.then(done, done);
  return mine;
}

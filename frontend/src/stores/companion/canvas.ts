// The intent canvas files of a project.
import { command, isAvailable } from "../../native";

export const projectCanvasReadFile = command("project_canvas_read_file");
export const projectCanvasWriteFile = command("project_canvas_write_file");
export const projectCanvasTrashFile = command("project_canvas_trash_file");
export const projectCanvasCompactFiles = command("project_canvas_compact_files");
export const projectCanvasReadFileAvailable = () => isAvailable("project_canvas_read_file");

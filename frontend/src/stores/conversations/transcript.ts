// Parts of a transcript read on demand: a deferred image, a task's output.
import { command, isAvailable } from "../../native";

export const hydrateClaudeDeferredImage = command("hydrate_claude_deferred_image");
export const engineTaskOutputReadArtifact = command("engine_task_output_read_artifact");
export const hydrateClaudeDeferredImageAvailable = () => isAvailable("hydrate_claude_deferred_image");
export const engineTaskOutputReadArtifactAvailable = () => isAvailable("engine_task_output_read_artifact");

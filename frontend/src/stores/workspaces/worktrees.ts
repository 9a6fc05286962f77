// A new worktree: its setup script's status, and what a run in it needs first.
import { command, isAvailable } from "../../native";

export const worktreeSetupStatus = command("worktree_setup_status");
export const worktreeSetupMarkRan = command("worktree_setup_mark_ran");
export const worktreeSetupStatusAvailable = () => isAvailable("worktree_setup_status");

export const ensureRuntimeReady = command("ensure_runtime_ready");
export const generateRunMetadata = command("generate_run_metadata");
export const ensureRuntimeReadyAvailable = () => isAvailable("ensure_runtime_ready");
export const generateRunMetadataAvailable = () => isAvailable("generate_run_metadata");

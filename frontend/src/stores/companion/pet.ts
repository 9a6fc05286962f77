// The pet window: its own commands and the agent events it follows.
import { command, isAvailable, listenTo } from "../../native";

export const petFocusMain = command("pet_focus_main");
export const petWindowHide = command("pet_window_hide");
export const petFocusMainAvailable = () => isAvailable("pet_focus_main");
export const petWindowHideAvailable = () => isAvailable("pet_window_hide");
export const onAppServerEvent = listenTo("app-server-event");
export const petWindowToggle = command("pet_window_toggle");
export const petWindowToggleAvailable = () => isAvailable("pet_window_toggle");

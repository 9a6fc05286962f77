// The password that locks a panel, kept by the client store on the native side.
import { command, isAvailable } from "../native";

export const clientPanelLockPasswordRead = command("client_panel_lock_password_read");
export const clientPanelLockPasswordWrite = command("client_panel_lock_password_write");
export const clientPanelLockPasswordReadAvailable = () => isAvailable("client_panel_lock_password_read");
export const clientPanelLockPasswordWriteAvailable = () => isAvailable("client_panel_lock_password_write");

// The computer-use bridge: its status and diagnostics.
import { command, isAvailable } from "../../native";

export const getComputerUseBridgeStatus = command("get_computer_use_bridge_status");
export const runComputerUseActivationProbe = command("run_computer_use_activation_probe");
export const runComputerUseHostContractDiagnostics = command("run_computer_use_host_contract_diagnostics");
export const runComputerUseCodexBroker = command("run_computer_use_codex_broker");
export const getComputerUseBridgeStatusAvailable = () => isAvailable("get_computer_use_bridge_status");

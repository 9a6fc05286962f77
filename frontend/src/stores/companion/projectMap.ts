// The project map and its relationship scan.
import { command, isAvailable } from "../../native";

export const projectMapRelationshipRead = command("project_map_relationship_read");
export const projectMapRead = command("project_map_read");
export const projectMapRelationshipScan = command("project_map_relationship_scan");
export const projectMapRelationshipClear = command("project_map_relationship_clear");
export const projectMapWriteSnapshot = command("project_map_write_snapshot");
export const projectMapRelationshipWriteSnapshot = command("project_map_relationship_write_snapshot");
export const projectMapRelationshipReadAvailable = () => isAvailable("project_map_relationship_read");
export const projectMapRelationshipScanAvailable = () => isAvailable("project_map_relationship_scan");

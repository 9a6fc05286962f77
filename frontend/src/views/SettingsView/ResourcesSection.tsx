// Prompts (both scopes), agent definitions, skills and slash commands, and
// the organisation's configuration files.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { SkillFolders } from "./SkillFolders";
import { ErrorText } from "../../components/Dialog";
import {
  agentDefinitionsAvailable,
  agentFilesAvailable,
  loadSkills,
  loadSlashCommands,
  orgConfigAvailable,
  promptsAvailable,
  skillsAvailable,
  slashCommandsAvailable,
  useResources,
} from "../../stores/resources";
import { useSettings } from "../../stores/settings";
import { useUi } from "../../stores/ui";
import { useWorkspaces } from "../../stores/workspaces";
import { Agents } from "./AgentDefinitions";
import { Prompts } from "./PromptsResource";
import { AgentFiles, OrgFiles } from "./ResourceFiles";

function Listing({ kind, workspaceId }: { kind: "skills" | "commands"; workspaceId: string | null }) {
  const { t } = useTranslation("settings");
  const items = useResources((s) => s[kind]);
  const error = useResources((s) => s.errors[kind]);
  const roots = useSettings((s) => (s.settings?.customSkillDirectories as string[] | undefined) ?? []);
  useEffect(() => {
    if (kind === "skills" && workspaceId) void loadSkills(workspaceId, roots);
    if (kind === "commands") void loadSlashCommands(workspaceId);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [kind, workspaceId]);
  const label = t(`resourcesSection.${kind}`);
  return (
    <>
      <ErrorText error={error} />
      {items && items.length === 0 && <p className="settings-hint">{t("resourcesSection.empty")}</p>}
      {items && items.length > 0 && (
        <ul className="settings-list" aria-label={label}>
          {items.map((item) => (
            <li key={item.path || item.name}>
              <span className="grow" title={item.path}>
                <strong>{kind === "commands" ? `/${item.name}` : item.name}</strong>
                {item.description ? ` — ${item.description}` : ""}
              </span>
              <span className="settings-hint">{item.source}</span>
            </li>
          ))}
        </ul>
      )}
    </>
  );
}

export default function ResourcesSection() {
  const { t } = useTranslation("settings");
  const workspaces = useWorkspaces((s) => s.workspaces);
  const active = useUi((s) => s.activeWorkspaceId);
  const [chosen, setChosen] = useState<string | null>(null);
  const workspaceId = chosen ?? (workspaces.some((w) => w.id === active) ? active : (workspaces[0]?.id ?? null));
  return (
    <>
      <label className="field">
        <span>{t("resourcesSection.workspaceChoice")}</span>
        <select value={workspaceId ?? ""} onChange={(e) => setChosen(e.target.value || null)}>
          {workspaces.length === 0 && <option value="">{t("none")}</option>}
          {workspaces.map((w) => (
            <option key={w.id} value={w.id}>
              {w.name}
            </option>
          ))}
        </select>
      </label>
      <h4>{t("resourcesSection.prompts")}</h4>
      {!promptsAvailable() ? <p>{t("unavailable")}</p> : workspaceId ? <Prompts workspaceId={workspaceId} /> : <p>{t("resourcesSection.noWorkspace")}</p>}
      <h4>{t("resourcesSection.agents")}</h4>
      {agentDefinitionsAvailable() ? <Agents /> : <p>{t("unavailable")}</p>}
      <h4>{t("resourcesSection.skills")}</h4>
      <SkillFolders />
      {!skillsAvailable() ? <p>{t("unavailable")}</p> : workspaceId ? <Listing kind="skills" workspaceId={workspaceId} /> : <p>{t("resourcesSection.noWorkspace")}</p>}
      <h4>{t("resourcesSection.commands")}</h4>
      {slashCommandsAvailable() ? <Listing kind="commands" workspaceId={workspaceId} /> : <p>{t("unavailable")}</p>}
      <h4>{t("resourcesSection.agentFiles")}</h4>
      {agentFilesAvailable() ? <AgentFiles workspaceId={workspaceId} /> : <p>{t("unavailable")}</p>}
      <h4>{t("resourcesSection.orgFiles")}</h4>
      {orgConfigAvailable() ? <OrgFiles /> : <p>{t("unavailable")}</p>}
    </>
  );
}

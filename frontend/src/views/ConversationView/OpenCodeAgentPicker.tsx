// The OpenCode agent a conversation's next turns run as, from the agents the
// installed OpenCode lists; "Default agent" leaves the choice to OpenCode.
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { nativeErrorText } from "../../i18n/nativeErrors";
import { chooseOpenCodeAgent, loadOpenCodeAgents, openCodeAvailable, useOpenCodeAgents } from "../../stores/agents/opencode";
import "../../stores/agents/opencodeStrings";

export function OpenCodeAgentPicker({ conversationKey, disabled }: { conversationKey: string; disabled?: boolean }) {
  const { t } = useTranslation("opencode");
  const { t: tApp } = useTranslation();
  const agents = useOpenCodeAgents((s) => s.agents);
  const failed = useOpenCodeAgents((s) => s.agentsError);
  const chosen = useOpenCodeAgents((s) => s.chosen[conversationKey] ?? "");
  useEffect(() => {
    if (openCodeAvailable() && !useOpenCodeAgents.getState().agents) void loadOpenCodeAgents();
  }, []);
  if (!openCodeAvailable())
    return (
      <select aria-label={t("agent")} value="" disabled title={tApp("app.notServedHere")} aria-description={tApp("app.notServedHere")}>
        <option value="">{t("agentDefault")}</option>
      </select>
    );
  // Primary agents first: they are the ones a conversation runs as.
  const listed = [...(agents ?? [])].sort((a, b) => Number(b.isPrimary) - Number(a.isPrimary));
  const known = listed.some((a) => a.id === chosen);
  return (
    <select
      aria-label={t("agent")}
      value={chosen}
      disabled={disabled}
      title={failed ? t("agentsFailed", { detail: nativeErrorText(failed) }) : undefined}
      // A list that could not be read is read again when the person comes to it.
      onFocus={() => failed && void loadOpenCodeAgents(true)}
      onChange={(e) => chooseOpenCodeAgent(conversationKey, e.target.value || null)}
    >
      <option value="">{t("agentDefault")}</option>
      {chosen && !known && <option value={chosen}>{chosen}</option>}
      {listed.map((a) => (
        <option key={a.id} value={a.id} title={a.description ?? undefined}>
          {a.isPrimary ? t("agentPrimary", { id: a.id }) : a.id}
        </option>
      ))}
    </select>
  );
}

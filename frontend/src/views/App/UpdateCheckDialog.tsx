// Help → Check for Updates…: asks the updater and says in words what it found.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog } from "../../components/Dialog";
import { errorText, invokePlugin, transport } from "../../native";
import { openOverlay } from "../../stores/ui";

interface UpdateInfo {
  version: string;
  currentVersion?: string;
  body?: string | null;
}

type Outcome =
  | { kind: "checking" }
  | { kind: "current"; version: string }
  | { kind: "newer"; info: UpdateInfo }
  | { kind: "unavailable" }
  | { kind: "failed"; detail: string };

async function check(): Promise<Outcome> {
  if (transport() !== "desktop") return { kind: "unavailable" };
  try {
    const [found, version] = await Promise.all([
      invokePlugin<UpdateInfo | null>("plugin:updater|check"),
      invokePlugin<string>("plugin:app|version").catch(() => ""),
    ]);
    return found ? { kind: "newer", info: found } : { kind: "current", version };
  } catch (error) {
    const detail = errorText(error);
    if (detail.includes("UPDATER_NOT_CONFIGURED")) return { kind: "unavailable" };
    return { kind: "failed", detail };
  }
}

export function UpdateCheckDialog() {
  const { t } = useTranslation();
  const [outcome, setOutcome] = useState<Outcome>({ kind: "checking" });
  useEffect(() => {
    let live = true;
    void check().then((o) => live && setOutcome(o));
    return () => {
      live = false;
    };
  }, []);
  return (
    <Dialog title={t("updates.title")} onClose={() => openOverlay(null)} closeButton>
      <div role="status" aria-live="polite">
        {outcome.kind === "checking" && <p>{t("updates.checking")}</p>}
        {outcome.kind === "current" && <p>{t("updates.current", { version: outcome.version })}</p>}
        {outcome.kind === "unavailable" && <p>{t("updates.unavailable")}</p>}
        {outcome.kind === "newer" && (
          <>
            <p>{t("updates.newer", { version: outcome.info.version })}</p>
            {outcome.info.body && <p>{outcome.info.body}</p>}
          </>
        )}
        {outcome.kind === "failed" && (
          <p>
            {t("updates.failed")} <code>{outcome.detail}</code>
          </p>
        )}
      </div>
    </Dialog>
  );
}

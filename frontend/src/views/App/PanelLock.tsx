// The panel lock: a panel the user locked is shown only after the panel
// password is typed (once per session of the page).
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import {
  clientPanelLockPasswordRead,
  clientPanelLockPasswordReadAvailable,
  clientPanelLockPasswordWrite,
  clientPanelLockPasswordWriteAvailable,
} from "../../stores/panelLock";
import { markPanelUnlocked, setLayout, useUi } from "../../stores/ui";

export function panelLockAvailable(): boolean {
  return clientPanelLockPasswordReadAvailable() && clientPanelLockPasswordWriteAvailable();
}

export async function readPanelPassword(): Promise<string | null> {
  const value = await clientPanelLockPasswordRead();
  return typeof value === "string" ? value : null;
}

export async function lockPanel(panel: string, newPassword: string | null): Promise<void> {
  if (newPassword !== null) await clientPanelLockPasswordWrite({ password: newPassword });
  const locked = useUi.getState().layout.lockedPanels;
  if (!locked.includes(panel)) setLayout({ lockedPanels: [...locked, panel] });
  markPanelUnlocked(panel);
}

export function unlockPanelForGood(panel: string): void {
  setLayout({ lockedPanels: useUi.getState().layout.lockedPanels.filter((p) => p !== panel) });
}

export function LockedPanel({ panel, children }: { panel: string; children: ReactNode }) {
  const locked = useUi((s) => s.layout.lockedPanels.includes(panel) && !s.unlockedPanels.includes(panel));
  if (!locked || !panelLockAvailable()) return <>{children}</>;
  return <UnlockForm panel={panel} />;
}

function UnlockForm({ panel }: { panel: string }) {
  const { t } = useTranslation();
  const [password, setPassword] = useState("");
  const { busy, error, run } = useAction();
  const submit = async (event: React.FormEvent) => {
    event.preventDefault();
    await run(async () => {
      const stored = await readPanelPassword();
      if (stored === null || stored !== password) throw new Error(t("lock.wrong"));
      markPanelUnlocked(panel);
    });
  };
  return (
    <form className="panel-lock" onSubmit={submit} aria-label={t("lock.title")}>
      <h2>{t("lock.title")}</h2>
      <p>{t("lock.body")}</p>
      <label>
        {t("lock.password")}
        <input type="password" value={password} onChange={(e) => setPassword(e.target.value)} autoFocus aria-invalid={!!error} />
      </label>
      <ErrorText error={error} />
      <button type="submit" className="primary" disabled={busy}>
        {t("lock.unlock")}
      </button>
    </form>
  );
}

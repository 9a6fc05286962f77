// Where the access tokens are kept, as the program answers it: the system
// keyring, or the private file it fell back to when no keyring answered.
// Before any token is stored (or where the program cannot say) the general
// rule is shown.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Answer } from "../../native";
import { getSecretStorage, getSecretStorageAvailable } from "../../stores/settings/engines";
import { useSettings } from "../../stores/settings";

type SecretStorage = Answer<"get_secret_storage">;

export function secretLines(storage: SecretStorage | null, t: (key: string, values?: Record<string, string>) => string): string[] {
  const lines: string[] = [];
  if (!storage) return [t("remoteSection.secretStorage")];
  for (const [place, what] of [
    [storage.remoteBackendToken, t("remoteSection.secretRemote")],
    [storage.webServiceToken, t("remoteSection.secretWeb")],
  ] as const) {
    if (place === "keyring") lines.push(t("remoteSection.secretInKeyring", { what }));
    if (place === "file") lines.push(t("remoteSection.secretInFile", { what, file: storage.file }));
  }
  if (lines.length === 0) return [t("remoteSection.secretStorage")];
  return [...lines, t("remoteSection.secretNeverAsks")];
}

export function SecretStorageNote() {
  const { t } = useTranslation("settings");
  // Read again after every save (the answer masks the tokens, so which one
  // changed cannot be told from it); the read never waits on the keyring.
  const saved = useSettings((s) => s.settings);
  const [storage, setStorage] = useState<SecretStorage | null>(null);
  useEffect(() => {
    if (!getSecretStorageAvailable()) return;
    let live = true;
    getSecretStorage({})
      .then((answer) => live && setStorage(answer))
      .catch(() => live && setStorage(null));
    return () => {
      live = false;
    };
  }, [saved]);
  const say = t as unknown as (key: string, values?: Record<string, string>) => string;
  return (
    <div className="muted secret-storage" role="status" aria-label={t("remoteSection.secretTitle")}>
      {secretLines(storage, say).map((line) => (
        <p key={line}>{line}</p>
      ))}
    </div>
  );
}

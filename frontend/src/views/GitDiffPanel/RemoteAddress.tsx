// Where the repository is published: the address of its "origin" (else its
// first remote), read again with the repository's status.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { NativeErrorBody } from "../../components/Dialog";
import { Name, nameText } from "../../components/Name";
import { errorText } from "../../stores/errors";
import { getGitRemoteAvailable } from "../../stores/git/commands";
import { useWorkspaceGit } from "../../stores/git";
import { gitCall } from "../../stores/git/commands";
import { shownRemoteAddress } from "../../stores/git/remote";

export function RemoteAddress({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation("git");
  const branch = useWorkspaceGit(workspaceId).status?.branchName ?? null;
  const [address, setAddress] = useState<string | null | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (!getGitRemoteAvailable()) return;
    let live = true;
    gitCall("get_git_remote", { workspaceId })
      .then((url) => {
        if (!live) return;
        setError(null);
        setAddress(typeof url === "string" && url.trim() ? url : null);
      })
      .catch((e) => live && setError(errorText(e)));
    return () => {
      live = false;
    };
  }, [workspaceId, branch]);
  if (address === undefined && !error) return null;
  const shown = address ? shownRemoteAddress(address) : null;
  return (
    <p className="git-remote-address muted">
      <span>{t("remoteAddress")}: </span>
      {error ? <span className="error-text">
          <NativeErrorBody error={error} />
        </span> : shown ? <code title={nameText(shown)}><Name text={shown} /></code> : <span>{t("noRemote")}</span>}
    </p>
  );
}

// Remote mode and the web service: where the page's backend lives, the local
// daemon it can start, and the address (with its token) a browser uses.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ErrorText, NativeErrorBody } from "../../components/Dialog";
import { transport } from "../../stores/shell";
import {
  daemonControlAvailable,
  daemonStatus,
  followWebServiceStatus,
  isLoopbackHost,
  startDaemon,
  startWebService,
  stopDaemon,
  stopWebService,
  webServiceAvailable,
  webServiceStatus,
  type DaemonStatus,
  type WebServiceStatus,
} from "../../stores/agents";
import { useSettings } from "../../stores/settings";
import { refreshWorkspaces } from "../../stores/workspaces";
import { FieldsForm } from "./FieldsForm";
import { SecretStorageNote } from "./SecretStorageNote";
import { maskSecret } from "./formModel";
import { REMOTE_FIELDS, WEB_SERVICE_FIELDS } from "./specs";
import { useAnswer } from "./useAnswer";

function Daemon() {
  const { t } = useTranslation("settings");
  const available = daemonControlAvailable();
  const { value, error, busy, run } = useAnswer<DaemonStatus>(daemonStatus, available);
  if (!available) return <p>{t("unavailable")}</p>;
  return (
    <div className="form">
      <p role="status" aria-label={t("remoteSection.daemonStatus")}>
        {/* Only whether a daemon answers at the endpoint is known, not who started it. */}
        {value
          ? !isLoopbackHost(value.host)
            ? t("remoteSection.daemonElsewhere", { host: value.host })
            : t(value.running ? "remoteSection.daemonAnswers" : "remoteSection.daemonSilent", { host: value.host })
          : t("loading")}
        {value?.lastError && (
          <>
            {" · "}
            <NativeErrorBody error={value.lastError} />
          </>
        )}
      </p>
      <div className="settings-actions">
        <button type="button" disabled={busy || (!!value && !isLoopbackHost(value.host))} onClick={() => void run(startDaemon)}>
          {t("remoteSection.startDaemon")}
        </button>
        <button type="button" disabled={busy || (!!value && !isLoopbackHost(value.host))} onClick={() => void run(stopDaemon)}>
          {t("remoteSection.stopDaemon")}
        </button>
      </div>
      <ErrorText error={error} />
    </div>
  );
}

function WebService() {
  const { t } = useTranslation("settings");
  const available = webServiceAvailable();
  const settings = useSettings((s) => s.settings);
  const { value, error, busy, run, refresh } = useAnswer<WebServiceStatus>(webServiceStatus, available);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => (available ? followWebServiceStatus(() => void refresh(webServiceStatus)) : undefined), [available]);
  const [showToken, setShowToken] = useState(false);
  const [askStop, setAskStop] = useState(false);
  // This page itself may come through the web service: stopping it cuts the
  // page off, so that is asked first.
  const servedHere = transport() === "web";
  if (!available) return <p>{t("unavailable")}</p>;
  const port = typeof settings?.webServicePort === "number" ? settings.webServicePort : null;
  const token = typeof settings?.webServiceToken === "string" ? settings.webServiceToken : null;
  return (
    <div className="form">
      <p role="status" aria-label={t("remoteSection.webStatus")}>
        {value ? (value.running ? t("remoteSection.running") : t("remoteSection.stopped")) : t("loading")}
        {value?.lastError && (
          <>
            {" · "}
            <NativeErrorBody error={value.lastError} />
          </>
        )}
      </p>
      {value?.running && (
        <dl className="usage-totals">
          <div>
            <dt>{t("remoteSection.address")}</dt>
            {value.addresses.map((a) => (
              <dd key={a}>
                <a href={a} target="_blank" rel="noreferrer">
                  {a}
                </a>
              </dd>
            ))}
          </div>
          {value.webAccessToken && (
            <div>
              <dt>{t("remoteSection.token")}</dt>
              <dd aria-label={t("remoteSection.token")}>{showToken ? value.webAccessToken : maskSecret(value.webAccessToken)}</dd>
            </div>
          )}
        </dl>
      )}
      <div className="settings-actions">
        <button type="button" disabled={busy || value?.running === true} onClick={() => void run(() => startWebService(port, token))}>
          {t("remoteSection.startWeb")}
        </button>
        <button type="button" disabled={busy || value?.running === false} onClick={() => (servedHere ? setAskStop(true) : void run(stopWebService))}>
          {t("remoteSection.stopWeb")}
        </button>
        {value?.webAccessToken && (
          <button type="button" aria-pressed={showToken} onClick={() => setShowToken(!showToken)}>
            {t("remoteSection.showToken")}
          </button>
        )}
      </div>
      {value?.running === true && <p className="muted">{t("remoteSection.webRunningHint")}</p>}
      <ErrorText error={error} />
      {askStop && (
        <ConfirmDialog
          title={t("remoteSection.stopWebTitle")}
          body={t("remoteSection.stopWebBody")}
          confirmLabel={t("remoteSection.stopWeb")}
          danger
          onConfirm={async () => {
            await run(stopWebService);
          }}
          onClose={() => setAskStop(false)}
        />
      )}
    </div>
  );
}

export default function RemoteSection() {
  const { t } = useTranslation("settings");
  // The daemon's status is asked again for another endpoint.
  const endpoint = useSettings((s) => `${s.settings?.backendMode ?? ""} ${s.settings?.remoteBackendHost ?? ""}`);
  return (
    <>
      <h4>{t("remoteSection.backend")}</h4>
      {/* Another backend has other workspaces: the sidebar reads them again. */}
      <FieldsForm specs={REMOTE_FIELDS} onSaved={() => void refreshWorkspaces().catch(() => {})} />
      <SecretStorageNote />
      <h4>{t("remoteSection.daemon")}</h4>
      <Daemon key={endpoint} />
      <h4>{t("remoteSection.webService")}</h4>
      <FieldsForm specs={WEB_SERVICE_FIELDS} />
      <WebService />
    </>
  );
}

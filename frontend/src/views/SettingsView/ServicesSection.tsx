// The services around the agents: completion mail (its password is
// write-only: the page learns only whether one is kept), the dictation
// model and its download, and the companion chat's model service.
import { NotServedNote } from "../../components/NotServed";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { ConversationSync } from "./ConversationSync";
import { ErrorText } from "../../components/Dialog";
import { errorText } from "../../stores/errors";
import { vantiroChatStreamAvailable } from "../../stores/companion/chat";
import { dictationModelStatusAvailable } from "../../stores/companion/dictation";
import { getEmailInboundSettingsAvailable, getEmailSenderSettingsAvailable } from "../../stores/companion/mail";
import { petWindowToggle, petWindowToggleAvailable } from "../../stores/companion/pet";
import { useSettings } from "../../stores/settings";
import { isSoundFileName, playSound, playSoundFile, SOUND_IDS } from "../../components/sounds";
import { ChatService } from "./ChatService";
import { BrowserAgentHeading, BrowserAgentSettings, browserAgentSettingsAvailable } from "./BrowserAgentSettings";
import { ComputerUse, ComputerUseHeading, computerUseAvailable } from "./ComputerUse";
import { Field, useSettingSaver } from "./serviceFields";
import { Dictation, DictationSettings } from "./DictationServices";
import { Inbound, Mail } from "./MailServices";
import { useKeptText } from "../../components/useKeptText";
import { nowT } from "../../i18n";

// The turn-end sound, heard as it is chosen.
function NotificationSound() {
  const { t } = useTranslation("settings");
  const settings = useSettings((s) => s.settings);
  const { error, save } = useSettingSaver();
  const [path, setPath] = useState(settings?.notificationSoundCustomPath ?? "");
  const [note, setNote] = useKeptText();
  if (!settings) return null;
  // Played once the choice is kept: the window serves only the file the
  // settings name.
  const tryFile = async (file: string, kept: Promise<unknown>) => {
    setNote(null);
    const chosen = file.trim();
    if (!chosen) return;
    if (!isSoundFileName(chosen)) return setNote(() => nowT(t)("services.soundNotAudio"));
    await kept;
    if (!(await playSoundFile(chosen))) setNote(() => nowT(t)("services.soundUnplayable"));
  };
  return (
    <div className="form" role="group" aria-label={t("services.sound")}>
      <Field label={t("services.soundChoice")}>
        {(id) => (
          <select
            id={id}
            value={settings.notificationSoundId}
            onChange={(e) => {
              const value = e.target.value;
              const kept = save({ notificationSoundId: value });
              if (value === "custom") void tryFile(path, kept);
              else playSound(value);
            }}
          >
            <option value="default">{t("services.soundDefault")}</option>
            {SOUND_IDS.map((id) => (
              <option key={id} value={id}>
                {t(`services.sounds.${id}` as "services.sounds.bell", { defaultValue: id })}
              </option>
            ))}
            <option value="custom">{t("services.soundCustom")}</option>
          </select>
        )}
      </Field>
      {settings.notificationSoundId === "custom" && (
        <Field label={t("services.soundPath")}>
          {(id) => (
            <input
              id={id}
              value={path}
              spellCheck={false}
              onChange={(e) => setPath(e.target.value)}
              onBlur={() => {
                void tryFile(path, save({ notificationSoundCustomPath: path.trim() }));
              }}
            />
          )}
        </Field>
      )}
      {note && <p role="status">{note}</p>}
      <ErrorText error={error} />
    </div>
  );
}

// The pet window, shown or hidden from here; it follows the agents' state.
function Pet() {
  const { t } = useTranslation("settings");
  const [shown, setShown] = useState<boolean | null>(null);
  const [error, setError] = useState<string | null>(null);
  const toggle = async () => {
    setError(null);
    try {
      setShown((await petWindowToggle({})) === true);
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <div className="form">
      <div className="settings-actions">
        <button type="button" aria-pressed={shown ?? undefined} onClick={() => void toggle()}>
          {t("services.petToggle")}
        </button>
        {shown !== null && <span role="status">{shown ? t("services.petShown") : t("services.petHidden")}</span>}
      </div>
      <ErrorText error={error} />
    </div>
  );
}

export default function ServicesSection() {
  const { t } = useTranslation("settings");
  return (
    <>
      <h4>{t("services.mail")}</h4>
      {getEmailSenderSettingsAvailable() ? <Mail /> : <p>{t("unavailable")}</p>}
      <h4>{t("services.inboundForm")}</h4>
      {getEmailInboundSettingsAvailable() ? <Inbound /> : <p>{t("unavailable")}</p>}
      <h4>{t("services.dictation")}</h4>
      {dictationModelStatusAvailable() ? (
        <>
          <DictationSettings />
          <Dictation />
        </>
      ) : (
        <p>{t("unavailable")}</p>
      )}
      <h4>{t("services.sound")}</h4>
      <NotificationSound />
      <h4>{t("services.pet")}</h4>
      {petWindowToggleAvailable() ? <Pet /> : <NotServedNote />}
      <BrowserAgentHeading />
      {browserAgentSettingsAvailable() ? <BrowserAgentSettings /> : <NotServedNote />}
      <ComputerUseHeading />
      {computerUseAvailable() ? <ComputerUse /> : <NotServedNote />}
      <h4>{t("chatService.title")}</h4>
      {vantiroChatStreamAvailable() ? <ChatService /> : <p>{t("unavailable")}</p>}
      <h4>{t("sync.title")}</h4>
      <ConversationSync />
    </>
  );
}

// The pet window's page: a small companion whose pose follows the agents'
// turns; a click brings the workbench forward.
import { useEffect, useState } from "react";
import { I18nextProvider, useTranslation } from "react-i18next";
import { i18n, registerStrings } from "../../i18n";
import { onAppServerEvent, petFocusMain, petFocusMainAvailable, petWindowHide, petWindowHideAvailable } from "../../stores/companion/pet";
import { markReady, startPage } from "../../stores/boot";
import { updateSettings } from "../../stores/settings";
import { petAfter, START, type PetState } from "./state";
import { strings } from "./strings";
import "./pet.css";

registerStrings("pet", strings);

// `inline`: the companion in a corner of the page, where there is no pet
// window (a browser); hiding it there turns the setting off.
function Pet({ inline = false }: { inline?: boolean }) {
  const { t } = useTranslation("pet");
  const [state, setState] = useState<PetState>(START);
  useEffect(() => onAppServerEvent((e) => setState((s) => petAfter(s, e.workspace_id, e.message))), []);
  const body = (
    <>
      <button
        type="button"
        className="pet-sprite"
        aria-label={t("focus")}
        title={t(state.mood)}
        onClick={() => !inline && petFocusMainAvailable() && void petFocusMain({}).catch(() => undefined)}
      >
        <span className="pet-body" aria-hidden="true">
          <span className="pet-eye" />
          <span className="pet-eye" />
        </span>
      </button>
      <p className="pet-status" role="status">
        {t(state.mood)}
      </p>
      {inline ? (
        <button type="button" className="icon-button pet-hide" aria-label={t("hide")} onClick={() => void updateSettings((s) => ({ ...s, petEnabled: false })).catch(() => undefined)}>
          ×
        </button>
      ) : (
        petWindowHideAvailable() && (
          <button type="button" className="icon-button pet-hide" aria-label={t("hide")} onClick={() => void petWindowHide({}).catch(() => undefined)}>
            ×
          </button>
        )
      )}
    </>
  );
  return inline ? (
    <aside className={`pet-inline mood-${state.mood}`} aria-label={t("pet")}>
      {body}
    </aside>
  ) : (
    <main className={`pet-window mood-${state.mood}`} aria-label={t("pet")}>
      {body}
    </main>
  );
}

export function InlinePet() {
  return <Pet inline />;
}

export default function PetApp() {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    void startPage().then(() => {
      setReady(true);
      void markReady();
    });
  }, []);
  return <I18nextProvider i18n={i18n}>{ready ? <Pet /> : null}</I18nextProvider>;
}

// The model field: the engine's models offered under it, any other model
// name typed in and kept; empty means the engine's default. OpenCode's
// default is the model of the user's own OpenCode configuration, which its
// model list cannot tell, so no entry of that list is badged as the default.
import { useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { nativeErrorText } from "../../i18n/nativeErrors";
import { loadCodexConfigModel, loadEngineModels, modelsKey, useCodexChoices, useEngineModels, withConfiguredDefault } from "../../stores/conversations/models";
import type { Engine } from "../../stores/conversations/reducer";
import { SuggestionList, optionId, useSuggestionKeys } from "./Suggestions";

interface ModelPickerProps {
  engine: Engine;
  workspaceId: string;
  value: string | null;
  onChange: (model: string | null) => void;
}

export function ModelPicker({ engine, workspaceId, value, onChange }: ModelPickerProps) {
  const { t } = useTranslation("conversation");
  const key = modelsKey(engine, workspaceId);
  const models = useEngineModels((s) => s.lists[key]);
  const error = useEngineModels((s) => s.errors[key]);
  // Codex's default is the model its configuration names, shown as such.
  const configured = useCodexChoices((s) => (engine === "codex" ? s.configModel[workspaceId] : null));
  useEffect(() => {
    if (engine === "codex") void loadCodexConfigModel(workspaceId);
  }, [engine, workspaceId]);
  const [open, setOpen] = useState(false);
  // What was typed since the list opened filters it; a fresh open shows all.
  const [filter, setFilter] = useState("");
  const id = useId();
  useEffect(() => {
    if (open) void loadEngineModels(engine, workspaceId);
  }, [open, engine, workspaceId]);

  const q = filter.trim().toLowerCase();
  const shown = withConfiguredDefault(models ?? [], configured).filter((m) => !q || m.model.toLowerCase().includes(q) || m.label.toLowerCase().includes(q));
  const keys = useSuggestionKeys(shown.length, `${key}\n${q}`);
  const take = (index: number) => {
    const m = shown[index];
    if (m) onChange(m.model);
    setOpen(false);
  };
  // An engine that lists nothing says so; the field still takes any name.
  const expanded = open && (shown.length > 0 || !models || !!error || models.length === 0);

  return (
    <span className="model-picker">
      <input
        type="text"
        role="combobox"
        className="composer-model"
        aria-label={t("model")}
        aria-expanded={expanded}
        aria-autocomplete="list"
        aria-controls={expanded ? id : undefined}
        aria-activedescendant={expanded && shown.length > 0 ? optionId(id, keys.active) : undefined}
        placeholder={engine === "opencode" ? t("modelDefaultOpenCode") : configured ? t("modelConfigured", { model: configured }) : t("modelDefault")}
        value={value ?? ""}
        onFocus={() => {
          setFilter("");
          setOpen(true);
        }}
        onBlur={() => setOpen(false)}
        onChange={(e) => {
          setFilter(e.target.value);
          setOpen(true);
          onChange(e.target.value.trim() ? e.target.value : null);
        }}
        onKeyDown={(e) => {
          if (!open) {
            if (e.key === "ArrowDown") {
              e.preventDefault();
              setOpen(true);
            }
            return;
          }
          // Tab leaves the field with what was typed.
          if (e.key === "Tab") {
            setOpen(false);
            return;
          }
          keys.onKey(e, take, () => setOpen(false));
        }}
      />
      {expanded && (
        <SuggestionList
          id={id}
          label={t("models")}
          items={shown.map((m) => ({ key: m.model, label: m.label, detail: m.label !== m.model ? m.model : m.description, badge: m.isDefault && engine !== "opencode" ? t("modelIsDefault") : undefined }))}
          active={keys.active}
          onPick={take}
          onHover={keys.setActive}
          status={!models ? t("pickerLoading") : error ? nativeErrorText(error) : models.length === 0 ? t("noModels") : null}
        />
      )}
    </span>
  );
}

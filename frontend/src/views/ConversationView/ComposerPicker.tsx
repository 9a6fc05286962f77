// The composer's "/" and "@" picker: what the trigger before the caret
// offers (the agent's commands and resources, or the workspace's files),
// loaded when it is typed, filtered as the query grows, and put in the
// message when picked.
import { useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { applyPick, filterEntries, loadFileEntries, loadResourceEntries, triggerAt, type PickerEntry } from "../../stores/conversations/picker";
import type { Engine } from "../../stores/conversations/reducer";
import { optionId, SuggestionList, useSuggestionKeys } from "./Suggestions";

interface PickerInput {
  text: string;
  caret: number;
  engine: Engine;
  workspaceId: string;
  // The message with the pick in it, and where its caret goes.
  onPicked: (out: { text: string; caret: number }) => void;
}

export function useComposerPicker({ text, caret, engine, workspaceId, onPicked }: PickerInput) {
  const { t } = useTranslation("conversation");
  // A trigger the person closed (Escape, leaving the box) stays closed.
  const [dismissedAt, setDismissedAt] = useState<number | null>(null);
  const found = triggerAt(text, caret);
  const trigger = found && found.start !== dismissedAt ? found : null;
  const [offered, setOffered] = useState<{ key: string; entries: PickerEntry[] | null; error: string | null }>({ key: "", entries: null, error: null });
  const offerKey = trigger ? `${trigger.char}\n${trigger.start}\n${engine}` : "";
  useEffect(() => {
    if (!trigger) return;
    let live = true;
    setOffered({ key: offerKey, entries: null, error: null });
    const read = trigger.char === "@" ? loadFileEntries(workspaceId) : loadResourceEntries(workspaceId, engine);
    read.then(
      (entries) => live && setOffered({ key: offerKey, entries, error: null }),
      (error: unknown) => live && setOffered({ key: offerKey, entries: [], error: error instanceof Error ? error.message : String(error) }),
    );
    return () => {
      live = false;
    };
  }, [offerKey]); // eslint-disable-line react-hooks/exhaustive-deps
  const choices = trigger && offered.key === offerKey && offered.entries ? filterEntries(offered.entries, trigger.query) : [];
  const keys = useSuggestionKeys(choices.length, `${offerKey}\n${trigger?.query ?? ""}`);
  const listId = useId();
  const pick = (index: number) => {
    const entry = choices[index];
    if (!trigger || !entry) return;
    onPicked(applyPick(text, trigger, caret, entry.insert));
  };
  const listed = !!trigger && choices.length > 0;
  return {
    // The message box's side of the list.
    boxProps: {
      "aria-autocomplete": "list" as const,
      "aria-controls": listed ? listId : undefined,
      "aria-activedescendant": listed ? optionId(listId, keys.active) : undefined,
    },
    // Whether the key moved in the list, picked or closed it.
    onKey: (e: React.KeyboardEvent<HTMLTextAreaElement>) => !!trigger && keys.onKey(e, pick, () => setDismissedAt(trigger.start)),
    // A closed trigger opens again once the text has none before the caret.
    onTextChange: (value: string, caretAt: number) => {
      if (dismissedAt !== null && !triggerAt(value, caretAt)) setDismissedAt(null);
    },
    onBlur: () => setDismissedAt(found?.start ?? null),
    onFocus: () => setDismissedAt(null),
    list: trigger && (
      <SuggestionList
        id={listId}
        label={trigger.char === "@" ? t("pickerFiles") : t("pickerResources")}
        items={choices.map((entry, i) => ({
          key: `${i}:${entry.insert}`,
          label: entry.label,
          detail: entry.description,
          badge: t(`picker_${entry.kind}`),
        }))}
        active={keys.active}
        onPick={pick}
        onHover={keys.setActive}
        status={offered.key !== offerKey || !offered.entries ? t("pickerLoading") : (offered.error ?? (choices.length === 0 ? t("pickerNone") : null))}
      />
    ),
  };
}

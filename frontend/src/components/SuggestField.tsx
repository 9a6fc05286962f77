// A text field with suggestions of its own (a combobox with a list box), in
// place of a browser's datalist: its list is part of the page, so Escape
// closes the list first and only a second Escape reaches the dialog around
// it, and the list is found by role and name like any other control.
//
// The suggestions are names another party chose (a remote, a branch): the
// list draws each by the naming rule, its marks set apart as everywhere on
// the page, while the field, where no mark can go, holds its text form. A
// name chosen from the list is handed back as itself, so two names whose
// text forms read alike never stand for each other.
import { useId, useState, type KeyboardEvent } from "react";
import { Name, nameText } from "./Name";

interface Props {
  label: string;
  value: string;
  options: readonly string[];
  // The field's text, and the name it stands for when chosen from the list
  // (null when typed).
  onChange: (value: string, chosen: string | null) => void;
}

export function SuggestField({ label, value, options, onChange }: Props) {
  const listId = useId();
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const wanted = value.trim().toLowerCase();
  const shown = options.filter((o) => nameText(o) !== value && nameText(o).toLowerCase().includes(wanted));
  const expanded = open && shown.length > 0;
  const choose = (option: string) => {
    onChange(nameText(option), option);
    setOpen(false);
    setActive(-1);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape" && expanded) {
      // The list is what Escape closes; the dialog stays.
      event.preventDefault();
      event.stopPropagation();
      setOpen(false);
      setActive(-1);
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      setOpen(true);
      if (!shown.length) return;
      const step = event.key === "ArrowDown" ? 1 : -1;
      setActive((at) => (at + step + shown.length) % shown.length);
    } else if (event.key === "Enter" && expanded && active >= 0 && shown[active] !== undefined) {
      event.preventDefault();
      choose(shown[active]);
    }
  };
  return (
    <span className="suggest-field">
      <input
        role="combobox"
        aria-label={label}
        aria-autocomplete="list"
        aria-expanded={expanded}
        aria-controls={listId}
        aria-activedescendant={expanded && active >= 0 ? `${listId}-${active}` : undefined}
        value={value}
        spellCheck={false}
        onChange={(e) => {
          onChange(e.target.value, null);
          setOpen(true);
          setActive(-1);
        }}
        onFocus={() => setOpen(true)}
        onClick={() => setOpen(true)}
        onBlur={() => setOpen(false)}
        onKeyDown={onKeyDown}
      />
      {expanded && (
        <ul id={listId} role="listbox" aria-label={label} className="suggest-list" data-popup>
          {shown.map((option, at) => (
            <li
              key={option}
              id={`${listId}-${at}`}
              role="option"
              // Read as the field will hold it once chosen.
              aria-label={nameText(option)}
              aria-selected={at === active}
              // Chosen before the field's blur closes the list.
              onMouseDown={(e) => {
                e.preventDefault();
                choose(option);
              }}
            >
              <Name text={option} />
            </li>
          ))}
        </ul>
      )}
    </span>
  );
}

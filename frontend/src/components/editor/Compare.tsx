// Two texts side by side with their differences marked, read only: the
// file on disk against the editor's text.
import { MergeView } from "@codemirror/merge";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { useEffect, useRef } from "react";
import { languageFor, languageSlot } from "./setup";

export interface CompareProps {
  path: string;
  left: string;
  right: string;
  leftLabel: string;
  rightLabel: string;
}

export default function Compare({ path, left, right, leftLabel, rightLabel }: CompareProps) {
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!host.current) return;
    // Not editable, so only its tabindex lets a keyboard reach and scroll each side.
    const side = (label: string) => [EditorState.readOnly.of(true), EditorView.editable.of(false), EditorView.contentAttributes.of({ "aria-label": label, tabindex: "0" }), languageSlot.of([])];
    const view = new MergeView({ a: { doc: left, extensions: side(leftLabel) }, b: { doc: right, extensions: side(rightLabel) }, parent: host.current });
    let alive = true;
    void languageFor(path).then((language) => {
      if (!alive || !language) return;
      view.a.dispatch({ effects: languageSlot.reconfigure(language) });
      view.b.dispatch({ effects: languageSlot.reconfigure(language) });
    });
    return () => {
      alive = false;
      view.destroy();
    };
  }, [path, left, right, leftLabel, rightLabel]);
  // Each side named on screen as well as to a screen reader, above it.
  return (
    <div className="editor-compare-pane">
      <div className="editor-compare-sides" aria-hidden="true">
        <span>{leftLabel}</span>
        <span>{rightLabel}</span>
      </div>
      <div ref={host} className="editor-compare" />
    </div>
  );
}

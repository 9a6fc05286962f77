// The file editor: one CodeMirror per open file, kept while its tab is shown.
// Its text follows the store: the person's typing goes out through onChange,
// a reload comes in as a new `text`.
import { gotoLine, openSearchPanel } from "@codemirror/search";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { forwardRef, useEffect, useImperativeHandle, useRef } from "react";
import { detectIndent, editorExtensions, languageFor, languageSlot } from "../../components/editor/setup";
import "./editor.css";

export interface EditorProps {
  path: string;
  text: string;
  label: string;
  readOnly?: boolean;
  onChange: (text: string) => void;
  onSave: () => void;
  reveal?: { line: number; column?: number; nonce: number } | null;
}

export interface EditorHandle {
  search(): void;
  goToLine(): void;
  // The cursor as 0-based line and character (Unicode scalar values).
  position(): { line: number; character: number } | null;
}

const FileCodeMirrorEditor = forwardRef<EditorHandle, EditorProps>(function FileCodeMirrorEditor(props, ref) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const latest = useRef(props);
  latest.current = props;
  // The text the editor last handed out: when it comes back as `text` there is
  // nothing to compare (the whole document, on every key).
  const sent = useRef<string | null>(null);

  useImperativeHandle(ref, () => ({
    search: () => view.current && openSearchPanel(view.current),
    goToLine: () => view.current && gotoLine(view.current),
    position: () => {
      const v = view.current;
      if (!v) return null;
      const head = v.state.selection.main.head;
      const line = v.state.doc.lineAt(head);
      return { line: line.number - 1, character: Array.from(line.text.slice(0, head - line.from)).length };
    },
  }));

  useEffect(() => {
    if (!host.current) return;
    const state = EditorState.create({
      doc: props.text,
      extensions: editorExtensions({
        label: props.label,
        indent: detectIndent(props.text),
        readOnly: props.readOnly,
        onChange: (text) => {
          sent.current = text;
          latest.current.onChange(text);
        },
        onSave: () => latest.current.onSave(),
      }),
    });
    const created = new EditorView({ state, parent: host.current });
    view.current = created;
    let alive = true;
    void languageFor(props.path).then((language) => {
      if (alive && language) created.dispatch({ effects: languageSlot.reconfigure(language) });
    });
    return () => {
      alive = false;
      created.destroy();
      view.current = null;
    };
    // One editor per file; the text is followed below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.path]);

  // A text from outside (a reload) replaces the editor's.
  useEffect(() => {
    const v = view.current;
    if (!v || props.text === sent.current) return;
    const current = v.state.doc.toString();
    if (current !== props.text) v.dispatch({ changes: { from: 0, to: current.length, insert: props.text } });
  }, [props.text]);

  useEffect(() => {
    const v = view.current;
    const reveal = props.reveal;
    if (!v || !reveal) return;
    const line = v.state.doc.line(Math.min(Math.max(1, reveal.line), v.state.doc.lines));
    const at = Math.min(line.to, line.from + Math.max(0, (reveal.column ?? 1) - 1));
    v.dispatch({ selection: EditorSelection.cursor(at), effects: EditorView.scrollIntoView(at, { y: "center" }) });
    v.focus();
  }, [props.reveal?.nonce]);

  return <div ref={host} className="file-editor" data-path={props.path} />;
});

export default FileCodeMirrorEditor;

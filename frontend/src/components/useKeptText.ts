import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { noticeText, type NoticeText } from "../stores/notices";

// A line a view keeps to show (a form's "Saved.", a status, a note): given
// as words (a function of the language), it is said in the language of the
// moment it is drawn; a text given as it is (a native message) stays.
//
//   const [note, setNote] = useKeptText();
//   setNote(() => nowT(t)("saved"));
export function useKeptText(): [string | null, (text: NoticeText | null) => void] {
  // Draws the owner again when the language changes.
  useTranslation();
  const [kept, setKept] = useState<{ text: NoticeText } | null>(null);
  const set = useCallback((text: NoticeText | null) => setKept(text === null ? null : { text }), []);
  return [kept ? noticeText(kept.text) : null, set];
}

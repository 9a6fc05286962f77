// A failure the page words itself. Its message is made in the language of
// the moment, yet a dialog's error line or a notice may keep showing it after
// the language changes: the message leads back to its words, so whatever
// draws it says it again in the page's language of that moment.
//
//   throw new PageError(() => i18n.t("errors.rewindWait"));

const WORDS = new Map<string, () => string>();
// Messages shown at once and then let go: the few latest are plenty.
const KEPT = 200;

export class PageError extends Error {
  readonly words: () => string;
  constructor(words: () => string) {
    super(words());
    this.words = words;
    WORDS.delete(this.message);
    WORDS.set(this.message, words);
    if (WORDS.size > KEPT) WORDS.delete(WORDS.keys().next().value as string);
  }
}

// The words of a page's own message, in the page's language now; null for
// any other text.
export function pageErrorWords(text: string): string | null {
  const words = WORDS.get(text);
  return words ? words() : null;
}

// A page's own failure kept as text (a row's refusal in a batch), leading
// back to its words as a PageError's message does.
export function pageErrorText(words: () => string): string {
  return new PageError(words).message;
}

// A program's terminal output as plain text: the escape sequences that colour
// or move the cursor on a terminal (CSI, OSC, and the two-byte ones) taken
// out, so a log shown in the page reads as the words it holds.
// eslint-disable-next-line no-control-regex
const ESCAPES = /\u001b\[[0-?]*[ -/]*[@-~]|\u009b[0-?]*[ -/]*[@-~]|\u001b\][^\u0007\u001b]*(?:\u0007|\u001b\\)?|\u001b[@-Z\\-_]/g;

export function withoutAnsi(text: string): string {
  return text.replace(ESCAPES, "");
}

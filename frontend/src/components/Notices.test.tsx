// @vitest-environment jsdom
import { act, useEffect } from "react";
import { createRoot } from "react-dom/client";
import { useTranslation } from "react-i18next";
import { afterEach, describe, expect, it } from "vitest";
import { i18n, nowT } from "../i18n";
import { PageError, pageErrorText } from "../i18n/pageError";
import { errorText } from "../stores/errors";
import { notify, useNotices } from "../stores/notices";
import { ErrorText } from "./Dialog";
import { Notices } from "./Notices";
import { useKeptText } from "./useKeptText";

// A form that keeps its "Copied" line, and a native text beside it.
function KeptLines() {
  const { t } = useTranslation();
  const [note, setNote] = useKeptText();
  const [native, setNative] = useKeptText();
  useEffect(() => {
    setNote(() => nowT(t)("app.copied"));
    setNative("a native text");
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <p className="kept-line">
      {note} / {native}
    </p>
  );
}

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(async () => {
  useNotices.setState({ notices: [] });
  await i18n.changeLanguage("en");
});

describe("texts the page keeps while its language changes", () => {
  it("draws standing notices, error lines and a form's kept lines in the language of the moment", async () => {
    await i18n.changeLanguage("en");
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    // A view's `t` of an English render, as a view hands it to a notice.
    const viewT = i18n.getFixedT("en");
    const failure = errorText(new PageError(() => i18n.t("errors.rewindWait")));
    const refusal = pageErrorText(() => i18n.t("errors.notDeleted"));
    await act(async () => {
      notify("success", () => i18n.t("app.archivedByKey", { title: "walk" }), 0, { label: () => i18n.t("app.undoArchive"), run: () => {} });
      notify("info", () => nowT(viewT)("app.copied"), 0);
      notify("error", failure, 0);
      notify("error", "CLI_NOT_FOUND:claude", 0);
      notify("info", "a name kept as it is", 0);
      root.render(
        <>
          <Notices />
          <ErrorText error={failure} />
          <ErrorText error={refusal} />
          <KeptLines />
        </>,
      );
    });
    const shown = () => [...host.querySelectorAll(".notice-text, .notice button:not(.icon-button), .error-text, .kept-line")].map((n) => n.textContent);
    const english = shown();
    expect(english).toEqual([
      "“walk” was archived.",
      "Undo",
      "Copied",
      "Wait for the turn to end before rewinding.",
      expect.stringContaining("CLI_NOT_FOUND:claude"),
      "a name kept as it is",
      "Wait for the turn to end before rewinding.",
      i18n.t("errors.notDeleted"),
      "Copied / a native text",
    ]);
    await act(async () => void (await i18n.changeLanguage("zh")));
    expect(shown()).toEqual([
      "“walk”已归档。",
      "撤销",
      "已复制",
      "请等这一轮结束后再回退。",
      expect.stringContaining("CLI_NOT_FOUND:claude"),
      "a name kept as it is",
      "请等这一轮结束后再回退。",
      i18n.t("errors.notDeleted", { lng: "zh" }),
      "已复制 / a native text",
    ]);
    expect(shown()[4]).not.toBe(english[4]);
    expect(i18n.t("errors.notDeleted", { lng: "zh" })).not.toBe(english[7]);
    act(() => root.unmount());
    host.remove();
  });

  it.each([
    ["en", "Undo", "Dismiss"],
    ["zh", "撤销", "关闭提示"],
  ])("puts a notice's action first in the keyboard's order, before any Dismiss (%s)", async (language, undo, dismiss) => {
    await i18n.changeLanguage(language);
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    await act(async () => {
      // A plain notice still standing when the archive's notice comes.
      notify("success", "Added proj", 0);
      notify("success", () => i18n.t("app.archivedByKey", { title: "walk" }), 0, { label: () => i18n.t("app.undoArchive"), run: () => {} });
      root.render(<Notices />);
    });
    const order = [...host.querySelectorAll<HTMLElement>("button")].filter((b) => b.tabIndex >= 0).map((b) => b.getAttribute("aria-label") ?? b.textContent);
    expect(order).toEqual([undo, dismiss, dismiss]);
    // Each Dismiss still stands in its own notice.
    expect([...host.querySelectorAll(".notice-text")].map((n) => n.textContent)).toEqual([i18n.t("app.archivedByKey", { title: "walk" }), "Added proj"]);
    act(() => root.unmount());
    host.remove();
  });
});

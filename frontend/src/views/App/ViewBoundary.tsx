import { Component, type ReactNode } from "react";
import { i18n } from "../../i18n";
import { reportClientError } from "../../stores/diagnostics";

// A view that throws shows why in its own place; the rest of the page stays.
export class ViewBoundary extends Component<{ children: ReactNode }, { error: string | null }> {
  override state = { error: null as string | null };

  static getDerivedStateFromError(error: unknown) {
    return { error: error instanceof Error ? error.message : String(error) };
  }

  override componentDidCatch(error: unknown) {
    reportClientError("view.render", { message: error instanceof Error ? error.message : String(error), stack: error instanceof Error ? (error.stack ?? null) : null });
  }

  override render() {
    if (this.state.error)
      return (
        <div role="alert" className="error-text view-error">
          {i18n.t("app.viewFailed", { error: this.state.error })}
        </div>
      );
    return this.props.children;
  }
}

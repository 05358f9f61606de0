// Keeps one bad value from leaving a window blank: a screen that throws while rendering is
// replaced by a notice with a way to render it again, and is rendered again by itself when the
// data it shows changes. The root above it (the dictation, the relay, the data duties) keeps running.
import { Component, type ErrorInfo, type ReactNode } from "react";
import type { Messages } from "../core/messages";

export interface RootErrorBoundaryProps {
  /** Any change of it renders the screens again. */
  resetKey: unknown;
  texts: Messages;
  /** The pill's page shows nothing instead of the notice. */
  quiet?: boolean;
  children?: ReactNode;
}

interface BoundaryState {
  failed: boolean;
  key: unknown;
}

export class RootErrorBoundary extends Component<RootErrorBoundaryProps, BoundaryState> {
  override state: BoundaryState = { failed: false, key: this.props.resetKey };

  static getDerivedStateFromError(): Partial<BoundaryState> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: RootErrorBoundaryProps, state: BoundaryState): Partial<BoundaryState> | null {
    return Object.is(props.resetKey, state.key) ? null : { key: props.resetKey, failed: false };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[AppRoot] a screen failed to render:", error, info.componentStack);
  }

  private readonly retry = () => this.setState({ failed: false });

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    if (this.props.quiet) return null;
    const { texts } = this.props;
    return (
      <div role="alert" data-screen="error" className="fixed inset-0 flex flex-col items-center justify-center gap-3 bg-white p-6 text-center text-sm text-gray-700">
        <p>{texts.ui_app_window_could_not_be_shown}</p>
        <button type="button" onClick={this.retry} className="rounded-md border border-gray-300 px-3 py-1.5 font-medium hover:bg-gray-50">
          {texts.ui_app_window_show_again}
        </button>
      </div>
    );
  }
}

import { Component, type ErrorInfo, type ReactNode } from "react";

interface State {
  error: unknown;
  failed: boolean;
}

/** Catches a failed render of any page role and offers a reload; its words are fixed in both languages. */
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("Uncaught UI error", error, info.componentStack);
  }

  private reload = () => {
    this.setState({ error: null, failed: false });
    window.location.reload();
  };

  render() {
    if (!this.state.failed) return this.props.children;
    const text = this.state.error instanceof Error ? this.state.error.message : String(this.state.error);
    return (
      <div className="dv-crash" role="alert">
        <h1 className="dv-crash__title">界面出现异常 / UI error</h1>
        <p className="dv-crash__detail">{text}</p>
        <button type="button" className="dv-btn dv-btn--primary" onClick={this.reload}>
          重新加载 / Reload
        </button>
      </div>
    );
  }
}

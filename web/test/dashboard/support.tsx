// Shared pieces of the dashboard's page tests: a controllable promise, a fake monitor client, and the
// provider rendered inside the toast provider with its record exposed to the test.
import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { ToastProvider } from "../../src/app/ui/Toasts";
import {
  MonitorClientContext,
  MonitorControlsProvider,
  useMonitorControls,
  type MonitorControls,
} from "../../src/dashboard";
import { emptyLive, normalizeLive, type LiveSnapshot, type MonitorClient } from "../../src/dashboard/monitorHttp";

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A monitor client whose "/live" reads the test answers one by one (or all at once with `liveAnswer`). */
export class FakeMonitorClient implements MonitorClient {
  /** Reads not yet answered, oldest first. */
  readonly pending: Array<Deferred<LiveSnapshot> & { signal?: AbortSignal }> = [];
  liveCalls = 0;
  historyReads = 0;
  liveAnswer?: () => LiveSnapshot;
  history: () => Promise<Record<string, Record<string, number>>> = async () => ({});

  fetchLive = (signal?: AbortSignal): Promise<LiveSnapshot> => {
    this.liveCalls += 1;
    if (this.liveAnswer) return Promise.resolve(this.liveAnswer());
    const read = Object.assign(deferred<LiveSnapshot>(), { signal });
    signal?.addEventListener("abort", () => {
      this.pending.splice(this.pending.indexOf(read), 1);
      read.reject(new DOMException("aborted", "AbortError"));
    });
    this.pending.push(read);
    return read.promise;
  };
  fetchHarnessHistory = async () => ({});
  fetchHistory = async () => ({});
  loadTokenHistory = () => {
    this.historyReads += 1;
    return this.history();
  };

  /** Answers the oldest unanswered read with a wire body, or fails it. */
  answer(wire: object | Error): void {
    const read = this.pending.shift();
    if (!read) throw new Error("no /live read in flight");
    if (wire instanceof Error) read.reject(wire);
    else read.resolve(normalizeLive(wire));
  }
}

export const live = (wire: object = {}): LiveSnapshot => ({ ...emptyLive, ...normalizeLive(wire) });

export const controls: { current: MonitorControls } = { current: undefined as unknown as MonitorControls };

function Probe() {
  controls.current = useMonitorControls();
  return null;
}

export function renderProvider(client: MonitorClient, children?: ReactNode) {
  return render(
    <ToastProvider>
      <MonitorClientContext.Provider value={client}>
        <MonitorControlsProvider>
          <Probe />
          {children}
        </MonitorControlsProvider>
      </MonitorClientContext.Provider>
    </ToastProvider>,
  );
}

/** The toasts on screen, oldest first, as "kind: message". */
export function toastTexts(): string[] {
  return [...document.querySelectorAll(".dv-toast")].map(
    (e) =>
      `${e.className.replace(/.*dv-toast--(\w+).*/, "$1")}: ${e.querySelector(".dv-toast__message")?.textContent ?? ""}`,
  );
}

// Agent command-line tools.
// One wrapper per native command, named after it; a failing command rejects with its text unchanged.
import { bridge, type Unlisten } from "../index";

/** The three tools the native side knows, by harness id. */
export type CliHarnessId = "codex" | "claude" | "qwen";

/** One tool as `cli_status` reports it (its keys are snake case, unlike other replies). */
export interface CliHarnessStatus {
  id: CliHarnessId;
  /** The tool's program was found (on PATH or in the usual per-user folders). */
  installed: boolean;
  /** Where it was found; null when not found. */
  path: string | null;
  /** npm was found (the same in all three records). */
  npm_ready: boolean;
  /** Empty when npm was found, else why an install will first fetch a private Node.js. */
  note: string;
}

/** Payload of "cli_install_progress", sent while `cli_install` works. */
export interface CliInstallProgress {
  harness: CliHarnessId;
  /** "node-index", "node-checksums", "node-download", "node-unpack" (the private Node.js), then "npm". */
  step: "node-index" | "node-checksums" | "node-download" | "node-unpack" | "npm";
  /** Bytes of the Node.js archive received so far ("node-download"); 0 for the other steps. */
  done: number;
  /** The archive's announced length; null when none was announced and for the other steps. */
  total: number | null;
}

export const CLI_INSTALL_PROGRESS = "cli_install_progress";

export const cliStatus = (): Promise<CliHarnessStatus[]> => bridge().invoke<CliHarnessStatus[]>("cli_status");
/** Resolves with the success message to show. */
export const cliInstall = (harness: CliHarnessId): Promise<string> =>
  bridge().invoke<string>("cli_install", { harness });
export const cliOpenTerminal = (harness: CliHarnessId): Promise<null> =>
  bridge().invoke<null>("cli_open_terminal", { harness });
/** Follows "cli_install_progress"; the returned function ends the subscription. */
export const listenCliInstallProgress = (handler: (progress: CliInstallProgress) => void): Promise<Unlisten> =>
  bridge().listen<CliInstallProgress>(CLI_INSTALL_PROGRESS, handler);

// Starts the simulated keyboard (tools/keyboard-sim, built into the build folder) for tests.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { afterEach, beforeEach, expect, vi } from "vitest";
import { setBridge, type Bridge } from "../../src/bridge";
import { emitter } from "../../src/rpc/bus";
import { connect, type RpcConnectionHandle } from "../../src/rpc/client";
import { connectAppSerial } from "../../src/rpc/transport_serial";
import { ptyRelayBridge } from "./pty_relay";

/** The simulator binary, from DV_BUILD_DIR or the worktree's build folder; undefined when not built. */
export function simBinary(): string | undefined {
  const dirs = [process.env.DV_BUILD_DIR, path.resolve(__dirname, "../../../build")].filter(Boolean) as string[];
  return dirs.map((d) => path.join(d, "tools/keyboard-sim/keyboard-sim")).find((p) => fs.existsSync(p));
}

/** Outside CI a missing simulator skips these tests; in CI it fails them. */
export const needSim = !simBinary() && process.env.CI !== "true";

/** A child process answering one line per request line, in order. */
class LineProcess {
  readonly lines: string[] = [];
  private waiters: Array<{ match: (line: string) => boolean; resolve: (line: string) => void }> = [];
  private readonly exited: Promise<void>;
  constructor(readonly child: ChildProcessWithoutNullStreams) {
    this.exited = new Promise((resolve) => child.once("exit", () => resolve()));
    readline.createInterface({ input: child.stdout }).on("line", (line) => {
      this.lines.push(line);
      const i = this.waiters.findIndex((w) => w.match(line));
      if (i >= 0) this.waiters.splice(i, 1)[0].resolve(line);
    });
  }
  next(match: (line: string) => boolean): Promise<string> {
    return new Promise((resolve) => this.waiters.push({ match, resolve }));
  }
  /** Stops the process and resolves once it has exited. */
  stop(): Promise<void> {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill();
    return this.exited;
  }
}

export class Simulator extends LineProcess {
  ptyPath = "";
  /** Sends one control command and resolves with its reply ("ok …", "state …", "error …"). */
  async command(line: string): Promise<string> {
    const reply = this.next((l) => /^(ok|state|error) /.test(l));
    this.child.stdin.write(line + "\n");
    return reply;
  }
  /** Resolves once the keyboard has read `n` requests in all (started with --log). */
  async requestsRead(n: number): Promise<void> {
    const read = () => this.lines.filter((l) => l.startsWith("req ")).length;
    while (read() < n) await this.next((l) => l.startsWith("req "));
  }
  async state(): Promise<Record<string, unknown>> {
    return JSON.parse((await this.command("state")).slice(6));
  }
  async replug(): Promise<string> {
    const pty = this.next((l) => l.startsWith("pty "));
    await this.command("replug");
    this.ptyPath = (await pty).slice(4);
    return this.ptyPath;
  }
}

export async function startSimulator(args: string[] = []): Promise<Simulator> {
  const binary = simBinary();
  if (!binary) throw new Error("keyboard-sim is not built (run scripts/build.sh)");
  const sim = new Simulator(spawn(binary, args));
  sim.ptyPath = (await sim.next((l) => l.startsWith("pty "))).slice(4);
  return sim;
}

/** The simulator's libprotobuf codec: "decode <type> <hex>" → JSON, "encode <type> <json>" → hex. */
export class CodecTool extends LineProcess {
  private queue: Promise<unknown> = Promise.resolve();
  run(line: string): Promise<string> {
    const result = this.queue.then(() => {
      const reply = this.next(() => true);
      this.child.stdin.write(line + "\n");
      return reply;
    });
    this.queue = result;
    return result;
  }
}

export function startCodecTool(): CodecTool {
  const binary = simBinary();
  if (!binary) throw new Error("keyboard-sim is not built (run scripts/build.sh)");
  return new CodecTool(spawn(binary, ["codec"]));
}

/**
 * The simulated keyboard for each test of a suite: a fresh folder for its link and the page's bridge
 * relayed to it over the pty before each test; stopped and put back after each test. The simulator
 * starts with `args` before each test, or, with `{ lazy: true }`, when the test calls `start`.
 */
export function useSimulatedKeyboard(args: string[] = [], { lazy = false } = {}) {
  let dir: string;
  let previous: Bridge;
  const current = {
    sim: undefined as unknown as Simulator,
    port: "",
    /** Starts the simulator with the suite's arguments and `more`. */
    async start(more: string[] = []): Promise<Simulator> {
      current.sim = await startSimulator(["--link", current.port, ...args, ...more]);
      return current.sim;
    },
  };
  beforeEach(async () => {
    vi.spyOn(console, "debug").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    dir = fs.mkdtempSync(path.join(os.tmpdir(), "dv-kbd-"));
    current.port = path.join(dir, "kbd");
    previous = setBridge(ptyRelayBridge());
    if (!lazy) await current.start();
  });
  afterEach(async () => {
    setBridge(previous);
    await current.sim?.stop();
    current.sim = undefined as unknown as Simulator;
    emitter.removeAllListeners();
    vi.restoreAllMocks();
    fs.rmSync(dir, { recursive: true, force: true });
  });
  return current;
}

/** Opens the page's client on `port` through the relayed bridge; `reports` collects the handshake. */
export async function connectClient(port: string) {
  const reports: Record<string, unknown> = {};
  let conn: RpcConnectionHandle | null = null;
  const transport = await connectAppSerial({ id: port, label: "USB" });
  const ok = await connect(transport, {
    setConnection: (c) => void (conn = c),
    setDeviceName: (v) => void (reports.name = v),
    setSerialNumber: (v) => void (reports.serial = v),
    setFirmwareVersion: (v) => void (reports.version = v),
    setBattery: (v) => void (reports.battery = v),
  });
  expect(ok).toBe(true);
  return { conn: conn! as RpcConnectionHandle, reports, connection: () => conn };
}

// Starts the simulated keyboard (tools/keyboard-sim, built into the build folder) for tests.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";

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
  constructor(readonly child: ChildProcessWithoutNullStreams) {
    readline.createInterface({ input: child.stdout }).on("line", (line) => {
      this.lines.push(line);
      const i = this.waiters.findIndex((w) => w.match(line));
      if (i >= 0) this.waiters.splice(i, 1)[0].resolve(line);
    });
  }
  next(match: (line: string) => boolean): Promise<string> {
    return new Promise((resolve) => this.waiters.push({ match, resolve }));
  }
  stop() {
    this.child.kill();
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

// The DeepSeek observer plug-in under Node: the observer's rules with a fake clock, and apply() in
// a child process that looks like the desktop host, writing into a temporary data folder.
process.env.TZ = "UTC";

import { test } from "node:test";
import assert from "node:assert/strict";
import { fork, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const pluginDir = join(here, "..", "..", "src", "deepseek_observer", "plugin");
const pluginUrl = pathToFileURL(join(pluginDir, "index.js")).href;
const { createObserver, syncPinnedSessions, syncDesktopSessions, isDesktopHostProcess, apply, name } =
  await import(pluginUrl);

const T0 = Date.UTC(2026, 11, 14, 10, 0, 0);
const manualClock = (start = T0) => {
  const clock = () => clock.now;
  clock.now = start;
  return clock;
};
const session = (id, cwd = "/home/u/shop") => ({ id, header: { cwd } });
const usage = (input, output = 0) => ({ inputTokens: input, outputTokens: output });
const pinnedObserver = (ids, clock = manualClock()) => {
  const observer = createObserver(clock);
  observer.setPinned(ids);
  return observer;
};

test("events set each listed task's state and activity", () => {
  const cases = [
    ["turn/start", {}, 1, "开始处理任务"],
    ["step/start", {}, 1, "正在处理任务"],
    ["tool/call", {}, 1, "调用工具"],
    ["tool/result", {}, 1, "工具已返回"],
    ["assistant/message", {}, 0, "正在回复"],
    ["turn/end", { reason: { kind: "completed" } }, 2, "任务完成"],
    ["turn/end", { reason: { kind: "cancelled" } }, 0, "任务中断"],
    ["turn/end", {}, 0, "任务中断"],
    ["something/else", {}, 0, ""],
  ];
  for (const [type, data, state, activity] of cases) {
    const observer = pinnedObserver(["a1"]);
    observer.event(session("a1"), { type, time: T0, data });
    const snap = observer.snapshot();
    assert.equal(snap.states[0], state, type);
    assert.equal(snap.tasks[0].activity, activity, type);
    assert.equal(snap.tasks[0].project, "shop");
  }
});

test("a done task older than five minutes shows idle but keeps its activity", () => {
  const clock = manualClock();
  const observer = pinnedObserver(["a1"], clock);
  observer.event(session("a1"), { type: "turn/end", time: T0, data: { reason: { kind: "completed" } } });
  clock.now = T0 + 300_000;
  assert.equal(observer.snapshot().states[0], 2);
  clock.now = T0 + 300_001;
  const snap = observer.snapshot();
  assert.equal(snap.states[0], 0);
  assert.equal(snap.tasks[0].activity, "任务完成");
  assert.equal(snap.tasks[0].updated, new Date(T0).toISOString());
});

test("tokens count once per step, afresh after a retry, and an invalid report replaces the step by 0", () => {
  const report = (observer, value, type = "assistant/message") =>
    observer.event(session("a1"), { type, time: T0, data: { turn: 1, step: 2, usage: value } });
  let observer = createObserver(manualClock());
  report(observer, usage(4000, 1000));
  report(observer, usage(6000, 2000));
  assert.equal(observer.snapshot().daily, 8000);

  observer = createObserver(manualClock());
  report(observer, usage(5000));
  observer.event(session("a1"), { type: "llm/retry-started", time: T0, data: { turn: 1, step: 2 } });
  report(observer, usage(8000));
  assert.equal(observer.snapshot().daily, 13000);

  observer = createObserver(manualClock());
  report(observer, usage(5000));
  report(observer, { inputTokens: -1, outputTokens: 10 });
  assert.equal(observer.snapshot().daily, 0);
  report(observer, { inputTokens: 1.5 });
  assert.equal(observer.snapshot().daily, 0);

  // A streamed attempt reports its last usage chunk; a report without turn and step counts nothing.
  observer = createObserver(manualClock());
  observer.event(session("a1"), {
    type: "assistant/attempt",
    time: T0,
    data: { turn: 3, step: 1, stream: [
      { type: "chunk", chunk: { type: "usage", usage: usage(100) } },
      { type: "chunk", chunk: { type: "usage", usage: usage(300, 20) } },
      { type: "chunk", chunk: { type: "text" } },
    ] },
  });
  observer.event(session("a1"), { type: "assistant/message", time: T0, data: { usage: usage(999) } });
  assert.equal(observer.snapshot().daily, 320);
});

test("the day's count starts at 0 after local midnight and continues from today's snapshot only", () => {
  const clock = manualClock(Date.UTC(2026, 11, 14, 23, 59, 0));
  const observer = createObserver(clock);
  observer.event(session("a1"), { type: "assistant/message", time: clock.now, data: { turn: 1, step: 1, usage: usage(700) } });
  assert.equal(observer.snapshot().daily, 700);
  const midnight = Date.UTC(2026, 11, 15, 0, 0, 1);
  observer.event(session("a1"), { type: "turn/start", time: midnight, data: {} });
  clock.now = midnight;
  assert.deepEqual([observer.snapshot().daily, observer.snapshot().day], [0, "2026-12-15"]);

  const today = createObserver(manualClock(), { day: "2026-12-14", daily: 1234, version: 2 });
  assert.equal(today.snapshot().daily, 1234);
  const yesterday = createObserver(manualClock(), { day: "2026-12-13", daily: 1234, version: 2 });
  assert.equal(yesterday.snapshot().daily, 0);
  const foreign = createObserver(manualClock(), { day: "2026-12-14", daily: -5 });
  assert.equal(foreign.snapshot().daily, 0);
});

test("pinned lists keep the first four distinct ids that are not archived", () => {
  const observer = createObserver(manualClock());
  observer.setArchived(["b2"]);
  assert.equal(observer.setPinned(["a1", "b2", "a1", "c3", "bad/id", "d4", "e5", "f6"]), true);
  const snap = observer.snapshot();
  assert.deepEqual(snap.tasks.map((t) => t.id), ["a1", "c3", "d4", "e5"]);
  assert.equal(snap.win, 4);
  assert.deepEqual(snap.states, [0, 0, 0, 0]);
  assert.equal(observer.setPinned(["a1", "c3", "d4", "e5"]), false);
  assert.equal(observer.setPinned("a1"), true);
  assert.deepEqual(observer.snapshot().states, [3, 3, 3, 3]);
});

test("ids that are not plain are ignored, titles and folders are sanitised", () => {
  const observer = pinnedObserver(["ok"]);
  for (const id of ["a/b", "x".repeat(101), "", 42]) observer.event(session(id), { type: "turn/start", time: T0 });
  observer.setMetadata("ok", { title: "  Fix\tthe\u0000 bug \u2003 now ", cwd: "C:\\work\\repo\\" });
  const snap = observer.snapshot();
  assert.deepEqual(snap.tasks, [{ id: "ok", title: "Fix the bug now", project: "repo", activity: "" }]);
  observer.setMetadata("ok", { title: "t".repeat(200) });
  assert.equal(observer.snapshot().tasks[0].title.length, 120);
});

test("the snapshot holds exactly its listed members, nothing of the session's content", () => {
  const observer = pinnedObserver(["a1"]);
  observer.event(session("a1"), {
    type: "assistant/message",
    time: T0,
    data: { turn: 1, step: 1, usage: usage(1), prompt: "secret prompt", stream: [{ type: "text", text: "secret" }] },
  });
  const snap = observer.snapshot();
  assert.deepEqual(Object.keys(snap), ["version", "source", "pid", "at", "day", "states", "win", "daily", "tasks"]);
  assert.deepEqual(Object.keys(snap.tasks[0]), ["id", "project", "activity", "updated"]);
  assert.ok(!JSON.stringify(snap).includes("secret"));
});

test("host services: without a workspace registry nothing is listed; titles are read for listed ids only", async () => {
  const observer = createObserver(manualClock());
  assert.equal(syncPinnedSessions({}, observer), false);
  assert.deepEqual(observer.snapshot().states, [3, 3, 3, 3]);
  assert.equal(syncPinnedSessions({ get: () => { throw new Error("no"); } }, observer), false);

  const asked = [];
  const ctx = {
    workspaceRegistry: { pinnedSessionIds: ["a1", "b2"], archivedSessionIds: ["b2"] },
    sessionQuery: {
      readTitleSnapshots: async (ids) => {
        asked.push(ids);
        return [
          { status: "fulfilled", sessionId: "a1", value: { title: { title: "Pinned chat" }, session: { cwd: "/p/app" } } },
          { status: "fulfilled", sessionId: "zz", value: { title: { title: "not listed" } } },
          { status: "rejected", sessionId: "a1", reason: "x" },
        ];
      },
    },
  };
  await syncDesktopSessions(ctx, observer);
  assert.deepEqual(asked, [["a1"]]);
  assert.deepEqual(observer.snapshot().tasks, [{ id: "a1", title: "Pinned chat", project: "app", activity: "" }]);
});

test("a session that goes quiet turns idle; the oldest unpinned sessions make room past 200", () => {
  const clock = manualClock();
  const observer = pinnedObserver(["keep"], clock);
  observer.status("keep", true);
  assert.equal(observer.snapshot().tasks[0].activity, "正在处理任务");
  observer.status("keep", false);
  assert.deepEqual([observer.snapshot().states[0], observer.snapshot().tasks[0].activity], [0, "空闲"]);
  for (let i = 0; i < 250; i += 1) observer.event(session(`s${i}`), { type: "turn/start", time: T0 + i });
  assert.equal(observer.snapshot().tasks[0].id, "keep");
  assert.equal(name, "dorvalink-desktop-observer");
  assert.equal(isDesktopHostProcess(), false);
});

// A child process started like the desktop host: its entry script is the host's, it has an IPC
// channel, and it applies the plug-in to a fake context.
const HOST_SCRIPT = `
const plugin = await import(process.env.PLUGIN_URL);
const handlers = {};
let dispose;
const services = JSON.parse(process.env.SERVICES || "{}");
plugin.apply({ on: (event, fn) => { handlers[event] = fn; }, effect: (fn) => { dispose = fn(); }, get: (key) => services[key] });
if (handlers["session/event"]) handlers["session/event"]({ id: "a1", header: { cwd: "/w/shop" } },
  { type: "assistant/message", time: Date.now(), data: { turn: 1, step: 1, usage: { inputTokens: 42 } } });
process.send("applied");
process.on("message", () => { if (dispose) dispose(); process.disconnect(); });
`;

function withHost(env, check) {
  const root = mkdtempSync(join(tmpdir(), "dv-plugin-"));
  const entry = join(root, "app", "node_modules", "@deepseek-ai", "dsh-desktop-host", "lib", "index.js");
  mkdirSync(dirname(entry), { recursive: true });
  writeFileSync(entry, HOST_SCRIPT);
  writeFileSync(join(dirname(entry), "..", "package.json"), '{"type":"module"}');
  const childEnv = { PATH: process.env.PATH, TZ: "UTC", PLUGIN_URL: pluginUrl, ...env(root) };
  return new Promise((resolve, reject) => {
    const child = fork(entry, [], { env: childEnv, stdio: ["ignore", "inherit", "inherit", "ipc"] });
    const timer = setTimeout(() => { child.kill(); reject(new Error("host did not answer")); }, 60_000);
    child.on("message", () => {
      try {
        check(root);
        child.send("stop");
      } catch (error) {
        child.kill();
        reject(error);
      }
    });
    child.on("exit", () => {
      clearTimeout(timer);
      rmSync(root, { recursive: true, force: true });
      resolve();
    });
  });
}

const SERVICES = JSON.stringify({ workspaceRegistry: { pinnedSessionIds: ["a1"], archivedSessionIds: [] } });

test("in the desktop host it writes a compact, private snapshot into the data folder's monitor folder", async () => {
  const layouts = [
    [(root) => ({ APPDATA: join(root, "roaming"), HOME: join(root, "home") }), "roaming"],
    [(root) => ({ XDG_DATA_HOME: join(root, "xdg"), HOME: join(root, "home") }), "xdg"],
    [(root) => ({ HOME: join(root, "home") }), join("home", ".local", "share")],
    [(root) => ({ APPDATA: "relative", HOME: join(root, "home") }), join("home", ".local", "share")],
  ];
  for (const [env, base] of layouts) {
    await withHost((root) => ({ ...env(root), SERVICES }), (root) => {
      const file = join(root, base, "DorvalinkStudio", "monitor", "deepseek-desktop.json");
      const text = readFileSync(file, "utf8");
      assert.ok(!/\s/.test(text.replace(/"[^"]*"/g, "")), "compact");
      const snap = JSON.parse(text);
      assert.deepEqual([snap.version, snap.source, snap.win, snap.daily, snap.tasks[0].project], [2, "deepseek-desktop-plugin", 1, 42, "shop"]);
      assert.equal(statSync(file).mode & 0o777, 0o600);
    });
  }
});

test("a previous snapshot continues today's count unless it is oversized or a link", async () => {
  const monitorDir = (root) => join(root, "data", "DorvalinkStudio", "monitor");
  const previous = (daily) => JSON.stringify({ version: 2, source: "deepseek-desktop-plugin", day: new Date().toISOString().slice(0, 10), daily });
  const prepare = (root, write) => {
    mkdirSync(monitorDir(root), { recursive: true });
    write(join(monitorDir(root), "deepseek-desktop.json"), root);
    return { APPDATA: join(root, "data"), SERVICES };
  };
  const daily = (root) => JSON.parse(readFileSync(join(monitorDir(root), "deepseek-desktop.json"), "utf8")).daily;
  await withHost((root) => prepare(root, (file) => writeFileSync(file, previous(1000))), (root) => assert.equal(daily(root), 1042));
  await withHost((root) => prepare(root, (file) => writeFileSync(file, previous(1000) + " ".repeat(70_000))),
    (root) => assert.equal(daily(root), 42));
  await withHost((root) => prepare(root, (file) => {
    writeFileSync(join(root, "elsewhere.json"), previous(1000));
    symlinkSync(join(root, "elsewhere.json"), file);
  }), (root) => assert.equal(daily(root), 42));
});

test("loaded by the command-line tool instead of the desktop host it writes nothing", () => {
  const root = mkdtempSync(join(tmpdir(), "dv-plugin-cli-"));
  try {
    const script = `const p = await import(${JSON.stringify(pluginUrl)}); p.apply({ on() {}, effect() {} });`;
    const run = spawnSync(process.execPath, ["--input-type=module", "-e", script], { env: { APPDATA: root, PATH: process.env.PATH } });
    assert.equal(run.status, 0);
    assert.equal(existsSync(join(root, "DorvalinkStudio")), false);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

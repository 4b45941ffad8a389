// Dorvalink's observer inside the DeepSeek desktop app. It follows the desktop sessions' events and
// the user's pinned chats and publishes a small snapshot, "deepseek-desktop.json", in Dorvalink's
// monitor folder whenever something changes and at least every 5 s. Only the snapshot's members
// leave the host: no prompts, tool arguments, transcripts or credentials. It writes nothing else,
// runs only in the desktop host process, and swallows every error so the host is never disturbed.
import { lstatSync, mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { dirname, isAbsolute, join } from "node:path";

export const name = "dorvalink-desktop-observer";

const MAX_SESSIONS = 200;
const MAX_TOKENS = 1_000_000_000_000;
const PINNED_TASKS = 4;
const DONE_TO_IDLE_MS = 300_000;
const HEARTBEAT_MS = 5_000;
const TITLE_REFRESH_MS = 30_000;
const PREVIOUS_SNAPSHOT_BYTES = 65_536;
const SNAPSHOT_SOURCE = "deepseek-desktop-plugin";

// Session ids are used as keys and reach the monitor: only plain ids pass.
function safeId(value) {
  return typeof value === "string" && /^[A-Za-z0-9_-]{1,100}$/.test(value) ? value : "";
}

// The display name of a working folder: its last part, without control characters.
function safeProject(value) {
  if (typeof value !== "string") return "";
  const parts = value.replace(/[\\/]+$/, "").split(/[\\/]/);
  return parts[parts.length - 1].replace(/[\u0000-\u001f\u007f]/g, "").slice(0, 64);
}

function safeTitle(value) {
  if (typeof value !== "string") return "";
  return value.replace(/[\u0000-\u001f\u007f]/g, " ").replace(/\s+/g, " ").trim().slice(0, 120);
}

function localDay(time) {
  const date = new Date(time);
  const pad = (n) => String(n).padStart(2, "0");
  return `${String(date.getFullYear()).padStart(4, "0")}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

// The tokens of one usage report; a report with any counter out of range counts as 0.
function usageTotal(usage) {
  if (!usage || typeof usage !== "object") return 0;
  let total = 0;
  for (const key of ["inputTokens", "outputTokens", "cacheReadTokens", "cacheWriteTokens"]) {
    const value = usage[key];
    if (value === undefined || value === null) continue;
    if (!Number.isSafeInteger(value) || value < 0 || value > MAX_TOKENS) return 0;
    total += value;
  }
  return Math.min(total, MAX_TOKENS);
}

function hasValue(value) {
  return value !== undefined && value !== null && value !== false && value !== 0 && value !== "";
}

// The usage an event reports, if it reports one.
function eventUsage(type, data) {
  if (type === "assistant/message" && data && hasValue(data.usage)) return usageTotal(data.usage);
  if (type !== "assistant/message" && type !== "assistant/attempt") return undefined;
  const stream = data && data.stream;
  if (!Array.isArray(stream)) return undefined;
  for (let i = stream.length - 1; i >= 0; i -= 1) {
    const item = stream[i];
    if (item && item.type === "chunk" && item.chunk && item.chunk.type === "usage") return usageTotal(item.chunk.usage);
  }
  return undefined;
}

const EVENT_STATES = {
  "turn/start": [1, "开始处理任务"],
  "step/start": [1, "正在处理任务"],
  "tool/call": [1, "调用工具"],
  "tool/result": [1, "工具已返回"],
};

// The observer's state without the host or any file: it can run, and be tested, on its own.
export function createObserver(clock = () => Date.now(), previous = undefined) {
  const sessions = new Map();
  let pinned = [];
  let archived = new Set();
  let day = localDay(clock());
  let daily = 0;
  const stepUsage = new Map();
  if (previous && previous.day === day && Number.isSafeInteger(previous.daily) && previous.daily >= 0 &&
      previous.daily <= MAX_TOKENS) {
    daily = previous.daily;
  }

  function rollDay(time) {
    const today = localDay(time);
    if (today === day) return;
    day = today;
    daily = 0;
    stepUsage.clear();
  }

  function findTask(id, cwd, time = clock()) {
    const key = safeId(id);
    if (!key) return undefined;
    let task = sessions.get(key);
    if (!task) {
      task = { id: key, state: 0, project: safeProject(cwd), activity: "", updatedAt: time };
      sessions.set(key, task);
    } else if (typeof cwd === "string" && cwd !== "") {
      task.project = safeProject(cwd);
    }
    task.updatedAt = time;
    if (sessions.size > MAX_SESSIONS) {
      let oldest;
      for (const candidate of sessions.values()) {
        if (pinned.includes(candidate.id)) continue;
        if (!oldest || candidate.updatedAt < oldest.updatedAt) oldest = candidate;
      }
      if (oldest) sessions.delete(oldest.id);
    }
    return task;
  }

  function event(session, record) {
    if (!session || !record || typeof record.time !== "number" || !Number.isFinite(record.time)) return;
    rollDay(record.time);
    const task = findTask(session.id, session.header && session.header.cwd, record.time);
    if (!task) return;
    const type = record.type;
    const data = record.data && typeof record.data === "object" ? record.data : undefined;
    if (Object.hasOwn(EVENT_STATES, type)) {
      [task.state, task.activity] = EVENT_STATES[type];
    } else if (type === "assistant/message") {
      task.activity = "正在回复";
    } else if (type === "turn/end") {
      const completed = Boolean(data && data.reason && data.reason.kind === "completed");
      task.state = completed ? 2 : 0;
      task.activity = completed ? "任务完成" : "任务中断";
    }
    const turn = data && data.turn;
    const step = data && data.step;
    if (!Number.isInteger(turn) || !Number.isInteger(step)) return;
    const stepKey = `${task.id}:${turn}:${step}`;
    if (type === "llm/retry-started") stepUsage.delete(stepKey);
    const value = eventUsage(type, data);
    if (value === undefined) return;
    daily = Math.min(MAX_TOKENS, Math.max(0, daily + value - (stepUsage.get(stepKey) ?? 0)));
    stepUsage.set(stepKey, value);
  }

  function status(id, running) {
    const task = findTask(id);
    if (!task) return;
    if (running) {
      task.state = 1;
      task.activity = "正在处理任务";
    } else if (task.state === 1) {
      task.state = 0;
      task.activity = "空闲";
    }
  }

  function setPinned(ids) {
    const next = [];
    if (Array.isArray(ids)) {
      for (const raw of ids) {
        const id = safeId(raw);
        if (id && !archived.has(id) && !next.includes(id)) next.push(id);
        if (next.length === PINNED_TASKS) break;
      }
    }
    const changed = next.length !== pinned.length || next.some((id, i) => id !== pinned[i]);
    for (const id of pinned) {
      const task = sessions.get(id);
      if (!next.includes(id) && task && task.updatedAt === 0) sessions.delete(id);
    }
    for (const id of next) {
      if (!sessions.has(id)) sessions.set(id, { id, state: 0, project: "", activity: "", updatedAt: 0 });
    }
    pinned = next;
    return changed;
  }

  function setArchived(ids) {
    const next = new Set(Array.isArray(ids) ? ids.map(safeId).filter(Boolean) : []);
    const changed = next.size !== archived.size || [...next].some((id) => !archived.has(id));
    archived = next;
    return changed;
  }

  function setMetadata(id, metadata) {
    const task = sessions.get(safeId(id));
    if (!task || !metadata || typeof metadata !== "object") return;
    const title = safeTitle(metadata.title);
    if (title) task.title = title;
    const project = safeProject(metadata.cwd);
    if (project) task.project = project;
  }

  function snapshot() {
    const at = clock();
    rollDay(at);
    const listed = pinned.filter((id) => sessions.has(id) && !archived.has(id)).slice(0, PINNED_TASKS)
      .map((id) => sessions.get(id));
    const states = [0, 1, 2, 3].map((i) => {
      const task = listed[i];
      if (!task) return 3;
      return task.state === 2 && at - task.updatedAt > DONE_TO_IDLE_MS ? 0 : task.state;
    });
    const tasks = listed.map((task) => {
      const entry = { id: task.id };
      if (task.title !== undefined) entry.title = task.title;
      entry.project = task.project;
      entry.activity = task.activity;
      if (task.updatedAt > 0) entry.updated = new Date(task.updatedAt).toISOString();
      return entry;
    });
    return { version: 2, source: SNAPSHOT_SOURCE, pid: process.pid, at, day, states, win: listed.length, daily, tasks };
  }

  return { event, status, setPinned, setArchived, setMetadata, snapshot };
}

// A host service by name; a lookup that throws counts as no service.
function service(ctx, key) {
  try {
    return (typeof ctx.get === "function" ? ctx.get(key) : ctx[key]) ?? undefined;
  } catch {
    return undefined;
  }
}

export function syncPinnedSessions(ctx, observer) {
  const registry = service(ctx, "workspaceRegistry");
  if (!registry) return observer.setPinned([]);
  try {
    // Archived first, so a chat archived a moment ago drops out of the pinned list in this pass.
    const archivedChanged = observer.setArchived(registry.archivedSessionIds);
    const pinnedChanged = observer.setPinned(registry.pinnedSessionIds);
    return archivedChanged || pinnedChanged;
  } catch {
    return observer.setPinned([]);
  }
}

// Reads the titles and working folders of the listed sessions only, never their transcripts.
export async function syncDesktopSessions(ctx, observer) {
  syncPinnedSessions(ctx, observer);
  const ids = observer.snapshot().tasks.map((task) => task.id);
  if (ids.length === 0) return;
  const query = service(ctx, "sessionQuery");
  if (!query || typeof query.readTitleSnapshots !== "function") return;
  const results = await query.readTitleSnapshots(ids);
  if (!Array.isArray(results)) return;
  for (const result of results) {
    if (!result || result.status !== "fulfilled" || !ids.includes(result.sessionId)) continue;
    const value = result.value || {};
    observer.setMetadata(result.sessionId, {
      title: value.title && value.title.title,
      cwd: value.session && value.session.cwd,
    });
  }
}

// The desktop host runs this module in an IPC child whose entry script is the host's own; the CLI
// loading the same profile in a plain process gets nothing from it.
export function isDesktopHostProcess() {
  const entry = process.argv[1];
  return typeof process.send === "function" && process.connected === true && typeof entry === "string" &&
    /[\\/]@deepseek-ai[\\/]dsh-desktop-host[\\/]lib[\\/]index\.js$/i.test(entry);
}

// Dorvalink's data folder, by the rule its programs use: APPDATA, else XDG_DATA_HOME, else
// ~/.local/share (on Windows always APPDATA).
function dataRoot() {
  const env = process.env;
  if (process.platform === "win32") return env.APPDATA || "";
  const usable = (value) => typeof value === "string" && value !== "" && isAbsolute(value);
  if (usable(env.APPDATA)) return env.APPDATA;
  if (usable(env.XDG_DATA_HOME)) return env.XDG_DATA_HOME;
  return usable(env.HOME) ? join(env.HOME, ".local", "share") : "";
}

function readPrevious(destination) {
  try {
    const info = lstatSync(destination);
    if (!info.isFile() || info.size > PREVIOUS_SNAPSHOT_BYTES) return undefined;
    const previous = JSON.parse(readFileSync(destination, "utf8"));
    if (previous && (previous.version === 1 || previous.version === 2) && previous.source === SNAPSHOT_SOURCE) {
      return previous;
    }
  } catch {
    // no usable previous snapshot
  }
  return undefined;
}

export function apply(ctx) {
  try {
    if (!isDesktopHostProcess()) return;
    const root = dataRoot();
    if (!root) return;
    const destination = join(root, "DorvalinkStudio", "monitor", "deepseek-desktop.json");
    const observer = createObserver(undefined, readPrevious(destination));
    let lastTitleRead = 0;
    let titleReadPending = false;

    const write = () => {
      try {
        mkdirSync(dirname(destination), { recursive: true });
        const temporary = `${destination}.${process.pid}.tmp`;
        writeFileSync(temporary, JSON.stringify(observer.snapshot()), { encoding: "utf8", mode: 0o600 });
        renameSync(temporary, destination);
      } catch {
        // the previous snapshot stays
      }
    };

    const publish = () => {
      let changed = false;
      try {
        changed = syncPinnedSessions(ctx, observer);
      } catch {
        // keeps the last pinned list
      }
      write();
      const now = Date.now();
      if (titleReadPending || (!changed && now - lastTitleRead < TITLE_REFRESH_MS)) return;
      lastTitleRead = now;
      titleReadPending = true;
      Promise.resolve()
        .then(() => syncDesktopSessions(ctx, observer))
        .then(write, () => {})
        .finally(() => {
          titleReadPending = false;
        });
    };

    const guarded = (fn) => (...args) => {
      try {
        fn(...args);
        publish();
      } catch {
        // an event the observer cannot use
      }
    };
    ctx.on("session/event", guarded((session, record) => observer.event(session, record)));
    ctx.on("api-session/status", guarded((id, running) => observer.status(id, running)));
    ctx.effect(() => {
      const timer = setInterval(publish, HEARTBEAT_MS);
      if (typeof timer.unref === "function") timer.unref();
      return () => clearInterval(timer);
    });
    publish();
  } catch {
    // the host goes on without the observer
  }
}

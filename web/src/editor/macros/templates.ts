// Ready-made macros the editor offers, with the keys of the platform the page runs on.
import { MOD, type MacroUiStep } from "./model";

export type MacroPlatform = "mac" | "windows";

/** "mac" when the browser says it runs on a Mac; otherwise (also without a window) "windows". */
export function detectPlatform(userAgent: string | undefined = globalThis.navigator?.userAgent): MacroPlatform {
  return userAgent?.toLowerCase().includes("mac") ? "mac" : "windows";
}

const K = 0x07;
const C = 0x0c;
const usage = (page: number, id: number) => ((page << 16) | id) >>> 0;

const A = 0x04,
  CC = 0x06,
  D = 0x07,
  E = 0x08,
  L = 0x0f,
  M = 0x10,
  Q = 0x14,
  R = 0x15,
  S = 0x16,
  T = 0x17,
  V = 0x19;
const W = 0x1a,
  Y = 0x1c,
  ONE = 0x1e,
  TWO = 0x1f,
  FOUR = 0x21,
  ENTER = 0x28,
  SPACE = 0x2c,
  F1 = 0x3a,
  F4 = 0x3d;

const key = (id: number, modifiers = 0, extra: Partial<{ holdMs: number }> = {}): MacroUiStep => ({
  type: "key",
  usage: usage(K, id),
  modifiers,
  repeat: 1,
  holdMs: 50,
  gapMs: 30,
  ...extra,
});
const media = (id: number): MacroUiStep => ({
  type: "key",
  usage: usage(C, id),
  modifiers: 0,
  repeat: 1,
  holdMs: 50,
  gapMs: 30,
});
const text = (t: string): MacroUiStep => ({ type: "text", text: t });
const delay = (ms: number): MacroUiStep => ({ type: "delay", ms });

interface Template {
  id: string;
  zh: string;
  en: string;
  steps: (p: { mac: boolean; mod: number }) => MacroUiStep[];
}

/** The system launcher, then the text, Enter, a pause and Enter again. */
const launch =
  (t: string) =>
  ({ mac }: { mac: boolean }) => [
    mac ? key(SPACE, MOD.LGUI) : key(R, MOD.LGUI),
    text(t),
    key(ENTER),
    delay(100),
    key(ENTER),
  ];

export const MACRO_TEMPLATES: Template[] = [
  {
    id: "email-snippet",
    zh: "常用语/邮箱（文本输入）",
    en: "Snippet / Email (Text)",
    steps: () => [text("name@example.com")],
  },
  {
    id: "paste-plain",
    zh: "粘贴纯文本",
    en: "Paste Plain Text",
    steps: ({ mac }) => [mac ? key(V, MOD.LGUI | MOD.LSFT | MOD.LALT) : key(V, MOD.LCTL | MOD.LSFT)],
  },
  { id: "open-calc", zh: "打开计算器", en: "Open Calculator", steps: launch("calc") },
  { id: "open-notepad", zh: "打开记事本", en: "Open Notepad", steps: launch("notepad") },
  {
    id: "open-url",
    zh: "打开常用网址（编辑网址）",
    en: "Open Website (edit URL)",
    steps: launch("https://example.com"),
  },
  // Closes the tab as the name says (mod+W).
  {
    id: "select-copy-close",
    zh: "全选→复制→关闭标签",
    en: "Select All → Copy → Close Tab",
    steps: ({ mod }) => [key(A, mod), key(CC, mod), key(W, mod)],
  },
  {
    id: "lock-screen",
    zh: "锁屏",
    en: "Lock Screen",
    steps: ({ mac }) => [mac ? key(Q, MOD.LCTL | MOD.LGUI) : key(L, MOD.LGUI)],
  },
  {
    id: "show-desktop",
    zh: "显示桌面",
    en: "Show Desktop",
    steps: ({ mac }) => [mac ? key(F1, MOD.LGUI) : key(D, MOD.LGUI)],
  },
  {
    id: "quick-screenshot",
    zh: "快速截图",
    en: "Screenshot",
    steps: ({ mac }) => [mac ? key(FOUR, MOD.LGUI | MOD.LSFT) : key(S, MOD.LGUI | MOD.LSFT)],
  },
  // Alt+F4 closes the window elsewhere; Cmd+W on a Mac.
  {
    id: "close-window",
    zh: "关闭当前窗口",
    en: "Close Window",
    steps: ({ mac }) => [mac ? key(W, MOD.LGUI) : key(F4, MOD.LALT)],
  },
  { id: "minimize-window", zh: "最小化窗口", en: "Minimize Window", steps: () => [key(M, MOD.LGUI)] },
  { id: "media-play-pause", zh: "媒体：播放/暂停", en: "Media: Play/Pause", steps: () => [media(0xcd)] },
  { id: "media-next", zh: "媒体：下一首", en: "Media: Next Track", steps: () => [media(0xb5)] },
  { id: "media-vol-up", zh: "媒体：音量加", en: "Media: Volume Up", steps: () => [media(0xe9)] },
  { id: "media-mute", zh: "媒体：静音", en: "Media: Mute", steps: () => [media(0xe2)] },
  {
    id: "meeting-raise-hand",
    zh: "会议：举手（Teams，可修改）",
    en: "Meeting: Raise Hand (Teams, editable)",
    steps: ({ mac }) => (mac ? [key(A, MOD.LALT)] : [key(Y, MOD.LCTL), key(Y, MOD.LCTL)]),
  },
  {
    id: "meeting-share-screen",
    zh: "会议：共享屏幕（可修改）",
    en: "Meeting: Share Screen (editable)",
    steps: ({ mac }) => [key(E, (mac ? MOD.LGUI : MOD.LCTL) | MOD.LSFT)],
  },
  {
    id: "click-spam",
    zh: "游戏：连点 5 次",
    en: "Game: Click x5",
    steps: () => [{ type: "click", button: 1, clicks: 5, holdMs: 50, gapMs: 60 }],
  },
  {
    id: "auto-run",
    zh: "游戏：自动奔跑（W 按住 2 秒）",
    en: "Game: Auto Run (hold W 2s)",
    steps: () => [key(W, 0, { holdMs: 2000 })],
  },
  {
    id: "quick-swap",
    zh: "游戏：快速切枪 1→2→1",
    en: "Game: Quick Swap 1→2→1",
    steps: () => [key(ONE), delay(50), key(TWO), delay(50), key(ONE)],
  },
  {
    id: "copy-search",
    zh: "复制→新标签→粘贴→搜索",
    en: "Copy → New Tab → Paste → Search",
    steps: ({ mod }) => [key(CC, mod), key(T, mod), key(V, mod), key(ENTER)],
  },
];

/** The steps of a template on a platform, cut to what the keyboard can hold. */
export function templateSteps(id: string, platform: MacroPlatform, maxSteps: number): MacroUiStep[] {
  const template = MACRO_TEMPLATES.find((t) => t.id === id);
  if (!template) return [];
  const mac = platform === "mac";
  return template.steps({ mac, mod: mac ? MOD.LGUI : MOD.LCTL }).slice(0, Math.max(0, maxSteps));
}

// The page's model of user macros: the seven step kinds, their defaults and ranges, and the mapping
// to and from the keyboard's macro messages, with the corrections applied when reading.
import { stripTrailingNuls } from "../../rpc/messages";

export type StepKind = "key" | "delay" | "drag" | "text" | "click" | "scroll" | "move";
export const STEP_KINDS: StepKind[] = ["key", "delay", "drag", "text", "click", "scroll", "move"];

export type MacroUiStep =
  | { type: "key"; usage: number; modifiers: number; repeat: number; holdMs: number; gapMs: number }
  | { type: "delay"; ms: number }
  | { type: "drag"; direction: number; button: number; durationMs: number; autoReturn: boolean }
  | { type: "text"; text: string }
  | { type: "click"; button: number; clicks: number; holdMs: number; gapMs: number }
  | { type: "scroll"; x: number; y: number }
  | { type: "move"; direction: number; durationMs: number };

export type StepOf<K extends StepKind> = Extract<MacroUiStep, { type: K }>;

export interface UserMacro {
  id: number;
  name: string;
  steps: MacroUiStep[];
}

export interface MacroUiState {
  maxMacros: number;
  maxSteps: number;
  maxNameLength: number;
  maxTextLength: number;
  macros: UserMacro[];
}

/** A step as the keyboard's message carries it: one member per kind, the first present counts. */
export interface WireStep {
  key?: { usage: number; modifiers: number; repeat: number; holdMs: number; gapMs: number };
  delay?: { ms: number };
  drag?: { direction: number; button: number; durationMs: number; autoReturn: boolean };
  text?: { text: string };
  click?: { button: number; clicks: number; holdMs: number; gapMs: number };
  scroll?: { x: number; y: number };
  move?: { direction: number; durationMs: number };
}

export interface WireMacros {
  maxMacros: number;
  maxSteps: number;
  maxNameLength: number;
  maxTextLength: number;
  macros: { id: number; name: string; steps: WireStep[] }[];
}

export const MOD = { LCTL: 1, LSFT: 2, LALT: 4, LGUI: 8 } as const;
export const DIRECTIONS = [0, 1, 2, 3] as const;
export const DIRECTION_NAMES = { zh: ["左", "右", "上", "下"], en: ["Left", "Right", "Up", "Down"] };
export const DRAG_BUTTONS = ["buttonLeft", "buttonRight"] as const;
export const CLICK_BUTTONS = ["buttonLeft", "buttonRight", "buttonMiddle"] as const;

export interface Range {
  min: number;
  max: number;
}

/** The editor's number ranges, by step kind and field. */
export const RANGES = {
  repeat: { min: 1, max: 9 },
  keyHoldMs: { min: 0, max: 2000 },
  keyGapMs: { min: 0, max: 500 },
  delayMs: { min: 10, max: 2000 },
  durationMs: { min: 50, max: 2000 },
  clicks: { min: 1, max: 9 },
  clickHoldMs: { min: 0, max: 1000 },
  clickGapMs: { min: 0, max: 1000 },
  scroll: { min: -20, max: 20 },
  direction: { min: 0, max: 3 },
  clickButton: { min: 1, max: 3 },
} satisfies Record<string, Range>;

/**
 * A finite number rounded and held within the range; anything else (also "" and other text that
 * `Number` would read as 0) gives the range's lower end.
 */
export function clampInt(value: unknown, range: Range): number {
  if (typeof value === "string") value = value.trim() === "" ? NaN : Number(value);
  if (typeof value !== "number" || !Number.isFinite(value)) return range.min;
  return Math.min(range.max, Math.max(range.min, Math.round(value)));
}

export function emptyStep(kind: StepKind): MacroUiStep {
  switch (kind) {
    case "key":
      return { type: "key", usage: 0x070004, modifiers: 0, repeat: 1, holdMs: 50, gapMs: 30 };
    case "delay":
      return { type: "delay", ms: 200 };
    case "drag":
      return { type: "drag", direction: 1, button: 0, durationMs: 150, autoReturn: true };
    case "text":
      return { type: "text", text: "" };
    case "click":
      return { type: "click", button: 1, clicks: 1, holdMs: 80, gapMs: 100 };
    case "scroll":
      return { type: "scroll", x: 0, y: -1 };
    case "move":
      return { type: "move", direction: 1, durationMs: 150 };
  }
}

const n = (v: number | undefined): number => v ?? 0;

/** One step as read from the keyboard, with the read corrections; undefined for a step with no member. */
export function protoToUi(step: WireStep): MacroUiStep | undefined {
  const { key, delay, drag, text, click, scroll, move } = step;
  if (key) {
    return {
      type: "key",
      usage: (n(key.usage) & 0xffffff) >>> 0,
      modifiers: n(key.modifiers) & 0xff,
      repeat: clampInt(n(key.repeat), RANGES.repeat),
      holdMs: n(key.holdMs),
      gapMs: n(key.gapMs),
    };
  }
  if (delay) return { type: "delay", ms: n(delay.ms) };
  if (drag) {
    return {
      type: "drag",
      direction: clampInt(n(drag.direction), RANGES.direction),
      button: n(drag.button) === 0 ? 0 : 1,
      durationMs: n(drag.durationMs),
      autoReturn: !!drag.autoReturn,
    };
  }
  if (text) return { type: "text", text: stripTrailingNuls(text.text ?? "") };
  if (click) {
    return {
      type: "click",
      button: clampInt(n(click.button), RANGES.clickButton),
      clicks: clampInt(n(click.clicks), RANGES.clicks),
      holdMs: n(click.holdMs),
      gapMs: n(click.gapMs),
    };
  }
  if (scroll) return { type: "scroll", x: n(scroll.x), y: n(scroll.y) };
  if (move)
    return { type: "move", direction: clampInt(n(move.direction), RANGES.direction), durationMs: n(move.durationMs) };
  return undefined;
}

/** One step as the keyboard's message takes it: the member of its kind, same fields. */
export function uiToProto(step: MacroUiStep): WireStep {
  const { type, ...fields } = step;
  return { [type]: fields } as WireStep;
}

export function macroToUi(macro: WireMacros["macros"][number]): UserMacro {
  return {
    id: macro.id,
    name: stripTrailingNuls(macro.name ?? ""),
    steps: macro.steps.map(protoToUi).filter((s): s is MacroUiStep => s !== undefined),
  };
}

export function toUiState(reply: WireMacros): MacroUiState {
  return {
    maxMacros: reply.maxMacros,
    maxSteps: reply.maxSteps,
    maxNameLength: reply.maxNameLength,
    maxTextLength: reply.maxTextLength,
    macros: reply.macros.map(macroToUi),
  };
}

/** The manager's rows: one per slot 0..maxMacros-1, the stored macro of that id or an empty one. */
export function macroSlots(state: MacroUiState): UserMacro[] {
  return Array.from(
    { length: state.maxMacros },
    (_, id) => state.macros.find((m) => m.id === id) ?? { id, name: "", steps: [] },
  );
}

export const defaultMacroName = (id: number, chinese: boolean): string =>
  chinese ? `宏 ${id + 1}` : `Macro ${id + 1}`;

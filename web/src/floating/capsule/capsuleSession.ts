// The capsule's session: the live snapshot and the settings it shows, the press that may become a
// drag, and when the task card opens, shows and closes. The capsule component only renders it.
import {
  floatingGetConfig,
  floatingToggle,
  floatingTransparencySupported,
  type FloatingConfig,
} from "../../bridge/commands/floating";
import { mainWindowShow } from "../../bridge/commands/mainWindow";
import { activateSlot } from "../../bridge/commands/monitor";
import { NativeError } from "../../bridge/nativeError";
import { Slice } from "../../app/connect/slice";
import { DEFAULT_FLOATING_CONFIG } from "../../dashboard/controls/monitorControls";
import type { LiveSnapshot } from "../../dashboard/monitorHttp";
import { clamp, type Point } from "../placement/geometry";
import { slotStates } from "./capsuleModel";
import { UpdateChain, type HandOver } from "./updateChain";

export const DRAG_THRESHOLD = 6;
export const HOVER_OPEN_MS = 180;
export const LEAVE_CLOSE_MS = 160;
export const FADE_OUT_MS = 120;
export const SETTINGS_MS = 3000;

export interface CapsuleState {
  snapshot: LiveSnapshot | null;
  /** The last "/live" read failed. */
  monitorError: boolean;
  /** The text of the page's last failure; cleared by the next activation. */
  error: string;
  config: FloatingConfig;
  /** The slot whose card the layout holds, while it holds one. */
  selected: number | null;
  cardVisible: boolean;
  focusRequested: boolean;
  dragging: boolean;
  /** No compositor: both windows draw opaque (the card learns it with each hand-over). */
  opaque: boolean;
}

/** The placement engine's operations, as the capsule page holds them. */
export interface CapsulePlacement {
  expand(expanded: boolean): Promise<void>;
  startDrag(): void;
  move(grip: Point): void;
  finish(grip: Point, cancelled: boolean): Promise<void>;
  dock(edge: string | null): Promise<void>;
}

export interface CapsuleEnv {
  /** The page runs inside the desktop program; outside it the card is drawn in the page. */
  readonly inShell: boolean;
  /** The latest render's placement operations. */
  placement(): CapsulePlacement;
  /** The capsule's element, while it is on the page. */
  capsule(): HTMLElement | null;
}

/** A pointer press on the capsule, as it began. */
export interface PressStart {
  pointerId: number;
  x: number;
  y: number;
  /** The capsule's box on screen. */
  box: { left: number; top: number; width: number; height: number };
  /** The slot under the pointer, if any. */
  slot: number | null;
}

interface Press {
  pointerId: number;
  start: Point;
  grip: Point;
  moved: boolean;
  slot: number | null;
  harness: string | undefined;
  taskId: string | undefined;
}

const reducedMotionQuery = () =>
  typeof window !== "undefined" && window.matchMedia ? window.matchMedia("(prefers-reduced-motion: reduce)") : null;

const taskIdOf = (snapshot: LiveSnapshot | null, slot: number): string | undefined => snapshot?.tasks?.[slot]?.id;

export class CapsuleSession {
  readonly state = new Slice<CapsuleState>({
    snapshot: null,
    monitorError: false,
    error: "",
    config: DEFAULT_FLOATING_CONFIG,
    selected: null,
    cardVisible: false,
    focusRequested: false,
    dragging: false,
    opaque: false,
  });

  private alive = false;
  /** The user asked for less motion: the card collapses without fading out. */
  private reducedMotion = reducedMotionQuery()?.matches ?? false;
  private press: Press | null = null;
  private timers: { open?: number; close?: number; collapse?: number } = {};
  private frame = 0;
  /** Raised by every open and close; a card opening that an older number started gives up. */
  private openSeq = 0;
  private cardFocused = false;
  private keyboardOpened = false;
  private readonly chain: UpdateChain;

  constructor(private readonly env: CapsuleEnv) {
    this.chain = new UpdateChain(this.fail);
  }

  /** Follows the motion preference and the settings, learns the transparency; the returned function stops all. */
  attach(): () => void {
    this.alive = true;
    const query = reducedMotionQuery();
    const follow = () => (this.reducedMotion = query?.matches ?? false);
    query?.addEventListener?.("change", follow);
    window.addEventListener("keydown", this.onWindowKey);
    const stopSettings = this.env.inShell ? this.followSettings() : () => {};
    // Closed at once at the start, as after every new harness.
    this.closeCard(true);
    return () => {
      this.alive = false;
      query?.removeEventListener?.("change", follow);
      window.removeEventListener("keydown", this.onWindowKey);
      stopSettings();
      this.cancelTimers();
    };
  }

  readonly fail = (error: unknown): void => this.state.set({ error: NativeError.from(error).message });

  /** One "/live" read's outcome: a new harness closes the card at once. */
  readonly liveRead = (snapshot: LiveSnapshot | null): void => {
    const before = this.state.get().snapshot?.harness;
    this.state.set(snapshot ? { snapshot, monitorError: false } : { monitorError: true });
    if (this.state.get().snapshot?.harness !== before) this.closeCard(true);
  };

  /** The card's content, handed to the native side in order (null withdraws it). */
  readonly handOver = (handOver: HandOver | null): void => {
    if (this.env.inShell) void this.chain.push(handOver);
  };

  readonly openCard = (slot: number, now = false): void => {
    if (this.state.get().config.clickThrough || this.press) return;
    this.cancelTimers();
    const seq = ++this.openSeq;
    const go = () => {
      this.state.set({ selected: slot });
      this.placement()
        .expand(true)
        .then(
          () => {
            if (!this.alive || this.openSeq !== seq || this.press) return;
            this.frame = requestAnimationFrame(() => {
              if (this.openSeq === seq) this.state.set({ cardVisible: true });
            });
          },
          () => {},
        );
    };
    if (now) go();
    else this.timers.open = window.setTimeout(go, HOVER_OPEN_MS);
  };

  readonly closeCard = (now = false): void => {
    this.cancelTimers();
    ++this.openSeq;
    this.cardFocused = false;
    this.keyboardOpened = false;
    this.state.set({ focusRequested: false, cardVisible: false });
    const collapse = () => {
      this.state.set({ selected: null });
      this.placement()
        .expand(false)
        .catch(() => {});
    };
    if (now || this.reducedMotion) collapse();
    else this.timers.collapse = window.setTimeout(collapse, FADE_OUT_MS);
  };

  /** The pointer or the focus left a slot or the card: the card closes soon, unless it holds the focus. */
  readonly leaveSoon = (): void => {
    if (this.cardFocused || this.keyboardOpened) return;
    window.clearTimeout(this.timers.open);
    window.clearTimeout(this.timers.close);
    this.timers.close = window.setTimeout(() => this.closeCard(false), LEAVE_CLOSE_MS);
  };

  /** ArrowDown on a slot: the card opens and takes the focus. */
  readonly openFromKeyboard = (slot: number): void => {
    this.keyboardOpened = true;
    this.state.set({ focusRequested: true });
    this.openCard(slot, true);
  };

  /** A click on a slot (from the keyboard: pointer clicks count at the release). */
  readonly activateAndOpen = (slot: number): void => {
    this.activate(slot);
    this.openCard(slot, true);
  };

  /** The card's actions, relayed by the native side or from the card drawn in the page. */
  readonly cardAction = (action: string): void => {
    switch (action) {
      case "enter":
        this.cancelTimers();
        this.state.set({ cardVisible: true });
        return;
      case "focus":
        this.cardFocused = true;
        this.keyboardOpened = false;
        this.cancelTimers();
        this.state.set({ focusRequested: false, cardVisible: true });
        return;
      case "leave":
        return this.leaveSoon();
      case "blur":
        this.cardFocused = false;
        return this.leaveSoon();
      case "dismiss":
        return this.closeCard(false);
      case "open-client":
        mainWindowShow().catch(this.fail);
        return;
      case "close":
        floatingToggle(false, this.state.get().config).catch(this.fail);
        return;
      default:
        this.placement()
          .dock(action)
          .catch(() => {});
    }
  };

  /** A primary press on the capsule; false when it is not taken (the caller then leaves the event alone). */
  readonly pressStart = (start: PressStart): boolean => {
    if (this.state.get().config.clickThrough || this.press) return false;
    const { snapshot } = this.state.get();
    const { box, slot } = start;
    this.press = {
      pointerId: start.pointerId,
      start: { x: start.x, y: start.y },
      grip: {
        x: clamp(box.width > 0 ? (start.x - box.left) / box.width : 0, 0, 1),
        y: clamp(box.height > 0 ? (start.y - box.top) / box.height : 0, 0, 1),
      },
      moved: false,
      slot,
      harness: snapshot?.harness,
      taskId: slot === null ? undefined : taskIdOf(snapshot, slot),
    };
    this.cancelTimers();
    ++this.openSeq;
    return true;
  };

  /** The pointer moved: past the threshold the press becomes a drag, which closes the card. */
  readonly pressMove = (pointerId: number, x: number, y: number): void => {
    const p = this.press;
    if (!p || p.pointerId !== pointerId) return;
    if (!p.moved) {
      if (Math.hypot(x - p.start.x, y - p.start.y) < DRAG_THRESHOLD) return;
      p.moved = true;
      this.state.set({ dragging: true });
      this.placement().startDrag();
      this.closeCard(true);
    }
    this.placement().move(p.grip);
  };

  /**
   * The press ended on `target`: a drag snaps, a click on a slot whose task is still the one pressed
   * activates it and opens its card.
   */
  readonly pressEnd = (target: Element | null, cancelled: boolean): void => {
    const p = this.press;
    if (!p) return;
    this.press = null;
    this.state.set({ dragging: false });
    if (target?.hasPointerCapture?.(p.pointerId)) target.releasePointerCapture(p.pointerId);
    if (p.moved) {
      this.placement()
        .finish(p.grip, cancelled)
        .catch(() => {});
      return;
    }
    const { snapshot } = this.state.get();
    if (cancelled || p.slot === null) return;
    if (p.harness !== snapshot?.harness || p.taskId !== taskIdOf(snapshot, p.slot)) return;
    this.activateAndOpen(p.slot);
  };

  private activate(slot: number): void {
    const { snapshot, monitorError } = this.state.get();
    if (!this.env.inShell || monitorError || slotStates(snapshot, monitorError)[slot] === 4) return;
    this.state.set({ error: "" });
    activateSlot(slot).catch(this.fail);
  }

  /** Escape ends a press (a drag is cancelled) and closes the card at once. */
  private readonly onWindowKey = (event: KeyboardEvent): void => {
    if (event.key !== "Escape") return;
    const p = this.press;
    this.press = null;
    this.state.set({ dragging: false });
    if (p) {
      if (p.moved)
        this.placement()
          .finish(p.grip, true)
          .catch(() => {});
      const el = this.env.capsule();
      if (el?.hasPointerCapture?.(p.pointerId)) el.releasePointerCapture(p.pointerId);
    }
    this.closeCard(true);
  };

  /** Settings every 3 s (a change of click-through closes the card at once), the transparency once. */
  private followSettings(): () => void {
    let active = true;
    const readConfig = () =>
      floatingGetConfig().then(
        (stored) => active && this.adoptConfig({ ...DEFAULT_FLOATING_CONFIG, ...stored }),
        (error) => active && this.fail(error),
      );
    void readConfig();
    const timer = window.setInterval(readConfig, SETTINGS_MS);
    floatingTransparencySupported().then(
      (supported) => {
        if (!active || supported) return;
        document.body.classList.add("dv-floating-opaque");
        this.state.set({ opaque: true });
      },
      (error) => active && this.fail(error),
    );
    return () => {
      active = false;
      window.clearInterval(timer);
      document.body.classList.remove("dv-floating-opaque");
      this.state.set({ opaque: false });
    };
  }

  private adoptConfig(config: FloatingConfig): void {
    const before = this.state.get().config.clickThrough;
    this.state.set({ config });
    if (config.clickThrough !== before) this.closeCard(true);
  }

  private cancelTimers(): void {
    window.clearTimeout(this.timers.open);
    window.clearTimeout(this.timers.close);
    window.clearTimeout(this.timers.collapse);
    this.timers = {};
    cancelAnimationFrame(this.frame);
  }

  private placement(): CapsulePlacement {
    return this.env.placement();
  }
}

// The capsule's placement engine: one serial queue of geometry tasks that read the desktop, apply
// the capsule window's frame and store its placement. A task starts when the one before it has
// ended, so an environment read and the frame that depends on it are never interleaved with
// another placement; pointer moves are coalesced to at most one queued or running.
import {
  CAPSULE_SHADOW,
  dockPlacement,
  dragPlacement,
  fallbackMonitor,
  initialLayout,
  layoutFloating,
  monitorAt,
  constrainPlacement,
  sameLayout,
  sameRect,
  snapPlacement,
  type CapsulePlacement,
  type FloatingLayout,
  type MonitorArea,
  type Point,
  type Rect,
} from "./geometry";

/** The desktop as the native side reports it before each placement decision. */
export interface FloatingEnvironment {
  cursor: Point;
  monitors: MonitorArea[];
  placement: CapsulePlacement | null;
  window: Rect;
  scale: number;
}

/** What the engine needs of the native side; absent outside the desktop program. */
export interface PlacementNative {
  getEnvironment(): Promise<FloatingEnvironment>;
  applyFrame(frame: Rect): Promise<unknown>;
  savePlacement(placement: CapsulePlacement): Promise<unknown>;
}

export class PlacementEngine {
  private layoutNow: FloatingLayout = initialLayout();
  private monitor: MonitorArea = fallbackMonitor;
  private expanded = false;
  private dragStart: CapsulePlacement | null = null;
  private moveInFlight = false;
  private frameApplied = false;
  private mounted = true;
  private queue: Promise<unknown> = Promise.resolve();
  private readonly watchers = new Set<() => void>();

  constructor(
    private readonly native: PlacementNative | null,
    private readonly onError: (error: unknown) => void,
  ) {}

  get layout(): FloatingLayout {
    return this.layoutNow;
  }

  subscribe(watch: () => void): () => void {
    this.watchers.add(watch);
    return () => this.watchers.delete(watch);
  }

  /** Queued tasks after this are skipped; nothing is drawn or stored any more. */
  dispose(): void {
    this.mounted = false;
    this.watchers.clear();
  }

  get dragging(): boolean {
    return this.dragStart !== null;
  }

  /** At mount and on every layout reset: from the stored placement, else from the window's corner. */
  start(): Promise<void> {
    return this.enqueue(async () => {
      if (!this.native) return;
      const e = await this.native.getEnvironment();
      const p = e.placement ?? {
        x: e.window.x + CAPSULE_SHADOW * e.scale,
        y: e.window.y + CAPSULE_SHADOW * e.scale,
        edge: null,
      };
      await this.apply(p, monitorAt(p, e.monitors), false);
      await this.save();
    });
  }

  expand(expanded: boolean): Promise<void> {
    return this.enqueue(() => this.apply(this.layoutNow.placement, this.monitor, expanded));
  }

  startDrag(): void {
    this.dragStart = this.layoutNow.placement;
  }

  move(grip: Point): void {
    if (this.moveInFlight) return;
    this.moveInFlight = true;
    this.enqueue(async () => {
      try {
        if (!this.native) return;
        const e = await this.native.getEnvironment();
        const monitor = monitorAt(e.cursor, e.monitors);
        await this.apply(dragPlacement(e.cursor, grip, monitor), monitor, false);
      } finally {
        this.moveInFlight = false;
      }
    }).catch(() => {});
  }

  finish(grip: Point, cancelled: boolean): Promise<void> {
    return this.enqueue(async () => {
      let p = this.layoutNow.placement;
      let monitor = this.monitor;
      if (cancelled && this.dragStart) {
        p = this.dragStart;
        if (this.native) monitor = monitorAt(p, (await this.native.getEnvironment()).monitors);
      } else if (this.native) {
        const e = await this.native.getEnvironment();
        monitor = monitorAt(e.cursor, e.monitors);
        p = snapPlacement(dragPlacement(e.cursor, grip, monitor), monitor);
      }
      this.dragStart = null;
      await this.apply(p, monitor, false);
      await this.save();
    });
  }

  dock(edge: string | null): Promise<void> {
    return this.enqueue(async () => {
      await this.apply(dockPlacement(this.layoutNow.placement, edge, this.monitor), this.monitor, this.expanded);
      await this.save();
    });
  }

  /** The periodic check: a monitor that changed or went away moves the capsule back inside. */
  recheck(): Promise<void> {
    return this.enqueue(async () => {
      if (!this.native || this.dragStart) return;
      const e = await this.native.getEnvironment();
      const monitor = monitorAt(this.layoutNow.placement, e.monitors);
      const p = constrainPlacement(this.layoutNow.placement, monitor);
      if (!sameLayout(layoutFloating(p, monitor, this.expanded), this.layoutNow))
        await this.apply(p, monitor, this.expanded);
    });
  }

  private enqueue(task: () => Promise<void>): Promise<void> {
    const run = this.queue.then(async () => {
      if (!this.mounted) return;
      try {
        await task();
      } catch (error) {
        if (this.mounted) this.onError(error);
        throw error;
      }
    });
    this.queue = run.catch(() => {});
    return run;
  }

  private async apply(p: CapsulePlacement, monitor: MonitorArea, expanded: boolean): Promise<void> {
    const next = layoutFloating(p, monitor, expanded);
    if (this.native && (!this.frameApplied || !sameRect(next.frame, this.layoutNow.frame))) {
      await this.native.applyFrame(next.frame);
      this.frameApplied = true;
    }
    if (!this.mounted) return;
    this.layoutNow = next;
    this.monitor = monitor;
    this.expanded = expanded;
    for (const watch of [...this.watchers]) watch();
  }

  private async save(): Promise<void> {
    if (this.native && this.mounted) await this.native.savePlacement(this.layoutNow.placement);
  }
}

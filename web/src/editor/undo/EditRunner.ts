// The edit runner: every change the editor makes on the keyboard is one step, run strictly one at
// a time, recorded with the undo it returned. A reset (disconnect, discard, settings reset) raises
// the generation so that steps still queued or running record nothing and report nothing.
import { SerialEditQueue } from "./SerialEditQueue";

export type UndoOperation = () => Promise<void>;
export type EditOperation = () => Promise<UndoOperation>;

interface UndoEntry {
  op: EditOperation;
  undo: UndoOperation;
}

export interface EditRunnerState {
  canUndo: boolean;
  canRedo: boolean;
  busy: boolean;
}

export const ANOTHER_EDIT_IN_PROGRESS = "Another edit is already in progress";

export class EditRunner {
  private readonly queue = new SerialEditQueue();
  private undoList: UndoEntry[] = [];
  private redoList: EditOperation[] = [];
  private lock: number | null = null;
  private tokens = 0;
  private waiters = new Set<() => void>();
  private generation = 0;
  private listeners = new Set<() => void>();
  private snapshot: EditRunnerState = { canUndo: false, canRedo: false, busy: false };

  constructor(private readonly onError: (error: unknown) => void) {}

  /** Queues one step; settles once it ran or was dropped, never rejects. */
  submit(op: EditOperation, keepRedo = false): Promise<void> {
    const generation = this.generation;
    return this.queue.enqueue(async () => {
      if (generation !== this.generation) return;
      const token = await this.acquire();
      try {
        if (generation !== this.generation) return;
        try {
          const undo = await op();
          if (generation !== this.generation) return;
          this.undoList.unshift({ op, undo });
          if (!keepRedo) this.redoList = [];
        } catch (error) {
          if (generation === this.generation) this.onError(error);
        }
      } finally {
        this.release(token);
      }
    });
  }

  /** Resolves once every step queued so far has settled (used by save, which is not recorded). */
  drain(): Promise<void> {
    return this.queue.enqueue(async () => undefined);
  }

  undo(): Promise<void> {
    return this.replay("Undo failed", async (stillCurrent) => {
      const entry = this.undoList[0];
      if (!entry) return;
      await entry.undo();
      if (!stillCurrent()) return;
      this.undoList = this.undoList.filter((e) => e !== entry);
      this.redoList.unshift(entry.op);
    });
  }

  redo(): Promise<void> {
    return this.replay("Redo failed", async (stillCurrent) => {
      const op = this.redoList[0];
      if (!op) return;
      const undo = await op();
      if (!stillCurrent()) return;
      this.redoList = this.redoList.filter((e) => e !== op);
      this.undoList.unshift({ op, undo });
    });
  }

  reset(): void {
    this.generation++;
    this.queue.reset();
    this.lock = null;
    this.undoList = [];
    this.redoList = [];
    this.wakeAll();
    this.changed();
  }

  getState = (): EditRunnerState => this.snapshot;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /**
   * Runs an undo or redo at once, never queued: refused while another edit holds the lock, and
   * reporting a failure only while no reset came in between.
   */
  private async replay(failure: string, step: (stillCurrent: () => boolean) => Promise<void>): Promise<void> {
    const token = this.tryAcquire();
    if (token === null) {
      console.warn(ANOTHER_EDIT_IN_PROGRESS);
      this.onError(new Error(ANOTHER_EDIT_IN_PROGRESS));
      return;
    }
    const generation = this.generation;
    const stillCurrent = () => generation === this.generation;
    try {
      await step(stillCurrent);
    } catch (error) {
      console.warn(failure, error);
      if (stillCurrent()) this.onError(error);
    } finally {
      this.release(token);
    }
  }

  private tryAcquire(): number | null {
    if (this.lock !== null) return null;
    this.lock = ++this.tokens;
    this.changed();
    return this.lock;
  }

  private async acquire(): Promise<number> {
    for (;;) {
      const token = this.tryAcquire();
      if (token !== null) return token;
      await new Promise<void>((resolve) => this.waiters.add(resolve));
    }
  }

  private release(token: number): void {
    if (this.lock === token) this.lock = null;
    this.wakeAll();
    this.changed();
  }

  private wakeAll(): void {
    const waiting = [...this.waiters];
    this.waiters.clear();
    waiting.forEach((wake) => wake());
  }

  private changed(): void {
    const busy = this.lock !== null;
    const next = { busy, canUndo: !busy && this.undoList.length > 0, canRedo: !busy && this.redoList.length > 0 };
    const s = this.snapshot;
    if (s.busy === next.busy && s.canUndo === next.canUndo && s.canRedo === next.canRedo) return;
    this.snapshot = next;
    this.listeners.forEach((l) => l());
  }
}

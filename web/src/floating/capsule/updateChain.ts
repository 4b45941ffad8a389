// The card hand-overs, one call at a time in the order they were asked for, each request numbered
// one above the last; a withdrawal (null) takes no number.
import { floatingUpdateDetail, type FloatingRect } from "../../bridge/commands/floating";
import type { FloatingDetailView } from "../detailView";

export interface HandOver {
  frame: FloatingRect;
  view: FloatingDetailView;
}

export class UpdateChain {
  private revision = 0;
  private tail: Promise<void> = Promise.resolve();

  constructor(
    private readonly onError: (error: unknown) => void,
    private readonly send = floatingUpdateDetail,
  ) {}

  push(handOver: HandOver | null): Promise<void> {
    const detail = handOver ? { revision: ++this.revision, ...handOver } : null;
    this.tail = this.tail.then(() => this.send(detail).then(() => {}, this.onError));
    return this.tail;
  }
}

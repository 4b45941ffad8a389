/** Runs tasks one after another: a task starts once the previous one has settled, however it ended. */
export class SerialEditQueue {
  private tail: Promise<unknown> = Promise.resolve();

  enqueue<T>(task: () => Promise<T>): Promise<T> {
    const run = this.tail.then(task, task);
    this.tail = run.catch(() => undefined);
    return run;
  }

  /** Starts a new, empty chain; tasks of the old chain still finish on their own. */
  reset(): void {
    this.tail = Promise.resolve();
  }
}

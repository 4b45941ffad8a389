export interface PtyRelay {
  invoke(command: string, args: unknown): Promise<unknown>;
  closeAll(): Promise<void>;
}
export function createPtyRelay(emit: (event: string, payload: unknown) => void): PtyRelay;

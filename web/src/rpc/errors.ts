// The errors a caller of the keyboard RPC can see. Callers match on these texts (a settings reset
// looks for "timeout"; a bootloader restart counts "No response" and "No RPC response received"
// as success), so they are fixed.

export class NoResponseError extends Error {
  constructor() {
    super("No RPC response received");
    this.name = "NoResponseError";
  }
}

export class MetaError extends Error {
  constructor(readonly condition: number) {
    super(`Meta error: ${condition}`);
    this.name = "MetaError";
  }
}

export class RpcTimeoutError extends Error {
  constructor(message: "RPC timeout" | "write timeout") {
    super(message);
    this.name = "RpcTimeoutError";
  }
}

/**
 * The link to the keyboard ended (unplugged, closed, or gone while a write was on its way): every
 * call still waiting on it fails with this one text.
 */
export class LinkEndedError extends Error {
  constructor() {
    super("No response");
    this.name = "LinkEndedError";
  }
}

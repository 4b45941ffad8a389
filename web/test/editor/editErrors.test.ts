import { describe, expect, test } from "vitest";
import { KeyboardRefusal, editErrorText } from "../../src/editor/undo/editErrors";
import { LinkEndedError, NoResponseError, RpcTimeoutError } from "../../src/rpc/errors";
import { ANOTHER_EDIT_IN_PROGRESS } from "../../src/editor/undo/EditRunner";

describe("the text of a failed edit", () => {
  test.each<[string, unknown, string]>([
    ["a refusal", new KeyboardRefusal("Failed to set key name: 1"), "editRefused"],
    ["an RPC time-out", new RpcTimeoutError("RPC timeout"), "editTimedOut"],
    ["a write time-out", new RpcTimeoutError("write timeout"), "editTimedOut"],
    ["a link that ended", new LinkEndedError(), "editFailed"],
    ["no response", new NoResponseError(), "editFailed"],
    ["a busy runner", new Error(ANOTHER_EDIT_IN_PROGRESS), "editFailed"],
    ["not an error", "gone", "editFailed"],
  ])("%s → %s", (_, error, key) => {
    expect(editErrorText(error)).toBe(key);
  });
});

import { describe, expect, test, vi } from "vitest";
import { ANOTHER_EDIT_IN_PROGRESS, EditRunner, type EditOperation } from "../../src/editor/undo/EditRunner";
import { shortcutAction } from "../../src/editor/undo/shortcuts";
import {
  outcomeText,
  saveFailureOutcome,
  savePendingOutcome,
  saveReplyOutcome,
  settingsResetFailureOutcome,
} from "../../src/editor/undo/saveOutcome";

/** A fake keyboard value with a log of what ran, and edit operations that set it. */
function device() {
  const log: string[] = [];
  let value = 0;
  const set =
    (next: number): EditOperation =>
    async () => {
      const old = value;
      value = next;
      log.push(`set ${next}`);
      return async () => {
        value = old;
        log.push(`undo ${next}`);
      };
    };
  return {
    log,
    set,
    get value() {
      return value;
    },
  };
}

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

describe("edit runner", () => {
  test("edits run in order, undo reverts newest first, redo re-applies, a new edit empties redo", async () => {
    const onError = vi.fn();
    const runner = new EditRunner(onError);
    const d = device();
    await Promise.all([runner.submit(d.set(1)), runner.submit(d.set(2)), runner.submit(d.set(3))]);
    expect(d.log).toEqual(["set 1", "set 2", "set 3"]);
    await runner.undo();
    await runner.undo();
    expect(d.value).toBe(1);
    expect(runner.getState()).toMatchObject({ canUndo: true, canRedo: true });
    await runner.redo();
    expect(d.value).toBe(2);
    await runner.submit(d.set(9));
    expect(runner.getState()).toMatchObject({ canUndo: true, canRedo: false });
    await runner.undo();
    await runner.undo();
    await runner.undo();
    expect(d.value).toBe(0);
    expect(d.log.slice(3)).toEqual(["undo 3", "undo 2", "set 2", "set 9", "undo 9", "undo 2", "undo 1"]);
    expect(onError).not.toHaveBeenCalled();
  });

  test("a failing edit reports once and records nothing; a failing undo keeps its entry", async () => {
    const onError = vi.fn();
    const runner = new EditRunner(onError);
    const d = device();
    await runner.submit(d.set(1));
    await runner.submit(async () => {
      throw new Error("Failed to set binding");
    });
    expect(onError).toHaveBeenCalledTimes(1);
    expect(runner.getState()).toMatchObject({ canUndo: true, canRedo: false });
    let fail = true;
    const flaky = new EditRunner(onError);
    await flaky.submit(async () => async () => {
      if (fail) throw new Error("undo failed");
    });
    await flaky.undo();
    expect(onError).toHaveBeenCalledTimes(2);
    expect(flaky.getState().canUndo).toBe(true);
    fail = false;
    await flaky.undo();
    expect(flaky.getState()).toMatchObject({ canUndo: false, canRedo: true });
  });

  test("a reset drops the running and the queued step without recording or reporting", async () => {
    const onError = vi.fn();
    const runner = new EditRunner(onError);
    const gate = deferred();
    const started = deferred();
    const ran: string[] = [];
    const first = runner.submit(async () => {
      ran.push("first");
      started.resolve();
      await gate.promise;
      throw new Error("link lost");
    });
    const second = runner.submit(async () => {
      ran.push("second");
      return async () => {};
    });
    await started.promise;
    runner.reset();
    gate.resolve();
    await Promise.all([first, second]);
    expect(ran).toEqual(["first"]);
    expect(onError).not.toHaveBeenCalled();
    expect(runner.getState()).toEqual({ canUndo: false, canRedo: false, busy: false });
  });

  test("undo while a step runs reports another edit in progress; canUndo is false meanwhile", async () => {
    const onError = vi.fn();
    const runner = new EditRunner(onError);
    const d = device();
    await runner.submit(d.set(1));
    const gate = deferred();
    const slow = runner.submit(async () => {
      await gate.promise;
      return async () => {};
    });
    await Promise.resolve();
    await Promise.resolve();
    expect(runner.getState()).toMatchObject({ busy: true, canUndo: false });
    await runner.undo();
    expect(onError).toHaveBeenCalledWith(new Error(ANOTHER_EDIT_IN_PROGRESS));
    expect(d.value).toBe(1);
    gate.resolve();
    await slow;
    expect(runner.getState()).toMatchObject({ busy: false, canUndo: true });
  });

  test("drain waits for the steps queued before it", async () => {
    const runner = new EditRunner(vi.fn());
    const gate = deferred();
    const order: string[] = [];
    void runner.submit(async () => {
      await gate.promise;
      order.push("edit");
      return async () => {};
    });
    const drained = runner.drain().then(() => order.push("drained"));
    await Promise.resolve();
    gate.resolve();
    await drained;
    expect(order).toEqual(["edit", "drained"]);
  });

  test("subscribers hear state changes", async () => {
    const runner = new EditRunner(vi.fn());
    const seen: boolean[] = [];
    runner.subscribe(() => seen.push(runner.getState().canUndo));
    await runner.submit(async () => async () => {});
    expect(seen.at(-1)).toBe(true);
  });
});

describe("history shortcuts", () => {
  const key = (
    k: string,
    mods: Partial<{ ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }>,
    target: EventTarget | null = null,
  ) => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    target,
    ...mods,
  });
  const input = document.createElement("input");
  const editable = document.createElement("div");
  editable.setAttribute("contenteditable", "true");
  test.each([
    ["Ctrl+Z", key("z", { ctrlKey: true }), "undo"],
    ["Ctrl+Shift+Z", key("Z", { ctrlKey: true, shiftKey: true }), "redo"],
    ["Ctrl+Y", key("y", { ctrlKey: true }), "redo"],
    ["Meta+z", key("z", { metaKey: true }), "undo"],
    ["Ctrl+Alt+Z", key("z", { ctrlKey: true, altKey: true }), null],
    ["plain z", key("z", {}), null],
    ["Ctrl+Z in an input", key("z", { ctrlKey: true }, input), null],
    ["Ctrl+Z in an editable element", key("z", { ctrlKey: true }, editable), null],
  ])("%s", (_name, event, action) => {
    expect(shortcutAction(event, true, true)).toBe(action);
  });

  test("nothing to do gives no action", () => {
    expect(shortcutAction(key("z", { ctrlKey: true }), false, true)).toBe(null);
    expect(shortcutAction(key("y", { ctrlKey: true }), true, false)).toBe(null);
  });
});

describe("save and reset outcomes", () => {
  test.each([
    [
      { hasSaveChanges: true, errorCode: 3 },
      { kind: "error", key: "keymapSaveFailedCode", params: { code: "3" } },
    ],
    [{ hasSaveChanges: false }, { kind: "error", key: "keymapSaveFailedCode", params: { code: "unknown" } }],
    [{ hasSaveChanges: true }, null],
  ])("save reply %j", (reply, outcome) => {
    expect(saveReplyOutcome(reply)).toEqual(outcome);
  });

  test("pending after saving, failures and time-outs", () => {
    expect(savePendingOutcome(true).key).toBe("keymapSaveNotPersisted");
    expect(savePendingOutcome(false)).toEqual({ kind: "success", key: "keymapSaveOk" });
    expect(saveFailureOutcome(new Error("RPC timeout"))).toEqual({
      kind: "error",
      key: "keymapSaveFailedError",
      params: { error: "RPC timeout" },
    });
    expect(settingsResetFailureOutcome(new Error("RPC Timeout")).key).toBe("settingsResetSlow");
    expect(settingsResetFailureOutcome(new Error("closed"))).toEqual({
      kind: "error",
      key: "settingsResetFailed",
      params: { suffix: "：closed" },
    });
  });
});

describe("toast texts", () => {
  test.each([
    [
      "zh",
      { key: "keymapSaveFailedCode", params: { code: "3" } },
      "保存失败（固件错误码：3）。若反复失败，请先做一次「设置重置」再试。",
    ],
    ["en", { key: "keymapSaveFailedError", params: { error: "RPC timeout" } }, "Save failed: RPC timeout"],
    ["zh", { key: "settingsResetFailed", params: { suffix: "：closed" } }, "恢复出厂设置失败：closed"],
    ["en", { key: "keymapSaveOk" }, "Saved"],
  ])("%s %j", (lang, outcome, text) => {
    expect(outcomeText(lang, outcome)).toBe(text);
  });
});

import { afterEach, describe, expect, it } from "vitest";
import { act, render } from "@testing-library/react";
import { emitter, publish, useSub } from "../../src/rpc/bus";

afterEach(() => emitter.removeAllListeners());

function Probe({
  name,
  onValue,
  expose,
}: {
  name: string;
  onValue: (v: unknown) => void;
  expose?: (off: () => void) => void;
}) {
  const off = useSub(name, onValue);
  expose?.(off);
  return null;
}

describe("notification bus", () => {
  it("runs handlers after the publisher moved on, in order, past a handler that throws", async () => {
    const seen: string[] = [];
    emitter.on("n", () => {
      throw new Error("broken");
    });
    emitter.on("n", (v) => seen.push(`a${v}`));
    const original = console.error;
    console.error = () => {};
    publish("n", 1);
    publish("n", 2);
    seen.push("published");
    await Promise.resolve();
    console.error = original;
    expect(seen).toEqual(["published", "a1", "a2"]);
  });

  it("useSub subscribes while mounted, follows the latest handler, resubscribes only on a new name", async () => {
    const seen: string[] = [];
    let off = () => {};
    const view = render(<Probe name="x" onValue={(v) => seen.push(`first ${v}`)} />);
    view.rerender(<Probe name="x" onValue={(v) => seen.push(`second ${v}`)} expose={(o) => (off = o)} />);
    expect(emitter.listenerCount("x")).toBe(1);
    await act(async () => publish("x", 1));
    view.rerender(<Probe name="y" onValue={(v) => seen.push(`y ${v}`)} expose={(o) => (off = o)} />);
    expect([emitter.listenerCount("x"), emitter.listenerCount("y")]).toEqual([0, 1]);
    await act(async () => publish("y", 2));
    off();
    await act(async () => publish("y", 3));
    view.unmount();
    expect(seen).toEqual(["second 1", "y 2"]);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, renderHook } from "@testing-library/react";
import { setBridge, type Bridge, type Unlisten } from "../../src/bridge";
import { FakeBridge } from "../../src/bridge/fake";
import { useNativeEvent } from "../../src/bridge/useNativeEvent";

let fake: FakeBridge;
let previous: Bridge;
beforeEach(() => {
  fake = new FakeBridge();
  previous = setBridge(fake);
});
afterEach(() => {
  cleanup();
  setBridge(previous);
});

describe("useNativeEvent", () => {
  it("delivers to the latest handler on one subscription and stops at unmount", async () => {
    const seen: string[] = [];
    const { rerender, unmount } = renderHook(
      ({ tag }) => useNativeEvent<number>(true, "tick", (n) => seen.push(`${tag}${n}`)),
      { initialProps: { tag: "a" } },
    );
    await act(async () => {});
    fake.emit("tick", 1);
    rerender({ tag: "b" });
    fake.emit("tick", 2);
    expect(fake.listenerCount("tick")).toBe(1);
    unmount();
    fake.emit("tick", 3);
    expect(seen).toEqual(["a1", "b2"]);
    expect(fake.listenerCount("tick")).toBe(0);
  });

  it("a subscription that completes after unmount ends at once and tells no one", async () => {
    let complete!: (stop: Unlisten) => void;
    const stop = vi.fn();
    fake.listen = () => new Promise<Unlisten>((resolve) => (complete = resolve));
    const onListening = vi.fn();
    const { unmount } = renderHook(() => useNativeEvent(true, "tick", () => {}, { onListening }));
    unmount();
    await act(async () => complete(stop));
    expect(stop).toHaveBeenCalledTimes(1);
    expect(onListening).not.toHaveBeenCalled();
  });

  it("reports a refused subscription, and subscribes to nothing while disabled", async () => {
    const onError = vi.fn();
    fake.listen = () => Promise.reject(new Error("refused"));
    renderHook(() => useNativeEvent(true, "tick", () => {}, { onError }));
    await act(async () => {});
    expect(onError).toHaveBeenCalledWith(new Error("refused"));
    const listen = vi.spyOn(fake, "listen");
    renderHook(() => useNativeEvent(false, "tick", () => {}, { onError }));
    await act(async () => {});
    expect(listen).not.toHaveBeenCalled();
  });
});

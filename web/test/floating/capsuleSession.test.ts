import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridge, type Bridge } from "../../src/bridge";
import { FakeBridge } from "../../src/bridge/fake";
import { normalizeLive } from "../../src/dashboard/monitorHttp";
import { CapsuleSession, DRAG_THRESHOLD, type CapsulePlacement } from "../../src/floating/capsule/capsuleSession";

let fake: FakeBridge;
let previous: Bridge;
let moves: string[];
const placement: CapsulePlacement = {
  expand: async (expanded) => void moves.push(`expand ${expanded}`),
  startDrag: () => void moves.push("drag"),
  move: (grip) => void moves.push(`move ${grip.x},${grip.y}`),
  finish: async (grip, cancelled) => void moves.push(`finish ${grip.x},${grip.y} ${cancelled}`),
  dock: async (edge) => void moves.push(`dock ${edge}`),
};
const activations = () => fake.calls.filter((c) => c.command === "activate_slot");
const box = { left: 0, top: 0, width: 100, height: 40 };

beforeEach(() => {
  fake = new FakeBridge()
    .handle("activate_slot", () => null)
    .handle("floating_get_config", () => ({}))
    .handle("floating_transparency_supported", () => true);
  previous = setBridge(fake);
  moves = [];
});
afterEach(() => setBridge(previous));

describe("the capsule session", () => {
  it("a press moved past the threshold is a drag that closes the card; Escape cancels it", () => {
    const session = new CapsuleSession({ inShell: true, placement: () => placement, capsule: () => null });
    const detach = session.attach();
    moves = [];
    expect(session.pressStart({ pointerId: 1, x: 50, y: 20, box, slot: 1 })).toBe(true);
    session.pressMove(1, 50 + DRAG_THRESHOLD - 1, 20);
    expect(moves).toEqual([]);
    session.pressMove(1, 50 + DRAG_THRESHOLD, 20);
    expect(session.state.get().dragging).toBe(true);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(moves).toEqual(["drag", "expand false", "move 0.5,0.5", "finish 0.5,0.5 true", "expand false"]);
    expect(session.state.get().dragging).toBe(false);
    // The press is over: a release does nothing more.
    session.pressEnd(null, false);
    expect(activations()).toEqual([]);
    detach();
  });

  it("a click on a slot of another harness than the one pressed activates nothing", () => {
    const session = new CapsuleSession({ inShell: true, placement: () => placement, capsule: () => null });
    const detach = session.attach();
    session.liveRead(normalizeLive({ mode: "auto", harness: "claude", states: [1, 1, 1, 1], win: 4 }));
    session.pressStart({ pointerId: 1, x: 10, y: 10, box, slot: 0 });
    session.liveRead(normalizeLive({ mode: "auto", harness: "codex", states: [1, 1, 1, 1], win: 4 }));
    session.pressEnd(null, false);
    expect(activations()).toEqual([]);
    detach();
  });
});

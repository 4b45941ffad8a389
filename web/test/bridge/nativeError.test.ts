import { describe, expect, it } from "vitest";
import { NativeError } from "../../src/bridge/nativeError";

describe("NativeError", () => {
  it.each([
    [new Error("boom"), "boom"],
    ["连接失败：拒绝访问", "连接失败：拒绝访问"],
    [{ message: "m" }, "m"],
    [null, "null"],
  ])("error text of %j", (error, text) => {
    expect(NativeError.from(error).message).toBe(text);
  });

  it("keeps what was thrown and wraps a NativeError only once", () => {
    const once = NativeError.from("拒绝访问");
    expect(once.reason).toBe("拒绝访问");
    expect(once).toBeInstanceOf(Error);
    expect(NativeError.from(once)).toBe(once);
  });
});

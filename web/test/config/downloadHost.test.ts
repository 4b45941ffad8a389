import { describe, expect, it } from "vitest";
import { downloadObjectUrl } from "../../src/config/downloadHost";

describe("downloadObjectUrl", () => {
  it("percent-encodes every byte outside the plain set, as the native side does", () => {
    expect(downloadObjectUrl("Dorvalink/layers/a b+c%&é~_-.json", "dl.test")).toBe(
      "https://dl.test/Dorvalink/layers/a%20b%2Bc%25%26%C3%A9~_-.json",
    );
    expect(downloadObjectUrl("Dorvalink/app/latest.json", "dl.test")).toBe("https://dl.test/Dorvalink/app/latest.json");
  });
});

import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ErrorBoundary } from "../../src/app/ErrorBoundary";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function Broken(): never {
  throw new Error("layout exploded");
}

describe("ErrorBoundary", () => {
  it("shows the fixed bilingual panel with the thrown text and reloads on request", () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const reload = vi.fn();
    vi.spyOn(window, "location", "get").mockReturnValue({ ...window.location, reload } as Location);
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("heading").textContent).toBe("界面出现异常 / UI error");
    expect(screen.getByText("layout exploded")).toBeTruthy();
    expect(logged.mock.calls.some((c) => c[0] === "Uncaught UI error")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "重新加载 / Reload" }));
    expect(reload).toHaveBeenCalledOnce();
  });

  it("shows a thrown value that is not an error as text", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function Throws(): never {
      throw "plain text";
    }
    render(
      <ErrorBoundary>
        <Throws />
      </ErrorBoundary>,
    );
    expect(screen.getByText("plain text")).toBeTruthy();
  });
});

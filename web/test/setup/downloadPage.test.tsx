import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { DownloadPage } from "../../src/download/DownloadPage";
import {
  detectDownloadPlatform,
  installerUrls,
  loadDownloadManifest,
  pickInstallerUrl,
} from "../../src/download/downloadPlatform";

describe("platform and addresses", () => {
  it.each([
    ["Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) Macintosh", "ios"],
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", "ios"],
    ["Mozilla/5.0 (Linux; Android 14; Pixel 8)", "android"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "mac"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "unknown"],
  ] as const)("%s is %s", (ua, platform) => {
    expect(detectDownloadPlatform(ua)).toBe(platform);
  });

  it("matches a pattern anywhere in the address, and keeps only https addresses", () => {
    const urls = installerUrls({
      platforms: {
        windows: {
          files: [
            { name: "a", url: "https://dl.test/setup.exe.d/pkg.zip", sha256: "" },
            { name: "b", url: "http://dl.test/x.msi", sha256: "" },
          ],
        },
        macos: {
          files: [
            { name: "c", url: "https://dl.test/x.dmg", sha256: "" },
            { name: "d", url: 5 as never, sha256: "" },
          ],
        },
        linux: { files: [{ name: "e", url: "https://dl.test/x.AppImage", sha256: "" }] },
      },
    });
    expect(urls).toEqual(["https://dl.test/setup.exe.d/pkg.zip", "https://dl.test/x.dmg"]);
    expect(pickInstallerUrl(urls, ".exe")).toBe("https://dl.test/setup.exe.d/pkg.zip");
    expect(pickInstallerUrl(urls, ".msi")).toBeUndefined();
    expect(pickInstallerUrl(["https://dl.test/X.EXE"], ".exe")).toBeUndefined();
  });
});

describe("loadDownloadManifest in a plain browser", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const hanging = () =>
    vi.fn(
      (_url: string, init?: RequestInit) =>
        new Promise<Response>((_, reject) =>
          init?.signal?.addEventListener("abort", () => reject(init.signal!.reason)),
        ),
    );

  it("aborts a hanging attempt after 8 s and starts the second at once", async () => {
    const fetcher = vi
      .fn()
      .mockImplementationOnce(hanging())
      .mockResolvedValueOnce(new Response('{"version":"2.0.0"}'));
    const loading = loadDownloadManifest(fetcher as unknown as typeof fetch);
    await vi.advanceTimersByTimeAsync(7_999);
    expect(fetcher).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fetcher).toHaveBeenCalledTimes(2);
    await expect(loading).resolves.toEqual({ version: "2.0.0" });
  });

  it("fails after two hanging attempts, about 16 s later, with the second's error", async () => {
    const fetcher = hanging();
    const loading = loadDownloadManifest(fetcher as unknown as typeof fetch);
    loading.catch(() => {});
    await vi.advanceTimersByTimeAsync(15_999);
    expect(fetcher).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    await expect(loading).rejects.toThrow("timeout");
  });

  it("fails an attempt on a status outside 2xx", async () => {
    const fetcher = vi.fn(async () => new Response("", { status: 503 }));
    await expect(loadDownloadManifest(fetcher as unknown as typeof fetch)).rejects.toThrow("HTTP 503");
    expect(fetcher).toHaveBeenCalledTimes(2);
  });
});

describe("DownloadPage", { timeout: 30_000 }, () => {
  const agent = vi.spyOn(navigator, "userAgent", "get");
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
  });

  const serve = (body: unknown) =>
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(JSON.stringify(body))),
    );

  it("gives a Windows visitor with only an msi a dimmed exe entry and a link for the msi", async () => {
    agent.mockReturnValue("Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
    serve({
      version: "2.0.0",
      platforms: { windows: { files: [{ name: "a.msi", url: "https://dl.test/a.msi", sha256: "" }] } },
    });
    render(<DownloadPage />);
    const msi = await screen.findByRole("link", { name: /下载适用于 Windows \(msi\)/ });
    expect(msi.getAttribute("href")).toBe("https://dl.test/a.msi");
    expect(screen.getByText(/下载适用于 Windows \(exe\)/).closest("[aria-disabled]")).toBeTruthy();
    expect(screen.getByText("2.0.0")).toBeTruthy();
    await act(async () => screen.getByRole("button", { name: "显示全部下载" }).click());
    expect(screen.getByRole("button", { name: "隐藏全部下载" })).toBeTruthy();
    expect(screen.getAllByRole("link")).toHaveLength(2);
  });

  it("shows a Linux visitor the whole list at once, without a toggle", async () => {
    agent.mockReturnValue("Mozilla/5.0 (X11; Linux x86_64)");
    serve({ platforms: { macos: { files: [{ name: "a.dmg", url: "https://dl.test/a.dmg", sha256: "" }] } } });
    render(<DownloadPage />);
    await screen.findByRole("link", { name: "macOS" });
    expect(screen.queryByRole("button")).toBeNull();
    expect(screen.getByText("1.1.5")).toBeTruthy();
  });

  it("says so when the manifest cannot be loaded", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    agent.mockReturnValue("Mozilla/5.0 (Windows NT 10.0)");
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response("", { status: 404 })),
    );
    render(<DownloadPage />);
    await screen.findByText("无法获取下载链接，请稍后重试。");
  });
});

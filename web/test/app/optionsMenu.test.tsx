import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { OptionsMenu, type OptionsMenuProps } from "../../src/app/header/OptionsMenu";
import { movedTo, type MenuMove } from "../../src/app/header/menuNavigation";
import { DEFAULT_FLOATING_CONFIG } from "../../src/dashboard";
import { en } from "../../src/i18n/en";
import { LANGUAGE_STORAGE_KEY, LanguageProvider } from "../../src/i18n";

describe("menu keys", () => {
  const ids = ["a", "b", "c", "d"];
  test.each<[string, string[], string | null, MenuMove, string | null]>([
    ["next", [], "a", "next", "b"],
    ["next wraps to the first", [], "d", "next", "a"],
    ["previous wraps to the last", [], "a", "previous", "d"],
    ["next skips a disabled item", ["b"], "a", "next", "c"],
    ["previous skips disabled items and wraps", ["a", "d"], "b", "previous", "c"],
    ["first is the first free item", ["a"], "c", "first", "b"],
    ["last is the last free item", ["d", "c"], "a", "last", "b"],
    ["next from nothing is the first free item", ["a"], null, "next", "b"],
    ["previous from nothing is the last free item", [], null, "previous", "d"],
    ["nothing when every item is disabled", ["a", "b", "c", "d"], "a", "next", null],
  ])("%s", (_, disabled, current, move, want) => {
    expect(movedTo(ids, new Set(disabled), current, move)).toBe(want);
  });
});

const noop = () => {};
function Harness(overrides: Partial<OptionsMenuProps>) {
  const [open, setOpen] = useState(false);
  return (
    <LanguageProvider>
      <OptionsMenu
        isOpen={open}
        onOpenChange={setOpen}
        connected={false}
        hasConnection={false}
        clientUpdate={false}
        firmwareUpdate={false}
        floatingSupported={false}
        monitorSupported={false}
        floatingConfig={DEFAULT_FLOATING_CONFIG}
        onClientUpdate={noop}
        onFirmwareUpdate={noop}
        onBleProfiles={noop}
        onFloatingToggle={noop}
        onFloatingReset={noop}
        onIntegrityCheck={noop}
        onDiagnosticsExport={noop}
        onLicenseNotice={noop}
        {...overrides}
      />
      <p>outside</p>
    </LanguageProvider>
  );
}

beforeEach(() => localStorage.setItem(LANGUAGE_STORAGE_KEY, "en"));
afterEach(() => {
  cleanup();
  localStorage.clear();
});

const trigger = () => screen.getByRole("button", { name: "Options" });
const openMenu = () => {
  fireEvent.click(trigger(), { detail: 1 });
  return screen.getByRole("menu");
};
const key = (name: string) => fireEvent.keyDown(document.activeElement!, { key: name });

describe("options menu", () => {
  test("opens below its button with the focus on the first item; opening again creates no elements", () => {
    render(<Harness />);
    const elements = () => document.body.querySelectorAll("*").length;
    openMenu();
    key("Escape");
    const before = elements();
    const menu = openMenu();
    expect(elements()).toBe(before);
    expect(trigger().getAttribute("aria-expanded")).toBe("true");
    expect(trigger().getAttribute("aria-controls")).toBe(menu.id);
    expect(menu.getAttribute("aria-labelledby")).toBe(trigger().id);
    expect(document.activeElement?.textContent).toBe("Client update");
    expect(document.activeElement?.hasAttribute("data-focus-visible")).toBe(false);
    expect(screen.getByRole("menuitem", { name: "Firmware Update" }).getAttribute("aria-disabled")).toBe("true");
    expect(screen.getByRole("group", { name: "Language" })).toBeTruthy();

    key("Escape");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(trigger());
    expect(trigger().getAttribute("aria-expanded")).toBe("false");
    expect(elements()).toBe(before);
    expect(menu.hidden).toBe(true);
  });

  test("arrows skip the disabled item and show the ring; Enter chooses the language, closes and gives the focus back", () => {
    render(<Harness />);
    const button = trigger();
    openMenu();
    key("ArrowDown");
    expect(document.activeElement?.textContent).toBe("中文");
    expect(document.activeElement?.hasAttribute("data-focus-visible")).toBe(true);
    fireEvent.pointerEnter(screen.getByRole("menuitem", { name: "Dark" }));
    expect(document.activeElement?.textContent).toBe("Dark");
    expect(document.activeElement?.hasAttribute("data-focus-visible")).toBe(false);
    expect(document.activeElement?.hasAttribute("data-hovered")).toBe(true);
    key("Home");
    key("ArrowUp");
    expect(document.activeElement?.textContent).toBe("License NOTICE");
    key("Home");
    key("ArrowDown");
    act(() => key("Enter"));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(button);
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe("zh");
    expect(document.body.lang).toBe("zh-CN");
    expect(button.getAttribute("aria-label")).toBe("选项");
  });

  test.each<[string, () => void]>([
    ["a press outside", () => fireEvent.pointerDown(screen.getByText("outside"))],
    ["Tab", () => key("Tab")],
    ["a second press on its button", () => fireEvent.click(trigger(), { detail: 1 })],
  ])("closes on %s", (_, action) => {
    render(<Harness />);
    openMenu();
    action();
    expect(screen.queryByRole("menu")).toBeNull();
  });

  test("a click on an item runs it; a click on a disabled one does nothing", () => {
    const onLicenseNotice = vi.fn();
    const onFirmwareUpdate = vi.fn();
    render(<Harness onLicenseNotice={onLicenseNotice} onFirmwareUpdate={onFirmwareUpdate} />);
    openMenu();
    fireEvent.click(screen.getByRole("menuitem", { name: "Firmware Update" }));
    expect(screen.getByRole("menu")).toBeTruthy();
    fireEvent.click(screen.getByRole("menuitem", { name: "License NOTICE" }));
    expect(onFirmwareUpdate).not.toHaveBeenCalled();
    expect(onLicenseNotice).toHaveBeenCalledOnce();
    expect(screen.queryByRole("menu")).toBeNull();
  });

  test.each<[string, Partial<OptionsMenuProps>]>([
    ["bleProfilesSection", { hasConnection: true }],
    ["floatingSection", { floatingSupported: true }],
    ["advancedDiagnostics", { monitorSupported: true }],
  ])("offers the %s group only where the window has it", (heading, shown) => {
    const name = en[heading as keyof typeof en];
    render(<Harness />);
    openMenu();
    expect(screen.queryByRole("group", { name })).toBeNull();
    cleanup();
    render(<Harness {...shown} />);
    openMenu();
    expect(screen.getByRole("group", { name }).querySelectorAll('[role="menuitem"]').length).toBeGreaterThan(0);
  });

  test("the up arrow on its button opens it at the last item", () => {
    render(<Harness />);
    fireEvent.keyDown(trigger(), { key: "ArrowUp" });
    expect(screen.getByRole("menu")).toBeTruthy();
    expect(document.activeElement?.textContent).toBe("License NOTICE");
  });
});

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { LANGUAGE_STORAGE_KEY, LanguageProvider } from "../../src/i18n";
import { BleProfilesModal } from "../../src/editor/ble/BleProfilesModal";
import {
  bleNameValid,
  saveChangedProfileNames,
  type BleDevice,
  type BleStatus,
  type Names,
} from "../../src/editor/ble/bleProfiles";

describe("Bluetooth channel names", () => {
  test.each([
    ["AB中", true],
    ["", true],
    ["ABCD", true],
    ["中文", true],
    ["中文字", false],
    ["ABCDE", false],
    ["é", false],
    ["ab\u3000", false],
  ])("%j valid: %s", (name, valid) => {
    expect(bleNameValid(name)).toBe(valid);
  });

  test("writes changed channels in order and stops at the first refusal", async () => {
    const saved: Names = ["电脑", "手机", "平板", "其他"];
    const writes: [number, string][] = [];
    const refuseSecond = async (i: number, n: string) => (writes.push([i, n]), i !== 1);
    expect(await saveChangedProfileNames(saved, ["PC", "Pad", " 平板 ", "X"], refuseSecond)).toEqual({
      savedNames: ["PC", "手机", "平板", "其他"],
      failedIndex: 1,
    });
    expect(writes).toEqual([
      [0, "PC"],
      [1, "Pad"],
    ]);
    const throws = async () => {
      throw new Error("gone");
    };
    expect(await saveChangedProfileNames(saved, ["A", "手机", "平板", "其他"], throws)).toEqual({
      savedNames: saved,
      failedIndex: 0,
    });
  });
});

class FakeBle implements BleDevice {
  status: BleStatus = { activeIndex: 0, names: ["", "Pad", "", ""], bondedMask: 0b011, connectedMask: 0b001 };
  refuse = new Set<number>();
  async getBleProfiles() {
    return structuredClone(this.status);
  }
  async setBleProfileName(i: number, name: string) {
    if (this.refuse.has(i)) return false;
    this.status.names[i] = name;
    return true;
  }
  async clearBleProfile(i: number) {
    this.status.bondedMask &= ~(1 << i);
    return true;
  }
}

describe("Bluetooth channel dialog", { timeout: 20_000 }, () => {
  beforeEach(() => localStorage.setItem(LANGUAGE_STORAGE_KEY, "en"));
  afterEach(cleanup);

  const open = (device: BleDevice) =>
    render(
      <LanguageProvider>
        <BleProfilesModal open conn={null} device={device} onClose={() => {}} />
      </LanguageProvider>,
    );
  const field = (n: number) => screen.getByRole("textbox", { name: `Channel ${n}` }) as HTMLInputElement;
  const saveButton = () => screen.getByRole("button", { name: /^Save name$|^Saving…$/ }) as HTMLButtonElement;

  test("shows default names and states; outer blanks do not enable save; a cleared name is written empty", async () => {
    const ble = new FakeBle();
    open(ble);
    await waitFor(() => expect(field(1).value).toBe("电脑"));
    const box = (n: number) => screen.getAllByRole("listitem")[n - 1];
    expect(within(box(1)).getByText("Connected")).toBeTruthy();
    expect(within(box(2)).getByText("Not connected")).toBeTruthy();
    expect(within(box(3)).getByText("Unpaired")).toBeTruthy();
    expect((within(box(3)).getByRole("button", { name: "Clear pairing" }) as HTMLButtonElement).disabled).toBe(true);

    fireEvent.change(field(2), { target: { value: "  Pad " } });
    expect(saveButton().disabled).toBe(true);
    fireEvent.change(field(2), { target: { value: "" } });
    fireEvent.change(field(1), { target: { value: " AB " } });
    fireEvent.click(saveButton());
    await screen.findByText("Channel names saved.");
    expect(ble.status.names).toEqual(["AB", "", "", ""]);
    expect(field(2).value).toBe("手机");
  });

  test("an invalid name writes nothing; a refusal after a written channel is partial and keeps the edit", async () => {
    const ble = new FakeBle();
    open(ble);
    await waitFor(() => expect(field(1).value).toBe("电脑"));
    fireEvent.change(field(1), { target: { value: "中文字" } });
    fireEvent.click(saveButton());
    await screen.findByText("Use at most 4 display cells; a Chinese character uses 2.");
    expect(ble.status.names[0]).toBe("");

    ble.refuse.add(1);
    fireEvent.change(field(1), { target: { value: "PC" } });
    fireEvent.change(field(2), { target: { value: "Tab" } });
    fireEvent.click(saveButton());
    await screen.findByText(/^Some names were saved/);
    expect(ble.status.names).toEqual(["PC", "Pad", "", ""]);
    expect(field(2).value).toBe("Tab");
  });

  test("clearing a paired channel asks first, then reads the channels again", async () => {
    const ble = new FakeBle();
    open(ble);
    const box = (await screen.findAllByRole("listitem"))[1];
    fireEvent.click(within(box).getByRole("button", { name: "Clear pairing" }));
    expect(within(box).getByText("Clear pairing for channel 2？")).toBeTruthy();
    fireEvent.click(within(box).getByRole("button", { name: "Clear" }));
    await waitFor(() => expect(within(box).getByText("Unpaired")).toBeTruthy());
  });

  test("firmware without the channel messages shows that and no channel boxes", async () => {
    const ble = new FakeBle();
    ble.getBleProfiles = async () => undefined as unknown as BleStatus;
    open(ble);
    await screen.findByText(/^This firmware does not support four-channel settings/);
    expect(screen.queryAllByRole("listitem")).toHaveLength(0);
  });
});

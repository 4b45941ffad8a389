import { describe, expect, test } from "vitest";
import {
  CONSUMER_ZH,
  KEYBOARD_ZH,
  UsagePages,
  hid_usage_get_label,
  hid_usage_get_label_zh,
  hid_usage_page_and_id_from_usage,
  hid_usage_page_get_ids,
} from "../../src/editor/hid/usages";

describe("HID usage lookups", () => {
  test.each([
    [7, 0x2a, "BkSp"],
    [7, 0x04, "Keyboard A"],
    [12, 0xcd, "⏯\uFE0F"],
    [12, 0x192, "AL Calculator"],
    [7, 0xa5, undefined],
    [7, 0x4c, "Del"],
    [12, 0x221, "AC Search"],
    [9, 1, undefined],
  ])("label of page %i id %i", (page, id, label) => {
    expect(hid_usage_get_label(page, id)).toBe(label);
  });

  test.each([
    [7, 0x2a, { zh: "退格", code: "BACKSPACE" }],
    [7, 0xb0, { zh: "小键盘 00" }],
    [7, 0x01, undefined],
    [7, 0xe7, { zh: "右 Win / Cmd", code: "RIGHT_GUI" }],
    [12, 0x0e9, { zh: "音量增加", code: "C_VOLUME_UP" }],
    [12, 0x089, { zh: "媒体·电视", code: "C_MEDIA_TV" }],
    [12, 0x2cb, { zh: "输入辅助·接受", code: "C_KEYBOARD_INPUT_ASSIST_ACCEPT" }],
    [12, 0x514, { zh: "联系人其他信息" }],
    [1, 0x30, undefined],
  ])("Chinese row of page %i id %i", (page, id, row) => {
    expect(hid_usage_get_label_zh(page, id)).toEqual(row);
  });

  test.each([
    [0x070004, [7, 4]],
    [0x03070007, [0x0307, 7]],
    [0x80070004, [0x8007, 4]],
  ])("page and id of %i", (usage, pair) => {
    expect(hid_usage_page_and_id_from_usage(usage)).toEqual(pair);
  });
});

describe("HID usage tables", () => {
  const consumer = hid_usage_page_get_ids(12)!;
  const keyboard = hid_usage_page_get_ids(7)!;

  test("pages come Consumer first, then Keyboard/Keypad, as defined records", () => {
    expect(UsagePages.map((p) => [p.Kind, p.Id, p.Name, p.UsageIdGenerator])).toEqual([
      ["Defined", 12, "Consumer", null],
      ["Defined", 7, "Keyboard/Keypad", null],
    ]);
  });

  test.each([
    ["Consumer", 12, 450, 0x001, 0x514],
    ["Keyboard/Keypad", 7, 218, 0x01, 0xe7],
  ])("%s holds %i usages in ascending unique order", (_name, id, count, first, last) => {
    const ids = hid_usage_page_get_ids(id)!.UsageIds.map((u) => u.Id);
    expect(ids).toHaveLength(count);
    expect(ids[0]).toBe(first);
    expect(ids.at(-1)).toBe(last);
    ids.slice(1).forEach((v, i) => expect(v).toBeGreaterThan(ids[i]));
  });

  test("keyboard ids are exactly 0x01..0xA4, 0xB0..0xDD and 0xE0..0xE7", () => {
    const expected: number[] = [];
    for (const [lo, hi] of [
      [0x01, 0xa4],
      [0xb0, 0xdd],
      [0xe0, 0xe7],
    ])
      for (let i = lo; i <= hi; i++) expected.push(i);
    expect(keyboard.UsageIds.map((u) => u.Id)).toEqual(expected);
    const dv = keyboard.UsageIds.filter((u) => u.Kinds[0] === "DV").map((u) => u.Id);
    expect(dv).toEqual([0xe0, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7]);
    expect(keyboard.UsageIds.every((u) => u.Kinds.length === 1 && (u.Kinds[0] === "Sel" || u.Kinds[0] === "DV"))).toBe(
      true,
    );
  });

  test("consumer usage types have the published counts", () => {
    const counts: Record<string, number> = {};
    for (const u of consumer.UsageIds) {
      expect(u.Kinds).toHaveLength(1);
      counts[u.Kinds[0]] = (counts[u.Kinds[0]] ?? 0) + 1;
    }
    expect(counts).toEqual({
      Sel: 254,
      OSC: 73,
      OOC: 35,
      DV: 18,
      RTC: 17,
      LC: 17,
      CL: 12,
      NAry: 9,
      SV: 6,
      MC: 5,
      CA: 4,
    });
  });

  test.each([
    [7, 0x01, "ErrorRollOver", "Sel"],
    [7, 0x02, "POSTFail", "Sel"],
    [7, 0x03, "ErrorUndefined", "Sel"],
    [7, 0x1e, "Keyboard 1 and Bang", "Sel"],
    [7, 0x28, "Keyboard Return Enter", "Sel"],
    [7, 0x2a, "Keyboard Delete", "Sel"],
    [7, 0x2c, "Keyboard Spacebar", "Sel"],
    [7, 0x4c, "Keyboard Delete Forward", "Sel"],
    [7, 0x58, "Keypad ENTER", "Sel"],
    [7, 0x9e, "Keyboard Return", "Sel"],
    [7, 0xb0, "Keypad Double 0", "Sel"],
    [7, 0xe0, "Keyboard LeftControl", "DV"],
    [7, 0xe3, "Keyboard Left GUI", "DV"],
    [7, 0xe7, "Keyboard Right GUI", "DV"],
    [12, 0x001, "Consumer Control", "CA"],
    [12, 0x020, "+10", "OSC"],
    [12, 0x030, "Power", "OOC"],
    [12, 0x06f, "Display Brightness Increment", "RTC"],
    [12, 0x0cd, "Play/Pause", "OSC"],
    [12, 0x0e0, "Volume", "LC"],
    [12, 0x0e2, "Mute", "OOC"],
    [12, 0x0e9, "Volume Increment", "RTC"],
    [12, 0x192, "AL Calculator", "Sel"],
    [12, 0x221, "AC Search", "Sel"],
    [12, 0x514, "Contact Misc.", "DV"],
  ])("page %i id %i is %s (%s)", (page, id, name, kind) => {
    expect(hid_usage_page_get_ids(page)!.UsageIds.find((u) => u.Id === id)).toEqual({
      Id: id,
      Name: name,
      Kinds: [kind],
    });
  });

  test("Chinese tables cover every usage but the keyboard error codes, with unique codes per page", () => {
    const keyboardIds = keyboard.UsageIds.map((u) => String(u.Id)).filter((id) => Number(id) > 3);
    expect(Object.keys(KEYBOARD_ZH).sort()).toEqual(keyboardIds.sort());
    expect(Object.keys(CONSUMER_ZH).sort()).toEqual(consumer.UsageIds.map((u) => String(u.Id)).sort());
    for (const [table, codes] of [
      [KEYBOARD_ZH, 172],
      [CONSUMER_ZH, 151],
    ] as const) {
      const list = Object.values(table).flatMap((r) => (r.code ? [r.code] : []));
      expect(list).toHaveLength(codes);
      expect(new Set(list).size).toBe(codes);
      expect(Object.values(table).every((r) => r.zh.trim() !== "")).toBe(true);
    }
    const keypadWithCode = [0xb6, 0xb7, 0xd8];
    for (let id = 0xb0; id <= 0xdd; id++) expect(!!KEYBOARD_ZH[id].code).toBe(keypadWithCode.includes(id));
  });

  test.each([
    [0x28, "回车"],
    [0x29, "Esc（退出）"],
    [0x2b, "Tab（制表）"],
    [0x2c, "空格"],
    [0x2d, "减号/下划线"],
    [0x39, "大写锁定"],
    [0x46, "打印屏幕"],
    [0x4a, "起始键"],
    [0x4c, "删除"],
    [0x4d, "结束键"],
    [0x4f, "右方向键"],
    [0x65, "应用菜单键"],
    [0x66, "电源键"],
    [0x7a, "撤销"],
    [0x7c, "复制"],
    [0x7d, "粘贴"],
    [0x86, "小键盘等号（AS/400）"],
    [0x9e, "回车（备用）"],
    [0x04, "字母 A"],
    [0x27, "数字 0"],
    [0x62, "小键盘 0"],
    [0xb1, "小键盘 000"],
    [0xc1, "小键盘 F"],
    [0x8f, "国际键 9"],
    [0x90, "语言切换 1"],
    [0xe2, "左 Alt / Option"],
  ])("keyboard %i reads %s", (id, zh) => {
    expect(KEYBOARD_ZH[id].zh).toBe(zh);
  });

  test("consumer media-selection and input-assist usages follow their patterns", () => {
    const media = [...range(0x088, 0x093), ...range(0x096, 0x09b), 0x09e];
    expect(media).toHaveLength(19);
    for (const id of media) expect(CONSUMER_ZH[id].zh).toMatch(/^媒体·./);
    for (const id of range(0x2c7, 0x2cc)) expect(CONSUMER_ZH[id].zh).toMatch(/^输入辅助·./);
    expect(Object.values(CONSUMER_ZH).filter((r) => r.zh.startsWith("媒体·"))).toHaveLength(19);
  });
});

function range(lo: number, hi: number): number[] {
  return Array.from({ length: hi - lo + 1 }, (_, i) => lo + i);
}

// Builds the HID usage name tables of the keymap editor from the text tables beside this script:
//   node tools/hid-usages/generate.mjs
// Writes web/src/editor/hid/*.json. When Debian's usb.ids is present, reports the usages it names that
// our tables lack (a cross-check only: usb.ids has other names and no usage types).
import { readFileSync, writeFileSync, existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, "../../web/src/editor/hid");

function rows(file, columns) {
  return readFileSync(join(here, file), "utf8")
    .split("\n")
    .filter((line) => line.trim() !== "" && !line.startsWith("#"))
    .map((line, n) => {
      const cells = line.split("|");
      if (cells.length !== columns) throw new Error(`${file}:${n + 1}: expected ${columns} columns, got ${cells.length}`);
      return cells;
    });
}

function page(file) {
  const usages = rows(file, 5).map(([id, kind, name, zh, code]) => ({ id: Number(id), kind, name, zh, code }));
  usages.forEach((u, i) => {
    if (!Number.isInteger(u.id) || (i > 0 && u.id <= usages[i - 1].id)) throw new Error(`${file}: id ${u.id} out of order`);
  });
  return usages;
}

const consumer = page("consumer.txt");
const keyboard = page("keyboard.txt");

const record = (id, name, usages) => ({
  Kind: "Defined",
  Id: id,
  Name: name,
  UsageIds: usages.map((u) => ({ Id: u.id, Name: u.name, Kinds: [u.kind] })),
  UsageIdGenerator: null,
});

const zhTable = (usages) =>
  Object.fromEntries(usages.filter((u) => u.zh).map((u) => [u.id, u.code ? { zh: u.zh, code: u.code } : { zh: u.zh }]));

const overrides = {};
for (const [pageId, id, short] of rows("overrides.txt", 3)) {
  (overrides[pageId] ??= {})[Number(id)] = { short };
}

const write = (name, value) => writeFileSync(join(out, name), JSON.stringify(value, null, 1) + "\n");
write("usage-pages.json", [record(12, "Consumer", consumer), record(7, "Keyboard/Keypad", keyboard)]);
write("keyboard-zh.json", zhTable(keyboard));
write("consumer-zh.json", zhTable(consumer));
write("overrides.json", overrides);

const usbIds = "/usr/share/hwdata/usb.ids";
if (existsSync(usbIds)) {
  const named = { "07": new Set(), "0c": new Set() };
  let current = null;
  for (const line of readFileSync(usbIds, "latin1").split("\n")) {
    const head = /^HUT ([0-9a-f]{2})/.exec(line);
    if (head) current = named[head[1]] ?? null;
    else if (current && /^\t[0-9a-f]{3}/.test(line)) current.add(parseInt(line.slice(1, 4), 16));
    else if (!line.startsWith("\t") && !line.startsWith("#") && line.trim() !== "") current = null;
  }
  for (const [key, usages] of [["07", keyboard], ["0c", consumer]]) {
    const ours = new Set(usages.map((u) => u.id));
    const missing = [...named[key]].filter((id) => id !== 0 && !ours.has(id));
    console.log(`page ${key}: usb.ids names ${named[key].size}, ours ${ours.size}, missing here: ${missing.map((id) => id.toString(16)).join(" ") || "none"}`);
  }
}

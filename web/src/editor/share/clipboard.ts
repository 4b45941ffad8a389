// Clipboard text: through the desktop program's clipboard inside it, else the browser's own.
import { bridge } from "../../bridge";
import { clipboardReadText, clipboardWriteText } from "../../bridge/commands/clipboard";

export async function readClipboardText(): Promise<string> {
  if (bridge().native) return (await clipboardReadText()) ?? "";
  return navigator.clipboard.readText();
}

export async function writeClipboardText(text: string): Promise<void> {
  if (bridge().native) return clipboardWriteText(text);
  await navigator.clipboard.writeText(text);
}

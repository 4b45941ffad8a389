// The shell's clipboard extension (built-in operations, not commands of the table).
import { bridge } from "../index";

/** The clipboard's text, or null when it holds none. */
export const clipboardReadText = (): Promise<string | null> => bridge().invoke<string | null>("clipboard.read_text");
export const clipboardWriteText = (text: string): Promise<void> =>
  bridge().invoke<void>("clipboard.write_text", { text });

// One logo per harness, drawn at a scale of its box that evens out their visual weight.
import claude from "./logos/claude.svg";
import codex from "./logos/codex.svg";
import deepseek from "./logos/deepseek.svg";
import qwen from "./logos/qwen.svg";
import trae from "./logos/trae.svg";
import workbuddy from "./logos/workbuddy.svg";
import zcode from "./logos/zcode.svg";

export const HARNESS_LOGOS: Readonly<Record<string, string>> = {
  codex,
  workbuddy,
  claude,
  qwen,
  zcode,
  trae,
  deepseek,
};

export const HARNESS_LOGO_SCALE: Readonly<Record<string, number>> = { codex: 0.86, zcode: 0.86, workbuddy: 0.84 };

export function logoScale(id: string): number {
  return Object.hasOwn(HARNESS_LOGO_SCALE, id) ? HARNESS_LOGO_SCALE[id] : 1;
}

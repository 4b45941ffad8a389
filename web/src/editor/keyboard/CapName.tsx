// A key's name on its cap. Lines break between words: at spaces, between CJK characters, where a
// lower-case letter meets a capital ("Test|Name") and after a joining sign ("Ctrl+|Alt"). A word too
// wide for the cap at the cap's type size is drawn smaller, down to 8 px, rather than split (a split
// "Screens/hot" reads as two words); a word too wide even then is never broken: the name is drawn on
// one line cut with an ellipsis, and its hover label gives it whole.
import { Fragment, useLayoutEffect, useRef, useState } from "react";
import { useTooltip } from "../../app/ui/Tooltip";
import { layerNameCells } from "../layers/layerNames";

/** A key name wider than this (in screen cells, a CJK character counting two) starts in smaller type, so that
 * the longest ones (15 bytes) fit a one-unit cap in three lines. */
const LONG_CAP_NAME_CELLS = 8;
export const SMALLEST_CAP_NAME_PX = 8;

/** The name cut where a line may also break inside a run of non-blank characters. */
export function capNameSegments(name: string): string[] {
  return name.split(/(?<=[a-z]{2})(?=[A-Z])|(?<=[A-Za-z0-9][+\-_/&.])(?=[A-Za-z0-9])/);
}

/** The type size for a name: the largest from `startPx` down at which `splitsAt` splits no word, else
 * the smallest size with the name cut. */
export function capNameFit(startPx: number, splitsAt: (px: number) => boolean): { px: number; cut: boolean } {
  for (let px = startPx; px >= SMALLEST_CAP_NAME_PX; px--) if (!splitsAt(px)) return { px, cut: false };
  return { px: SMALLEST_CAP_NAME_PX, cut: true };
}

/** Whether some word (a run of printable ASCII) is drawn over more than one line. */
function splitsAWord(el: HTMLElement): boolean {
  for (const node of el.childNodes) {
    if (node.nodeType !== Node.TEXT_NODE) continue;
    for (const word of (node.textContent ?? "").matchAll(/[\x21-\x7e]+/g)) {
      const range = document.createRange();
      range.setStart(node, word.index);
      range.setEnd(node, word.index + word[0].length);
      if (new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size > 1) return true;
    }
  }
  return false;
}

export function CapName({ name }: { name: string }) {
  const ref = useRef<HTMLElement>(null);
  const [cut, setCut] = useState(false);
  const { trigger, bubble } = useTooltip(name, ref);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.classList.remove("dv-cap__name--cut");
    el.style.fontSize = "";
    const start = Math.floor(parseFloat(getComputedStyle(el).fontSize));
    // Nothing to measure where nothing is laid out.
    if (!(start > 0) || typeof Range.prototype.getClientRects !== "function") return;
    const fit = capNameFit(start, (px) => {
      el.style.fontSize = `${px}px`;
      return splitsAWord(el);
    });
    el.style.fontSize = `${fit.px}px`;
    el.classList.toggle("dv-cap__name--cut", fit.cut);
    setCut(fit.cut);
  }, [name]);
  const classes = [layerNameCells(name) > LONG_CAP_NAME_CELLS && "dv-cap__name--long", cut && "dv-cap__name--cut"];
  return (
    <strong ref={ref} className={classes.filter(Boolean).join(" ") || undefined} {...(cut ? trigger : {})}>
      {capNameSegments(name).map((segment, i) => (
        <Fragment key={i}>
          {i > 0 && <wbr />}
          {segment}
        </Fragment>
      ))}
      {cut && bubble}
    </strong>
  );
}

// A key's name on its cap. Lines break between words: at spaces, between CJK characters, where a
// lower-case letter meets a capital ("Test|Name") and after a joining sign ("Ctrl+|Alt"). A word too
// wide for the cap at the cap's type size is drawn smaller, down to 9 px, rather than split (a split
// "TestN/ame" reads as two words); only a word too wide even then is broken, where it has to be.
import { Fragment, useLayoutEffect, useRef } from "react";
import { layerNameCells } from "../layers/layerNames";

/** A key name wider than this (in screen cells, a CJK character counting two) starts in smaller type, so that
 * the longest ones (15 bytes) fit a one-unit cap in three lines. */
const LONG_CAP_NAME_CELLS = 8;
const SMALLEST_PX = 9;

/** The name cut where a line may also break inside a run of non-blank characters. */
export function capNameSegments(name: string): string[] {
  return name.split(/(?<=[a-z]{2})(?=[A-Z])|(?<=[A-Za-z0-9][+\-_/&.])(?=[A-Za-z0-9])/);
}

/** Whether some segment's word (a run of printable ASCII) is drawn over more than one line. */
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
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.style.fontSize = "";
    let px = Math.floor(parseFloat(getComputedStyle(el).fontSize));
    while (px > SMALLEST_PX && splitsAWord(el)) el.style.fontSize = `${--px}px`;
  }, [name]);
  return (
    <strong ref={ref} className={layerNameCells(name) > LONG_CAP_NAME_CELLS ? "dv-cap__name--long" : undefined}>
      {capNameSegments(name).map((segment, i) => (
        <Fragment key={i}>
          {i > 0 && <wbr />}
          {segment}
        </Fragment>
      ))}
    </strong>
  );
}

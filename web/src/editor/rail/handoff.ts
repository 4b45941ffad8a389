// The hand-off: a chip carrying the new layer's name flies from the preset card to its layer row.
import { MOTION, prefersReducedMotion } from "../../app/ui/motion";

const centre = (el: Element) => {
  const r = el.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
};

export function playPresetHandoff(
  source: Element | null | undefined,
  target: Element | null | undefined,
  label: string,
): void {
  if (!source || !target || prefersReducedMotion()) return;
  const from = centre(source);
  const to = centre(target);
  const dx = to.x - from.x;
  const dy = to.y - from.y;
  const chip = document.createElement("div");
  chip.className = "dv-handoff-chip";
  // The label may come from a pasted share code: it is text, never markup.
  chip.textContent = label;
  chip.style.left = `${from.x}px`;
  chip.style.top = `${from.y}px`;
  document.body.appendChild(chip);
  const at = (f: number, s: number) => `translate(-50%, -50%) translate(${dx * f}px, ${dy * f}px) scale(${s})`;
  const animation = chip.animate?.(
    [
      { offset: 0, opacity: 0, transform: at(0, 0.85) },
      { offset: 0.22, opacity: 1, transform: at(0, 1) },
      { offset: 0.7, opacity: 1, transform: at(0.86, 0.95) },
      { offset: 0.9, opacity: 1, transform: at(1, 0.9) },
      { offset: 1, opacity: 0, transform: at(1, 0.82) },
    ],
    { duration: 900, easing: MOTION.easeOut, fill: "forwards" },
  );
  if (!animation) {
    chip.remove();
    return;
  }
  const remove = () => chip.remove();
  animation.finished.then(remove, remove);
  target.animate?.([{ transform: "scale(1)" }, { transform: "scale(0.985)", offset: 0.5 }, { transform: "scale(1)" }], {
    duration: 600,
    easing: MOTION.easeOut,
  });
}

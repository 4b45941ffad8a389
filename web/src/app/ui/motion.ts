export const MOTION = {
  fast: 120,
  base: 180,
  slow: 280,
  easeOut: "cubic-bezier(0.16, 1, 0.3, 1)",
  easeIn: "cubic-bezier(0.4, 0, 1, 1)",
} as const;

const REDUCED_MAX_MS = 180;

export function prefersReducedMotion(): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia("(prefers-reduced-motion: reduce)").matches
    : false;
}

/** Scrolls an element into its scroller's view by the shortest way, smoothly unless reduced motion is asked for. */
export function reveal(element: Element | null | undefined): void {
  element?.scrollIntoView?.({ block: "nearest", behavior: prefersReducedMotion() ? "auto" : "smooth" });
}

/** Keyframes kept under reduced motion when the caller gives none: those that set a numeric opacity. */
function opacityOnly(frames: Keyframe[]): Keyframe[] {
  return frames
    .filter((f) => typeof f.opacity === "number")
    .map((f) => ({ opacity: f.opacity, ...(f.offset !== undefined ? { offset: f.offset } : {}) }));
}

/** Runs one element animation, honouring reduced motion; nothing happens when it cannot run. */
export function play(
  element: Element | null | undefined,
  keyframes: Keyframe[],
  options: KeyframeAnimationOptions = {},
  reducedKeyframes?: Keyframe[],
): Animation | undefined {
  if (!element || typeof (element as HTMLElement).animate !== "function") return undefined;
  const reduced = prefersReducedMotion();
  const frames = reduced ? (reducedKeyframes ?? opacityOnly(keyframes)) : keyframes;
  if (frames.length < 2) return undefined;
  const requested = typeof options.duration === "number" ? options.duration : MOTION.base;
  const duration = reduced ? Math.min(requested, REDUCED_MAX_MS) : requested;
  try {
    return element.animate(frames, { easing: MOTION.easeOut, ...options, fill: "both", duration });
  } catch {
    return undefined;
  }
}

/** Settles when the animation ends, is cancelled or never started. */
export async function finished(animation: Animation | undefined): Promise<void> {
  if (!animation) return;
  try {
    await animation.finished;
  } catch {
    // A cancelled animation counts as ended.
  }
}

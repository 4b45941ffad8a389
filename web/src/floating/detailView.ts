// What the capsule page hands to the task card through the native side: the card's rectangle in
// its window, whether it shows, whether it takes the focus, and its content.
import type { Rect } from "./placement/geometry";

export interface FloatingDetailModel {
  slot: number;
  harness: string;
  state: number;
  title?: string;
  activity?: string;
  project?: string;
  updated?: string;
  statusUpdated?: string;
  tokens?: number;
  showTokens: boolean;
  monitorError: boolean;
  error?: string;
  theme?: string;
}

export interface FloatingDetailView {
  rect: Rect;
  visible: boolean;
  focusRequested: boolean;
  /** The screen does not composite: the card's window draws an opaque background, as the capsule's does. */
  opaque: boolean;
  model: FloatingDetailModel;
}

/** The card's dock buttons, in this order. */
export const docks = ["left", "top", "bottom", "right"] as const;
export type Dock = (typeof docks)[number];

/** A rectangle's position and size as inline style (set through the style object, not markup). */
export function rectStyle(rect: Rect) {
  return { left: rect.x, top: rect.y, width: rect.width, height: rect.height };
}

// The page's copy of the keyboard's keymap. Edits patch it after the keyboard acknowledged them,
// always finding the layer by its id: an edit that waited in the queue behind a move, add or
// remove must not patch whatever layer now sits at the index it saw.
import { produce } from "immer";
import type { Keymap, Layer } from "../types";

export interface KeymapCopy {
  current(): Keymap | undefined;
  set(next: Keymap | undefined): void;
}

/** Applies `patch` to the layer with `layerId`; does nothing when that layer is gone. */
export function patchLayer(copy: KeymapCopy, layerId: number, patch: (layer: Layer) => void): void {
  const keymap = copy.current();
  if (!keymap || !keymap.layers.some((l) => l.id === layerId)) return;
  copy.set(
    produce(keymap, (draft) => {
      const layer = draft.layers.find((l) => l.id === layerId);
      if (layer) patch(layer);
    }),
  );
}

/** A plain in-memory copy, for code that keeps the keymap outside React. */
export function memoryCopy(initial?: Keymap): KeymapCopy & { value: Keymap | undefined } {
  const holder = {
    value: initial,
    current: () => holder.value,
    set: (next: Keymap | undefined) => void (holder.value = next),
  };
  return holder;
}

/**
 * Replies of `getKeymap` may come back out of order; only the latest call's reply replaces the copy.
 */
export class KeymapReloader {
  private seq = 0;
  constructor(
    private readonly read: () => Promise<Keymap>,
    private readonly copy: KeymapCopy,
  ) {}

  async reload(): Promise<Keymap> {
    const mine = ++this.seq;
    const keymap = await this.read();
    if (mine === this.seq) this.copy.set(keymap);
    return keymap;
  }
}
